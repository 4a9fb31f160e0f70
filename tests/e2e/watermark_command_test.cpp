// The one-line watermark command and the tool's behaviour around a render
// (sizes, rates, interrupts, failures and what they print), on media the
// tests make with the ffmpeg program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"

// POSIX leaves this declaration to the program. The tests that call posix_spawn themselves pass it
// on, so the tool runs in this process's environment.
extern char** environ;

namespace {

using e2e::Describe;
using e2e::Ffmpeg;

using e2e::RunResult;
using e2e::TempDir;
using e2e::Y4m;

// A failed read marks the test as failed but still returns a value, as a fatal assertion cannot be
// used in a function that returns one. Check the frame count before indexing into the result.
Y4m ReadY4m(const std::string& path) {
  Y4m y4m;
  std::string error;
  EXPECT_TRUE(e2e::ReadY4m(path, &y4m, &error)) << error;
  return y4m;
}

// Compares frames byte for byte, with no tolerance. The sizes are asserted first, so that the loop
// can index both lists. A fatal assertion ends only this function; the calling test carries on
// after it.
void ExpectSameFrames(const Y4m& a, const Y4m& b, const std::string& what) {
  ASSERT_EQ(a.width, b.width) << what;
  ASSERT_EQ(a.height, b.height) << what;
  ASSERT_EQ(a.frames.size(), b.frames.size()) << what;
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    ASSERT_TRUE(a.frames[i] == b.frames[i]) << what << ": frame " << i << " differs";
  }
}

// The box of luma samples within 12 of `luma`: {left, top, width, height}.
std::array<int, 4> LumaBox(const Y4m& y4m, std::size_t frame, int luma) {
  // The box starts inside out, so the first matching sample sets all four sides. With no match in
  // a 160x120 picture the result is {160, 120, -160, -120}, which equals no expected box.
  int left = y4m.width, top = y4m.height, right = -1, bottom = -1;
  for (int y = 0; y < y4m.height; ++y) {
    for (int x = 0; x < y4m.width; ++x) {
      // Any sample near the wanted luma stretches the box, wherever it lies, so the background
      // must keep clear of that level by more than 12.
      if (std::abs(y4m.Luma(frame, x, y) - luma) <= 12) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

// Gives each test a folder with a background of 10 frames, 160x120 at 25 fps (0.4 s, 40 ms a
// frame), and a red 64x32 logo. The frame counts, places and sizes expected below are worked out
// from these numbers.
class WaterMarkCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bg_ = dir_.File("bg.mkv");
    logo_ = dir_.File("logo.png");
    // Lossless, so the tool decodes exactly what ffmpeg drew.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=0.4 -c:v ffv1 -pix_fmt yuv420p " + bg_));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=64x32 -frames:v 1 " + logo_));
  }
  // Takes the arguments by value, because the subcommand is inserted in front and callers reuse
  // their own list.
  RunResult Watermark(std::vector<std::string> args) {
    args.insert(args.begin(), "watermark");
    return e2e::RunCli(args);
  }
  TempDir dir_;
  std::string bg_;
  std::string logo_;
};

// The one-line command builds the job a file would: the same frames from
// the command, from a job file written by hand, and from --print-job's job.
TEST_F(WaterMarkCommandTest, CommandJobFileAndPrintedJobGiveIdenticalFrames) {
  // At a given rate: output frame i composed at (i + 1/2) / 25 s.
  const std::vector<std::string> marks{bg_, "--fps", "25", "--image", logo_, "--size", "32", "--opacity", "0.5", "--from", "80",
                                       "--to", "0.3s", "--text", "<b>Live</b>", "--anchor", "top-left"};
  // A copy, because the same marks are used again below with --print-job in place of an output.
  std::vector<std::string> args = marks;
  args.insert(args.end(), {"-o", dir_.File("command.y4m")});
  const RunResult command = Watermark(args);
  ASSERT_EQ(command.status, 0) << Describe(command);

  // What the command's options amount to: --from 80 and --to 0.3s become start 80 and duration 300
  // - 80 = 220, opacity 0.5 becomes alpha 128, and the single size 32 sets the width alone. The
  // image has no --anchor of its own, so the job spells out the default place, 20 pixels in from
  // the bottom right. The relative names are found in the job file's folder.
  const std::string job = dir_.Write("job.json", R"({
    "background": {"video": "bg.mkv"},
    "output": {"fps": "25/1"},
    "watermarks": [
      {"url": "logo.png", "width": 32, "hAnchor": "right", "vAnchor": "bottom", "x": -20, "y": -20,
       "start": 80, "duration": 220, "loop": true, "effects": [{"name": "Opacity", "properties": {"alpha": 128}}]},
      {"url": "text:", "html": "<b>Live</b>", "x": 20, "y": 20}
    ]})");
  const RunResult file = e2e::RunCli({"render", job, "-o", dir_.File("file.y4m")});
  ASSERT_EQ(file.status, 0) << Describe(file);

  std::vector<std::string> print = marks;
  print.push_back("--print-job");
  const RunResult printed = Watermark(print);
  ASSERT_EQ(printed.status, 0) << Describe(printed);
  const RunResult again = e2e::RunCli({"render", dir_.Write("printed.json", printed.out), "-o", dir_.File("printed.y4m")});
  ASSERT_EQ(again.status, 0) << Describe(again) << "\njob:\n" << printed.out;

  // The same background at the same rate without marks, so that the regions below can be compared
  // with what lies under them.
  const RunResult plain = e2e::RunCli({"render", dir_.Write("plain.json", R"({"background": {"video": "bg.mkv"}, "output": {"fps": 25},
      "watermarks": []})"), "-o", dir_.File("plain.y4m")});
  ASSERT_EQ(plain.status, 0) << Describe(plain);

  const Y4m a = ReadY4m(dir_.File("command.y4m"));
  ExpectSameFrames(a, ReadY4m(dir_.File("file.y4m")), "job file");
  ExpectSameFrames(a, ReadY4m(dir_.File("printed.y4m")), "printed job");
  const Y4m background = ReadY4m(dir_.File("plain.y4m"));
  ASSERT_EQ(a.frames.size(), 10u);
  ASSERT_EQ(background.frames.size(), 10u);
  // The logo (32x16 at 20 pixels from the bottom-right corner) shows half
  // transparent from 80 ms to 300 ms; the text from the start.
  const auto region = [](const Y4m& v, std::size_t f, int x0, int y0, int x1, int y1) {
    std::vector<uint8_t> rows;
    for (int y = y0; y < y1; ++y) rows.insert(rows.end(), &v.frames[f][y * v.width + x0], &v.frames[f][y * v.width + x1]);
    return rows;
  };
  // The logo's rectangle: left 160 - 20 - 32 = 108, top 120 - 20 - 16 = 84, right 140 and bottom
  // 100, the last two exclusive.
  const auto logo = [&](const Y4m& v, std::size_t f) { return region(v, f, 108, 84, 140, 100); };
  const auto text = [&](const Y4m& v, std::size_t f) { return region(v, f, 20, 20, 60, 40); };
  // Frame 1 is composed at 1.5 / 25 s = 60 ms, before the span begins at 80; frame 3 at 140 ms
  // lies inside it and frame 8 at 340 ms after its end at 300.
  EXPECT_EQ(logo(a, 1), logo(background, 1)) << "no logo at 60 ms";
  EXPECT_NE(logo(a, 3), logo(background, 3)) << "logo at 140 ms";
  EXPECT_EQ(logo(a, 8), logo(background, 8)) << "no logo at 340 ms";
  // A point 4 pixels inside the logo must not have the full red's luma, or the opacity was not
  // applied.
  EXPECT_NE(a.Luma(3, 108 + 4, 84 + 4), e2e::Bt601Luma(255, 0, 0)) << "opacity 0.5 over white";
  EXPECT_NE(text(a, 0), text(background, 0));
}

// One side keeps the source's aspect (the 64x32 logo); percentages are of
// the video (160x120); the same from the command and from job files.
TEST_F(WaterMarkCommandTest, OneSideKeepsTheAspectAndPercentagesFollowTheVideo) {
  // A plain blue background, whose luma is far enough from red's for LumaBox to find the logo
  // alone; the fixture's test pattern has many colours.
  const std::string blue = dir_.File("blue.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=blue:s=160x120:r=25:d=0.08 -c:v ffv1 -pix_fmt yuv420p " + blue));
  struct Case {
    std::vector<std::string> command;  // empty: job file
    std::string sides;                 // job file's width/height keys
    int width;
    int height;
  };
  // A lone side brings the other by the logo's 2:1 shape: 25% of 160 is 40 wide, so 20 high, and
  // 20% of 120 is 24 high, so 48 wide. Two sides are taken as given, 50% and 25% making 80x30.
  // 1000% makes 1600x800, of which the 160x120 picture shows only its own part, so that is the box
  // measured.
  const Case cases[] = {
      {{"--size", "32"}, "", 32, 16},
      {{"--size", "x30"}, "", 60, 30},
      {{"--size", "25%"}, "", 40, 20},
      {{"--size", "30x30"}, "", 30, 30},
      {{"--size", "1000%"}, "", 160, 120},  // the largest size: the logo covers the video
      {{}, R"("width": 80)", 80, 40},
      {{}, R"("height": "1000%")", 160, 120},
      {{}, R"("height": "20%")", 48, 24},
      {{}, R"("width": "50%", "height": "25%")", 80, 30},
  };
  const int red = e2e::Bt601Luma(255, 0, 0);
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = dir_.File("size" + std::to_string(n++) + ".y4m");
    RunResult r;
    if (!c.command.empty()) {
      // The logo is moved into the corner, where the box must start at 0, 0 and a logo larger than
      // the video still covers all of it. The jobs name no place and are expected in the same
      // corner.
      std::vector<std::string> args{blue, "--image", logo_, "--anchor", "top-left", "--offset", "0,0"};
      args.insert(args.end(), c.command.begin(), c.command.end());
      args.insert(args.end(), {"-o", out});
      r = Watermark(args);
    } else {
      const std::string job = dir_.Write("size.json", R"({"background": {"video": "blue.mkv"},
          "watermarks": [{"url": "logo.png", )" + c.sides + "}]}");
      r = e2e::RunCli({"render", job, "-o", out});
    }
    // Names the case in a failure: the job's keys, or the value that follows --size.
    SCOPED_TRACE(c.command.empty() ? c.sides : c.command[1]);
    ASSERT_EQ(r.status, 0) << Describe(r);
    const auto box = LumaBox(ReadY4m(out), 0, red);
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 0);
    EXPECT_EQ(box[2], c.width);
    EXPECT_EQ(box[3], c.height);
  }
}

