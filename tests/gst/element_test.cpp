// montarixwatermark through GStreamer's test harness: buffers of every
// format against the montarix tool's previews, buffer times, errors,
// negotiation, jobs changed while playing, and a live pipeline's latency.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/cli_harness.h"
#include "e2e/span_table.h"
#include "element_harness.h"
#include "gst_frames.h"
#include "montarix/montarix.h"

namespace {

using gsttest::Composed;
using gsttest::Harness;
using gsttest::kFrame;
using gsttest::Picture;

class GstEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    GstElementFactory* factory = gst_element_factory_find("montarixwatermark");
    ASSERT_NE(factory, nullptr) << "montarixwatermark is not on GST_PLUGIN_PATH";
    gst_object_unref(factory);
  }
};
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// Pixels (not bytes) that differ between two RGB(A) pictures.
int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels) {
  if (a.size() != b.size()) return -1;
  int differing = 0;
  for (std::size_t i = 0; i < a.size(); i += channels) {
    for (int c = 0; c < channels; ++c) {
      if (a[i + c] != b[i + c]) {
        ++differing;
        break;
      }
    }
  }
  return differing;
}

// A job of a logo fading in over two seconds, a text at the bottom right
// and a brightness change over the whole frame (so every sample of every
// plane is composed).
std::string FormatJob(const std::string& background, const std::string& logo) {
  return R"({"background": {"video": ")" + background + R"("},
    "frameEffects": [{"name": "Brightness", "properties": {"amount": 9}}],
    "watermarks": [
      {"url": ")" + logo + R"(", "x": 5, "y": 3, "effects": [{"name": "FadeIn", "duration": 2000}]},
      {"url": "text:mx?size=15&color=ffe0a0", "html": "<b>M</b>x 7", "hAnchor": "right", "vAnchor": "bottom",
       "x": -4, "y": -2}]})";
}

// A buffer of each format against `montarix preview` of the same job over a
// video of the same picture, at the same time. Sizes with odd chroma widths
// give GStreamer's rows padding past the picture.
TEST(MontarixWatermarkTest, EachFormatGivesThePreviewsPixels) {
  const int width = 98, height = 62;
  for (const gsttest::FormatCase& format : gsttest::kFormats) {
    SCOPED_TRACE(format.gst);
    e2e::TempDir dir;
    const std::string logo = gsttest::WriteLogo(dir);
    ASSERT_FALSE(logo.empty());
    const Picture picture = gsttest::MakePattern(format.gst, width, height);
    // 30 frames of the picture at 25 fps, stored as they are. The tool's
    // previews of RGBA video leave pictures and texts out (its plug-in
    // blends them onto BGRA, RGB and BGR frames only): it is given the same
    // picture as BGRA.
    const bool swap = picture.format == GST_VIDEO_FORMAT_RGBA;
    std::vector<uint8_t> frame = picture.bytes;
    for (std::size_t i = 0; swap && i < frame.size(); i += 4) std::swap(frame[i], frame[i + 2]);
    std::string raw;
    for (int i = 0; i < 30; ++i) raw.append(frame.begin(), frame.end());
    dir.Write("bg.raw", raw);
    ASSERT_EQ(gsttest::Ffmpeg({"-f", "rawvideo", "-pix_fmt", swap ? "bgra" : format.ffmpeg, "-s", std::to_string(width) + "x" + std::to_string(height),
                      "-r", "25", "-i", dir.File("bg.raw"), "-c:v", "rawvideo", "-f", "nut", dir.File("bg.nut")}),
              "");
    const std::string job = dir.Write("job.json", FormatJob(dir.File("bg.nut"), logo));

    // The frame shown from 1000 ms: the logo half faded in.
    const e2e::RunResult preview = e2e::RunCli({"preview", job, "-t", "1000", "-o", dir.File("preview.png")});
    ASSERT_EQ(preview.status, 0) << preview.err;
    e2e::Png want;
    std::string error;
    ASSERT_TRUE(e2e::ReadPng(dir.File("preview.png"), &want, &error)) << error;

    Harness h;
    g_object_set(h.element(), "job", job.c_str(), nullptr);
    ASSERT_TRUE(h.Negotiate(gsttest::RawCaps(format.gst, width, height)));
    const Picture out = h.Push(picture, 1000 * GST_MSECOND);
    ASSERT_FALSE(out.bytes.empty());
    const std::vector<uint8_t> got = gsttest::ToRgb(out);
    ASSERT_EQ(want.channels, format.rgb ? 4 : 3);
    ASSERT_EQ(got.size(), want.pixels.size());
    EXPECT_EQ(DifferingPixels(got, want.pixels, want.channels), 0);
    // The job changed the picture (so matching it means something).
    EXPECT_GT(DifferingPixels(gsttest::ToRgb(picture), want.pixels, want.channels), width * height / 2);
    EXPECT_EQ(h.Error(), "");
  }
}

