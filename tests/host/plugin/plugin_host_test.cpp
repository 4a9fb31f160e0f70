// The plug-in driven through the real host: libmontarix.so loaded by the
// host manager, real FFmpeg sources, converters and Pango text, on media the
// test makes itself (lossless FFV1 clips, a PNG with alpha).
//
// Pixels are read back as RGB through the host's converter. Every colour
// check allows kTolerance per channel: the clips and frames pass RGB -> YUV
// 4:2:0 -> RGB, two 8-bit conversions; FFV1 itself is lossless.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/host_objects.h"
#include "output/media_file.h"
#include "output/output.h"
#include "common/picture.h"
#include "quendra/host_api.h"
#include "quendra/montarix.h"

namespace {

using mxtool::FramePtr;
using mxtool::ProcPtr;
using mxtool::SourcePtr;
using Quendra::ClipLayout;
using Quendra::IVideoFrame;
using Rgb = std::array<int, 3>;

// Drives the plug-in's processors on real video frames and compares single pixels with colours
// computed here. The fixture writes its media once into a temporary directory; each test then
// loads the plug-in afresh and makes a processor with clips or watermarks on it. Render reads a
// new background frame, lets the processor draw on it and returns it, and ExpectPixel converts it
// to RGB and compares with the tolerance. Errors go to one shared sink, which has to be cleared
// before a step so that its text afterwards belongs to that step.
constexpr int kTolerance = 6;
// Checks stay this far from a drawn edge: reading 4:2:0 back as RGB filters
// chroma across a few pixels, so colours overshoot right next to an edge.
constexpr int kMargin = 6;
// Size of the background clip. Expected positions of clips anchored right or bottom are computed
// from it, and both sides are even, as 4:2:0 chroma wants.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr Rgb kBackground = {40, 80, 120};
// The looping clip: three frames of 40 ms (25 fps), one flat colour each.
const std::vector<Rgb> kClipColours = {{0, 200, 0}, {0, 0, 220}, {230, 230, 0}};
// The clip and the PNG keep this size unless a layout scales them, so it also gives the far edges
// used in the checks.
constexpr int kClipSide = 32;
constexpr int kPngSide = 32;

// mkdtemp writes the chosen name into the array it is given, so the pattern must be a writable
// local and is copied into a string on return. Failure gives an empty string, which SetUpTestSuite
// checks.
std::string MakeTempDir() {
  char pattern[] = "/tmp/montarix-plugin-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

// A clip of flat-coloured frames, FFV1 in Matroska, 25 fps.
void WriteClip(const std::string& path, int side_w, int side_h, const std::vector<Rgb>& colours) {
  mxtool::OutputParams params;
  // One tick is one frame of 40 ms, so the times and durations passed to Write below are plain
  // frame counts: three colours start at 0, 40 and 80 ms and the clip ends at 120 ms.
  params.video.timeBase = {1, 25};
  params.video.frameRate = {25, 1};
  params.encode.codec = "ffv1";
  std::unique_ptr<mxtool::OutputWriter> writer = mxtool::OpenVideoOutput(path, params);
  mxtool::BgraPicture picture(side_w, side_h);
  int64_t pts = 0;
  for (const Rgb& c : colours) {
    // The bytes go in as red, green, blue, alpha. The casts are needed because Rgb holds ints,
    // which braces would refuse to narrow.
    const uint8_t rgba[4] = {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]), 255};
    // One picture serves the whole clip and is refilled before each write.
    picture.Fill(rgba);
    writer->Write(&picture, nullptr, pts++, 1, AV_FIELD_UNKNOWN);
  }
  writer->Finish();
}

// 32 x 32: left half opaque red, top-right quarter white at alpha 128,
// bottom-right quarter fully transparent.
void WritePng(const std::string& path) {
  // Rows are packed without padding, so the stride handed to EncodePng below is 32 * 4 = 128
  // bytes.
  std::vector<uint8_t> rgba(kPngSide * kPngSide * 4);
  for (int y = 0; y < kPngSide; ++y) {
    for (int x = 0; x < kPngSide; ++x) {
      uint8_t* p = &rgba[(y * kPngSide + x) * 4];
      if (x < kPngSide / 2) {
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
      } else if (y < kPngSide / 2) {
        p[0] = 255, p[1] = 255, p[2] = 255, p[3] = 128;
      } else {
        p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 0;
      }
    }
  }
  mxtool::WriteFileBytes(path, mxtool::EncodePng(rgba.data(), kPngSide * 4, kPngSide, kPngSide, true));
}

