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

// Each property's block in gst-inspect-1.0's listing.
std::string PropertyBlock(const std::string& listing, const std::string& name) {
  std::istringstream lines(listing);
  std::string line, block;
  bool inside = false;
  const std::string head = "  " + name + " ";
  while (std::getline(lines, line)) {
    const bool propertyLine = line.size() > 2 && line[0] == ' ' && line[1] == ' ' && line[2] != ' ' &&
                              line.find(" : ") != std::string::npos;
    if (propertyLine) {
      if (inside) break;
      inside = line.rfind(head, 0) == 0;
    }
    if (inside) block += line + "\n";
  }
  return block;
}

TEST(GstPipelineTest, InspectDocumentsTheElement) {
  const e2e::RunResult inspect = e2e::RunProgram({GST_INSPECT_PATH, "montarixwatermark"});
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  const std::string& listing = inspect.out;
  struct Property {
    const char* name;
    std::vector<const char*> shown;  // what the block must say
  } properties[] = {
      {"job", {"String. Default: null", "changeable in NULL, READY, PAUSED or PLAYING state"}},
      {"job-json", {"String. Default: null", "PLAYING"}},
      {"image", {"String. Default: null", "PLAYING"}},
      {"text", {"String. Default: null", "markup", "PLAYING"}},
      {"anchor", {"Default: 8, \"bottom-right\"", "(0): top-left", "(4): center", "(8): bottom-right", "PLAYING"}},
      {"offset-x", {"Integer. Range: -16384 - 16384 Default: 20", "controllable", "PLAYING"}},
      {"offset-y", {"Integer. Range: -16384 - 16384 Default: 20", "controllable", "PLAYING"}},
      {"opacity", {"Double. Range:", "Default:", "controllable", "PLAYING"}},
      {"image-width", {"Integer. Range: 0 - 8192 Default: 0", "controllable", "PLAYING"}},
      {"image-height", {"Integer. Range: 0 - 8192 Default: 0", "controllable", "PLAYING"}},
  };
  for (const Property& property : properties) {
    SCOPED_TRACE(property.name);
    const std::string block = PropertyBlock(listing, property.name);
    ASSERT_FALSE(block.empty()) << listing;
    for (const char* text : property.shown) EXPECT_NE(block.find(text), std::string::npos) << text << "\n" << block;
  }
  for (const char* line : {"  Name                     montarix\n", "  License                  LGPL\n",
                           "  Long-name                Montarix watermark\n"}) {
    EXPECT_NE(listing.find(line), std::string::npos) << line;
  }
  const std::size_t origin = listing.find("  Origin URL               ");
  ASSERT_NE(origin, std::string::npos);
  const std::string originUrl = listing.substr(origin + 27, listing.find('\n', origin) - origin - 27);
  EXPECT_NE(originUrl, "");
  EXPECT_NE(originUrl, "Unknown package origin");
}

// A live 1080p source through the element with a logo and a text: runs to
// its end without an error or a warning.
TEST(GstPipelineTest, LiveSourceRunsThrough) {
  e2e::TempDir dir;
  const std::string logo = gsttest::WriteLogo(dir);
  ASSERT_FALSE(logo.empty());
  const e2e::RunResult launch = e2e::RunProgram(
      {GST_LAUNCH_PATH, "-q", "videotestsrc", "is-live=true", "num-buffers=15", "!",
       "video/x-raw,format=I420,width=1920,height=1080,framerate=30/1", "!", "montarixwatermark", "image=" + logo,
       "text=<b>LIVE</b> 1080p", "anchor=top-left", "!", "fakesink", "sync=true"});
  EXPECT_EQ(launch.status, 0) << launch.out << launch.err;
  EXPECT_EQ(launch.err.find("WARNING"), std::string::npos) << launch.err;
  EXPECT_EQ(launch.err.find("ERROR"), std::string::npos) << launch.err;
}

// Video in a layout the element does not take (planar RGB from VP9) decoded
// straight into it: the pipeline stops with the element's own error naming
// what it takes, not only the demuxer's bare not-negotiated.
TEST(GstPipelineTest, VideoItCannotTakeSaysWhatItTakes) {
  e2e::TempDir dir;
  ASSERT_EQ(gsttest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.2", "-pix_fmt", "gbrp",
                             "-c:v", "libvpx-vp9", "-f", "webm", dir.File("rgb.webm")}),
            "");
  const e2e::RunResult launch =
      e2e::RunProgram({GST_LAUNCH_PATH, "filesrc", "location=" + dir.File("rgb.webm"), "!", "decodebin", "!",
                       "montarixwatermark", "text=<b>x</b>", "!", "fakesink"});
  EXPECT_NE(launch.status, 0);
  const std::string said = launch.out + launch.err;
  EXPECT_NE(said.find("GstMontarixWatermark:montarixwatermark0: montarixwatermark takes raw video in I420, "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("not GBR: put videoconvert before it"), std::string::npos) << said;
}

// A 10-bit file decoded straight into the element: no converter needed, and
// the frames come out 10-bit.
TEST(GstPipelineTest, TenBitVideoIsComposedWithoutAConverter) {
  e2e::TempDir dir;
  ASSERT_EQ(gsttest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.2", "-pix_fmt",
                             "yuv420p10le", "-c:v", "libvpx-vp9", "-f", "webm", dir.File("ten.webm")}),
            "");
  const e2e::RunResult launch =
      e2e::RunProgram({GST_LAUNCH_PATH, "-q", "filesrc", "location=" + dir.File("ten.webm"), "!", "decodebin", "!",
                       "montarixwatermark", "text=<b>x</b>", "!", "video/x-raw,format=I420_10LE", "!", "fakesink"});
  EXPECT_EQ(launch.status, 0) << launch.out << launch.err;
}

}  // namespace