TEST_F(WaterMarkCommandTest, DecimalRatesAreTheNtscFractions) {
  struct Case {
    const char* fps;
    const char* header;
  };
  // 29.97 and 23.976 must become fractions over 1001, not 2997/100 or 2997/125. 12.5 is no such
  // rate and is simply reduced to 25/2.
  for (const Case& c : {Case{"29.97", "F30000:1001"}, Case{"23.976", "F24000:1001"}, Case{"12.5", "F25:2"}}) {
    SCOPED_TRACE(c.fps);
    const std::string out = dir_.File("rate.y4m");
    const RunResult r = Watermark({bg_, "--image", logo_, "--fps", c.fps, "-o", out});
    ASSERT_EQ(r.status, 0) << Describe(r);
    // The rate stands in the first line of a Y4M file, so reading that line is enough.
    std::FILE* file = std::fopen(out.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char header[128] = {};
    ASSERT_NE(std::fgets(header, sizeof header, file), nullptr);
    std::fclose(file);
    // The spaces on both sides make the match exact: without the trailing one, F25:2 would also be
    // found in F25:25.
    EXPECT_NE(std::string(header).find(std::string(" ") + c.header + " "), std::string::npos) << header;
  }
}

TEST_F(WaterMarkCommandTest, ManyInputsRenderThroughAnOutputPattern) {
  const std::string other = dir_.File("other.mkv");
  // The same content under a second name, so the two outputs must be identical and each input must
  // have got a file of its own.
  std::filesystem::copy_file(bg_, other);
  std::filesystem::create_directory(dir_.File("out"));
  const RunResult r = Watermark({bg_, other, "--image", logo_, "-o", dir_.File("out/{name}.y4m")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  ExpectSameFrames(ReadY4m(dir_.File("out/bg.y4m")), ReadY4m(dir_.File("out/other.y4m")), "same input twice");
  EXPECT_NE(r.out.find("wrote " + dir_.File("out/other.y4m")), std::string::npos) << r.out;

  // {name} drops the last extension only: inner dots stay, so these differ.
  std::filesystem::copy_file(bg_, dir_.File("a.1.mkv"));
  // If everything after the first dot were dropped, both names would become "a" and the two inputs
  // would claim one output.
  std::filesystem::copy_file(bg_, dir_.File("a.2.mkv"));
  const RunResult dotted =
      Watermark({dir_.File("a.1.mkv"), dir_.File("a.2.mkv"), "--image", logo_, "-o", dir_.File("out/{name}.y4m")});
  ASSERT_EQ(dotted.status, 0) << Describe(dotted);
  ExpectSameFrames(ReadY4m(dir_.File("out/a.1.y4m")), ReadY4m(dir_.File("out/a.2.y4m")), "names with inner dots");

  const RunResult null = Watermark({bg_, other, "--image", logo_, "--null"});
  ASSERT_EQ(null.status, 0) << Describe(null);
  // The line is expected once for each input, and nothing else may stand on standard output.
  const std::string rendered = "rendered 10 frames, 160x120 (nothing written)\n";
  EXPECT_EQ(null.out, rendered + rendered) << "each input rendered, nothing written";

  std::filesystem::create_directory(dir_.File("sub"));
  std::filesystem::copy_file(bg_, dir_.File("sub/bg.mkv"));
  // Two inputs called bg.mkv in different folders both give the name "bg". The run must be
  // refused, since the second result would replace the first.
  const RunResult clash = Watermark({bg_, dir_.File("sub/bg.mkv"), "--image", logo_, "-o", dir_.File("{name}.y4m")});
  EXPECT_EQ(clash.status, 1);
  EXPECT_NE(clash.err.find("the same output " + dir_.File("bg.y4m")), std::string::npos) << clash.err;
  // Two inputs and an output name without {name} would also meet in one file; this is refused
  // before anything is written, as the missing file shows.
  const RunResult one = Watermark({bg_, other, "--image", logo_, "-o", dir_.File("one.y4m")});
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.err.find("use {name} in it"), std::string::npos) << one.err;
  EXPECT_FALSE(e2e::FileExists(dir_.File("one.y4m")));
}

TEST_F(WaterMarkCommandTest, FailuresSayWhatAndWhere) {
  const std::string fifo = dir_.File("job.fifo");
  // Nothing writes to this FIFO, so a tool that simply opened it for reading would wait without
  // end and hang the test. It has to look at the kind of file first.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string existing = dir_.Write("existing.y4m", "old");
  const std::string thin = dir_.File("thin.mkv");  // pixels a hundred times taller than wide
  // Sizes are given as the viewer sees them. With pixels a hundredth as wide as they are tall, a
  // logo 200 wide takes 200 * 100 = 20000 stored pixels, past the limit of 8192.
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=320x240:r=25:d=0.2 -vf setsar=1/100 -c:v ffv1 " + thin));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is the beginning of what must follow the error prefix, so it may stop before
  // wording that comes from a library. The large numbers sit just outside 32 bits: 2147483648 is
  // one more than the largest int, and 4294967312 is 2^32 + 16, which would pass as a tile gap of
  // 16 if the upper bits were cut off.
  const Case cases[] = {
      {{"render", dir_.File("missing.json")}, "cannot read job file " + dir_.File("missing.json") + ": No such file or directory"},
      {{"render", fifo, "-o", dir_.File("x.y4m")}, "cannot read job file " + fifo + ": it is a FIFO, not a regular file"},
      {{"watermark", bg_, "--text", "<b>Live</i>", "-o", dir_.File("x.y4m")},
       "watermarks[0].html: the markup does not parse: Error on line 1"},
      {{"render", dir_.Write("markup.json", R"({"background": {"video": "bg.mkv"},
          "watermarks": [{"url": "logo.png"}, {"url": "text:", "html": "a <span size='big'>b"}]})"), "-o", dir_.File("x.y4m")},
       dir_.File("markup.json") + ": watermarks[1].html: the markup does not parse: Value of 'size' attribute"},
      {{"render", dir_.Write("huge.json", R"({"background": {"video": "bg.mkv"}, "watermarks": [{"url": "logo.png", "x": 1e400}]})")},
       dir_.File("huge.json") + ": watermarks[0].x: not valid JSON: number overflow parsing '1e400'"},
      {{"watermark", bg_, "--image", logo_, "--no-overwrite", "-o", existing}, existing + " exists (--no-overwrite)"},
      {{"watermark", bg_, "--image", logo_, "--memory-limit", "lots", "-o", dir_.File("x.y4m")}, "--memory-limit lots"},
      {{"watermark", bg_, "--image", logo_, "--segment", "3/3", "-o", dir_.File("x.y4m")}, "--segment 3/3: must be I/N"},
      {{"watermark", bg_, "--image", logo_, "--crf", "99", "-o", dir_.File("x.mkv")}, "--crf 99: must be an integer from 0 to 63"},
      {{"watermark", bg_, "--anchor", "top", "--image", logo_, "-o", dir_.File("x.y4m")}, "--anchor top: comes before"},
      {{"watermark", thin, "--image", logo_, "--size", "200", "-o", dir_.File("x.y4m")},
       "watermarks[0].width: 20000 pixels, more than 8192; the background's pixels are 1:100, so sizes and offsets are "
       "taken as the viewer sees them"},
      // Past any integer: never read as one (nor turned about), whatever --print-job would write.
      {{"watermark", bg_, "--image", logo_, "--offset", "2147483648,0", "--print-job"},
       "--offset 2147483648,0: must be X,Y in pixels (at most 16384 each way)"},
      {{"watermark", bg_, "--image", logo_, "--offset", "-2147483648,5", "-o", dir_.File("x.y4m")}, "--offset -2147483648,5"},
      {{"watermark", bg_, "--image", logo_, "--move", "0:top-left,1s:2147483648,0", "--print-job"},
       "--move 1s:2147483648,0: the place must be an anchor name"},
      {{"watermark", bg_, "--image", logo_, "--tile", "4294967312,20", "-o", dir_.File("x.y4m")}, "--tile 4294967312,20"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const RunResult r = e2e::RunCli(c.args);
    // Exactly 1, the status of a failed run; a usage error ends with a higher one, as the test of
    // control characters checks.
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("montarix: error: " + c.message), std::string::npos) << r.err;
    // The cases share this output name, so the check also shows that none of the earlier ones left
    // a file there.
    EXPECT_FALSE(e2e::FileExists(dir_.File("x.y4m")));
  }
  EXPECT_EQ(e2e::RunCli({"watermark", bg_, "--image", logo_, "--no-overwrite", "-o", existing}).status, 1);
  // A refusal is not enough: the old file must still have its content, so it was not emptied
  // before the check either.
  std::ifstream kept(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

// Names with terminal escapes (title, bell, clear screen) reach no message raw.
TEST_F(WaterMarkCommandTest, ControlCharactersInNamesAreEscapedInEveryMessage) {
  // Used as a file name and as part of an option. The bytes are legal in a POSIX file name, where
  // only the slash and the zero byte are excluded.
  const std::string evil = "e\x1b]0;pwned\x07\x1b[2J";
  const std::string logo = dir_.File(evil + ".png");
  std::filesystem::copy_file(logo_, logo);
  // The four runs carry the name through different messages: an input that cannot be opened, a
  // warning in a successful run, a job that does not parse, and an unknown option.
  const RunResult missing = Watermark({dir_.File(evil + ".mkv"), "--image", logo_, "-o", dir_.File("x.y4m")});
  // 500 pixels away from the default place puts the logo outside the 160-pixel picture, which is a
  // warning and no failure. The output carries the name as well, so the report of the written file
  // is covered too.
  const RunResult outside = Watermark({bg_, "--image", logo, "--offset", "-500,0", "-o", dir_.File(evil + ".y4m")});
  const RunResult badJob = e2e::RunCli({"render", dir_.Write(evil + ".json", "{")});
  const RunResult usage = e2e::RunCli({"watermark", bg_, "--image", logo_, "--no-such-option" + evil});
  EXPECT_EQ(missing.status, 1) << Describe(missing);
  EXPECT_EQ(outside.status, 0) << Describe(outside);
  EXPECT_EQ(badJob.status, 1) << Describe(badJob);
  EXPECT_GT(usage.status, 1) << "a usage error: " << Describe(usage);
  EXPECT_NE(outside.err.find("lies wholly outside the 160x120 picture"), std::string::npos) << outside.err;
  EXPECT_NE(outside.out.find("wrote "), std::string::npos) << outside.out;
  for (const RunResult* r : {&missing, &outside, &badJob, &usage}) {
    for (const std::string* text : {&r->out, &r->err}) {
      // Both streams are searched for the raw escape and bell bytes, as either may end up on a
      // terminal.
      EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
      EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    }
    // The escaped spelling must be there. Without this check a message that left the name out
    // would pass.
    EXPECT_NE((r->out + r->err).find("e\\x1b]0;pwned\\x07\\x1b[2J"), std::string::npos) << Describe(*r);
  }
}

TEST_F(WaterMarkCommandTest, AnOutputNameNearTheFileSystemsLimitIsWritten) {
  // The tool first writes under a longer temporary name (the interrupt test below looks for
  // ".out.partial-"). With a final name of 240 bytes, one made by merely adding to it could pass
  // the 255 bytes that common file systems allow.
  const std::string name = std::string(236, 'o') + ".y4m";
  ASSERT_EQ(name.size(), 240u);
  const RunResult r = Watermark({bg_, "--image", logo_, "-o", dir_.File(name)});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(ReadY4m(dir_.File(name)).frames.size(), 10u);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.insert(entry.path().filename());
  // Comparing the whole folder also catches a leftover under a name nobody thought of.
  EXPECT_EQ(names, (std::set<std::string>{"bg.mkv", "logo.png", name})) << "no partial file left";
}

// Ctrl-C or SIGTERM in the middle of a render: no output and no partial
// file, exit status 128 + the signal.
TEST(Interrupt, ASignalMidRenderLeavesNoFileAndExitsWith128PlusIt) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    // Long enough that it is still rendering when the signal comes.
    const std::string job = dir.Write("long.json", R"({"background": {"canvas": {"width": 640, "height": 480,
        "pattern": "gradient"}}, "output": {"fps": 25, "duration": 600000}, "clips": []})");
    const std::string out = dir.File("out.mkv");
    // The tool is started directly and not through RunCli, because the test needs its process id
    // while it is still running.
    std::vector<std::string> argv{MONTARIX_CLI_PATH, "render", job, "-o", out, "--codec", "ffv1", "-q"};
    std::vector<char*> cargv;
    // The pointers lead into the strings of argv, so argv must not change until the process has
    // been started. The list has to end with a null pointer.
    for (std::string& arg : argv) cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so the child cannot read from the terminal the tests were started
    // in.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait for the partial file to have frames in it.
    bool writing = false;
    // Waits up to 3000 * 10 ms = 30 s, then goes on whether or not frames appeared.
    for (int i = 0; i < 3000 && !writing; ++i) {
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename();
        // The size limit tells encoded frames from a bare container header, so the signal arrives
        // in the middle of writing and the clean-up has something to remove.
        if (name.rfind(".out.partial-", 0) == 0 && entry.file_size() > 100000) writing = true;
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Sent even when no frames were seen, so that the child ends and is collected before the
    // expectation on `writing` reports it.
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(writing) << "the render never wrote frames";
    // A shell shows 128 + n for a process killed by signal n as well, so the raw wait status is
    // checked. The tool must catch the signal, clean up and exit by itself, with 130 for SIGINT
    // and 143 for SIGTERM.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, not the handler";
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
    // Only the job remains: no output and no partial file.
    EXPECT_EQ(names, std::set<std::string>{"long.json"});
  }
}

