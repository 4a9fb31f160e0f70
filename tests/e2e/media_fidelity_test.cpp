// What a render keeps of its background video: time stamps and frame count,
// orientation, size, frames of pieces, standard input, progress. Sources are
// made by the tests with libavformat/libavcodec and rendered in process
// through the real host and plug-in (the standard-input case through the
// built binary); outputs are read back as a player reads them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "cli_harness.h"
#include "common/host_objects.h"
#include "job/job.h"
#include "pipeline/progress.h"
#include "quendra/host_api.h"
#include "pipeline/render.h"
#include "source_media.h"

namespace {

using e2e::SourceSpec;
using e2e::StreamInfo;

// A 24x24 red logo 4 pixels from the bottom-right corner.
const char* const kWatermarks =
    R"("watermarks": [{"url": "logo.png", "hAnchor": "right", "vAnchor": "bottom", "x": -4, "y": -4}])";

class MediaFidelity : public ::testing::Test {
 protected:
  void SetUp() override {
    mxtool::ClearSink();
    ASSERT_TRUE(manager_.LoadPlugin(MONTARIX_PLUGIN_PATH)) << mxtool::SinkText();
    std::string error;
    ASSERT_TRUE(e2e::WritePng(dir_.File("logo.png"), 24, 24, {255, 0, 0}, &error)) << error;
  }

  std::string Source(SourceSpec recipe, const std::string& name) {
    recipe.path = dir_.File(name);
    std::string error;
    EXPECT_TRUE(e2e::WriteSource(recipe, &error)) << name << ": " << error;
    return recipe.path;
  }

  // Renders {"background": {"video": source}, <rest>} to out in process.
  mxtool::RenderResult Render(const std::string& source, const std::string& rest, const std::string& out,
                              mxtool::RenderRequest request = {}) {
    const mxtool::Job job =
        mxtool::ParseJob(R"({"background": {"video": ")" + source + R"("}, )" + rest + "}", dir_.path());
    request.outputPath = out;
    return mxtool::Render(job, &manager_, request);
  }

  // Renders a whole job text (paths from the test's folder) in process and
  // reads back its frames.
  e2e::Y4m RenderFrames(const std::string& jobText) {
    const mxtool::Job job = mxtool::ParseJob(jobText, dir_.path());
    mxtool::RenderRequest request;
    request.outputPath = dir_.File("out.y4m");
    mxtool::Render(job, &manager_, request);
    e2e::Y4m out;
    std::string error;
    EXPECT_TRUE(e2e::ReadY4m(request.outputPath, &out, &error)) << error;
    return out;
  }

  StreamInfo Video(const std::string& path) {
    std::vector<StreamInfo> streams;
    std::string error;
    EXPECT_TRUE(e2e::Probe(path, &streams, &error)) << error;
    for (const StreamInfo& s : streams) {
      if (s.type == "video") return s;
    }
    ADD_FAILURE() << path << " has no video stream";
    return {};
  }

  e2e::RgbPicture Frame(const std::string& path, int index) {
    e2e::RgbPicture picture;
    std::string error;
    EXPECT_TRUE(e2e::DecodeRgb(path, index, &picture, &error)) << error;
    return picture;
  }

