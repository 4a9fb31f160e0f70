// What can be known before the first frame is refused before it: an output
// the final rename could not make, a piece join could not read, a picture
// too large to decode, values the command line would otherwise adjust.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

using e2e::Describe;
using e2e::Ffmpeg;

using e2e::RunResult;
using e2e::TempDir;

// A PNG that is only its signature and a header claiming width x height:
// whatever reads further finds no picture.
void WritePngHeader(const std::string& path, uint32_t width, uint32_t height) {
  // The explicit lengths here and below are needed because the pieces hold zero bytes: built from
  // a plain C string, the header piece would stop at its first \0 and come out empty.
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  // Chunk length 13 (0x0d), then the type: the 13 bytes are 4 of width, 4 of height and the 5
  // appended after the loop, so a change to those fields must keep this sum.
  bytes += std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t side : {width, height}) {
    // PNG stores integers high byte first, so the shift runs from 24 down to 0: 16000 is 0x3E80
    // and becomes 00 00 3E 80.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(side >> shift & 0xFF);
  }
  // Bit depth 8 and colour type 6 (RGBA), then zero for compression, filter and interlace: a valid
  // combination, so the size is what stands out about the header.
  bytes += std::string("\x08\x06\0\0\0", 5);
  bytes += std::string("\0\0\0\0", 4);  // CRC, never read this far
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a command reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Each test gets its own fixture object, hence its own folder with a fresh background and logo.
// The first test relies on that when it compares the folder's whole contents.
class EarlyChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 500 frames: a check left to the end of the render would print progress.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=320x240:r=25:d=20 -c:v mpeg4 -q:v 8 " + bg_));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=32x16 -frames:v 1 " + logo_));
  }
  // Must stay declared before the two paths: members are initialised in declaration order, and
  // both initialisers call dir_.File.
  TempDir dir_;
  std::string bg_ = dir_.File("bg.mkv");
  std::string logo_ = dir_.File("logo.png");
};

// Every case runs the command on the same good background with one thing wrong, then checks four
// signs of an early refusal: the exit status and message, no progress, nothing on standard output,
// and no new file in the folder.
TEST_F(EarlyChecksTest, WhatTheRenderCouldNotFinishIsRefusedBeforeTheFirstFrame) {
  std::filesystem::create_directory(dir_.File("folder.mp4"));
  WritePngHeader(dir_.File("huge.png"), 16000, 16000);
  // 252 letters and the 4 of ".mp4" make 256 bytes, one more than the 255 the message allows.
  const std::string longName = dir_.File(std::string(252, 'n') + ".mp4");
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "watermark BG"
    std::string expected;
  };
  // The numbers in the messages follow from the arguments. The markup is 20000 letters plus 7
  // bytes of tags. The date field is only 12007 bytes as written, under 16384, but each of its
  // 6000 %Y becomes a four-digit year, 24000 bytes, so only a check after filling catches it. The
  // tiles are 320 * 240 / (100 * 100) = 7.68 deep, and 7.68 * 76800 pixels is about 0.6 million.
  const Case cases[] = {
      {"an output that is a folder", {"--image", logo_, "-o", dir_.File("folder.mp4")},
       "cannot write " + dir_.File("folder.mp4") + ": it is a folder"},
      {"a name longer than the folder takes", {"--image", logo_, "-o", longName},
       ": its name is 256 bytes long; the folder takes names of up to 255"},
      {"a piece join cannot read", {"--image", logo_, "--segment", "0/2", "-o", dir_.File("p0.mp4")},
       "a piece of a render is a .mkv or .webm file, which keeps the tags join reads, not " + dir_.File("p0.mp4")},
      {"a piece on a pipe without tags", {"--image", logo_, "--segment", "1/2", "-o", "-", "--format", "nut"},
       "not -o - --format nut"},
      {"a picture too large to decode", {"--image", dir_.File("huge.png"), "-o", dir_.File("o.y4m")},
       "watermarks[0]: " + dir_.File("huge.png") + " is 16000x16000; the largest picture is 8192x8192"},
      {"a fade longer than any time", {"--image", logo_, "--fade-in", "99999999999", "-o", dir_.File("o.y4m")},
       "watermarks[0] (--image): times must stay below 2147483648 ms"},
      {"markup longer than a text takes", {"--text", "<b>" + std::string(20000, 'x') + "</b>", "-o", dir_.File("o.y4m")},
       "watermarks[0].html: the markup is 20007 bytes long; a text takes at most 16384"},
      {"fields that fill a text past what a text takes", {"--text", "{date:" + Repeated("%Y", 6000) + "}", "-o",
       dir_.File("o.y4m")}, "watermarks[0]: the text with its fields filled in is 24000 bytes long at 0 ms; a text takes at most 16384"},
      {"a video tiled so densely that every frame lays the frame over many times", {"--video", bg_, "--tile", "100,100",
       "-o", dir_.File("o.y4m")}, "watermarks[0].tile: its 320x240 picture changes on every frame, and copies 100,100 apart "
       "lie 7.7 deep over the 320x240 frame: 0.6 million pixels laid on every frame; space them at least 139,139 apart"},
      {"a start later than any time", {"--image", logo_, "--from", "99999999999", "-o", dir_.File("o.y4m")},
       "watermarks[0] (--image): times must stay below 2147483648 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"watermark", bg_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = e2e::RunCli(args);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    // The trailing space matters: the tiling message itself says "frame," and "frame:" and
    // "frame;", while progress reads like "frame 150/150 ".
    EXPECT_EQ(r.err.find("frame "), std::string::npos) << "no frame was rendered: " << r.err;
    // Matters most for the case with "-o -", where output bytes would go to standard output
    // instead of a file.
    EXPECT_EQ(r.out, "");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.insert(entry.path().filename());
    // An exact match, so a leftover temporary file fails as well as a finished output. The folder
    // is shared by the cases, so a file left by one also fails those after it; a case that needs
    // another input must add its name here.
    EXPECT_EQ(names, (std::set<std::string>{"bg.mkv", "logo.png", "folder.mp4", "huge.png"}));
  }
  // Standard input has no name for {name}.
  const RunResult piped = e2e::RunCli({"watermark", "-", "--image", logo_, "-o", dir_.File("{name}.y4m")}, bg_);
  EXPECT_EQ(piped.status, 1) << Describe(piped);
  EXPECT_NE(piped.err.find("standard input has no {name}"), std::string::npos) << piped.err;
  // The name that would result if the "-" given as input were put in place of {name}.
  EXPECT_FALSE(e2e::FileExists(dir_.File("-.y4m")));
}