// "-" reads the job from standard input; its relative paths are the
// current folder's, so the printed job (absolute paths) is what a pipe
// carries.
TEST_F(WaterMarkCommandTest, AJobFromStandardInputRendersAsTheFileWould) {
  // The printed job names its files by absolute paths, so it works from standard input whatever
  // folder the tool runs in.
  const RunResult printed = Watermark({bg_, "--fps", "25", "--image", logo_, "--print-job"});
  ASSERT_EQ(printed.status, 0) << Describe(printed);
  const std::string job = dir_.Write("stdin.json", printed.out);
  // The second argument of RunCli is the file fed to the tool's standard input.
  const RunResult piped = e2e::RunCli({"render", "-", "-o", dir_.File("piped.y4m")}, job);
  ASSERT_EQ(piped.status, 0) << Describe(piped);
  const RunResult file = e2e::RunCli({"render", job, "-o", dir_.File("file.y4m")});
  ASSERT_EQ(file.status, 0) << Describe(file);
  ExpectSameFrames(ReadY4m(dir_.File("piped.y4m")), ReadY4m(dir_.File("file.y4m")), "job from standard input");
  // 1e400 is beyond the range of a double. With no file name to give, the message has to say that
  // the job came from standard input.
  const RunResult broken = e2e::RunCli({"render", "-", "-o", dir_.File("broken.y4m")}, dir_.Write("bad.json", "{\"x\": 1e400}"));
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("job from standard input: x: not valid JSON"), std::string::npos) << broken.err;
}

