// The plug-in driven through the real host: its compositor and watermark
// processor on frames, sources and converters of this host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "frame_helpers.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"
#include "quendra/montarix.h"
#include "test_media.h"

namespace {

using hosttest::Media;
using hosttest::SampleAt;
using Quendra::ClipLayout;
using Quendra::FramePlacement;

constexpr uint16_t kSourceSize = 0xFFFF;
const FramePlacement kWholeFrame = {0, 0, 0, 3, 0, 0};

// A black 4:2:0 frame at time t.
qhost::Frame* BlackFrame(int32_t t) {
  qhost::Frame* frame = qhost::Frame::Create(0, 96, 64);
  for (int plane = 0; plane < 3; ++plane) {
    int32_t line = 0, pitch = 0, rows = 0;
    uint8_t* data = frame->GetPlane(plane, &line, &pitch, &rows);
    for (int32_t y = 0; y < rows; ++y) std::memset(data + y * pitch, plane == 0 ? 16 : 128, line);
  }
  frame->SetTime(t);
  return frame;
}

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager_.LoadPlugin(MONTARIX_PLUGIN_PATH)) << GetZelkoException()->GetMessage();
  }
  qhost::Manager manager_;
};

TEST_F(PluginHostTest, CompositorLaysAPngAndAVideoClipOverAFrame) {
  Quendra::IVideoProc* composite = manager_.CreateVideoProc("VideoComposite");
  ASSERT_NE(composite, nullptr);
  auto* clips = static_cast<Quendra::IMontarix*>(composite->GetInterface("IMontarix"));
  ASSERT_NE(clips, nullptr);
  const ClipLayout picture = {0, -1, 0, 0, 0, {4, 2, 0, 3, kSourceSize, kSourceSize}};
  const ClipLayout video = {0, -2, 0, 1, 0, {50, 20, 0, 3, 32, 24}};
  ASSERT_GE(clips->AddClip(Media().png.c_str(), &picture), 0) << GetZelkoException()->GetMessage();
  ASSERT_GE(clips->AddClip(Media().mpeg4Clip.c_str(), &video), 0) << GetZelkoException()->GetMessage();

  // Times inside frames: a frame is still shown at its own end time.
  for (int32_t t = 20; t <= 420; t += 40) {
    SCOPED_TRACE(t);
    qhost::Frame* frame = BlackFrame(t);
    composite->ProcessInPlace(kWholeFrame, Quendra::kFrameTime, frame);
    const int frame_number = t / 40;
    // Video clip: scaled into 32 x 24 at (50, 20), opaque; the blend takes one step off.
    EXPECT_NEAR(SampleAt(frame, 0, 66, 32), hosttest::LumaOfFrame(frame_number) - 1, 3);
    if (t == 420) {
      // The PNG at (4, 2), 40 x 30: opaque red on the left, blue at alpha 128 on the right.
      EXPECT_NEAR(SampleAt(frame, 0, 10, 10), 81 - 1, 2);
      EXPECT_NEAR(SampleAt(frame, 2, 5, 5), 240 - 1, 2);  // V of red, at half resolution
      EXPECT_NEAR(SampleAt(frame, 0, 36, 10), (41 * 128 + 16 * 127) >> 8, 2);
      EXPECT_EQ(SampleAt(frame, 0, 2, 40), 16);  // outside both clips: untouched
      EXPECT_EQ(SampleAt(frame, 0, 90, 60), 16);
    }
    frame->Release();
  }
  composite->Release();
}