// Frame `index` of a y4m file: its planes one after another, as raw video.
std::vector<uint8_t> Y4mFrame(const std::string& path, std::size_t bytes, int index) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);  // the header
  std::vector<uint8_t> frame(bytes);
  for (int i = 0; i <= index; ++i) {
    std::getline(in, line);
    if (line.rfind("FRAME", 0) != 0) return {};
    in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(bytes));
  }
  return in ? frame : std::vector<uint8_t>{};
}

// Deep buffers against `montarix render` of the same job over a video of the
// same picture (kept at its depth in the y4m), sample for sample; P010
// against the same samples as 10-bit planes.
TEST(MontarixWatermarkTest, DeepFormatsGiveTheRendersSamples) {
  const int width = 98, height = 62;
  const struct {
    const char* gst;
    const char* ffmpeg;
  } formats[] = {{"I420_10LE", "yuv420p10le"}, {"I422_10LE", "yuv422p10le"}, {"Y444_12LE", "yuv444p12le"}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.gst);
    e2e::TempDir dir;
    const std::string logo = gsttest::WriteLogo(dir);
    ASSERT_FALSE(logo.empty());
    const Picture picture = gsttest::MakePattern(format.gst, width, height);
    std::string raw;
    for (int i = 0; i < 30; ++i) raw.append(picture.bytes.begin(), picture.bytes.end());
    dir.Write("bg.raw", raw);
    ASSERT_EQ(gsttest::Ffmpeg({"-f", "rawvideo", "-pix_fmt", format.ffmpeg, "-s",
                               std::to_string(width) + "x" + std::to_string(height), "-r", "25", "-i",
                               dir.File("bg.raw"), "-c:v", "rawvideo", "-f", "nut", dir.File("bg.nut")}),
              "");
    const std::string job = dir.Write("job.json", FormatJob(dir.File("bg.nut"), logo));
    const e2e::RunResult render = e2e::RunCli({"render", job, "-o", dir.File("out.y4m"), "-q"});
    ASSERT_EQ(render.status, 0) << render.err;
    const std::vector<uint8_t> want = Y4mFrame(dir.File("out.y4m"), picture.bytes.size(), 25);  // shown from 1000 ms
    ASSERT_EQ(want.size(), picture.bytes.size());

    Harness h;
    g_object_set(h.element(), "job", job.c_str(), nullptr);
    ASSERT_TRUE(h.Negotiate(gsttest::RawCaps(format.gst, width, height)));
    const Picture out = h.Push(picture, 1000 * GST_MSECOND);
    EXPECT_TRUE(out.bytes == want) << "the element's samples differ from the render's";
    EXPECT_FALSE(picture.bytes == want);
    EXPECT_EQ(h.Error(), "");
    if (std::string(format.gst) != "I420_10LE") continue;

    // The same picture as P010: 10 bits in the high bits, U and V interleaved.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const auto sample = [](const std::vector<uint8_t>& b, std::size_t i) { return b[2 * i] | b[2 * i + 1] << 8; };
    const auto put = [](std::vector<uint8_t>* b, int v) {
      b->push_back(static_cast<uint8_t>(v));
      b->push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto toP010 = [&](const std::vector<uint8_t>& planar) {
      std::vector<uint8_t> p;
      const std::size_t luma = static_cast<std::size_t>(width) * height, chroma = static_cast<std::size_t>(cw) * ch;
      for (std::size_t i = 0; i < luma; ++i) put(&p, sample(planar, i) << 6);
      for (std::size_t i = 0; i < chroma; ++i) {
        put(&p, sample(planar, luma + i) << 6);
        put(&p, sample(planar, luma + chroma + i) << 6);
      }
      return p;
    };
    Picture p010{GST_VIDEO_FORMAT_P010_10LE, width, height, toP010(picture.bytes)};
    Harness hp;
    g_object_set(hp.element(), "job", job.c_str(), nullptr);
    ASSERT_TRUE(hp.Negotiate(gsttest::RawCaps("P010_10LE", width, height)));
    EXPECT_TRUE(hp.Push(p010, 1000 * GST_MSECOND).bytes == toP010(want)) << "P010 differs from the 10-bit planes";
    EXPECT_EQ(hp.Error(), "");
  }
}

