// The command line around the commands: exit statuses, --version, unknown
// commands, the log levels and --threads, on media made with ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

using e2e::Describe;
using e2e::Ffmpeg;

using e2e::RunResult;

// An empty part counts as found in any text.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a small video, a logo and a job that joins the two, made anew in its own folder,
// so tests can write outputs there without disturbing each other.
class CommandLineTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so a test does not start
  // without its media. The paths go into a shell string unquoted, so the folder's path must not
  // contain spaces.
  void SetUp() override {
    bg_ = dir_.File("bg.mkv");
    logo_ = dir_.File("logo.png");
    // 0.2 s at 25 fps makes 5 frames of 160x120; the debug test below expects that size and
    // yuv420p in the log.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=0.2 -c:v ffv1 -pix_fmt yuv420p " + bg_));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=32x16 -frames:v 1 " + logo_));
    // The job names its media without a folder; they are found because they lie beside job.json.
    job_ = dir_.Write("job.json", R"({"background": {"video": "bg.mkv"}, "watermarks": [{"url": "logo.png"}]})");
  }
  e2e::TempDir dir_;
  std::string bg_;
  std::string logo_;
  std::string job_;
};

// 0 for help and the version, 2 for a mistake on the command line (before
// anything is read or written), 1 for a failure while running.
TEST_F(CommandLineTest, ExitStatusSaysWhoseMistakeItWas) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of stderr ("" for none expected)
  };
  const std::string out = dir_.File("x.y4m");
  // The last cases use paths that cannot be written: one treats the file job.json as a folder, the
  // others name folders that were not made. For batch/more/clip.mp4 the message names the whole
  // folder batch/more/, not just its first absent part.
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"render", "--help"}, 0, ""},
      {{}, 2, "montarix: error: A subcommand is required"},
      {{"foo"}, 2, "montarix: error: unknown command 'foo'; did you mean 'join'?"},
      {{"rendr", job_}, 2, "unknown command 'rendr'; did you mean 'render'?"},
      {{"-q", "wtaermark", bg_}, 2, "did you mean 'watermark'?"},
      {{"render", job_, "--no-such-option", "-o", out}, 2, "--no-such-option"},
      {{"--log-level", "loud", "list"}, 2, "--log-level"},
      {{"--threads", "-1", "render", job_, "-o", out}, 2, "--threads"},
      {{"watermark", bg_, "--image", logo_, "-q", "-v", "-o", out}, 2, "-q and -v"},
      {{"preview", job_, "-t", "soon", "-o", dir_.File("x.png")}, 2, "must be a time"},
      {{"render", dir_.File("missing.json"), "-o", out}, 1, "cannot read job file"},
      {{"watermark", bg_, "--image", logo_, "-o", dir_.File("job.json/clip.mp4")}, 1,
       "montarix: error: cannot write " + dir_.File("job.json/clip.mp4") + ": " + dir_.File("job.json") +
           " is not a folder"},
      {{"watermark", bg_, "--image", logo_, "-o", dir_.File("batch/more/clip.mp4")}, 1,
       "the folder " + dir_.File("batch/more/") + " does not exist"},
      {{"watermark", bg_, "--image", logo_, "-o", dir_.File("batch/clip.mp4")}, 1,
       "montarix: error: cannot write " + dir_.File("batch/clip.mp4") + ": the folder " + dir_.File("batch/") +
           " does not exist"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const RunResult r = e2e::RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << Describe(r);
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    // The cases with status 0 are the requests for help, so their usage text belongs on stdout.
    if (c.status == 0) {
      EXPECT_TRUE(Has(r.out, "Usage: montarix")) << r.out;
    }
    // No case may create x.y4m. The check runs after each one, so the trace of the first failure
    // names the command that wrote it.
    EXPECT_FALSE(e2e::FileExists(out));
  }
  const RunResult help = e2e::RunCli({"--help"});
  EXPECT_TRUE(Has(help.out, "Examples:\n  montarix ")) << help.out;
}