TEST_F(PluginHostTest, WatermarkProcessorDrawsAnImageAndALoopingVideo) {
  Quendra::IVideoProc* watermarks = manager_.CreateVideoProc("VideoWaterMarkEffects");
  ASSERT_NE(watermarks, nullptr);
  auto* config = static_cast<Quendra::IVideoWaterMarkEffects*>(watermarks->GetInterface("IVideoWaterMarkEffects"));
  ASSERT_NE(config, nullptr);
  const ClipLayout image = {0, -1, 0, 0, 0, {-4, -4, 2, 5, kSourceSize, kSourceSize}};  // bottom right
  const ClipLayout looping = {0, 2000, 0, 1, 1, {0, 0, 0, 3, 24, 16}};                 // top left
  ASSERT_EQ(config->InsertWaterMark(0, Media().png.c_str(), "", &image), 0);
  ASSERT_EQ(config->InsertWaterMark(1, Media().mpeg4Clip.c_str(), "", &looping), 1);
  ASSERT_TRUE(config->SetDeinterlace(1));

  for (int32_t t = 20; t <= 1020; t += 40) {
    SCOPED_TRACE(t);
    qhost::Frame* frame = BlackFrame(t);
    watermarks->ProcessInPlace(kWholeFrame, t, frame);
    // The 20-frame clip (800 ms) starts again at 800.
    EXPECT_NEAR(SampleAt(frame, 0, 12, 8), hosttest::LumaOfFrame((t % 800) / 40) - 1, 4);
    // The image's opaque red half: 96 - 4 - 40 = 52 .. 71, rows 64 - 4 - 30 = 30 .. 59.
    EXPECT_NEAR(SampleAt(frame, 0, 60, 45), 81 - 1, 2);
    frame->Release();
  }
  watermarks->Release();
}

int NumberShown(qhost::Frame* frame) {
  int32_t line = 0, pitch = 0, rows = 0;
  const uint8_t* luma = frame->GetPlane(0, &line, &pitch, &rows);
  return hosttest::NumberOfPicture(luma, pitch);
}

// Clips whose streams do not start at 0 (MPEG-TS, an MP4 with a start
// offset or an edit list), long GOPs with B-frames: a compositor clip with an
// in-point, sought to times out of order, and a looping watermark, which
// goes back to the start of its file at each pass, each show the frame at
// the time counted from the file's own start.
TEST_F(PluginHostTest, ClipsAndWatermarksShowTheFrameAtTheTimeFromTheFilesStart) {
  for (const hosttest::TestMedia::SeekClip& clip : Media().seekClips) {
    SCOPED_TRACE(clip.name);
    const int32_t period = 1000 / clip.recipe.fps;
    const int frames = clip.recipe.frames;
    // AVI with B-frames shows its first picture one frame late (it stores
    // decoding times only): the numbers shown lag one behind, and a pass
    // lasts one frame longer.
    const int lag = clip.path.substr(clip.path.size() - 4) == ".avi" ? 1 : 0;
    constexpr int kInPoint = 10;  // frames

    Quendra::IVideoProc* composite = manager_.CreateVideoProc("VideoComposite");
    ASSERT_NE(composite, nullptr);
    auto* clips = static_cast<Quendra::IMontarix*>(composite->GetInterface("IMontarix"));
    const ClipLayout from_in_point = {0, -2, kInPoint * period, 0, 0, {0, 0, 0, 3, kSourceSize, kSourceSize}};
    ASSERT_GE(clips->AddClip(clip.path.c_str(), &from_in_point), 0) << GetZelkoException()->GetMessage();
    for (const int shown : {30, 17, 52, 10, 49, 12, 58, 51}) {
      const int32_t t = (shown - kInPoint) * period + period / 2;
      SCOPED_TRACE(testing::Message() << "clip at " << t);
      composite->Seek(t);
      qhost::Frame* frame = BlackFrame(t);
      composite->ProcessInPlace(kWholeFrame, Quendra::kFrameTime, frame);
      EXPECT_EQ(NumberShown(frame), shown - lag);
      frame->Release();
    }
    composite->Release();

    Quendra::IVideoProc* watermarks = manager_.CreateVideoProc("VideoWaterMarkEffects");
    ASSERT_NE(watermarks, nullptr);
    auto* config = static_cast<Quendra::IVideoWaterMarkEffects*>(watermarks->GetInterface("IVideoWaterMarkEffects"));
    const ClipLayout looping = {0, 4 * frames * period, 0, 0, 1, {0, 0, 0, 3, kSourceSize, kSourceSize}};
    ASSERT_EQ(config->InsertWaterMark(0, clip.path.c_str(), "", &looping), 0) << GetZelkoException()->GetMessage();
    for (int k = 0; k < 2 * frames + 10; k += 3) {
      const int32_t t = k * period + period / 2;
      SCOPED_TRACE(testing::Message() << "watermark at " << t);
      qhost::Frame* frame = BlackFrame(t);
      watermarks->ProcessInPlace(kWholeFrame, t, frame);
      EXPECT_EQ(NumberShown(frame), std::max(0, k % (frames + lag) - lag));
      frame->Release();
    }
    watermarks->Release();
  }
}

}  // namespace