// A watermark from 2 s: absent from the buffers shown before, present in
// those shown from then on, by the buffers' stream time (the segment maps
// running buffer times 10 s on to stream time 0, as after a seek).
TEST(MontarixWatermarkTest, TimedWatermarkFollowsStreamTime) {
  const std::string job =
      R"({"watermarks": [{"url": "color:ff2020?width=16&height=12", "x": 8, "y": 8, "start": 2000}]})";
  const Picture picture = gsttest::MakePattern("I420", 64, 48);
  const Picture marked = Composed(R"({"background": {"video": "-"},)" + job.substr(1), picture, 2020);
  ASSERT_NE(marked.bytes, picture.bytes);
  struct Case {
    const char* name;
    GstClockTime segmentStart, segmentTime;
  } cases[] = {{"stream time is buffer time", 0, 0}, {"segment from 10 s", 10 * GST_SECOND, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    g_object_set(h.element(), "job-json", job.c_str(), nullptr);
    ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("I420", 64, 48)));
    h.Segment(c.segmentStart, c.segmentTime);
    const GstClockTime base = c.segmentStart;
    EXPECT_EQ(h.Push(picture, base + 1920 * GST_MSECOND).bytes, picture.bytes);
    EXPECT_EQ(h.Push(picture, base + 1960 * GST_MSECOND).bytes, picture.bytes);  // shown until 2000
    EXPECT_EQ(h.Push(picture, base + 2000 * GST_MSECOND).bytes, marked.bytes);
    EXPECT_EQ(h.Push(picture, base + 5000 * GST_MSECOND).bytes, marked.bytes);
    // Back before the start (a flushing seek): absent again.
    ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_flush_start()));
    ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_flush_stop(TRUE)));
    h.Segment(c.segmentStart, c.segmentTime);
    EXPECT_EQ(h.Push(picture, base + 400 * GST_MSECOND).bytes, picture.bytes);
    EXPECT_EQ(h.Error(), "");
  }
}

// Stream time that goes back without a flush (concat's second clip) starts
// the job afresh: a video watermark that ran to its end plays from its
// start again instead of holding its last frame.
TEST(MontarixWatermarkTest, StreamTimeGoingBackStartsTheJobAgain) {
  e2e::TempDir dir;
  const std::string clip = dir.File("clip.mkv");
  ASSERT_TRUE(e2e::Ffmpeg("-f lavfi -i testsrc=s=32x24:r=25:d=0.2 -c:v ffv1 " + clip));
  const Picture picture = gsttest::MakePattern("I420", 64, 48);
  Harness h;
  g_object_set(h.element(), "job-json", (R"({"watermarks": [{"url": ")" + clip + R"(", "x": 4, "y": 4}]})").c_str(),
               nullptr);
  ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("I420", 64, 48)));
  h.Segment(0, 0);
  std::vector<std::vector<uint8_t>> first;
  for (int k = 0; k < 12; ++k) first.push_back(h.Push(picture, k * 40 * GST_MSECOND).bytes);
  ASSERT_NE(first[0], first[4]) << "the watermark plays";
  for (int k = 0; k < 12; ++k) EXPECT_EQ(h.Push(picture, k * 40 * GST_MSECOND).bytes, first[k]) << "frame " << k << " again";
  EXPECT_EQ(h.Error(), "");
}

// A buffer's time reaches the job rounded to the millisecond, as a render
// of a file counts its frames' times: at 29.97 fps {time} on frame 2 (shown
// from 66.733 ms) reads .067, not .066.
TEST(MontarixWatermarkTest, TextTimesAreTheBuffersRoundedToTheMillisecond) {
  const auto job = [](const std::string& html) {
    return R"({"watermarks": [{"url": "text:t?size=12", "html": ")" + html + R"(", "x": 2, "y": 2}]})";
  };
  const Picture picture = gsttest::MakePattern("I420", 96, 24);
  Harness h;
  g_object_set(h.element(), "job-json", job("{time}").c_str(), nullptr);
  ASSERT_TRUE(h.Negotiate("video/x-raw,format=I420,width=96,height=24,framerate=30000/1001"));
  h.Segment(0, 0);
  const char* const labels[] = {"00:00:00.000", "00:00:00.033", "00:00:00.067", "00:00:00.100"};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(labels[k]);
    const GstClockTime pts = gst_util_uint64_scale(k, 1001 * GST_SECOND, 30000);
    const GstClockTime next = gst_util_uint64_scale(k + 1, 1001 * GST_SECOND, 30000);
    const Picture out = h.Push(picture, pts, nullptr, next - pts);
    const Picture label = Composed(R"({"background": {"video": "-"},)" + job(labels[k]).substr(1), picture, 0);
    ASSERT_NE(label.bytes, picture.bytes);
    EXPECT_EQ(out.bytes, label.bytes);
  }
  EXPECT_EQ(h.Error(), "");
}