// Each failure names the file, the place in it and the cause.
TEST_F(EarlyChecksTest, MessagesNameTheFileThePlaceAndTheCause) {
  // Width 8 gives the 8x8 clip of the first two messages, under the minimum side of 16. Render and
  // preview share this job, so both must report the refusal alike.
  const std::string job = dir_.Write("small.json", R"({"background": {"video": ")" + bg_ +
                                                       R"("}, "watermarks": [{"url": "color:ff0000", "width": 8}]})");
  const std::string remote = dir_.Write("remote.json", R"({"background": {"video": "http://127.0.0.1:9/a.mp4"},
      "watermarks": []})");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The expected texts begin with the job's path where a job file was given and with watermarks[0]
  // where the command line was. In the --size case the 32x16 logo is scaled to width 8, which
  // makes its height 4, hence "8x4".
  const Case cases[] = {
      {{"render", job, "-o", dir_.File("o.y4m")},
       job + ": watermarks[0]: the compositor refused the clip color:ff0000: [10021010] Width or height is too small "
             "(8x8; each side must be at least 16)"},
      {{"preview", job, "--time", "0", "-o", dir_.File("o.png")},
       job + ": watermarks[0]: the compositor refused the clip color:ff0000: [10021010] Width or height is too small"},
      {{"render", remote, "-o", dir_.File("o.y4m")},
       "cannot open background video http://127.0.0.1:9/a.mp4: a background is a file or standard input, not a "
       "http: URL"},
      {{"watermark", "tcp://127.0.0.1:9", "--image", logo_, "-o", dir_.File("o.y4m")},
       "cannot open background video tcp://127.0.0.1:9: a background is a file or standard input, not a tcp: URL"},
      // The command's watermark has the name the job's messages give it.
      {{"watermark", bg_, "--image", logo_, "--size", "8", "-o", dir_.File("o.y4m")},
       "watermarks[0]: the compositor refused the clip " + logo_ + ": [10021010] Width or height is too small (8x4;"},
      {{"watermark", bg_, "--image", logo_, "--memory-limit", "1", "-o", dir_.File("o.y4m")},
       "more than the limit of 1 byte (--memory-limit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const RunResult r = e2e::RunCli(c.args);
    EXPECT_EQ(r.status, 1) << Describe(r);
    // rfind with position 0 can match only at the very start, so this demands that the error is
    // the first thing printed, with no warning or progress ahead of it.
    EXPECT_EQ(r.err.rfind("montarix: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_FALSE(e2e::FileExists(dir_.File("o.y4m")));
  }
  // A font the system lacks is replaced: said, with the one drawn instead;
  // a generic family is always some font.
  const std::string fonts = dir_.Write("fonts.json", R"({"background": {"video": ")" + bg_ + R"("},
      "output": {"duration": 80}, "watermarks": [{"url": "text:a?font=NoSuchFamilyXyz"}, {"url": "text:b?font=Sans"}]})");
  // Unlike the cases above, a missing font is no error: the render must succeed, and only the
  // warning tells of the replacement.
  const RunResult r = e2e::RunCli({"render", fonts, "-o", dir_.File("fonts.y4m")});
  EXPECT_EQ(r.status, 0) << Describe(r);
  // The text stops just before the substitute's name, which depends on the fonts installed on the
  // machine.
  EXPECT_NE(r.err.find("warning: watermarks[0].url: no font \"NoSuchFamilyXyz\" on this system; the text is drawn in "),
            std::string::npos)
      << r.err;
  // Both texts are in one render, so the index tells them apart: the named font is reported under
  // watermarks[0], and Sans must cause no message at all.
  EXPECT_EQ(r.err.find("watermarks[1]"), std::string::npos) << r.err;
}

}  // namespace
