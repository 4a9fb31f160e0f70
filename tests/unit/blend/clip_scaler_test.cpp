// The working-format choice of a clip: which converters are made, which picture
// is current, and that each picture is converted at most once per direction.
#include <gtest/gtest.h>

#include <string>

#include "blend/clip_scaler.h"
#include "fake_host.h"
#include "host_exports.h"

namespace {

using fakes::FramePtr;
using fakes::MakeFrame;
namespace F = Quendra::PixelFormat;

// Tests that keep one scaler put it in scaler_ for TearDown to release. Those that make several in
// a loop hold them in a local and release each one themselves, which leaves scaler_ null, a value
// ReleaseClipScaler accepts.
class ClipScalerTest : public fakes::HostFixture {
 protected:
  // The scaler and its converters go before the base fixture is torn down. A test that releases
  // scaler_ itself must null it, or it would be released twice here.
  void TearDown() override {
    Quendra::ReleaseClipScaler(scaler_);
    scaler_ = nullptr;
    HostFixture::TearDown();
  }
  // The index is the order of creation: 0 is toYuva, 1 is toRgba and 2 is toDeep once a deep
  // target has asked for it.
  fakes::FakeConverter* Converter(int i) { return fakes::ConvertersMade().at(i); }
  Quendra::ClipScaler* scaler_ = nullptr;
};

TEST(IsRgbFamily, ExactlyTheRgbCodes) {
  // The commas on both sides make find match whole numbers only: code 4 looks for ",4,", which is
  // not there, although the digit 4 occurs in 43.
  const std::string rgb = ",2,3,27,28,29,30,43,44,45,46,47,48,49,50,";
  for (int32_t code = -2; code <= 70; ++code) {
    EXPECT_EQ(Quendra::IsRgbFamily(code), rgb.find("," + std::to_string(code) + ",") != std::string::npos) << code;
  }
}

TEST_F(ClipScalerTest, ConvertersAtTheClipSizeYuvaFirst) {
  // 0xFFFF in either dimension turns both requested sizes into 0. 0xFFFE is still an ordinary size
  // and must arrive as 65534, so it has to be widened unsigned; read as a signed 16-bit value it
  // would be -2.
  struct Case {
    uint16_t w, h;
    int32_t expectW, expectH;
  } const cases[] = {{320, 240, 320, 240}, {0xFFFF, 100, 0, 0}, {100, 0xFFFF, 0, 0}, {16, 0xFFFE, 16, 0xFFFE}};
  for (const Case& c : cases) {
    // Each case starts with empty request and converter lists, so that the count of 2 and the
    // indexes 0 and 1 below refer to this scaler alone.
    fakes::ResetHost();
    Quendra::ClipScaler* scaler = Quendra::MakeClipScaler(c.w, c.h);
    const auto requests = fakes::ConverterRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].format, F::kYuva444);
    EXPECT_EQ(requests[1].format, F::kBgra32);
    for (const auto& r : requests) {
      EXPECT_EQ(r.width, c.expectW);
      EXPECT_EQ(r.height, c.expectH);
      EXPECT_EQ(r.flags, 0);
    }
    EXPECT_EQ(scaler->toYuva, static_cast<Quendra::IImageConverter*>(fakes::ConvertersMade()[0]));
    EXPECT_EQ(scaler->toRgba, static_cast<Quendra::IImageConverter*>(fakes::ConvertersMade()[1]));
    // Mode 0 stands until a frame has been converted. The later tests see 1 when the YUVA picture
    // is current, 2 for the BGRA one and 3 for the deep one.
    EXPECT_EQ(scaler->mode, 0);
    EXPECT_EQ(scaler->rgbaImage, nullptr);
    EXPECT_EQ(scaler->yuvaImage, nullptr);
    Quendra::ReleaseClipScaler(scaler);
    EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u);
  }
}