// The caps' colorimetry is the frames' colour: an HD stream of each composes
// as the library composes a frame that says so (bt2100-pq: BT.2020, PQ,
// graphics white at 203 cd/m2), and caps that say none as players take HD.
TEST(MontarixWatermarkTest, CapsColorimetryIsTheFramesColour) {
  using montarix::ColourMatrix;
  using montarix::ColourRange;
  const std::string job = R"({"watermarks": [{"url": "color:ff2020?width=24&height=12", "x": 8, "y": 8},
                                             {"url": "color:20ff20a0?width=20&height=20", "x": 20, "y": 12}]})";
  const Picture picture = gsttest::MakePattern("I420", 1280, 720);
  struct Case {
    const char* colorimetry;
    montarix::FrameColour colour;
  } cases[] = {
      {"bt709", {ColourMatrix::kBT709, ColourRange::kLimited, montarix::Transfer::kSDR}},
      {"bt601", {ColourMatrix::kBT601, ColourRange::kLimited, montarix::Transfer::kSDR}},
      {"bt2100-pq", {ColourMatrix::kBT2020, ColourRange::kLimited, montarix::Transfer::kPQ}},
      {"", {ColourMatrix::kBT709, ColourRange::kLimited, montarix::Transfer::kSDR}},
  };
  std::vector<std::vector<uint8_t>> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.colorimetry ? c.colorimetry : "no colorimetry");
    const Picture want = Composed(R"({"background": {"video": "-"},)" + job.substr(1), picture, 20, c.colour);
    Harness h;
    g_object_set(h.element(), "job-json", job.c_str(), nullptr);
    std::string caps = gsttest::RawCaps("I420", 1280, 720);
    if (*c.colorimetry) caps += std::string(",colorimetry=") + c.colorimetry;
    ASSERT_TRUE(h.Negotiate(caps));
    const Picture out = h.Push(picture, 0);
    EXPECT_EQ(out.bytes, want.bytes);
    EXPECT_EQ(h.Error(), "");
    seen.push_back(out.bytes);
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[0], seen[2]);
  EXPECT_EQ(seen[0], seen[3]);
}

// RGB and BGR buffers (three bytes a pixel) compose what BGRA buffers do.
TEST(MontarixWatermarkTest, ThreeBytePixelsComposeAsBgra) {
  const std::string job = R"({"watermarks": [{"url": "color:ff8020c0?width=24&height=12", "x": 3, "y": 5},
                                             {"url": "text:x?size=12&color=40a0ff", "html": "Mx", "x": 30, "y": 4}]})";
  const Picture bgra = gsttest::MakePattern("BGRA", 66, 30);
  Harness reference;
  g_object_set(reference.element(), "job-json", job.c_str(), nullptr);
  ASSERT_TRUE(reference.Negotiate(gsttest::RawCaps("BGRA", 66, 30)));
  const Picture want = reference.Push(bgra, 0);
  ASSERT_NE(want.bytes, bgra.bytes);
  for (const char* format : {"RGB", "BGR"}) {
    SCOPED_TRACE(format);
    const bool rgb = std::string(format) == "RGB";
    const auto threeBytes = [&](const Picture& p) {
      Picture out{gst_video_format_from_string(format), p.width, p.height, {}};
      for (std::size_t i = 0; i < p.bytes.size(); i += 4) {
        const uint8_t pixel[3] = {p.bytes[i + (rgb ? 2 : 0)], p.bytes[i + 1], p.bytes[i + (rgb ? 0 : 2)]};
        out.bytes.insert(out.bytes.end(), pixel, pixel + 3);
      }
      return out;
    };
    Harness h;
    g_object_set(h.element(), "job-json", job.c_str(), nullptr);
    ASSERT_TRUE(h.Negotiate(gsttest::RawCaps(format, 66, 30)));
    EXPECT_EQ(h.Push(threeBytes(bgra), 0).bytes, threeBytes(want).bytes);
    EXPECT_EQ(h.Error(), "");
  }
}