// Both spellings of the flag must give the same kind of report. The "h264: libx264" part means
// that the test needs an FFmpeg with libx264.
TEST_F(CommandLineTest, VersionNamesTheLibraries) {
  for (const char* flag : {"--version", "-V"}) {
    const RunResult r = e2e::RunCli({flag});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out.rfind("montarix ", 0), 0u) << r.out;
    for (const char* part : {"libavcodec ", "libavformat ", "libswscale ", "Pango 1.", "Cairo 1.", "h264: libx264"}) {
      EXPECT_TRUE(Has(r.out, part)) << part << " in\n" << r.out;
    }
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

// -q on every command silences the report; quiet silences errors too (the
// status still says it); debug names the pipeline's choices.
TEST_F(CommandLineTest, LogLevelsOnEveryCommand) {
  const std::vector<std::vector<std::string>> commands = {
      {"watermark", bg_, "--image", logo_, "-o", dir_.File("w.y4m")},
      {"render", job_, "-o", dir_.File("r.y4m")},
      {"preview", job_, "-t", "0.1s", "-o", dir_.File("p.png")},
  };
  // The loop copies each command because -q is added to it; the table itself is const.
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.push_back("-q");
    const RunResult r = e2e::RunCli(args);
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  // The level option comes after the command here and before it in the debug run below, so both
  // positions are covered.
  const RunResult quiet = e2e::RunCli({"render", dir_.File("missing.json"), "--log-level", "quiet"});
  EXPECT_EQ(quiet.status, 1) << Describe(quiet);
  EXPECT_EQ(quiet.err, "");

  const RunResult debug =
      e2e::RunCli({"--log-level", "debug", "watermark", bg_, "--image", logo_, "-o", dir_.File("d.mkv")});
  ASSERT_EQ(debug.status, 0) << Describe(debug);
  for (const char* part : {"montarix: debug: decoder for " , "montarix: debug: formats: decoded yuv420p",
                           "montarix: debug: encoder: libx264, 160x120 yuv420p, crf 20, preset medium",
                           "montarix: debug: memory: about "}) {
    EXPECT_TRUE(Has(debug.err, part)) << part << " in\n" << debug.err;
  }
  // The same command without a level is the counterpart: it shows that the debug lines come from
  // the option and are not printed by default.
  const RunResult plain = e2e::RunCli({"watermark", bg_, "--image", logo_, "-o", dir_.File("n.mkv")});
  EXPECT_FALSE(Has(plain.err, "debug")) << plain.err;
}

// --threads reaches the decoder and the encoder; the frames do not change.
TEST_F(CommandLineTest, ThreadsOptionReachesTheCoders) {
  // -vv is there to get the log lines that name the thread counts. The second run leaves --threads
  // out and its count is not checked, as it may depend on the machine.
  const RunResult one = e2e::RunCli({"watermark", bg_, "--image", logo_, "--threads", "1", "-vv", "--codec", "ffv1",
                                     "-o", dir_.File("one.mkv")});
  ASSERT_EQ(one.status, 0) << Describe(one);
  EXPECT_TRUE(Has(one.err, ": ffv1, 1 threads (asked)")) << one.err;
  EXPECT_TRUE(Has(one.err, "encoder: ffv1, 160x120 yuv420p, key frame every 1 frames, time base")) << one.err;
  EXPECT_TRUE(Has(one.err, ", 1 threads\n")) << one.err;
  const RunResult many = e2e::RunCli({"watermark", bg_, "--image", logo_, "--codec", "ffv1", "-o", dir_.File("many.mkv")});
  ASSERT_EQ(many.status, 0) << Describe(many);
  // Hashes the decoded pictures, one line per frame, and not the files, whose bytes may differ
  // with the thread count although the pictures are the same.
  const auto hash = [&](const std::string& file) {
    const std::string sums = dir_.File(file + ".md5");
    EXPECT_TRUE(Ffmpeg("-i " + dir_.File(file) + " -map 0:v -f framemd5 " + sums));
    std::string text;
    if (FILE* f = std::fopen(sums.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
      std::fclose(f);
    }
    // Cuts off the header, which is not about the pictures; frame lines begin with the stream
    // number, "0,". Without a frame line, find returns npos and substr throws, so two empty
    // results cannot pass as equal.
    return text.substr(text.find("\n0,"));
  };
  EXPECT_EQ(hash("one.mkv"), hash("many.mkv"));
}

// --deinterlace takes on, off and auto; off is the default, written as no key.
TEST_F(CommandLineTest, DeinterlaceOffIsTheDefault) {
  // --print-job puts the job on stdout, where the absence of the key can be checked without
  // rendering anything.
  const RunResult off = e2e::RunCli({"watermark", bg_, "--image", logo_, "--deinterlace=off", "--print-job"});
  ASSERT_EQ(off.status, 0) << Describe(off);
  EXPECT_FALSE(Has(off.out, "deinterlace")) << off.out;
  const RunResult bad = e2e::RunCli({"watermark", bg_, "--image", logo_, "--deinterlace=maybe", "--print-job"});
  // The status is 1 here, while a bad value for --log-level gives 2 in the first test.
  EXPECT_EQ(bad.status, 1) << Describe(bad);
  EXPECT_TRUE(Has(bad.err, "--deinterlace=maybe: must be on, off or auto")) << bad.err;
}

// Every processor the host makes is described, and every property of each
// with its type, default, range and meaning.
TEST_F(CommandLineTest, ListDescribesEveryProcessorAndProperty) {
  const RunResult all = e2e::RunCli({"list"});
  ASSERT_EQ(all.status, 0) << Describe(all);
  EXPECT_FALSE(Has(all.out, "Other processors")) << all.out;
  EXPECT_FALSE(Has(all.out, "(the host's)")) << all.out;
  std::size_t properties = 0;
  // Walks the output line by line; text after the last newline would not be looked at.
  for (std::size_t at = 0, end; (end = all.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = all.out.substr(at, end - at);
    // Property lines are told by an indent of six spaces; a processor's own line has two, as the "
    // Wipe " check below shows.
    if (line.rfind("      ", 0) != 0) continue;
    ++properties;
    EXPECT_TRUE(Has(line, " default ") && Has(line, ": ")) << "undescribed: " << line;
  }
  // Keeps the loop honest: if the indent changed, no line would be checked and the test would
  // otherwise pass.
  EXPECT_GT(properties, 0u);
  // The column spacing is part of these strings, so a change to the table's layout has to be made
  // here as well.
  for (const char* part : {"      radius     integer default 2      0 to 64 pixels: ",
                           "      direction  text    default left   left, right, up, down: ",
                           "      alpha      number  default 255    0 (invisible) to 255"}) {
    EXPECT_TRUE(Has(all.out, part)) << part << " in\n" << all.out;
  }

  const RunResult one = e2e::RunCli({"list", "Wipe"});
  EXPECT_EQ(one.status, 0) << Describe(one);
  EXPECT_EQ(one.out.rfind("  Wipe ", 0), 0u) << one.out;
  EXPECT_FALSE(Has(one.out, "Slide")) << one.out;
  const RunResult names = e2e::RunCli({"list", "--names"});
  // The newlines on both sides ask for a line with nothing but the name. They also need some other
  // name before Wipe.
  EXPECT_TRUE(Has(names.out, "\nWipe\n")) << names.out;
  const RunResult unknown = e2e::RunCli({"list", "Wiper"});
  // An unknown name counts as a mistake on the command line, hence 2 and not 1.
  EXPECT_EQ(unknown.status, 2) << Describe(unknown);
  EXPECT_TRUE(Has(unknown.err, "no processor, effect or transition is called 'Wiper'")) << unknown.err;
}

}  // namespace