// A --video watermark plays its frames in turn and, with --loop, repeats.
TEST_F(WaterMarkCommandTest, AVideoWatermarkPlaysAndLoops) {
  const std::string clip = dir_.File("clip.mkv");
  // Three grey pictures of luma 60, 140 and 200 at 25 fps: the clip repeats every 120 ms.
  ASSERT_TRUE(Ffmpeg("-f lavfi -i \"nullsrc=s=64x32:r=25:d=0.12,format=yuv420p,"
                     "geq=lum='if(eq(N,0),60,if(eq(N,1),140,200))':cb=128:cr=128\" -c:v ffv1 " + clip));
  // The clip is set into the corner without an offset, so the point (10, 10) read below lies
  // inside its 64x32 pixels.
  const RunResult r = Watermark({bg_, "--fps", "25", "--video", clip, "--loop", "--anchor", "top-left", "--offset", "0,0",
                                 "-o", dir_.File("loop.y4m")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  const Y4m v = ReadY4m(dir_.File("loop.y4m"));
  ASSERT_EQ(v.frames.size(), 10u);
  // Frame f shows picture f mod 3: the 10 frames hold three full rounds and the first picture of a
  // fourth.
  const int expected[] = {60, 140, 200, 60, 140, 200, 60, 140, 200, 60};
  // Three levels allow for rounding in the colour conversion. The greys are at least 60 apart, so
  // a wrong picture cannot pass.
  for (std::size_t f = 0; f < v.frames.size(); ++f) EXPECT_NEAR(v.Luma(f, 10, 10), expected[f], 3) << "frame " << f;
}

// The global options land in the job the command builds.
TEST_F(WaterMarkCommandTest, GlobalOptionsFillTheJob) {
  struct Case {
    std::vector<std::string> options;
    std::string inJob;
  };
  // The expected texts are pieces of the printed JSON. Those that span several keys also fix the
  // key order, the line breaks and the indent of four spaces, so a change of the print format
  // shows up here. In a bit rate "k" means 1000, so 2500k becomes 2500000. The slash before
  // out.mkv is there only if the relative name was made absolute.
  const Case cases[] = {
      {{"--deinterlace=auto"}, R"("deinterlace": "auto")"},
      {{"--deinterlace"}, R"("deinterlace": true)"},
      {{"--deinterlace=on"}, R"("deinterlace": true)"},
      {{"--fps", "29.97"}, R"("fps": "30000/1001")"},
      {{"--codec", "hevc", "--crf", "22", "--preset", "slow"}, "\"codec\": \"hevc\",\n    \"crf\": 22,\n    \"preset\": \"slow\""},
      {{"--bitrate", "2500k", "--keyint", "48", "--pix-fmt", "yuv444p"},
       "\"bitrate\": 2500000,\n    \"keyint\": 48,\n    \"pixFmt\": \"yuv444p\""},
      {{"--no-audio", "--no-subtitles", "--no-autorotate"},
       "\"audio\": false,\n    \"subtitles\": false,\n    \"autorotate\": false"},
      {{"-o", "out.mkv"}, "/out.mkv\""},  // absolute: the job may be kept anywhere
  };
  for (const Case& c : cases) {
    // With --print-job the command prints the job in place of rendering it, so options such as the
    // slow preset cost no time here.
    std::vector<std::string> args{bg_, "--image", logo_, "--print-job"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.options[0]);
    const RunResult r = Watermark(args);
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.out.find(c.inJob), std::string::npos) << r.out;
  }
}

// In a pipeline: a video on standard input (any container FFmpeg reads from
// a pipe), the result on standard output; the same frames as from files.
TEST_F(WaterMarkCommandTest, APipeInAndOutGivesTheFramesOfTheFiles) {
  const std::string tool = MONTARIX_CLI_PATH;
  const std::string piped = dir_.File("piped.y4m");
  // NUT can be written to a pipe, which cannot be rewound. The stream is copied and not encoded
  // again, so the tool gets the same pictures as from the file.
  const std::string feed = "ffmpeg -nostdin -v error -i " + bg_ + " -c copy -f nut - | ";
  // A shell reports the status of the last command in a pipeline, here the tool's. A failure of
  // the feeding ffmpeg shows in the comparison of frames instead.
  ASSERT_EQ(std::system((feed + tool + " watermark - --image " + logo_ + " -q -o - > " + piped).c_str()), 0);
  const RunResult file = Watermark({bg_, "--image", logo_, "-o", dir_.File("file.y4m")});
  ASSERT_EQ(file.status, 0) << Describe(file);
  ExpectSameFrames(ReadY4m(piped), ReadY4m(dir_.File("file.y4m")), "piped");

  // With audio, into nut, read by ffprobe from the pipe.
  const std::string probe = dir_.File("probe.txt");
  const std::string withAudio = "ffmpeg -nostdin -v error -i " + bg_ +
                                " -f lavfi -i sine=d=0.4 -c:v copy -c:a pcm_s16le -f nut - | ";
  // Here the status is ffprobe's, as it comes last, so the tool is judged by what ffprobe could
  // read. -count_frames makes it decode the stream and count, since a piped file need not state a
  // number of frames.
  ASSERT_EQ(std::system((withAudio + tool + " watermark - --image " + logo_ + " -q -o - --format nut | " +
                         "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames -of csv - > " + probe)
                            .c_str()),
            0);
  std::ifstream in(probe);
  const std::string streams(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(streams.find("stream,video,10"), std::string::npos) << streams;
  // The audio track only has to be there: its number of frames depends on how the samples are cut
  // into packets.
  EXPECT_NE(streams.find("stream,audio,"), std::string::npos) << streams;
}

// Programs read key=value blocks from --progress -; a log gets plain
// lines; both end when the render does.
TEST_F(WaterMarkCommandTest, ProgressBlocksOnStdoutAndPlainLinesOnALog) {
  const RunResult r = Watermark({bg_, "--image", logo_, "--progress", "-", "-o", dir_.File("p.y4m")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  // The last occurrence of "frame=" must be the one with 10, so the final block reports the whole
  // render.
  EXPECT_EQ(r.out.rfind("frame=10\n"), r.out.rfind("frame=")) << r.out;
  // The value counts microseconds despite its name: 10 frames at 25 fps last 0.4 s, which is
  // 400000.
  EXPECT_NE(r.out.find("out_time_ms=400000\n"), std::string::npos) << r.out;
  const std::string tail = "progress=end\n";
  ASSERT_GE(r.out.size(), tail.size());
  // A reading program takes this line as the end, so nothing may follow it, not even the report of
  // the written file.
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_NE(r.err.find("montarix: frame 10/10  100%"), std::string::npos) << r.err;
  // On a terminal a carriage return rewrites the line in place; in a log it would leave all the
  // updates on a single one.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no in-place updates on a log";
  // In the other runs this report goes to standard output, but here that stream belongs to the
  // progress blocks.
  EXPECT_NE(r.err.find("wrote " + dir_.File("p.y4m")), std::string::npos) << "the report leaves stdout to the blocks";
  const RunResult quiet = Watermark({bg_, "--image", logo_, "-q", "-o", dir_.File("q.y4m")});
  ASSERT_EQ(quiet.status, 0) << Describe(quiet);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
}

// A program reading --progress from a pipe gets each block while the render
// runs, not when it ends: the render reads its frames from a pipe the test
// holds open, so it cannot end before the blocks are seen.
TEST(ProgressPipe, EachBlockReachesThePipeWhileTheRenderRuns) {
  TempDir dir;
  // The background comes from standard input, so the test decides when the render gets its frames.
  const std::string job = dir.Write("job.json", R"({"background": {"video": "-"}, "processor": "Grayscale"})");
  // The test writes into in[1], which the tool reads as standard input, and reads from out[0] what
  // the tool prints.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::vector<std::string> argv{MONTARIX_CLI_PATH, "render", job, "--null", "-q", "--progress", "-"};
  std::vector<char*> cargv;
  for (std::string& arg : argv) cargv.push_back(arg.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not keep the writing end of its own input: the pipe would still have a writer
  // after the test closes its end, and the render would wait for more frames without end.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. While it held out[1] itself, reading from out[0] could
  // not report the end of the output after the tool has exited.
  close(in[0]);
  close(out[1]);

  // One 4:2:0 picture of 64x48: 3072 bytes of luma and two chroma planes of 32 * 24 = 768, behind
  // the Y4M frame marker. Its size must agree with the header sent below.
  const std::string frame = "FRAME\n" + std::string(64 * 48, '\x50') + std::string(2 * 32 * 24, '\x80');
  const auto send = [&](int frames) {
    std::string data;
    for (int i = 0; i < frames; ++i) data += frame;
    // A pipe may take fewer bytes than offered, so the rest is sent again from where the last
    // write stopped. 20 frames are 92280 bytes, more than a pipe holds by default on Linux, so
    // this also waits for the tool to read. It returns false when a write fails.
    for (std::size_t at = 0; at < data.size();) {
      const ssize_t put = write(in[1], data.data() + at, data.size() - at);
      if (put <= 0) return false;
      at += static_cast<std::size_t>(put);
    }
    return true;
  };
  std::string read;
  // Counts in all the text read so far. Each block has one such line, so a block split over two
  // reads is counted once the second part is in.
  const auto blocksRead = [&] {
    std::size_t n = 0;
    for (std::size_t at = read.find("progress="); at != std::string::npos; at = read.find("progress=", at + 1)) ++n;
    return n;
  };
  // Reads until `count` blocks are in, for at most 10 s.
  const auto awaitBlocks = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (blocksRead() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{out[0], POLLIN, 0};
      // Polls for 100 ms at a time, so the deadline is looked at again even when nothing arrives.
      if (poll(&fd, 1, 100) <= 0) continue;
      char chunk[512];
      const ssize_t got = ::read(out[0], chunk, sizeof chunk);
      // The end of the output or an error stops the wait early; the expectations after the call
      // then report what is missing.
      if (got <= 0) return;
      read.append(chunk, static_cast<std::size_t>(got));
    }
  };
  // If the tool dies early, writing to its input then fails with an error in place of killing the
  // test program. This comes after the spawn on purpose or not, but the order matters: an ignored
  // signal would be inherited by the child.
  signal(SIGPIPE, SIG_IGN);
  const std::string header = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n";
  EXPECT_EQ(write(in[1], header.data(), header.size()), static_cast<ssize_t>(header.size()));
  EXPECT_TRUE(send(20));
  awaitBlocks(1);
  // Exactly one, although 20 frames were sent: the frames that follow within half a second get no
  // block of their own.
  EXPECT_EQ(blocksRead(), 1u) << "the first block, at the first frame: " << read;
  // The next block comes half a second later, with the next frames.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(send(20));
  awaitBlocks(2);
  EXPECT_EQ(blocksRead(), 2u) << read;
  int status = 0;
  // With WNOHANG a result of 0 means the child is still running, which proves that both blocks
  // arrived during the render and were not flushed at its end.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the render waits for the rest of its input";
  // Closing the only writing end is the end of the video, so the render can finish and print its
  // last block.
  close(in[1]);
  awaitBlocks(3);
  close(out[0]);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read;
  // The sum of both batches, 20 + 20, so no frame was lost between the two writes.
  EXPECT_NE(read.find("frame=40\n"), std::string::npos) << read;
  ASSERT_GE(read.size(), 13u);
  // The last 13 characters, the length of "progress=end" with its line break.
  EXPECT_EQ(read.substr(read.size() - 13), "progress=end\n") << read;
}

// The memory estimate refuses a job of big logos before rendering, naming
// them; the same command with a normal logo passes.
TEST_F(WaterMarkCommandTest, TheMemoryLimitRefusesBigLogosByName) {
  const std::string big = dir_.File("big.png");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=8192x8192 -frames:v 1 " + big));
  // The same file twice: the first mark is drawn only 64 pixels wide, yet both are expected in the
  // message with the full 8192x8192 of the source. A decoded picture of that size takes 256 MiB at
  // four bytes a pixel.
  const RunResult refused = Watermark({bg_, "--image", big, "--size", "64", "--image", big, "--anchor", "top-left",
                                       "--memory-limit", "1G", "-o", dir_.File("m.y4m")});
  EXPECT_EQ(refused.status, 1) << Describe(refused);
  EXPECT_NE(refused.err.find("more than the limit of 1.0 GiB"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("watermarks[0] (" + big + ", 8192x8192 picture)"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("watermarks[1] (" + big + ", 8192x8192 picture)"), std::string::npos) << refused.err;
  // No file shows that the refusal comes before any output is made.
  EXPECT_FALSE(e2e::FileExists(dir_.File("m.y4m")));
  // The same limit with the small logo, which shows that the marks and not the background caused
  // the refusal.
  const RunResult passed = Watermark({bg_, "--image", logo_, "--memory-limit", "1G", "-o", dir_.File("m.y4m")});
  EXPECT_EQ(passed.status, 0) << Describe(passed);
}

// Each writer is charged what it holds: a big still written to .png (or
// written to nothing) carries no encoder look-ahead and passes a limit an
// H.264 output of it is refused at, with the encoder named; a preview is
// one frame and takes --memory-limit too; many small logos are named as
// what the figure is made of.
TEST_F(WaterMarkCommandTest, TheEstimateChargesEachWriterWhatItHolds) {
  const std::string still = dir_.File("still.png");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=blue:s=3000x3000 -frames:v 1 " + still));
  // The first of three runs with the same input and limit that differ in the output alone: .png
  // and --null pass, .mp4 is refused. If you change the picture size or the limit, 400M must still
  // lie between these estimates.
  const RunResult png = Watermark({still, "--image", logo_, "--memory-limit", "400M", "-q", "-o", dir_.File("o.png")});
  EXPECT_EQ(png.status, 0) << Describe(png);
  const RunResult null = Watermark({still, "--image", logo_, "--memory-limit", "400M", "-q", "--null"});
  EXPECT_EQ(null.status, 0) << Describe(null);
  const RunResult h264 = Watermark({still, "--image", logo_, "--memory-limit", "400M", "-o", dir_.File("o.mp4")});
  EXPECT_EQ(h264.status, 1) << Describe(h264);
  // The message must name the encoder and its preset, as they are what the user can change to need
  // less memory.
  EXPECT_NE(h264.err.find("encoder libx264 (medium, "), std::string::npos) << h264.err;
  EXPECT_FALSE(e2e::FileExists(dir_.File("o.mp4")));

  // A 1920x1080 background: a preview holds one frame where a render of it
  // to H.264 holds the encoder's.
  const std::string hd = dir_.File("hd.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=1920x1080:r=25:d=0.2 -c:v libx264 -preset ultrafast " + hd));
  // The paths go into the JSON without escaping, so the temporary folder's name must hold no quote
  // or backslash.
  const std::string job = dir_.Write("hd.json", R"({"background": {"video": ")" + hd +
                                                    R"("}, "watermarks": [{"url": ")" + logo_ + R"("}]})");
  const RunResult preview = e2e::RunCli({"preview", job, "--time", "100", "--memory-limit", "400M", "-o", dir_.File("p.png")});
  EXPECT_EQ(preview.status, 0) << Describe(preview);
  // A limit too small even for one frame shows that preview applies the option and does not merely
  // accept it.
  const RunResult small = e2e::RunCli({"preview", job, "--time", "100", "--memory-limit", "50M", "-o", dir_.File("q.png")});
  EXPECT_EQ(small.status, 1) << Describe(small);
  EXPECT_NE(small.err.find("more than the limit of 50 MiB"), std::string::npos) << small.err;
  const RunResult bad = e2e::RunCli({"preview", job, "--time", "100", "--memory-limit", "lots", "-o", dir_.File("q.png")});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("--memory-limit lots"), std::string::npos) << bad.err;
  // Both refused previews name q.png, so this one check covers the two of them.
  EXPECT_FALSE(e2e::FileExists(dir_.File("q.png")));

  std::string marks;
  // Each logo is scaled to 1900x950, about 7 MB at four bytes a pixel. No single one is worth
  // naming, so the message must give the 40 as one sum. The output below is Y4M, which keeps an
  // encoder out of the figure.
  for (int i = 0; i < 40; ++i) marks += std::string(i ? ", " : "") + R"({"url": ")" + logo_ + R"(", "width": 1900})";
  const std::string many = dir_.Write("many.json", R"({"background": {"video": ")" + hd +
                                                      R"("}, "watermarks": [)" + marks + "]}");
  const RunResult crowded = e2e::RunCli({"render", many, "--memory-limit", "400M", "-o", dir_.File("m.y4m")});
  EXPECT_EQ(crowded.status, 1) << Describe(crowded);
  EXPECT_NE(crowded.err.find("the 40 watermarks with their pictures in all: "), std::string::npos) << crowded.err;
}