// Source-over blending with rounding, the expected value for translucent clips. White at alpha 128
// over kBackground gives (148, 168, 188): for red, (255 * 128 + 40 * 127 + 127) / 255 = 148. Alpha
// 0 returns under and alpha 255 returns over, both exactly.
Rgb Mix(const Rgb& over, const Rgb& under, int alpha) {
  Rgb out;
  for (int c = 0; c < 3; ++c) out[c] = (over[c] * alpha + under[c] * (255 - alpha) + 127) / 255;
  return out;
}

std::string Text(const Rgb& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// Media files are shared by the suite because encoding them is needed once; the manager and the
// converter are members, so each test gets new ones. Processors and frames are locals of a test
// body and are therefore destroyed before the manager that made them.
class PluginHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(MakeTempDir());
    // With an empty directory name the paths below would start at the file system root, so the
    // set-up ends here.
    ASSERT_FALSE(dir_->empty());
    // Two equal frames; BackgroundFrame takes the first.
    WriteClip(*dir_ + "/background.mkv", kWidth, kHeight, {kBackground, kBackground});
    WriteClip(*dir_ + "/clip.mkv", kClipSide, kClipSide, kClipColours);
    WritePng(*dir_ + "/logo.png");
  }
  static void TearDownTestSuite() {
    // Setting the variable to any value, even an empty one, keeps the files for a look after a
    // failed run.
    if (!getenv("MONTARIX_KEEP_MEDIA")) std::filesystem::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    mxtool::ClearSink();
    // Asserting here makes gtest skip the test body, which could not create a processor without
    // the plug-in.
    ASSERT_TRUE(manager_.LoadPlugin(MONTARIX_PLUGIN_PATH)) << mxtool::SinkText();
    toRgb_ = mxtool::MakeConverter(Quendra::PixelFormat::kRgb24);
  }

  static std::string Path(const char* name) { return *dir_ + "/" + name; }

  // The first frame of the background video, as a frame the test owns.
  FramePtr BackgroundFrame() {
    // Passed by address to CreateVideoSource and not looked at afterwards; the tests need pictures
    // only.
    int32_t audio = 0, video = 0, subtitle = 0;
    SourcePtr source(manager_.CreateVideoSource(Path("background.mkv").c_str(), 0, &audio, &video, &subtitle, nullptr));
    EXPECT_TRUE(source) << mxtool::SinkText();
    if (!source) return nullptr;
    IVideoFrame* frame = nullptr;
    // A successful read may still bring no picture, so the loop wants both the return value and a
    // frame. At the end of the source frame is still null and the check below reports it.
    while (!source->IsEnd() && !(source->ReadFrame(nullptr, &frame, nullptr, 0) && frame)) {
    }
    EXPECT_NE(frame, nullptr);
    if (!frame) return nullptr;
    // The tolerance and the brightness arithmetic in the tests assume a 4:2:0 frame, so another
    // format is reported here rather than as odd colours later.
    EXPECT_EQ(frame->GetFormat(), Quendra::PixelFormat::kYuv420);
    // The frame read belongs to the source, which is destroyed on return, so a duplicate is handed
    // out.
    return FramePtr(frame->Duplicate());
  }

  // Failure is recorded but does not stop the test, because an assertion in a helper could not end
  // its caller. Callers therefore assert the returned pointer themselves.
  ProcPtr MakeProc(const char* name) {
    mxtool::ClearSink();
    ProcPtr proc(manager_.CreateVideoProc(name));
    EXPECT_TRUE(proc) << name << ": " << mxtool::SinkText();
    return proc;
  }

  Rgb PixelAt(IVideoFrame* frame, int x, int y) {
    IVideoFrame* rgb = toRgb_->Convert(frame);
    // No real pixel has -1, so a failed conversion is easy to tell from a wrong colour in the
    // message.
    if (!rgb) return {-1, -1, -1};
    mxtool::PlaneRows plane = mxtool::ReadPlane(rgb, 0);
    // Rows are found by the plane's own step, which need not be width * 3; pixels within a row are
    // 3 bytes apart in red, green, blue order.
    const uint8_t* p = plane.row0 + y * plane.step + x * 3;
    return {p[0], p[1], p[2]};
  }

  // Composes one frame at t and checks the processor reported nothing.
  FramePtr Render(Quendra::IVideoProc* proc, int32_t t) {
    // Drawing happens in place, so each call starts from a new background; a reused frame would
    // still carry the overlays of the time before.
    FramePtr frame = BackgroundFrame();
    if (!frame) return nullptr;
    // With this placement clip offsets count from the frame's own edges, which the expected
    // positions in the tests rely on.
    const Quendra::FramePlacement region{0, 0, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 0, 0};
    // Cleared after the background is read, so the check below sees what ProcessInPlace reported
    // and nothing older.
    mxtool::ClearSink();
    proc->ProcessInPlace(region, t, frame.get());
    EXPECT_FALSE(mxtool::SinkHasError()) << "at " << t << " ms: " << mxtool::SinkText();
    return frame;
  }

  // Channels are compared one by one, but the message prints both whole colours, since a single
  // channel rarely shows which clip was drawn wrongly.
  void ExpectPixel(IVideoFrame* frame, int x, int y, const Rgb& want, const std::string& what) {
    const Rgb got = PixelAt(frame, x, y);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got[c], want[c], kTolerance)
          << what << " at (" << x << ", " << y << "): got " << Text(got) << ", want " << Text(want);
    }
  }

  // Width and height of 0xFFFF keep the clip's own size. Offsets are added towards the right and
  // down from the anchored edge, so a right or bottom anchor needs negative ones to stay inside: x
  // = -8 with width 48 on a 160 pixel frame puts the left edge at 104.
  static ClipLayout Layout(int16_t x, int16_t y, int32_t hAnchor, int32_t vAnchor, uint16_t w = 0xFFFF,
                           uint16_t h = 0xFFFF) {
    ClipLayout layout{};
    // -1 lasts for the whole composition, repeating a shorter video; -2, set by a caller, stops at
    // the source's length.
    layout.duration = -1;
    layout.zIndex = UINT32_MAX;
    layout.placement = {x, y, hAnchor, vAnchor, w, h};
    return layout;
  }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite; Path may be used only between the
  // two.
  static std::string* dir_;
  qhost::Manager manager_;
  mxtool::ConverterPtr toRgb_;
};

