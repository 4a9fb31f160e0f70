// The watermark processor with the plug-in's real compositor on the fake host:
// real pixels through the deinterlacer, a whole-frame effect and the watermarks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "watermark_fixture.h"

namespace wmtest {
namespace {

using Quendra::PixelFormat::kYuv420;
using Quendra::PixelFormat::kYuva444;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Not affine, so it matters whether it runs before or after the deinterlacer.
uint8_t Posterise(uint8_t y) { return static_cast<uint8_t>((y & 0xE0) | 0x10); }

// Changes plane 0 only. A luma of 20 becomes 16 and 250 becomes 240.
void PosteriseLuma(fakes::FakeFrame& frame) {
  for (int y = 0; y < frame.Rows(0); ++y) {
    for (int x = 0; x < frame.LineBytes(0); ++x) frame.At(0, x, y) = Posterise(frame.At(0, x, y));
  }
}

class WaterMarkEndToEndTest : public WaterMarkTest {
 public:
  void SetUp() override {
    WaterMarkTest::SetUp();
    // Replaces the fake compositor with the plug-in's own, so the watermarks are really drawn.
    manager_.AddProc("VideoComposite", [this] { return CreateVideoProc(&manager_, "VideoComposite"); });
    manager_.AddFakeProc("Posterise", Quendra::ProcessMode::kCopyFirst, [](fakes::FakeProc& p) {
      p.SetAction([](Quendra::IVideoFrame* frame) { PosteriseLuma(*fakes::AsFake(frame)); });
    });
    // Divides the colour of the picture it is given by its "level".
    manager_.AddFakeProc("Darken", Quendra::ProcessMode::kInPlace, [](fakes::FakeProc& p) {
      // Declared beside "level" because the effect is also given its duration, which the first
      // test reads back.
      p.Declare("duration");
      p.Declare("level", "1");
      p.SetAction([&p](Quendra::IVideoFrame* picture) {
        fakes::FakeFrame& f = *fakes::AsFake(picture);
        const int level = std::stoi(p.Property("level"));
        // With an alpha format only the first channel is divided, so the opaque 200 of the logo
        // becomes 50 at level 4 while 128, 128 and the alpha stay.
        const int channels = f.format() == kYuva444 ? 1 : 3;
        for (int y = 0; y < f.height(); ++y) {
          for (int x = 0; x < f.width(); ++x) {
            fakes::Sample4 c = f.Pixel(x, y);
            for (int k = 0; k < channels; ++k) c[k] = static_cast<uint8_t>(c[k] / level);
            f.SetPixel(x, y, c);
          }
        }
      });
    });
    manager_.AddSource("logo?astreamid=-1", {{0, 1000, kYuva444, 16, 16, {200, 128, 128, 255}}});
    manager_.AddSource("small?astreamid=-1", {{0, 1000, kYuva444, 16, 16, {90, 128, 128, 255}}});
    video_ = fakes::MakeFrame(kYuv420, kWidth, kHeight);
    // Interlaced: even rows a gradient, odd rows the other field's noise.
    for (int y = 0; y < kHeight; ++y) {
      // Even rows run from 20 at row 0 to 204 at row 46, so the sum fits a byte.
      for (int x = 0; x < kWidth; ++x) video_->SetPixel(x, y, {uint8_t(y % 2 ? 250 : 20 + 4 * y), 90, 160, 0});
    }
  }
  // The processor and the frame are let go before the base class tears down what they were made
  // with.
  void TearDown() override {
    if (proc_ != nullptr) proc_->Release();
    proc_ = nullptr;
    video_.reset();
    WaterMarkTest::TearDown();
  }