// Times past the background's end are said, with its length; a --video
// whose container states no length (APNG) plays for the length of its
// frames; a --video of one picture is held for the whole span.
TEST_F(WaterMarkCommandTest, TimesPastTheEndWarnAndVideosWithoutALengthPlay) {
  const std::string brief = dir_.File("brief.mkv");  // one frame, 40 ms
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=gray:s=64x48:r=25:d=0.04 -c:v ffv1 " + brief));
  const std::string job = dir_.Write("brief.json", R"({"background": {"video": ")" + brief + R"("}, "watermarks": []})");
  const RunResult late = e2e::RunCli({"preview", job, "--time", "5s", "-o", dir_.File("late.png")});
  // A time past the end is no failure: the preview still succeeds and the message is only a
  // warning.
  EXPECT_EQ(late.status, 0) << Describe(late);
  EXPECT_NE(late.err.find("the time 5000 ms is past the end (the background video is 40 ms long)"), std::string::npos)
      << late.err;
  // The text begins at 1 s while the video lasts 40 ms, so it cannot appear in any frame. The
  // render still goes through, with the warning as the only sign.
  const RunResult after = Watermark({brief, "--text", "hi", "--from", "1s", "-o", dir_.File("after.y4m")});
  EXPECT_EQ(after.status, 0) << Describe(after);
  EXPECT_NE(after.err.find("watermarks[0] starts at 1000 ms, past the end (the background video is 40 ms long)"),
            std::string::npos)
      << after.err;

  // 2 s of grey at 25 fps; the APNG is 1 s of testsrc at 10 fps, the still red.
  const std::string grey = dir_.File("grey.mkv");
  const std::string apng = dir_.File("anim.apng");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=gray:s=160x120:r=25:d=2 -c:v ffv1 " + grey));
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=64x48:r=10:d=1 -f apng " + apng));
  const RunResult animated = Watermark({grey, "--video", apng, "--anchor", "top-left", "-o", dir_.File("a.y4m")});
  ASSERT_EQ(animated.status, 0) << Describe(animated);
  // The reference for the run above: as an image the same APNG is animated too, and --to ends it
  // after the one second its frames last.
  const RunResult image = Watermark({grey, "--image", apng, "--anchor", "top-left", "--to", "1s", "-o", dir_.File("i.y4m")});
  ASSERT_EQ(image.status, 0) << Describe(image);
  const Y4m a = ReadY4m(dir_.File("a.y4m"));
  const Y4m i = ReadY4m(dir_.File("i.y4m"));
  ASSERT_EQ(a.frames.size(), 50u);
  ASSERT_EQ(i.frames.size(), 50u);
  const auto region = [](const Y4m& y4m, std::size_t frame) {
    std::vector<uint8_t> luma;
    for (int y = 20; y < 68; ++y) {  // the logo's 64x48, 20 pixels in
      for (int x = 20; x < 84; ++x) luma.push_back(y4m.Luma(frame, x, y));
    }
    return luma;
  };
  // Frame 49 is shown at 1960 ms, well after the animation has ended. The next line demands that
  // all its samples are equal, which makes it a picture of the bare grey that the earlier frames
  // can be compared with.
  const std::vector<uint8_t> greyRegion = region(a, 49);
  EXPECT_EQ(greyRegion, std::vector<uint8_t>(greyRegion.size(), greyRegion[0])) << "gone after its 1 s";
  // The start, the middle and the last frame inside the second: frame 24 is shown at 960 ms and
  // frame 25 at 1000.
  for (std::size_t f : {0u, 12u, 24u}) {
    EXPECT_EQ(region(a, f), region(i, f)) << "frame " << f << " as --image animates it";
    EXPECT_NE(region(a, f), greyRegion) << "frame " << f;
  }
  // Without this a single picture held for the second could pass, if --image held it as well.
  EXPECT_NE(region(a, 0), region(a, 12)) << "it moves";

  // ffmpeg's MPEG-TS starts its clock 1.4 s in: at the video's own rate the span
  // counts from the video's start, not from the clock's zero.
  const std::string ts = dir_.File("grey.ts");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=gray:s=160x120:r=25:d=2 -c:v libx264 -qp 0 -bf 2 " + ts));
  // Counted from the clock's zero, the span would end at 1 s, before the first frame at 1.4 s, and
  // the logo would appear nowhere. Counted from the video's start it covers the first 25 frames.
  const RunResult early = Watermark({ts, "--image", logo_, "--anchor", "top-left", "--from", "0", "--to", "1s",
                                     "-o", dir_.File("ts.y4m")});
  ASSERT_EQ(early.status, 0) << Describe(early);
  const Y4m t = ReadY4m(dir_.File("ts.y4m"));
  ASSERT_EQ(t.frames.size(), 50u);
  // The logo lies 20 pixels in and is 64x32, so (30, 30) is inside it. The tolerance leaves room
  // for rounding in the conversion.
  for (std::size_t f : {0u, 12u, 24u}) EXPECT_NEAR(t.Luma(f, 30, 30), e2e::Bt601Luma(255, 0, 0), 4) << "frame " << f;
  // The background is one even grey, so a point in the logo's place must equal one far away from
  // it once the logo is gone.
  EXPECT_EQ(t.Luma(49, 30, 30), t.Luma(49, 150, 110)) << "frame 49, after the span";

  const std::string red = dir_.File("red.png");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=20x20 -frames:v 1 " + red));
  const RunResult still = Watermark({grey, "--video", red, "--anchor", "top-left", "-o", dir_.File("s.y4m")});
  ASSERT_EQ(still.status, 0) << Describe(still);
  EXPECT_NE(still.err.find("is one still picture: shown for the whole span"), std::string::npos) << still.err;
  const Y4m s = ReadY4m(dir_.File("s.y4m"));
  ASSERT_EQ(s.frames.size(), 50u);
  // The 20x20 picture covers 20 to 39 both ways, so (30, 30) is inside it. Frame 49 is the last
  // one: the picture is held to the end, where a clip of one frame would be gone at once.
  for (std::size_t f : {0u, 25u, 49u}) EXPECT_NEAR(s.Luma(f, 30, 30), e2e::Bt601Luma(255, 0, 0), 4) << "frame " << f;
}

}  // namespace