TEST_F(ClipScalerTest, ReleaseCopesWithMissingParts) {
  Quendra::ReleaseClipScaler(nullptr);
  // The argument is the number of creations that still succeed. The YUVA converter is requested
  // first and gets through, so the failure falls on the second.
  fakes::FailConverterCreationAfter(1);  // toRgba is not made
  scaler_ = Quendra::MakeClipScaler(64, 64);
  EXPECT_NE(scaler_->toYuva, nullptr);
  EXPECT_EQ(scaler_->toRgba, nullptr);
  FramePtr frame = MakeFrame(F::kRgb24, 64, 64);
  Quendra::ConvertClipFrame(scaler_, frame.get());  // RGB source, no converter for it
  EXPECT_EQ(Quendra::SelectClipPicture(scaler_, false), nullptr);
  EXPECT_EQ(Quendra::SelectClipPicture(scaler_, true), nullptr) << "nothing to convert from";
}

// Asking too early must leave no trace: both requests give null, mode stays 0 and neither
// converter runs.
TEST_F(ClipScalerTest, NoPictureBeforeTheFirstFrame) {
  scaler_ = Quendra::MakeClipScaler(32, 32);
  EXPECT_EQ(Quendra::SelectClipPicture(scaler_, true), nullptr);
  EXPECT_EQ(Quendra::SelectClipPicture(scaler_, false), nullptr);
  EXPECT_EQ(scaler_->mode, 0);
  EXPECT_EQ(Converter(0)->converts() + Converter(1)->converts(), 0);
}

// A YUV source shown on a YUV target, then an RGB target, then back.
TEST_F(ClipScalerTest, EachPictureConvertedAtMostOncePerDirection) {
  scaler_ = Quendra::MakeClipScaler(32, 16);
  fakes::FakeConverter* toYuva = Converter(0);
  fakes::FakeConverter* toRgba = Converter(1);
  // The frame is twice the clip's size each way, while the converters were requested at 32x16, so
  // one conversion covers both scaling and format.
  FramePtr first = MakeFrame(F::kYuv420, 64, 32);
  Quendra::ConvertClipFrame(scaler_, first.get());
  EXPECT_EQ(scaler_->mode, 1);
  EXPECT_EQ(scaler_->yuvaImage, static_cast<Quendra::IVideoFrame*>(toYuva->output()));
  EXPECT_EQ(scaler_->rgbaImage, nullptr);

  EXPECT_EQ(Quendra::SelectClipPicture(scaler_, true), scaler_->yuvaImage);
  // The first request for RGB fills rgbaImage from the stored YUVA picture and moves mode to 2.
  // The YUVA picture is kept, which is why going back to it below costs nothing.
  Quendra::IVideoFrame* rgba = Quendra::SelectClipPicture(scaler_, false);
  EXPECT_EQ(scaler_->mode, 2);
  EXPECT_EQ(rgba, static_cast<Quendra::IVideoFrame*>(toRgba->output()));
  ASSERT_EQ(toRgba->inputs().size(), 1u);
  EXPECT_EQ(toRgba->inputs()[0], scaler_->yuvaImage) << "the RGB picture comes from the YUV one";
  EXPECT_EQ(Quendra::SelectClipPicture(scaler_, false), rgba);
  EXPECT_NE(Quendra::SelectClipPicture(scaler_, true), nullptr);
  EXPECT_EQ(scaler_->mode, 1);
  // Four selections after one frame add a single conversion: toYuva's 1 is the frame itself,
  // toRgba's 1 is the first switch to RGB.
  EXPECT_EQ(toYuva->converts(), 1);
  EXPECT_EQ(toRgba->converts(), 1);

  // The next frame goes straight into the format asked for last.
  Quendra::SelectClipPicture(scaler_, false);
  FramePtr second = MakeFrame(F::kYuv420, 64, 32);
  Quendra::ConvertClipFrame(scaler_, second.get());
  EXPECT_EQ(scaler_->mode, 2);
  // The YUVA picture of the first frame has to be dropped here; if it stayed, the next YUV request
  // would show the old frame.
  EXPECT_EQ(scaler_->yuvaImage, nullptr);
  EXPECT_EQ(toRgba->converts(), 2);
  EXPECT_EQ(toRgba->inputs().back(), static_cast<Quendra::IVideoFrame*>(second.get()));
  EXPECT_EQ(toYuva->converts(), 1);
}

