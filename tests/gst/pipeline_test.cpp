// montarixwatermark through GStreamer's own command-line tools: a
// gst-launch-1.0 pipeline against `montarix render` of the same job on the
// same file, and what gst-inspect-1.0 tells of the element.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/cli_harness.h"
#include "gst_frames.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A second and a bit of VP8 (decoded alike by FFmpeg and by GStreamer), a
// job of a logo fading in, a text from 0.4 s and a block shown for 0.3 s
// from 0.6 s, rendered by the tool to Y4M and run through gst-launch-1.0 to
// raw I420: the same frames, byte for byte.
TEST(GstPipelineTest, GstLaunchGivesTheRendersFrames) {
  e2e::TempDir dir;
  const int width = 160, height = 120;
  ASSERT_EQ(gsttest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1.2", "-c:v", "libvpx",
                             "-b:v", "300k", "-f", "webm", dir.File("source.webm")}),
            "");
  const std::string logo = gsttest::WriteLogo(dir);
  ASSERT_FALSE(logo.empty());
  const std::string job = dir.Write("job.json", R"({
    "background": {"video": "source.webm"},
    "output": {"file": "render.y4m"},
    "watermarks": [
      {"url": "logo.png", "hAnchor": "right", "x": -6, "y": 6, "effects": [{"name": "FadeIn", "duration": 800}]},
      {"url": "text:mx?size=16&color=ffffff", "html": "<b>Mon</b>tarix", "start": 400, "x": 6, "vAnchor": "bottom",
       "y": -4},
      {"url": "color:2060ff80?width=30&height=20", "start": 600, "duration": 300, "hAnchor": "centre",
       "vAnchor": "middle"}]})");

  const e2e::RunResult render = e2e::RunCli({"render", job});
  ASSERT_EQ(render.status, 0) << render.err;
  e2e::Y4m rendered;
  std::string error;
  ASSERT_TRUE(e2e::ReadY4m(dir.File("render.y4m"), &rendered, &error)) << error;
  ASSERT_EQ(rendered.width, width);
  ASSERT_EQ(rendered.height, height);
  ASSERT_EQ(rendered.frames.size(), 30u);

  const std::string raw = dir.File("launch.i420");
  const e2e::RunResult launch = e2e::RunProgram(
      {GST_LAUNCH_PATH, "-q", "filesrc", "location=" + dir.File("source.webm"), "!", "decodebin", "!", "videoconvert",
       "!", "montarixwatermark", "job=" + job, "!", "videoconvert", "!", "video/x-raw,format=I420", "!", "filesink",
       "location=" + raw});
  ASSERT_EQ(launch.status, 0) << launch.out << launch.err;
  const std::string frames = ReadFile(raw);
  const std::size_t frameSize = static_cast<std::size_t>(width) * height * 3 / 2;
  ASSERT_EQ(frames.size(), rendered.frames.size() * frameSize);

  // The source decoded without the job: the frames the job changed.
  ASSERT_EQ(gsttest::Ffmpeg({"-i", dir.File("source.webm"), "-f", "rawvideo", "-pix_fmt", "yuv420p",
                             dir.File("plain.i420")}),
            "");
  const std::string plain = ReadFile(dir.File("plain.i420"));
  ASSERT_EQ(plain.size(), frames.size());
  int changed = 0;
  for (std::size_t i = 0; i < rendered.frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const char* got = frames.data() + i * frameSize;
    ASSERT_EQ(rendered.frames[i].size(), frameSize);
    EXPECT_EQ(std::memcmp(got, rendered.frames[i].data(), frameSize), 0);
    if (std::memcmp(got, plain.data() + i * frameSize, frameSize) != 0) ++changed;
  }
  // The logo is there from the first frame on (fading in from 0 alpha).
  EXPECT_GE(changed, 29);
}

}  // namespace