  e2e::TempDir dir_;
  qhost::Manager manager_;
};

bool IsRed(const std::array<int, 3>& rgb) { return rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60; }
bool IsWhite(const std::array<int, 3>& rgb) { return rgb[0] > 220 && rgb[1] > 220 && rgb[2] > 220; }

TEST_F(MediaFidelity, EachSourceFrameIsOneOutputFrameWithItsTimeStamp) {
  SourceSpec ntsc;
  ntsc.rate = {30000, 1001};
  SourceSpec variable;
  variable.frames = 10;
  variable.timesMs = {0, 33, 67, 100, 200, 300, 333, 500, 533, 900};
  SourceSpec late;  // the video starts a second after the audio
  late.frames = 15;
  late.videoStartMs = 1000;
  late.audio = {"aac"};
  struct Case {
    const char* name;
    SourceSpec recipe;
    const char* output;
  };
  const Case cases[] = {{"30fps.mp4", SourceSpec(), "out.mp4"},
                        {"2997fps.mp4", ntsc, "out.mp4"},
                        {"vfr.mkv", variable, "out.mkv"},
                        {"late.mkv", late, "out.mkv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Source(c.recipe, c.name);
    const std::string out = dir_.File(c.output);
    const mxtool::RenderResult result = Render(source, kWatermarks, out);
    const StreamInfo in = Video(source);
    const StreamInfo got = Video(out);
    EXPECT_EQ(result.frames, static_cast<int64_t>(in.ptsMs.size()));
    EXPECT_EQ(got.ptsMs, in.ptsMs);
    EXPECT_EQ(got.width, 160);
    EXPECT_EQ(got.height, 120);
    // Every frame is composed: the logo is on the last one too.
    EXPECT_TRUE(IsRed(Frame(out, static_cast<int>(in.ptsMs.size()) - 1).At(160 - 16, 120 - 16)));
  }
}

// A layer is drawn from the first source frame shown at or after its start,
// in ms from the video's start: at 25 fps frame 2 (80-120 ms) for a
// watermark starting at 80 ms; on the variable-rate source frame 5 (shown
// from 300 ms), not frame 4, whose span (200-300 ms) holds 250 ms but which
// is shown before it.
TEST_F(MediaFidelity, LayersStartOnTheFirstFrameShownInTheirSpan) {
  SourceSpec pal;
  pal.rate = {25, 1};
  pal.frames = 10;
  SourceSpec variable;
  variable.frames = 10;
  variable.timesMs = {0, 33, 67, 100, 200, 300, 333, 500, 533, 900};
  struct Case {
    const char* name;
    SourceSpec recipe;
    int start;
    int firstShown;
  };
  const Case cases[] = {{"25fps.mkv", pal, 80, 2}, {"vfr.mkv", variable, 250, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Source(c.recipe, c.name);
    const std::string out = dir_.File("timed.mkv");
    Render(source,
           R"("output": {"codec": "ffv1"}, "watermarks": [{"url": "logo.png", "start": )" + std::to_string(c.start) +
               R"(, "hAnchor": "right", "vAnchor": "bottom", "x": -4, "y": -4}])",
           out);
    for (int i = 0; i < c.firstShown + 2; ++i) {
      EXPECT_EQ(IsRed(Frame(out, i).At(160 - 16, 120 - 16)), i >= c.firstShown) << "frame " << i;
    }
  }
}

// The output's clock starts at 0 unless the job keeps the source's.
TEST_F(MediaFidelity, AGivenRateResamplesFromTheSourcesStart) {
  SourceSpec recipe;  // 30 frames at 30 fps, from 1 s on
  recipe.videoStartMs = 1000;
  const std::string source = Source(recipe, "in.mkv");
  const std::string out = dir_.File("out.mkv");
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "clock kept" : "from 0");
    Render(source, std::string(R"("output": {"fps": "25", "keepClock": )") + (keep ? "true" : "false") + "}, " + kWatermarks,
           out);
    const StreamInfo got = Video(out);
    ASSERT_EQ(got.ptsMs.size(), 25u);
    for (std::size_t i = 0; i < got.ptsMs.size(); ++i) EXPECT_EQ(got.ptsMs[i], (keep ? 1000 : 0) + 40 * static_cast<int64_t>(i));
  }
}

// A preview, and a .png render from output.start, show the source frame
// displayed at that time, as the video render composes it.
TEST_F(MediaFidelity, APictureShowsTheFrameDisplayedAtItsTime) {
  SourceSpec recipe;  // frame i from i / 30 s
  recipe.numbered = true;
  const std::string source = Source(recipe, "in.mp4");
  struct Case {
    int32_t time;
    int frame;
  };
  for (const Case& c : {Case{0, 0}, Case{32, 0}, Case{34, 1}, Case{500, 15}, Case{990, 29}, Case{1500, 29}}) {
    SCOPED_TRACE("at " + std::to_string(c.time) + " ms");
    for (bool preview : {true, false}) {
      mxtool::RenderRequest request;
      request.singleTime = preview;
      request.time = c.time;
      const std::string out = dir_.File("at.png");
      const std::string output = preview ? "" : R"("output": {"start": )" + std::to_string(c.time) + "}, ";
      Render(source, output + kWatermarks, out, request);
      e2e::Png png;
      std::string error;
      ASSERT_TRUE(e2e::ReadPng(out, &png, &error)) << error;
      const auto rgb = png.At(32, 8);
      EXPECT_NEAR(e2e::Bt601Luma(rgb[0], rgb[1], rgb[2]), e2e::NumberedLuma(c.frame), 3) << (preview ? "preview" : "render");
      EXPECT_TRUE(IsRed({png.At(160 - 16, 120 - 16)[0], png.At(160 - 16, 120 - 16)[1], png.At(160 - 16, 120 - 16)[2]}));
    }
  }
}

TEST_F(MediaFidelity, ARotatedSourceIsComposedAsTheViewerSeesIt) {
  // Display matrices of av_display_rotation_set(r): -90 is shown turned a
  // quarter counterclockwise, 90 clockwise, as FFmpeg's player shows them.
  struct Case {
    int rotation;
    const char* output;
    int width, height;
    int markerX, markerY;  // where the stored top-left block is seen
    int darkX, darkY;      // a dark corner of the ramp (stored left edge)
  };
  const Case cases[] = {{-90, R"("output": {})", 120, 160, 8, 160 - 8, 60, 160 - 4},
                        {90, R"("output": {})", 120, 160, 120 - 8, 8, 40, 4},
                        {180, R"("output": {})", 160, 120, 158, 118, 150, 10},
                        {-90, R"("output": {"autorotate": false})", 160, 120, 8, 8, 8, 120 - 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotation) + " " + c.output);
    SourceSpec recipe;
    recipe.frames = 3;
    recipe.rotation = c.rotation;
    const std::string source = Source(recipe, "rot.mp4");
    const std::string out = dir_.File("out.mkv");
    Render(source, std::string(c.output) + ", " + kWatermarks, out);
    const StreamInfo got = Video(out);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.ptsMs.size(), 3u);
    const e2e::RgbPicture frame = Frame(out, 0);
    EXPECT_TRUE(IsWhite(frame.At(c.markerX, c.markerY)));
    EXPECT_FALSE(IsWhite(frame.At(c.darkX, c.darkY)));
    // The logo sits in the corner the viewer sees as bottom-right.
    EXPECT_TRUE(IsRed(frame.At(c.width - 16, c.height - 16)));
    EXPECT_FALSE(IsRed(frame.At(16, 16)));
  }
  SourceSpec recipe;
  recipe.frames = 3;
  recipe.rotation = -90;
  const std::string source = Source(recipe, "rot.mp4");
  // The turned picture carries no display matrix any more; one kept as
  // stored carries the source's on.
  Render(source, kWatermarks, dir_.File("upright.mp4"));
  EXPECT_FALSE(Video(dir_.File("upright.mp4")).displayMatrix);
  Render(source, std::string(R"("output": {"autorotate": false}, )") + kWatermarks, dir_.File("stored.mp4"));
  EXPECT_TRUE(Video(dir_.File("stored.mp4")).displayMatrix);
}

