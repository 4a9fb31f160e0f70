// Frames at a time from every container: a preview at a time and a render
// from output.start show the frame a decode from the start shows then, on
// files whose seeking lands by bytes or decoding time (MPEG-TS with its
// start offset, MPEG-PS), and by index (Matroska, WebM, MP4 with B-frames). Every frame carries its number in its luma, so the
// frame shown is read back from the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

using e2e::Describe;
using e2e::Ffmpeg;

using e2e::RunResult;

// 64x48 at 25 fps, frame n's left half of luma 20 + 14 * (n % 15) and its
// right half of luma 20 + 20 * (n / 15). `noise`: chroma of random values
// (up to 16 levels off grey, the same on every machine with one filter
// thread), so that each picture is large enough to start a packet of its
// own in MPEG-PS, whose muxer stamps only the picture a packet starts with:
// a seek starts counting from the stamp of the key frame it lands on, and
// where tiny pictures share packets that stamp can be a neighbour's.
std::string NumberedSource(bool noise = false) {
  const std::string chroma = noise ? "cb='120+16*random(1)':cr='120+16*random(2)'" : "cb=128:cr=128";
  return "-f lavfi -i \"color=c=gray:s=64x48:r=25,geq=lum='if(lt(X,32),20+14*mod(N,15),20+20*floor(N/15))':" + chroma +
         "\" -frames:v 150 ";
}

// The frame number read back from the two halves' luma; -1 when they hold
// no frame's levels.
int FrameOf(int left, int right) {
  const int ones = (left - 20 + 7) / 14;
  const int fifteens = (right - 20 + 10) / 20;
  if (ones < 0 || ones > 14 || fifteens < 0 || std::abs(left - (20 + 14 * ones)) > 4 ||
      std::abs(right - (20 + 20 * fifteens)) > 4) {
    return -1;
  }
  return 15 * fifteens + ones;
}

TEST(Seeking, EveryContainerShowsTheFrameOfTheAskedTime) {
  e2e::TempDir dir;
  // 6 s, a key frame every 2 s (frames 0, 50, 100), B-frames where the codec has them.
  const std::string gop = "-g 50 -keyint_min 50 -sc_threshold 0 ";
  const std::string x264 = "-c:v libx264 -qp 0 -bf 2 -pix_fmt yuv420p " + gop;
  struct Case {
    const char* name;
    std::string make;  // ffmpeg arguments before the output file
  };
  const Case cases[] = {
      // ffmpeg's MPEG-TS starts its streams 1.4 s in.
      {"video.ts", NumberedSource() + x264},
      {"video.mpg", NumberedSource(true) + "-c:v mpeg2video -q:v 2 -bf 2 " + gop},
      {"video.mkv", NumberedSource() + x264},
      {"video.mp4", NumberedSource() + x264},
      {"video.webm", NumberedSource() + "-c:v libvpx -crf 4 -b:v 1M -auto-alt-ref 0 " + gop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string video = dir.File(c.name);
    ASSERT_TRUE(Ffmpeg(c.make + video));
    const std::string job = dir.Write("job.json", R"({"background": {"video": ")" + std::string(c.name) + R"("}, "watermarks": []})");
    // Before and at a key frame, between key frames, the last frame.
    struct At {
      const char* time;
      int frame;
    };
    for (const At& at : {At{"1000", 25}, At{"1990", 49}, At{"2000", 50}, At{"2500", 62}, At{"5990", 149}}) {
      SCOPED_TRACE(std::string("preview at ") + at.time);
      const std::string png = dir.File("at.png");
      const RunResult r = e2e::RunCli({"preview", job, "--time", at.time, "-o", png});
      ASSERT_EQ(r.status, 0) << Describe(r);
      e2e::Png picture;
      std::string error;
      ASSERT_TRUE(e2e::ReadPng(png, &picture, &error)) << error;
      const auto left = picture.At(8, 24);
      const auto right = picture.At(56, 24);
      EXPECT_EQ(FrameOf(e2e::Bt601Luma(left[0], left[1], left[2]), e2e::Bt601Luma(right[0], right[1], right[2])),
                at.frame);
    }
    // 2500 .. 2900 ms holds the frames displayed from 2520 to 2880 ms.
    const std::string span = dir.Write(
        "span.json", R"({"background": {"video": ")" + std::string(c.name) + R"("}, "watermarks": [],
                      "output": {"start": 2500, "duration": 400}})");
    const std::string y4m = dir.File("span.y4m");
    const RunResult r = e2e::RunCli({"render", span, "-o", y4m});
    ASSERT_EQ(r.status, 0) << Describe(r);
    e2e::Y4m frames;
    std::string error;
    ASSERT_TRUE(e2e::ReadY4m(y4m, &frames, &error)) << error;
    std::vector<int> got;
    for (std::size_t i = 0; i < frames.frames.size(); ++i) got.push_back(FrameOf(frames.Luma(i, 8, 24), frames.Luma(i, 56, 24)));
    EXPECT_EQ(got, (std::vector<int>{63, 64, 65, 66, 67, 68, 69, 70, 71, 72}));
  }
}