namespace {

// Backgrounds in the packed layouts the plug-in does not draw onto (RGBA,
// ARGB, ABGR, RGB0, BGR0, YUYV) still get their watermark: the logo's red
// lands at the bottom right of every one.
TEST_F(WaterMarkCommandTest, EveryBackgroundLayoutGetsItsWatermark) {
  for (const char* layout : {"rgba", "argb", "abgr", "rgb0", "bgr0", "yuyv422", "bgra", "yuv444p"}) {
    SCOPED_TRACE(layout);
    const std::string bg = dir_.File(std::string("bg_") + layout + ".nut");
    // Raw video keeps the samples in the very layout under test, where an encoder might choose
    // another. The grey's luma is far enough from the red's for LumaBox to tell them apart.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=0x808080:s=96x64:r=25:d=0.12 -c:v rawvideo -pix_fmt " +
                       std::string(layout) + " " + bg));
    const std::string out = dir_.File(std::string("out_") + layout + ".y4m");
    // The output is forced to yuv420p, so the same luma check serves all the layouts.
    const RunResult r = Watermark({bg, "--image", logo_, "--size", "32x16", "--offset", "8,8", "--pix-fmt", "yuv420p", "-o", out, "-q"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Y4m y4m = ReadY4m(out);
    ASSERT_FALSE(y4m.frames.empty());
    const int red = e2e::Bt601Luma(255, 0, 0);
    // The offset counts inwards from the bottom right: 96 - 8 - 32 = 56 and 64 - 8 - 16 = 40. The
    // exact size also shows that the logo was neither shifted nor stretched by a wrong pixel
    // width.
    EXPECT_EQ(LumaBox(y4m, 0, red), (std::array<int, 4>{96 - 8 - 32, 64 - 8 - 16, 32, 16}));
  }
}

}  // namespace