TEST_F(MediaFidelity, AudioAndSubtitlesStayInSyncAndAPartialRenderCutsThem) {
  SourceSpec recipe;  // video from 1 s on, two audio tracks and a subtitle from 0
  recipe.frames = 30;
  recipe.videoStartMs = 1000;
  recipe.audio = {"aac", "aac"};
  recipe.subtitle = true;
  const std::string source = Source(recipe, "late.mkv");
  std::vector<StreamInfo> in;
  std::string error;
  ASSERT_TRUE(e2e::Probe(source, &in, &error)) << error;
  ASSERT_EQ(in.size(), 4u);

  const std::string whole = dir_.File("whole.mkv");
  Render(source, kWatermarks, whole);
  std::vector<StreamInfo> out;
  ASSERT_TRUE(e2e::Probe(whole, &out, &error)) << error;
  ASSERT_EQ(out.size(), 4u);
  for (std::size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    EXPECT_EQ(out[i].type, in[i].type);
    EXPECT_EQ(out[i].codec, in[i].codec);
    EXPECT_EQ(out[i].language, in[i].language);
    EXPECT_EQ(out[i].packets, in[i].packets);
    // Offsets between the streams are kept: each starts where it did.
    EXPECT_EQ(out[i].startMs, in[i].startMs);
    if (i > 0) {
      EXPECT_EQ(out[i].endMs, in[i].endMs);
    }
  }
  EXPECT_EQ(out[0].startMs - out[1].startMs, in[0].startMs - in[1].startMs);

  // From 0.5 s into the video for 300 ms (times count from the video's
  // start): the video's frames and the audio of that span, on a clock that
  // starts at the cut (or, kept, on the source's).
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "clock kept" : "from 0");
    const std::string part = dir_.File("part.mkv");
    Render(source, std::string(R"("output": {"start": 500, "duration": 300, "keepClock": )") + (keep ? "true" : "false") +
                       "}, " + kWatermarks,
           part);
    ASSERT_TRUE(e2e::Probe(part, &out, &error)) << error;
    const int64_t from = in[0].startMs + 500;
    const int64_t to = in[0].startMs + 800;
    const int64_t origin = keep ? 0 : from;
    std::vector<int64_t> expected;
    for (int64_t ms : in[0].ptsMs) {
      if (ms >= from && ms < to) expected.push_back(ms - origin);
    }
    EXPECT_EQ(out[0].ptsMs, expected);
    for (std::size_t i : {1u, 2u}) {
      SCOPED_TRACE("audio " + std::to_string(i));
      EXPECT_GE(out[i].startMs, from - origin);
      EXPECT_LT(out[i].startMs, from - origin + 22);  // within one 1024-sample frame
      EXPECT_LE(out[i].endMs, to - origin + 22);
      EXPECT_GT(out[i].endMs, to - origin - 22);
    }
  }
}