std::string* PluginHostTest::dir_ = nullptr;

TEST_F(PluginHostTest, CompositorLaysAPngAndAScaledVideoClipOverAVideoFrame) {
  ProcPtr proc = MakeProc("VideoComposite");
  ASSERT_TRUE(proc);
  // The interface is asked for by name and the cast checks nothing at run time, so the string and
  // the type must be kept in step.
  auto* clips = static_cast<Quendra::IMontarix*>(proc->GetInterface("IMontarix"));
  ASSERT_NE(clips, nullptr);

  // The PNG at (8, 8) in its own size, for the whole composition.
  ClipLayout logo = Layout(8, 8, Quendra::Anchor::kLeft, Quendra::Anchor::kTop);
  ASSERT_GE(clips->AddClip(Path("logo.png").c_str(), &logo), 0) << mxtool::SinkText();
  // The video scaled to 48 x 48, 8 pixels from the bottom-right corner, for
  // the length of its source (3 frames, 120 ms).
  ClipLayout video = Layout(-8, -8, Quendra::Anchor::kRight, Quendra::Anchor::kBottom, 48, 48);
  video.duration = -2;
  ASSERT_GE(clips->AddClip(Path("clip.mkv").c_str(), &video), 0) << mxtool::SinkText();
  // The scaled clip's top-left corner, (104, 64).
  const int vx = kWidth - 8 - 48;
  const int vy = kHeight - 8 - 48;

  // The frame index has no meaning where videoShown is false.
  struct Case {
    int32_t t;
    bool videoShown;
    int frame;
  };
  // Frames last 40 ms: 60 falls in the second (40 to 80), 100 in the third (80 to 120), and 130 is
  // past the end at 120, where the background must show again.
  const Case cases[] = {{0, true, 0}, {60, true, 1}, {100, true, 2}, {130, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("t = " + std::to_string(c.t));
    FramePtr frame = Render(proc.get(), c.t);
    ASSERT_TRUE(frame);
    // The PNG's regions meet at x = 16 and y = 16. The four points below lie at least kMargin from
    // those lines and from its outer edges, so chroma filtering does not reach them.
    ExpectPixel(frame.get(), 8 + 6, 8 + 6, {255, 0, 0}, "opaque half of the PNG");
    ExpectPixel(frame.get(), 8 + 6, 8 + 26, {255, 0, 0}, "opaque half of the PNG");
    ExpectPixel(frame.get(), 8 + 24, 8 + 6, Mix({255, 255, 255}, kBackground, 128), "translucent quarter of the PNG");
    ExpectPixel(frame.get(), 8 + 24, 8 + 24, kBackground, "transparent quarter of the PNG");
    ExpectPixel(frame.get(), 80, 30, kBackground, "background between the clips");
    // Inside the scaled clip, near its corners: the clip covers 48 x 48.
    for (const auto& [dx, dy] : {std::pair{kMargin, kMargin}, std::pair{48 - kMargin, 48 - kMargin}, std::pair{24, 24}}) {
      ExpectPixel(frame.get(), vx + dx, vy + dy, c.videoShown ? kClipColours[c.frame] : kBackground,
                  c.videoShown ? "video clip frame " + std::to_string(c.frame) : "video clip after its end");
    }
    // These two points, (98, 88) and (128, 58), catch a clip that is scaled too large or placed
    // too far left or up.
    ExpectPixel(frame.get(), vx - kMargin, vy + 24, kBackground, "left of the scaled clip");
    ExpectPixel(frame.get(), vx + 24, vy - kMargin, kBackground, "above the scaled clip");
  }
}

TEST_F(PluginHostTest, HostEffectsAndTransitionsWorkOnTheCompositorsClips) {
  ProcPtr proc = MakeProc("VideoComposite");
  ASSERT_TRUE(proc);
  auto* clips = static_cast<Quendra::IMontarix*>(proc->GetInterface("IMontarix"));
  // The three interfaces belong to one processor, and the ids returned by AddClip are what the
  // other two use to name a clip.
  auto* effects = static_cast<Quendra::IMontarixClipEffect*>(proc->GetInterface("IMontarixClipEffect"));
  auto* transitions = static_cast<Quendra::IVideoCompositeTransition*>(proc->GetInterface("IVideoCompositeTransition"));
  ASSERT_TRUE(clips && effects && transitions);

  // Red made grey (BT.601 luma of red: 76) by the host's "Grayscale".
  ClipLayout grey = Layout(8, 8, Quendra::Anchor::kLeft, Quendra::Anchor::kTop);
  const int32_t greyId = clips->AddClip("color:ff0000?width=32&height=32", &grey);
  ASSERT_GE(greyId, 0) << mxtool::SinkText();
  // Started at 0 with length -2, the effect still holds at the last time tested, 101 ms.
  ASSERT_GE(effects->AddEffect(greyId, "Grayscale", 0, -2), 0) << mxtool::SinkText();
  // White at half opacity through "Opacity".
  ClipLayout half = Layout(48, 8, Quendra::Anchor::kLeft, Quendra::Anchor::kTop);
  const int32_t halfId = clips->AddClip("color:ffffff?width=32&height=32", &half);
  ASSERT_GE(halfId, 0) << mxtool::SinkText();
  const int32_t opacity = effects->AddEffect(halfId, "Opacity", 0, -2);
  ASSERT_GE(opacity, 0) << mxtool::SinkText();
  // Properties are set as strings on the effect's own processor, found by clip id and effect id.
  // Alpha 128 matches the Mix call in the checks below.
  ASSERT_TRUE(effects->GetEffectProc(halfId, opacity)->SetProperty("alpha", "128")) << mxtool::SinkText();
  // Green revealed from its left edge by "Wipe" over the first 100 ms.
  ClipLayout wiped = Layout(8, 56, Quendra::Anchor::kLeft, Quendra::Anchor::kTop);
  const int32_t wipedId = clips->AddClip("color:00ff00?width=48&height=48", &wiped);
  ASSERT_GE(wipedId, 0) << mxtool::SinkText();
  Quendra::IVideoProc* wipe = transitions->SetTransition(wipedId, 0, 100, "Wipe");
  ASSERT_NE(wipe, nullptr) << mxtool::SinkText();
  // Direction names the way the edge travels: moving right, it uncovers the left side first.
  ASSERT_TRUE(wipe->SetProperty("direction", "right")) << mxtool::SinkText();

  struct Case {
    int32_t t;
    bool leftShown;
    bool rightShown;
  };
  // At 50 ms half of the 48 columns are uncovered, so the edge stands at column 24, and the points
  // at columns 6 and 42 are both 18 pixels from it. 101 lies just after the transition, where the
  // full clip must show.
  for (const Case& c : {Case{0, false, false}, Case{50, true, false}, Case{101, true, true}}) {
    SCOPED_TRACE("t = " + std::to_string(c.t));
    FramePtr frame = Render(proc.get(), c.t);
    ASSERT_TRUE(frame);
    ExpectPixel(frame.get(), 8 + 16, 8 + 16, {76, 76, 76}, "red clip through Grayscale");
    ExpectPixel(frame.get(), 48 + 16, 8 + 16, Mix({255, 255, 255}, kBackground, 128), "white clip through Opacity 128");
    ExpectPixel(frame.get(), 8 + kMargin, 56 + 24, c.leftShown ? Rgb{0, 255, 0} : kBackground, "left of the wiped clip");
    ExpectPixel(frame.get(), 8 + 48 - kMargin, 56 + 24, c.rightShown ? Rgb{0, 255, 0} : kBackground,
                "right of the wiped clip");
  }
}

TEST_F(PluginHostTest, WaterMarkProcessorDrawsAnImageATextAndALoopingVideo) {
  ProcPtr proc = MakeProc("VideoWaterMarkEffects");
  ASSERT_TRUE(proc);
  auto* wm = static_cast<Quendra::IVideoWaterMarkEffects*>(proc->GetInterface("IVideoWaterMarkEffects"));
  ASSERT_NE(wm, nullptr);

  // The "x" is only a placeholder; the markup given with the watermark replaces it.
  const std::string textUrl = "text:x?size=20";
  // Full blocks fill their cells, so a point in the middle of a span hits solid colour and not a
  // gap in a letter. Both spans have three, which puts the colour change at half the width.
  const std::string markup = "<span color='#00ff00'>\u2588\u2588\u2588</span><span color='#ff00ff'>\u2588\u2588\u2588</span>";

  ClipLayout logo = Layout(8, 8, Quendra::Anchor::kLeft, Quendra::Anchor::kTop);
  // UINT32_MAX appends, and the result is the watermark's index, hence 0, 1 and 2 in this test.
  ASSERT_EQ(wm->InsertWaterMark(UINT32_MAX, Path("logo.png").c_str(), nullptr, &logo), 0);
  ClipLayout text = Layout(-4, 4, Quendra::Anchor::kRight, Quendra::Anchor::kTop);
  ASSERT_EQ(wm->InsertWaterMark(UINT32_MAX, textUrl.c_str(), markup.c_str(), &text), 1);
  ClipLayout loop = Layout(8, -8, Quendra::Anchor::kLeft, Quendra::Anchor::kBottom);  // duration -1: repeats
  ASSERT_EQ(wm->InsertWaterMark(UINT32_MAX, Path("clip.mkv").c_str(), nullptr, &loop), 2);

  // The text picture's size, from the same source with the same markup.
  int32_t textW = 0, textH = 0;
  {
    int32_t a = 0, v = 0, s = 0;
    // The text's size depends on the fonts of the machine, so it is measured with a second source
    // instead of being written down.
    SourcePtr source(manager_.CreateVideoSource(textUrl.c_str(), 0, &a, &v, &s, nullptr));
    ASSERT_TRUE(source) << mxtool::SinkText();
    auto* render = static_cast<Quendra::ISimpleHTMLRender*>(source->GetInterface("ISimpleHTMLRender"));
    ASSERT_NE(render, nullptr);
    // The markup must be set before the read, or the picture would have the size of the
    // placeholder.
    ASSERT_TRUE(render->SetHTMLText(markup.c_str()));
    IVideoFrame* picture = nullptr;
    ASSERT_TRUE(source->ReadFrame(nullptr, &picture, nullptr, 0) && picture);
    picture->GetSize(&textW, &textH);
    // A picture much smaller than this would leave the quarter points below too close to an edge.
    ASSERT_GT(textW, 20);
    ASSERT_GT(textH, 10);
  }
  // The text's right edge is 4 pixels inside the frame, at 156.
  const int tx = kWidth - 4 - textW;
  const int ty = 4;
  const int lx = 8;
  const int ly = kHeight - 8 - kClipSide;

  // 40 ms frames: t = 20, 60, 100 show frames 0, 1, 2; the source then
  // starts again, so 140, 180, 220 show them once more.
  for (int i = 0; i < 6; ++i) {
    // Each time is the middle of a frame, 20 ms from its borders, so rounding cannot pick a
    // neighbour.
    const int32_t t = 20 + 40 * i;
    SCOPED_TRACE("t = " + std::to_string(t));
    FramePtr frame = Render(proc.get(), t);
    ASSERT_TRUE(frame);
    ExpectPixel(frame.get(), 8 + 6, 8 + 6, {255, 0, 0}, "image watermark, opaque half");
    ExpectPixel(frame.get(), 8 + 24, 8 + 6, Mix({255, 255, 255}, kBackground, 128), "image watermark, translucent");
    ExpectPixel(frame.get(), 8 + 24, 8 + 24, kBackground, "image watermark, transparent");
    // The markup's two colours, each in the middle of its half of the text.
    ExpectPixel(frame.get(), tx + textW / 4, ty + textH / 2, {0, 255, 0}, "first span of the text");
    ExpectPixel(frame.get(), tx + 3 * textW / 4, ty + textH / 2, {255, 0, 255}, "second span of the text");
    ExpectPixel(frame.get(), tx - kMargin, ty + textH / 2, kBackground, "left of the text");
    ExpectPixel(frame.get(), tx + textW / 2, ty + textH + kMargin, kBackground, "below the text");
    ExpectPixel(frame.get(), lx + 16, ly + 16, kClipColours[i % 3], "looping video, frame " + std::to_string(i % 3));
    ExpectPixel(frame.get(), lx + kClipSide + kMargin, ly + 16, kBackground, "right of the looping video");
  }
}

TEST_F(PluginHostTest, WaterMarkProcessCopyLeavesTheHostFrameAsItWas) {
  ProcPtr proc = MakeProc("VideoWaterMarkEffects");
  ASSERT_TRUE(proc);
  auto* wm = static_cast<Quendra::IVideoWaterMarkEffects*>(proc->GetInterface("IVideoWaterMarkEffects"));
  ASSERT_NE(wm, nullptr);
  ClipLayout logo = Layout(8, 8, Quendra::Anchor::kLeft, Quendra::Anchor::kTop);
  ASSERT_EQ(wm->InsertWaterMark(0, Path("logo.png").c_str(), nullptr, &logo), 0);
  // Names and values are parallel arrays, each ended by a null pointer.
  const char* names[] = {"amount", nullptr};
  const char* values[] = {"40", nullptr};
  ASSERT_EQ(wm->InsertClipEffect(0, "Brightness", names, values), 0);

  FramePtr frame = BackgroundFrame();
  ASSERT_TRUE(frame);
  const Quendra::FramePlacement region{0, 0, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 0, 0};
  mxtool::ClearSink();
  // The copy is held as a plain pointer because it stays with the processor, so it must be read
  // while proc is alive.
  IVideoFrame* copy = proc->ProcessCopy(region, 0, frame.get());
  ASSERT_NE(copy, nullptr) << mxtool::SinkText();
  ASSERT_NE(copy, frame.get());
  EXPECT_FALSE(mxtool::SinkHasError()) << mxtool::SinkText();
  // One point lies under the watermark and one where only the brightness acts, so a write by
  // either step into the input would show.
  ExpectPixel(frame.get(), 8 + 6, 8 + 6, kBackground, "the input frame");
  ExpectPixel(frame.get(), 100, 100, kBackground, "the input frame");
  // The logo must stay pure red: if it were brightened too, green and blue would rise by about 46
  // and fail.
  ExpectPixel(copy, 8 + 6, 8 + 6, {255, 0, 0}, "the watermark on the copy");
  // Brightness adds to luma on a 4:2:0 frame: 40 steps of studio-range luma
  // are 40 * 255 / 219 in RGB.
  const int lift = 40 * 255 / 219;
  // The integer division gives 46, so the expected colour is (86, 126, 166), with no channel near
  // the clamp at 255.
  ExpectPixel(copy, 100, 100, {kBackground[0] + lift, kBackground[1] + lift, kBackground[2] + lift},
              "the brightened copy");
}

}  // namespace