// Upstream's timecode meta names each frame: {timecode} shows it.
TEST(MontarixWatermarkTest, TimecodeMetaIsWhatTimecodeShows) {
  const std::string fields = R"({"watermarks": [{"url": "text:x?size=14", "html": "{timecode}", "x": 2, "y": 2}]})";
  const std::string plain = R"({"background": {"video": "-"}, "watermarks": [{"url": "text:x?size=14",
                                "html": "10:00:00:03", "x": 2, "y": 2}]})";
  const Picture picture = gsttest::MakePattern("BGRA", 120, 24);
  Harness h;
  g_object_set(h.element(), "job-json", fields.c_str(), nullptr);
  ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("BGRA", 120, 24)));
  GstBuffer* buffer = gsttest::ToBuffer(picture, 3 * kFrame, kFrame);
  gst_buffer_add_video_time_code_meta_full(buffer, 25, 1, nullptr, GST_VIDEO_TIME_CODE_FLAGS_NONE, 10, 0, 0, 3, 0);
  ASSERT_EQ(gst_harness_push(h.get(), buffer), GST_FLOW_OK);
  GstBuffer* out = gst_harness_try_pull(h.get());
  ASSERT_NE(out, nullptr);
  const Picture got = gsttest::FromBuffer(out, picture.format, picture.width, picture.height);
  gst_buffer_unref(out);
  EXPECT_EQ(got.bytes, Composed(plain, picture, 140).bytes);
  // The next buffer without a meta counts on.
  const Picture next = h.Push(picture, 4 * kFrame);
  std::string following = plain;
  following.replace(following.find("10:00:00:03"), 11, "10:00:00:04");
  EXPECT_EQ(next.bytes, Composed(following, picture, 180).bytes);
  EXPECT_EQ(h.Error(), "");
}

// The element's part of the span table (tests/e2e/span_table.h): every
// layer kind on exactly the frames of its span at each rate, in a straight
// run and after flushing seeks into the span, from before it and from
// after it, as the buffers' stream times say.
TEST(MontarixWatermarkTest, EveryKindOnExactlyTheFramesOfItsSpan) {
  e2e::TempDir dir;
  ASSERT_TRUE(spans::WriteLayerMedia(dir));
  const std::vector<spans::Kind> kinds = spans::Kinds(dir);
  const std::string job = spans::JobJson("", kinds);
  Picture black;
  black.format = GST_VIDEO_FORMAT_I420;
  black.width = spans::kWidth;
  black.height = spans::kHeight;
  black.bytes.assign(spans::kWidth * spans::kHeight, 16);
  black.bytes.resize(spans::kWidth * spans::kHeight * 3 / 2, 128);
  for (const spans::Rate& rate : spans::kRates) {
    SCOPED_TRACE(std::string("at ") + rate.name);
    const std::vector<int64_t> shown = spans::ShownMs(rate);
    const int frames = static_cast<int>(shown.size());
    const std::vector<std::vector<int>> want = spans::WantedFrames(kinds, shown);
    const int inside = want[0][want[0].size() / 2];
    // Each run: the frames pushed, a flushing seek before each but the first.
    const std::vector<std::pair<const char*, std::vector<std::pair<int, int>>>> runs = {
        {"straight", {{0, frames}}},
        {"seek from before the span into it", {{0, 3}, {inside, frames}}},
        {"seek from after the span back into it", {{0, frames}, {inside, frames}}},
    };
    const std::string caps = "video/x-raw,format=I420,width=" + std::to_string(spans::kWidth) +
                             ",height=" + std::to_string(spans::kHeight) + ",framerate=" +
                             std::to_string(rate.num) + "/" + std::to_string(rate.den);
    for (const auto& [name, pieces] : runs) {
      SCOPED_TRACE(name);
      Harness h;
      g_object_set(h.element(), "job-json", job.c_str(), nullptr);
      ASSERT_TRUE(h.Negotiate(caps));
      spans::Frames out(frames, black.bytes);
      for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (p > 0) {
          ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_flush_start()));
          ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_flush_stop(TRUE)));
          h.Segment(0, 0);
        }
        for (int i = pieces[p].first; i < pieces[p].second; ++i) {
          const int64_t end = i + 1 < frames ? shown[i + 1] : shown[i] + 40;
          GstFlowReturn flow = GST_FLOW_ERROR;
          const Picture pulled = h.Push(black, shown[i] * GST_MSECOND, &flow, (end - shown[i]) * GST_MSECOND);
          ASSERT_EQ(flow, GST_FLOW_OK) << h.Error();
          ASSERT_EQ(pulled.bytes.size(), black.bytes.size());
          out[i] = pulled.bytes;
        }
      }
      // Frames the last piece did not push keep what the one before made.
      const std::vector<std::vector<int>> drawn = spans::DrawnFrames(out, spans::Frames(frames, black.bytes), kinds.size());
      for (std::size_t c = 0; c < kinds.size(); ++c) {
        std::vector<int> wanted = want[c];
        if (pieces.size() > 1 && pieces[0].second < pieces[1].first) {
          // A seek from before the span: the frames skipped were never composed.
          wanted.erase(std::remove_if(wanted.begin(), wanted.end(),
                                      [&](int i) { return i >= pieces[0].second && i < pieces[1].first; }),
                       wanted.end());
        }
        EXPECT_EQ(spans::Runs(drawn[c]), spans::Runs(wanted)) << kinds[c].name;
      }
      EXPECT_EQ(h.Error(), "");
    }
  }
}