// Frame times are rounded to the nearest millisecond, as FFmpeg rescales
// them: rendered at 1000 fps (output frame i composed at i ms), a numbered
// video shows at every millisecond the frame FFmpeg's time stamps say is
// displayed then, as a clip on a canvas and as the background itself.
TEST_F(MediaFidelity, FrameTimesRoundToTheNearestMillisecond) {
  for (const AVRational rate : {AVRational{24000, 1001}, AVRational{30000, 1001}, AVRational{60000, 1001}}) {
    SourceSpec recipe;
    recipe.videoCodec = "ffv1";
    recipe.width = 48;
    recipe.height = 16;
    recipe.rate = rate;
    recipe.frames = 24;
    recipe.numbered = true;
    const std::string name = "numbered" + std::to_string(rate.num) + ".nut";
    const std::string source = Source(recipe, name);
    const StreamInfo in = Video(source);
    ASSERT_EQ(in.pts.size(), 24u);
    const int64_t end = av_rescale_q(in.pts.back() - in.pts.front() + 1, in.timeBase, AVRational{1, 1000});
    for (const bool asClip : {true, false}) {
      // The frame displayed at each millisecond. A clip keeps its frame up
      // to and including the frame's end, where the next one starts.
      std::vector<int> expected;
      for (int64_t ms = 0; ms < end; ++ms) {
        int shown = 0;
        for (std::size_t k = 0; k < in.pts.size(); ++k) {
          const int64_t start = av_rescale_q(in.pts[k] - in.pts.front(), in.timeBase, AVRational{1, 1000});
          if (start < ms || (!asClip && start == ms)) shown = static_cast<int>(k);
        }
        expected.push_back(shown);
      }
      SCOPED_TRACE(std::to_string(rate.num) + "/1001 fps, " + (asClip ? "a clip" : "the background"));
      const std::string background = asClip ? R"({"canvas": {"width": 48, "height": 16}})"
                                            : R"({"video": ")" + name + R"("})";
      const std::string layers = asClip ? R"("clips": [{"url": ")" + name + R"("}])" : R"("processor": "Grayscale")";
      const e2e::Y4m out = RenderFrames(R"({"background": )" + background + R"(, "output": {"fps": 1000,
          "duration": )" + std::to_string(end) + "}, " + layers + "}");
      ASSERT_EQ(out.frames.size(), expected.size());
      for (std::size_t ms = 0; ms < expected.size(); ++ms) {
        ASSERT_EQ(out.Luma(ms, 32, 8), e2e::NumberedLuma(expected[ms])) << "at " << ms << " ms";
      }
    }
  }
}