// With mode still 0, the source format decides: an RGB frame goes through toRgba and gives mode 2,
// where the 4:2:0 frame above gave mode 1. The YUVA picture is made only when a selection asks for
// it.
TEST_F(ClipScalerTest, FirstFrameOfTheRgbFamilyPicksFormat30) {
  for (int32_t format : {F::kRgb24, F::kBgr24, F::kBgra32, F::kRgba32, F::kBgr0}) {
    fakes::ResetHost();
    Quendra::ClipScaler* scaler = Quendra::MakeClipScaler(16, 16);
    FramePtr frame = MakeFrame(format, 16, 16);
    Quendra::ConvertClipFrame(scaler, frame.get());
    EXPECT_EQ(scaler->mode, 2) << format;
    EXPECT_NE(scaler->rgbaImage, nullptr);
    EXPECT_EQ(scaler->yuvaImage, nullptr);
    Quendra::IVideoFrame* yuva = Quendra::SelectClipPicture(scaler, true);
    ASSERT_NE(yuva, nullptr);
    EXPECT_EQ(yuva->GetFormat(), F::kYuva444);
    Quendra::ReleaseClipScaler(scaler);
  }
}

// Deep targets: the 16-bit converter is made only when one asks for it, at
// the clip's size; a clip whose first frame meets a deep target goes straight
// into format 125, and switching to an 8-bit target converts that once.
TEST_F(ClipScalerTest, DeepConverterMadeOnFirstNeedAndPicturesConvertedOnce) {
  scaler_ = Quendra::MakeClipScaler(32, 16);
  ASSERT_EQ(fakes::ConverterRequests().size(), 2u) << "8-bit compositions make no deep converter";
  EXPECT_EQ(scaler_->toDeep, nullptr);
  FramePtr first = MakeFrame(F::kRgb24, 64, 32);
  // The target format passed with the frame outweighs the source's family: this RGB frame would
  // give mode 2 without it, and gives mode 3 here.
  Quendra::ConvertClipFrame(scaler_, first.get(), F::kYuva444P16);
  ASSERT_EQ(fakes::ConverterRequests().size(), 3u);
  const auto deepRequest = fakes::ConverterRequests()[2];
  EXPECT_EQ(deepRequest.format, F::kYuva444P16);
  EXPECT_EQ(deepRequest.width, 32);
  EXPECT_EQ(deepRequest.height, 16);
  fakes::FakeConverter* toDeep = Converter(2);
  EXPECT_EQ(scaler_->mode, 3);
  EXPECT_EQ(Converter(0)->converts() + Converter(1)->converts(), 0) << "no 8-bit step on the way";
  Quendra::IVideoFrame* deep = Quendra::SelectClipPicture(scaler_, F::kYuva444P16);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->GetFormat(), F::kYuva444P16);
  EXPECT_EQ(toDeep->inputs().back(), static_cast<Quendra::IVideoFrame*>(first.get()));

  Quendra::IVideoFrame* yuva = Quendra::SelectClipPicture(scaler_, true);
  ASSERT_NE(yuva, nullptr);
  EXPECT_EQ(Converter(0)->inputs().back(), deep) << "the 8-bit picture comes from the deep one";
  // The deep picture survived the switch to 8 bits, so the same pointer comes back and toDeep's
  // count stays at 1.
  EXPECT_EQ(Quendra::SelectClipPicture(scaler_, F::kYuva444P16), deep);
  EXPECT_EQ(toDeep->converts(), 1);
  EXPECT_EQ(Converter(0)->converts(), 1);

  // The last target asked for the deep picture: the next frame goes there only.
  FramePtr second = MakeFrame(F::kYuv420P10, 64, 32);
  Quendra::ConvertClipFrame(scaler_, second.get(), F::kYuva444P16);
  EXPECT_EQ(scaler_->yuvaImage, nullptr);
  EXPECT_EQ(toDeep->converts(), 2);
  EXPECT_EQ(toDeep->inputs().back(), static_cast<Quendra::IVideoFrame*>(second.get()));
  EXPECT_EQ(Converter(0)->converts(), 1);
  EXPECT_EQ(fakes::ConverterRequests().size(), 3u) << "one deep converter per clip";
  // Released here and not in TearDown, so that the live count can show that toDeep is freed along
  // with the other two.
  Quendra::ReleaseClipScaler(scaler_);
  scaler_ = nullptr;
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u);
}

}  // namespace