// The first GOP of a transport stream whose pictures are reordered: its
// first key frame is displayed after it is decoded (the stream starts at
// its display time, 1.4 s or a broadcast clock in), so a seek to the start
// by time lands past it unless it asks for earlier; every frame of that
// GOP shows at its own time, in a preview and a span.
TEST(Seeking, TheFirstGopOfATransportStreamWithReorderedPictures) {
  e2e::TempDir dir;
  // lossless x264 makes no B-frames: crf 1 keeps the levels within the reading's margin.
  const std::string x264 = "-c:v libx264 -crf 1 -bf 3 -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0 ";
  struct Case {
    const char* name;
    std::string make;
  };
  const Case cases[] = {
      {"bframes.ts", NumberedSource() + x264},
      {"clock.ts", NumberedSource() + x264 + "-output_ts_offset 20000 "},
      {"mpeg2.ts", NumberedSource(true) + "-c:v mpeg2video -q:v 2 -bf 2 -g 50 -output_ts_offset 10 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string video = dir.File(c.name);
    ASSERT_TRUE(Ffmpeg(c.make + video));
    const RunResult order = e2e::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-read_intervals", "%+#4",
                                             "-show_entries", "packet=pts,dts", "-of", "csv=p=0", video});
    ASSERT_NE(order.out.find("\n"), std::string::npos);
    ASSERT_NE(order.out.substr(0, order.out.find(',')), order.out.substr(order.out.find(',') + 1, order.out.find('\n') - order.out.find(',') - 1))
        << "the first picture is decoded before it is shown: " << order.out;
    const std::string job = dir.Write("job.json", R"({"background": {"video": ")" + std::string(c.name) + R"("}, "watermarks": []})");
    for (const int frame : {0, 1, 2, 7, 12, 25, 49}) {
      const std::string time = std::to_string(frame * 40 + 10);
      SCOPED_TRACE("preview at " + time);
      const std::string png = dir.File("at.png");
      const RunResult r = e2e::RunCli({"preview", job, "--time", time, "-o", png});
      ASSERT_EQ(r.status, 0) << Describe(r);
      e2e::Png picture;
      std::string error;
      ASSERT_TRUE(e2e::ReadPng(png, &picture, &error)) << error;
      const auto left = picture.At(8, 24);
      const auto right = picture.At(56, 24);
      EXPECT_EQ(FrameOf(e2e::Bt601Luma(left[0], left[1], left[2]), e2e::Bt601Luma(right[0], right[1], right[2])), frame);
    }
    // 500 .. 1500 ms: the frames displayed from 520 to 1480 ms.
    const std::string span = dir.Write(
        "span.json", R"({"background": {"video": ")" + std::string(c.name) + R"("}, "watermarks": [],
                      "output": {"start": 500, "duration": 1000}})");
    const std::string y4m = dir.File("span.y4m");
    const RunResult r = e2e::RunCli({"render", span, "-o", y4m});
    ASSERT_EQ(r.status, 0) << Describe(r);
    e2e::Y4m frames;
    std::string error;
    ASSERT_TRUE(e2e::ReadY4m(y4m, &frames, &error)) << error;
    std::vector<int> got, expected;
    for (std::size_t i = 0; i < frames.frames.size(); ++i) got.push_back(FrameOf(frames.Luma(i, 8, 24), frames.Luma(i, 56, 24)));
    for (int n = 13; n <= 37; ++n) expected.push_back(n);
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