// "audio" and "subtitles" choose the copied streams each on its own; a
// packet starting exactly at the span's end is not the span's.
TEST_F(MediaFidelity, CopiedStreamsFollowAudioAndSubtitlesAndEndBeforeTheSpansEnd) {
  SourceSpec recipe;  // 30 frames at 30 fps, audio, subtitles at 200 and 700 ms
  recipe.audio = {"aac"};
  recipe.subtitle = true;
  const std::string source = Source(recipe, "in.mkv");
  struct Case {
    const char* output;
    int audio;      // audio streams in the output
    int subtitles;  // subtitle packets in the output
  };
  const Case cases[] = {
      {R"({})", 1, 2},
      {R"({"audio": false})", 0, 2},
      {R"({"subtitles": false})", 1, 0},
      {R"({"audio": true, "subtitles": false})", 1, 0},
      {R"({"audio": false, "subtitles": false})", 0, 0},
      {R"({"duration": 700})", 1, 1},
      {R"({"fps": 20, "duration": 700})", 1, 1},
      {R"({"start": 200, "duration": 500})", 1, 1},
      {R"({"fps": 20, "start": 200, "duration": 500})", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir_.File("out.mkv");
    Render(source, std::string(R"("output": )") + c.output + ", " + kWatermarks, out);
    std::vector<StreamInfo> streams;
    std::string error;
    ASSERT_TRUE(e2e::Probe(out, &streams, &error)) << error;
    int audio = 0, subtitles = 0;
    for (const StreamInfo& stream : streams) {
      audio += stream.type == "audio";
      if (stream.type == "subtitle") subtitles += static_cast<int>(stream.packets);
    }
    EXPECT_EQ(audio, c.audio);
    EXPECT_EQ(subtitles, c.subtitles);
  }
}

TEST_F(MediaFidelity, ColoursFollowTheSourcesMatrixAndTags) {
  SourceSpec hd;  // untagged, 720 lines: BT.709 as players assume
  hd.videoCodec = "ffv1";
  hd.width = 1280;
  hd.height = 720;
  hd.frames = 2;
  SourceSpec portrait = hd;  // untagged, HD on one side only: BT.709 too
  portrait.width = 720;
  portrait.height = 1280;
  SourceSpec wide = hd;
  wide.width = 1280;
  wide.height = 536;
  SourceSpec sd;  // untagged, 120 lines: BT.601
  sd.videoCodec = "ffv1";
  sd.frames = 2;
  SourceSpec bt709 = sd;
  bt709.matrix = AVCOL_SPC_BT709;
  bt709.primaries = AVCOL_PRI_BT709;
  bt709.transfer = AVCOL_TRC_BT709;
  bt709.range = AVCOL_RANGE_MPEG;
  SourceSpec full = sd;  // full range, kept so: the logo is converted to it
  full.range = AVCOL_RANGE_JPEG;
  SourceSpec bt601 = sd;
  bt601.matrix = AVCOL_SPC_SMPTE170M;
  bt601.primaries = AVCOL_PRI_SMPTE170M;
  bt601.transfer = AVCOL_TRC_SMPTE170M;
  bt601.range = AVCOL_RANGE_MPEG;
  struct Case {
    const char* name;
    SourceSpec recipe;
    AVColorSpace matrix;  // written on the output
  };
  for (const Case& c : {Case{"bt709.mkv", bt709, AVCOL_SPC_BT709}, Case{"bt601.mkv", bt601, AVCOL_SPC_SMPTE170M},
                        Case{"hd.mkv", hd, AVCOL_SPC_BT709}, Case{"portrait.mkv", portrait, AVCOL_SPC_BT709},
                        Case{"wide.mkv", wide, AVCOL_SPC_BT709}, Case{"sd.mkv", sd, AVCOL_SPC_BT470BG},
                        Case{"full.mkv", full, AVCOL_SPC_BT470BG}}) {
    SCOPED_TRACE(c.name);
    const std::string source = Source(c.recipe, c.name);
    const std::string out = dir_.File("out.mkv");
    Render(source, std::string(R"("output": {"codec": "ffv1"}, )") + kWatermarks, out);
    const StreamInfo got = Video(out);
    EXPECT_EQ(got.matrix, c.matrix);
    EXPECT_EQ(got.primaries, c.recipe.primaries);
    EXPECT_EQ(got.transfer, c.recipe.transfer);
    // Decoded with the matrix the file declares, the logo is red again: the
    // BT.601 matrix on BT.709 samples would give about (233, 0, 2).
    const std::array<int, 3> rgb = Frame(out, 0).At(c.recipe.width - 16, c.recipe.height - 16);
    EXPECT_NEAR(rgb[0], 255, 6);
    EXPECT_NEAR(rgb[1], 0, 6);
    EXPECT_NEAR(rgb[2], 0, 6);
  }
}

// A full-range clip is converted to the range of the picture it is composed
// on: its black and white land where a limited-range clip's do.
TEST_F(MediaFidelity, FullRangeClipsLandInTheTargetsRange) {
  SourceSpec limited;  // black at the ramp's left edge, white in the corner block
  limited.videoCodec = "ffv1";
  limited.frames = 2;
  SourceSpec pc = limited;  // yuv420p tagged full range
  pc.range = AVCOL_RANGE_JPEG;
  SourceSpec jpeg = pc;  // Motion JPEG, decoded as yuvj420p
  jpeg.videoCodec = "mjpeg";
  jpeg.pixelFormat = AV_PIX_FMT_YUVJ420P;
  for (const auto& [name, recipe] : {std::pair<const char*, SourceSpec>{"limited.mkv", limited}, {"pc.mkv", pc},
                                   {"jpeg.mkv", jpeg}}) {
    SCOPED_TRACE(name);
    Source(recipe, name);
    const e2e::Y4m out = RenderFrames(R"({"background": {"canvas": {"width": 160, "height": 120,
        "color": "#808080"}}, "output": {"duration": 40}, "clips": [{"url": ")" + std::string(name) + R"("}]})");
    ASSERT_FALSE(out.frames.empty());
    EXPECT_NEAR(out.Luma(0, 8, 8), 235, 2) << "white";
    EXPECT_NEAR(out.Luma(0, 0, 60), 16, 2) << "black";
  }
}