// Nothing drawn: the very buffer that came in goes on, untouched.
TEST(MontarixWatermarkTest, PassesBuffersThroughWhenNothingIsDrawn) {
  const Picture picture = gsttest::MakePattern("NV12", 64, 48);
  Harness h;
  g_object_set(h.element(), "job-json", R"({"watermarks": [{"url": "color:ffffff", "start": 1000}]})", nullptr);
  ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("NV12", 64, 48)));
  GstBuffer* in = gsttest::ToBuffer(picture, 0, kFrame);
  ASSERT_EQ(gst_harness_push(h.get(), gst_buffer_ref(in)), GST_FLOW_OK);
  GstBuffer* out = gst_harness_try_pull(h.get());
  EXPECT_EQ(out, in);
  if (out) gst_buffer_unref(out);
  gst_buffer_unref(in);
}

// A job that cannot be used posts the tool's own message as the element's
// error, and no buffer passes as if nothing were wrong.
TEST(MontarixWatermarkTest, BadJobsPostTheToolsMessage) {
  e2e::TempDir dir;
  // A real background, so that the tool gets as far as the job's own fault.
  ASSERT_EQ(gsttest::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.2", "-c:v", "rawvideo", "-f", "nut",
                    dir.File("bg.nut")}),
            "");
  const std::string head = R"({"background": {"video": "bg.nut"}, )";
  struct Case {
    const char* name;
    std::string job;
  } cases[] = {
      {"missing file", dir.File("absent.json")},
      {"a folder", dir.path()},
      {"not JSON", dir.Write("not_json.json", head + R"("watermarks": [)")},
      {"wrong type", dir.Write("wrong_type.json", head + R"("watermarks": 7})")},
      {"unknown effect",
       dir.Write("bad_effect.json", head + R"("watermarks": [{"url": "color:ffffff", "effects": [{"name": "Nope"}]}]})")},
      {"missing image", dir.Write("no_image.json", head + R"("watermarks": [{"url": "missing.png"}]})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::RunResult tool = e2e::RunCli({"preview", c.job, "-t", "0", "-o", dir.File("p.png")});
    ASSERT_NE(tool.status, 0);
    const std::string prefix = "montarix: error: ";
    ASSERT_EQ(tool.err.rfind(prefix, 0), 0u) << tool.err;
    std::string message = tool.err.substr(prefix.size());
    while (!message.empty() && message.back() == '\n') message.pop_back();

    Harness h;
    g_object_set(h.element(), "job", c.job.c_str(), nullptr);
    GstFlowReturn flow = GST_FLOW_OK;
    h.Negotiate(gsttest::RawCaps("I420", 64, 48));
    const Picture out = h.Push(gsttest::MakePattern("I420", 64, 48), 0, &flow);
    EXPECT_TRUE(out.bytes.empty());
    EXPECT_NE(flow, GST_FLOW_OK);
    EXPECT_EQ(h.Error(), message);
    // Caps offered again for the same job do not post it again.
    EXPECT_TRUE(h.Push(gsttest::MakePattern("I420", 64, 48), kFrame, &flow).bytes.empty());
    EXPECT_EQ(h.Error(), "");
  }
}

// Formats and memory the element does not compose are refused when caps
// are negotiated; those it composes are taken.
TEST(MontarixWatermarkTest, RefusesCapsItCannotTake) {
  Harness h;
  g_object_set(h.element(), "text", "<b>x</b>", nullptr);
  GstPad* sink = gst_element_get_static_pad(h.element(), "sink");
  for (const char* format : {"GRAY8", "YUY2", "RGBx", "I420_10BE", "Y444_16LE", "AYUV", "v210"}) {
    SCOPED_TRACE(format);
    GstCaps* caps = gst_caps_from_string(gsttest::RawCaps(format, 64, 48).c_str());
    EXPECT_FALSE(gst_pad_query_accept_caps(sink, caps));
    gst_caps_unref(caps);
  }
  for (const char* caps : {"video/x-raw(memory:GLMemory),format=RGBA,width=64,height=48,framerate=25/1",
                           "image/jpeg,width=64,height=48,framerate=25/1"}) {
    SCOPED_TRACE(caps);
    GstCaps* parsed = gst_caps_from_string(caps);
    EXPECT_FALSE(gst_pad_query_accept_caps(sink, parsed));
    gst_caps_unref(parsed);
  }
  for (const gsttest::FormatCase& format : gsttest::kFormats) {
    GstCaps* caps = gst_caps_from_string(gsttest::RawCaps(format.gst, 64, 48).c_str());
    EXPECT_TRUE(gst_pad_query_accept_caps(sink, caps)) << format.gst;
    gst_caps_unref(caps);
  }
  // Deep video is composed at its depth, with no converter before the element.
  for (const char* format : {"I420_10LE", "I422_10LE", "Y444_10LE", "P010_10LE", "I420_12LE", "I422_12LE", "Y444_12LE"}) {
    GstCaps* caps = gst_caps_from_string(gsttest::RawCaps(format, 64, 48).c_str());
    EXPECT_TRUE(gst_pad_query_accept_caps(sink, caps)) << format;
    gst_caps_unref(caps);
  }
  gst_object_unref(sink);
  // Pushed anyway: the caps event is refused and buffers are not negotiated.
  EXPECT_FALSE(h.Negotiate(gsttest::RawCaps("GRAY8", 64, 48)));
  GstFlowReturn flow = GST_FLOW_OK;
  EXPECT_TRUE(h.Push(gsttest::MakePattern("I420", 64, 48), 0, &flow).bytes.empty());
  EXPECT_EQ(flow, GST_FLOW_NOT_NEGOTIATED);
}

// job-json and job changed while playing: the very next buffer is composed
// with the new job, the one before with the old; a job that cannot be read
// is an error from the next buffer on, and a good one after it recovers.
// Neither job names a background (it is the pipeline's video), and the job
// file's logo is found in the file's own folder.
TEST(MontarixWatermarkTest, JobChangesWhilePlayingTakeEffectAtTheNextBuffer) {
  e2e::TempDir dir;
  ASSERT_FALSE(gsttest::WriteLogo(dir).empty());
  const std::string red = R"({"watermarks": [{"url": "color:ff0000?width=10&height=10", "x": 2, "y": 2}]})";
  const std::string logo = R"("watermarks": [{"url": "logo.png", "hAnchor": "right", "vAnchor": "bottom", "x": -3, "y": -3}]})";
  const std::string logoFile = dir.Write("logo.json", "{" + logo);
  const std::string withBackground = R"({"background": {"video": "-"},)";
  const std::string logoJob = withBackground + R"("watermarks": [{"url": ")" + dir.File("logo.png") +
                              R"(", "hAnchor": "right", "vAnchor": "bottom", "x": -3, "y": -3}]})";
  const Picture picture = gsttest::MakePattern("Y444", 48, 40);

  Harness h;
  g_object_set(h.element(), "job-json", red.c_str(), nullptr);
  ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("Y444", 48, 40)));
  ASSERT_EQ(gst_element_get_state(h.element(), nullptr, nullptr, 0), GST_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(GST_STATE(h.element()), GST_STATE_PLAYING);
  EXPECT_EQ(h.Push(picture, 0).bytes, Composed(withBackground + red.substr(1), picture, 20).bytes);

  // job wins over job-json.
  g_object_set(h.element(), "job", logoFile.c_str(), nullptr);
  EXPECT_EQ(h.Push(picture, kFrame).bytes, Composed(logoJob, picture, 60).bytes);

  // Back to job-json alone, then nothing at all: passed through.
  g_object_set(h.element(), "job", nullptr, nullptr);
  EXPECT_EQ(h.Push(picture, 2 * kFrame).bytes, Composed(withBackground + red.substr(1), picture, 100).bytes);
  g_object_set(h.element(), "job-json", nullptr, nullptr);
  EXPECT_EQ(h.Push(picture, 3 * kFrame).bytes, picture.bytes);
  EXPECT_EQ(h.Error(), "");

  // A bad job: an error at the next buffer, and at each one after it.
  g_object_set(h.element(), "job-json", R"({"watermarks": 7})", nullptr);
  GstFlowReturn flow = GST_FLOW_OK;
  EXPECT_TRUE(h.Push(picture, 4 * kFrame, &flow).bytes.empty());
  EXPECT_EQ(flow, GST_FLOW_ERROR);
  EXPECT_NE(h.Error(), "");
  EXPECT_TRUE(h.Push(picture, 5 * kFrame, &flow).bytes.empty());
  EXPECT_EQ(flow, GST_FLOW_ERROR);
  // Mended: composed again from the next buffer.
  g_object_set(h.element(), "job-json", red.c_str(), nullptr);
  EXPECT_EQ(h.Push(picture, 6 * kFrame).bytes, Composed(withBackground + red.substr(1), picture, 260).bytes);
}