  fakes::FramePtr video_;
};

TEST_F(WaterMarkEndToEndTest, FrameIsDeinterlacedFilteredAndWatermarked) {
  const char* const names[] = {"level", nullptr};
  const char* const values[] = {"4"};
  Quendra::ClipLayout layout = PlainLayout();
  // The left edge is 64 - 4 - 16 = 44 and the top edge 48 - 6 - 16 = 26.
  layout.placement = fakes::Placement(-4, -6, Quendra::Anchor::kRight, Quendra::Anchor::kBottom, 16, 16);
  ASSERT_EQ(wm_->InsertWaterMark(0, "logo", nullptr, &layout), 0);
  ASSERT_EQ(wm_->InsertWaterMarkEffect(0, 0, 0, -2, "Darken", names, values), 0);
  ASSERT_EQ(wm_->InsertClipEffect(0, "Posterise", nullptr, nullptr), 0);
  wm_->SetDeinterlace(1);

  // The expected picture is computed apart from the processor: deinterlace first, then posterise.
  // The second copy does the same in reverse order.
  fakes::FramePtr expected(video_->Copy());
  fakes::DeinterlaceRows(*expected);
  fakes::FramePtr wrongOrder(video_->Copy());
  PosteriseLuma(*wrongOrder);
  fakes::DeinterlaceRows(*wrongOrder);
  PosteriseLuma(*expected);
  // If both orders gave the same picture, the comparison below could not notice a swapped
  // pipeline.
  ASSERT_FALSE(expected->SamePixels(*wrongOrder)) << "the picture must tell the order apart";
  // Right edge 4 in, bottom edge 6 up: columns 44-59, rows 26-41, drawn after
  // the whole-frame effect with the watermark's own effect at level 4.
  for (int y = 26; y < 42; ++y) {
    // 200 divided by 4 is 50; the logo is opaque, so nothing of the video shows through.
    for (int x = 44; x < 60; ++x) expected->SetPixel(x, y, {50, 128, 128, 0});
  }

  video_->SetTime(0);
  proc_->ProcessInPlace(callerPlacement_, Quendra::kFrameTime, video_.get());
  EXPECT_TRUE(video_->SamePixels(*expected));
  // SamePixels has already compared the frames; this sparse walk only adds coordinates and values
  // to a failure.
  for (int y = 0; y < kHeight; y += 5) {
    for (int x = 0; x < kWidth; x += 3) {
      ASSERT_EQ(video_->Pixel(x, y), expected->Pixel(x, y)) << "at " << x << ", " << y;
    }
  }
  EXPECT_TRUE(video_->PaddingIntact());
  EXPECT_EQ(fakes::Stats().deinterlaces, 1);
  // The -2 is the duration passed when the effect was inserted, received as text.
  EXPECT_EQ(manager_.LastFakeProc("Darken")->Property("duration"), "-2");
}

TEST_F(WaterMarkEndToEndTest, TheCompositorRefusesATooSmallWatermarkAtTheFrame) {
  Quendra::ClipLayout tiny = PlainLayout();
  tiny.placement.width = 8;
  // The insertion succeeds with a clean sink, since the size is not judged until a frame is
  // processed.
  ASSERT_EQ(wm_->InsertWaterMark(0, "logo", "<b>never</b>", &tiny), 0);
  EXPECT_EQ(fakes::SinkCode(), 0);
  Quendra::ClipLayout fine = PlainLayout();
  fine.placement = fakes::Placement(0, 0, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 16, 16);
  ASSERT_EQ(wm_->InsertWaterMark(1, "small", nullptr, &fine), 1);

  proc_->ProcessInPlace(callerPlacement_, 0, video_.get());
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kValueOutOfRange);
  EXPECT_EQ(fakes::SinkMessage(), "Width or height is too small");
  // The refused watermark's source is not even requested.
  EXPECT_EQ(manager_.SourceUrls(), (std::vector<std::string>{"small?astreamid=-1"}));
  EXPECT_EQ(video_->At(0, 0, 0), 90) << "the other watermark is drawn";
  // Column 16 is the first one right of the 16-wide watermark and keeps the video's row 0 luma,
  // 20.
  EXPECT_EQ(video_->At(0, 16, 0), 20);
}

}  // namespace
}  // namespace wmtest