// Text lands where its anchor puts its picture, padding included: a white
// block on black, left and top, centred, right and bottom, found in the
// output where the host's own picture of it says.
TEST_F(MediaFidelity, TextSitsWhereItsAnchorSaysToThePixel) {
  const std::string url = "text:?size=24&font=Monospace";
  const char* const block = "\u2588";
  // The host's picture of the text, and its ink's box in it.
  mxtool::SourcePtr source(manager_.CreateVideoSource(url.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(source) << mxtool::SinkText();
  static_cast<Quendra::ISimpleHTMLRender*>(source->GetInterface("ISimpleHTMLRender"))->SetHTMLText(block);
  Quendra::IVideoFrame* picture = nullptr;
  int32_t a = 0, b = 0;
  ASSERT_TRUE(source->ReadFrame(&a, &picture, &b, 0) && picture);
  int32_t pw = 0, ph = 0;
  picture->GetSize(&pw, &ph);
  const mxtool::PlaneRows bgra = mxtool::ReadPlane(picture, 0);
  struct Box {
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    void Add(int x, int y) {
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  } ink;
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x) {
      if (bgra.row0[y * bgra.step + 4 * x + 3] >= 16) ink.Add(x, y);
    }
  }
  ASSERT_GT(ink.right, ink.left);
  constexpr int kWidth = 96, kHeight = 64;
  struct Case {
    const char* placement;
    int left, top;  // of the picture, by the anchors
  };
  const Case cases[] = {
      {R"("x": 3, "y": 5)", 3, 5},
      {R"("hAnchor": "center", "vAnchor": "middle")", kWidth / 2 - pw / 2, kHeight / 2 - ph / 2},
      {R"("hAnchor": "center", "vAnchor": "middle", "x": -7, "y": 3)", kWidth / 2 - 7 - pw / 2, kHeight / 2 + 3 - ph / 2},
      {R"("hAnchor": "right", "vAnchor": "bottom")", kWidth - pw, kHeight - ph},
      {R"("hAnchor": "right", "vAnchor": "bottom", "x": -3, "y": -5)", kWidth - pw - 3, kHeight - ph - 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement);
    const e2e::Y4m out = RenderFrames(R"({"background": {"canvas": {"width": 96, "height": 64, "color": "#000000"}}, "output": {"duration": 40},
            "watermarks": [{"url": ")" + url + R"(", "html": ")" + block + R"(", )" + c.placement + "}]}");
    ASSERT_FALSE(out.frames.empty());
    Box seen;  // alpha 16 on black: luma 16 + 16 * 219 / 255
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (out.Luma(0, x, y) >= 30) seen.Add(x, y);
      }
    }
    EXPECT_EQ(seen.left, c.left + ink.left);
    EXPECT_EQ(seen.right, c.left + ink.right);
    EXPECT_EQ(seen.top, c.top + ink.top);
    EXPECT_EQ(seen.bottom, c.top + ink.bottom);
  }
}

TEST_F(MediaFidelity, DepthSizeAndChromaOfTheSourceAreKept) {
  SourceSpec deep;  // a 10-bit ramp of 96 levels
  deep.videoCodec = "ffv1";
  deep.pixelFormat = AV_PIX_FMT_YUV420P10LE;
  deep.frames = 2;
  deep.width = 192;
  deep.rampLevels = 96;
  SourceSpec odd;
  odd.videoCodec = "ffv1";
  odd.width = 1279;
  odd.height = 719;
  odd.frames = 2;
  SourceSpec full;
  full.videoCodec = "ffv1";
  full.pixelFormat = AV_PIX_FMT_YUV444P;
  full.frames = 2;
  struct Case {
    const char* name;
    SourceSpec recipe;
    const char* pixelFormat;
  };
  for (const Case& c : {Case{"deep.mkv", deep, "yuv420p10le"}, Case{"odd.mkv", odd, "yuv420p"},
                        Case{"444.mkv", full, "yuv444p"}}) {
    SCOPED_TRACE(c.name);
    const std::string source = Source(c.recipe, c.name);
    const std::string out = dir_.File("out.mkv");
    const mxtool::RenderResult result = Render(source, std::string(R"("output": {"codec": "ffv1"}, )") + kWatermarks, out);
    EXPECT_EQ(result.width, c.recipe.width);
    EXPECT_EQ(result.height, c.recipe.height);
    const StreamInfo got = Video(out);
    EXPECT_EQ(got.width, c.recipe.width);
    EXPECT_EQ(got.height, c.recipe.height);
    EXPECT_EQ(got.pixelFormat, c.pixelFormat);
    EXPECT_TRUE(IsRed(Frame(out, 1).At(c.recipe.width - 16, c.recipe.height - 16)));
    if (c.recipe.rampLevels == 0) continue;
    // Away from the logo and the marker, the ramp keeps every level, at
    // its full depth: the same samples as the source.
    std::vector<int> before, after;
    int width = 0;
    std::string format, error;
    ASSERT_TRUE(e2e::DecodeLuma(source, 1, &before, &width, &format, &error)) << error;
    ASSERT_TRUE(e2e::DecodeLuma(out, 1, &after, &width, &format, &error)) << error;
    const int row = c.recipe.height / 2;
    const std::vector<int> in(before.begin() + row * width, before.begin() + (row + 1) * width);
    const std::vector<int> kept(after.begin() + row * width, after.begin() + (row + 1) * width);
    EXPECT_EQ(kept, in);
    EXPECT_EQ(std::set<int>(kept.begin(), kept.end()).size(), 96u);
  }
}