// The common-case properties draw what the equivalent job draws.
TEST(MontarixWatermarkTest, CommonCasePropertiesDrawTheirJob) {
  const Picture picture = gsttest::MakePattern("RGBA", 80, 60);
  Harness h;
  g_object_set(h.element(), "text", "<b>Mx</b>", "anchor", 2 /* top-right */, "offset-x", 6, "offset-y", 4,
               "opacity", 0.5, nullptr);
  ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("RGBA", 80, 60)));
  const std::string job = R"({"background": {"video": "-"}, "watermarks": [{"url": "text:", "html": "<b>Mx</b>",
      "hAnchor": "right", "vAnchor": "top", "x": -6, "y": 4,
      "effects": [{"name": "Opacity", "properties": {"alpha": "128"}}]}]})";
  const Picture want = Composed(job, picture, 20);
  ASSERT_NE(want.bytes, picture.bytes);
  EXPECT_EQ(h.Push(picture, 0).bytes, want.bytes);
}

// The element holds no buffer: each one comes out before the next goes in,
// and a live pipeline's latency is the source's alone.
TEST(MontarixWatermarkTest, AddsNoLatency) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc is-live=true num-buffers=20 ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 "
      "! identity name=before ! montarixwatermark name=mark text=\"<b>live</b>\" ! fakesink name=sink sync=true",
      &error);
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* end = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
  gst_message_unref(end);

  auto latency = [&](const char* name, GstClockTime* min, GstClockTime* max) {
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), name);
    GstPad* src = gst_element_get_static_pad(element, "src");
    GstQuery* query = gst_query_new_latency();
    gboolean live = FALSE;
    const bool answered = gst_pad_query(src, query);
    if (answered) gst_query_parse_latency(query, &live, min, max);
    gst_query_unref(query);
    gst_object_unref(src);
    gst_object_unref(element);
    return answered && live;
  };
  GstClockTime sourceMin = 0, sourceMax = 0, markMin = 1, markMax = 1;
  EXPECT_TRUE(latency("before", &sourceMin, &sourceMax));
  EXPECT_TRUE(latency("mark", &markMin, &markMax));
  EXPECT_EQ(markMin, sourceMin);
  EXPECT_EQ(markMax, sourceMax);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);

  Harness h;
  g_object_set(h.element(), "text", "<b>x</b>", nullptr);
  ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("BGRA", 64, 48)));
  const Picture picture = gsttest::MakePattern("BGRA", 64, 48);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(gst_harness_push(h.get(), gsttest::ToBuffer(picture, i * kFrame, kFrame)), GST_FLOW_OK);
    EXPECT_EQ(gst_harness_buffers_in_queue(h.get()), 1u) << "buffer " << i;
    GstBuffer* out = gst_harness_try_pull(h.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(GST_BUFFER_PTS(out), i * kFrame);
    gst_buffer_unref(out);
  }
}

}  // namespace