// Pieces of a render hold exactly its frames: same pixels, same time stamps.
TEST_F(MediaFidelity, PiecesHoldTheWholeRendersFrames) {
  SourceSpec recipe;
  recipe.videoCodec = "ffv1";
  recipe.frames = 14;
  recipe.timesMs = {0, 40, 80, 100, 133, 200, 240, 300, 400, 433, 467, 500, 600, 640};
  const std::string source = Source(recipe, "vfr.mkv");
  const std::string rest = std::string(kWatermarks).substr(0, std::string(kWatermarks).size() - 1) +
                           R"(, {"url": "text:t?size=14", "html": "<b>Live</b>", "x": 4, "y": 4, "start": 150,
                           "effects": [{"name": "FadeIn", "start": 0, "duration": 300}]}],
                           "output": {"codec": "ffv1"} )";
  for (const char* rate : {"", R"(, "fps": "25")"}) {
    std::string job = rest;
    job.insert(job.rfind('}'), rate);
    SCOPED_TRACE(job);
    const std::string whole = dir_.File("whole.mkv");
    Render(source, job, whole);
    std::vector<uint64_t> expected;
    std::string error;
    ASSERT_TRUE(e2e::FrameHashes(whole, &expected, &error)) << error;
    const std::vector<int64_t> expectedPts = Video(whole).pts;
    ASSERT_GE(expected.size(), 14u);
    for (int count : {2, 3}) {
      std::vector<uint64_t> joined;
      std::vector<int64_t> joinedPts;
      for (int index = 0; index < count; ++index) {
        mxtool::RenderRequest request;
        request.segmentIndex = index;
        request.segmentCount = count;
        const std::string piece = dir_.File("piece" + std::to_string(index) + ".mkv");
        Render(source, job, piece, request);
        std::vector<uint64_t> hashes;
        ASSERT_TRUE(e2e::FrameHashes(piece, &hashes, &error)) << error;
        joined.insert(joined.end(), hashes.begin(), hashes.end());
        const std::vector<int64_t> pts = Video(piece).pts;
        joinedPts.insert(joinedPts.end(), pts.begin(), pts.end());
      }
      EXPECT_EQ(joined, expected) << count << " pieces";
      EXPECT_EQ(joinedPts, expectedPts) << count << " pieces";
    }
  }
}

class RecordingProgress final : public mxtool::Progress {
 public:
  void Begin(int64_t total) override { calls.push_back("begin " + std::to_string(total)); }
  void Frame(int64_t frames, int64_t outMs) override {
    ++frameCalls;
    lastFrames = frames;
    lastMs = outMs;
  }
  void End(bool ok) override { calls.push_back(ok ? "end ok" : "end failed"); }
  std::vector<std::string> calls;
  int64_t frameCalls = 0;
  int64_t lastFrames = 0;
  int64_t lastMs = 0;
};

TEST_F(MediaFidelity, ProgressHearsOfEveryWrittenFrame) {
  const std::string source = Source(SourceSpec(), "in.mp4");
  RecordingProgress progress;
  mxtool::RenderRequest request;
  request.progress = &progress;
  request.nullOutput = true;
  Render(source, kWatermarks, "", request);
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"begin 30", "end ok"}));
  EXPECT_EQ(progress.frameCalls, 30);
  EXPECT_EQ(progress.lastFrames, 30);
  EXPECT_EQ(progress.lastMs, 1000);
}

// With output.start and no duration, the total the progress starts from is
// the count of frames the render then writes (so percent and time left end
// at 100 % and 0), for the source's own timing and for a given rate.
TEST_F(MediaFidelity, ProgressTotalCountsTheFramesAfterTheStart) {
  // 10 frames at 25 fps, 0 to 400 ms, as FFmpeg writes them: each packet
  // with its duration, so the file says where the last frame ends.
  const std::string source = dir_.File("in.mkv");
  const std::string make = e2e::FfmpegCommand("-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 "
                                              "-c:v libx264 -preset ultrafast '" + source + "'");
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  for (const char* output : {R"({"start": 90})", R"({"start": 80})", R"({"start": 90, "duration": 100})",
                             R"({"fps": 25, "start": 90})", R"({"fps": 30, "start": 90})",
                             R"({"fps": 25, "start": 80})"}) {
    SCOPED_TRACE(output);
    RecordingProgress progress;
    mxtool::RenderRequest request;
    request.progress = &progress;
    request.nullOutput = true;
    const mxtool::RenderResult result =
        Render(source, std::string(R"("output": )") + output + ", " + kWatermarks, "", request);
    ASSERT_EQ(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls[0], "begin " + std::to_string(result.frames));
    EXPECT_EQ(progress.lastFrames, result.frames);
  }
}

TEST_F(MediaFidelity, StandardInputIsABackground) {
  SourceSpec recipe;
  recipe.frames = 12;
  const std::string source = Source(recipe, "in.mkv");
  const std::string job = dir_.Write("job.json", std::string(R"({"background": {"video": "-"}, )") + kWatermarks + "}");
  const std::string out = dir_.File("out.mkv");
  const std::string command = "cat '" + source + "' | '" MONTARIX_CLI_PATH "' --plugin '" MONTARIX_PLUGIN_PATH
                              "' render '" + job + "' -o '" + out + "' -q";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(Video(out).ptsMs, Video(source).ptsMs);
  EXPECT_TRUE(IsRed(Frame(out, 11).At(160 - 16, 120 - 16)));
}

// "auto" deinterlaces exactly the frames flagged interlaced; a render that
// leaves an interlaced source as it is says so.
TEST_F(MediaFidelity, InterlacedFramesAreDeinterlacedOnlyWhenAskedOrFlagged) {
  SourceSpec recipe;  // every line pair differs by 100 levels: combing to see
  recipe.videoCodec = "mpeg2video";
  recipe.frames = 4;
  recipe.combed = true;
  SourceSpec flagged = recipe;
  flagged.interlaced = true;
  struct Case {
    const char* name;
    SourceSpec recipe;
    const char* deinterlace;
    bool smoothed;  // lines pulled together by the deinterlacer
    bool warned;
  };
  const Case cases[] = {{"progressive.mkv", recipe, R"("auto")", false, false},
                        {"interlaced.mkv", flagged, R"("auto")", true, false},
                        {"interlaced.mkv", flagged, "false", false, true},
                        {"interlaced.mkv", flagged, "true", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " deinterlace " + c.deinterlace);
    const std::string source = Source(c.recipe, c.name);
    const std::string job = dir_.Write("job.json", std::string(R"({"background": {"video": ")") + c.name +
                                                       R"("}, "deinterlace": )" + c.deinterlace + ", " + kWatermarks + "}");
    const std::string out = dir_.File("out.mkv");
    const e2e::RunResult r = e2e::RunCli({"render", job, "-o", out, "--codec", "ffv1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("interlaced") != std::string::npos, c.warned) << r.err;
    std::vector<int> luma;
    int width = 0;
    std::string format, error;
    ASSERT_TRUE(e2e::DecodeLuma(out, 1, &luma, &width, &format, &error)) << error;
    const int x = 80;
    const int comb = std::abs(luma[60 * width + x] - luma[61 * width + x]);
    EXPECT_EQ(comb < 50, c.smoothed) << "lines 60 and 61 differ by " << comb;
  }
}

// A stage that fails mid-render (here the writer, when the file may grow no
// more) stops the others; the user sees its error and no file is left.
TEST_F(MediaFidelity, AFailingStageStopsTheRenderAndLeavesNoFile) {
  SourceSpec recipe;
  recipe.frames = 60;
  recipe.audio = {"aac"};
  const std::string source = Source(recipe, "in.mkv");
  const std::string job =
      dir_.Write("job.json", R"({"background": {"video": "in.mkv"}, )" + std::string(kWatermarks) + "}");
  // Files may grow to 64 KiB: the first two raw frames fit, the rest do not.
  const std::string out = dir_.File("out.y4m");
  const std::string command = "trap '' XFSZ; ulimit -f 64; '" MONTARIX_CLI_PATH "' --plugin '" MONTARIX_PLUGIN_PATH
                              "' render '" + job + "' -o '" + out + "' -q 2> '" + dir_.File("err.txt") + "'";
  const int status = std::system(("bash -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string err;
  if (std::FILE* file = std::fopen(dir_.File("err.txt").c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) err.append(buffer, n);
    std::fclose(file);
  }
  EXPECT_NE(err.find("montarix: error:"), std::string::npos) << err;
  EXPECT_EQ(err.find("montarix: error:"), err.rfind("montarix: error:")) << "one error, not one per stage: " << err;
  // It names the output the user gave, not the hidden file written first.
  EXPECT_NE(err.find(out), std::string::npos) << err;
  EXPECT_EQ(err.find(".partial"), std::string::npos) << err;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "in.mkv" || name == "job.json" || name == "err.txt" || name == "logo.png") << name;
  }
}

}  // namespace
