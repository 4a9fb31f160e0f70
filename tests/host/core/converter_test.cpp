// Image converters: colours between codes, alpha, scaling, foreign frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame_helpers.h"
#include "quendra/frame.h"

namespace {

using hosttest::BgraAt;
using hosttest::FillBgra;
using hosttest::ConverterPtr;
using hosttest::FramePtr;
using hosttest::Rgba;
using hosttest::SampleAt;
using Quendra::IVideoFrame;

ConverterPtr Make(int32_t format, int32_t width = 0, int32_t height = 0) {
  return ConverterPtr(CreateImageConverterEx(format, width, height, 0));
}

FramePtr BgraFrame(int32_t width, int32_t height, const Rgba& rgba) {
  FramePtr frame(qhost::Frame::Create(30, width, height));
  FillBgra(frame.get(), rgba);
  return frame;
}

struct CodeCase {
  int32_t code;
  int tolerance;  // per colour component after the round trip
  bool alpha;
};

// Flat colours survive 30 -> code -> 30: exactly for byte permutations, to
// the format's precision for the narrow RGB formats, within a few steps for
// limited-range YUV.
TEST(ConverterTest, KnownColoursRoundTripThroughEveryCode) {
  const CodeCase codes[] = {
      {0, 3, false},  {12, 3, false}, {35, 3, true},  {4, 3, false},  {13, 3, false}, {5, 3, false},
      {6, 3, false},  {7, 3, false},  {60, 3, true},  {1, 3, false},  {2, 0, false},  {3, 0, false},
      {29, 0, false}, {50, 0, false}, {47, 0, true},  {48, 0, true},  {49, 0, true},  {30, 0, true},
      {27, 7, false}, {28, 7, false}, {43, 1, false}, {44, 1, false}, {45, 1, true},  {46, 1, true},
  };
  const Rgba colours[] = {{255, 0, 0, 255},     {0, 255, 0, 200},   {0, 0, 255, 128}, {255, 255, 255, 0},
                          {0, 0, 0, 255},       {200, 40, 90, 77},  {128, 128, 128, 255}};
  ConverterPtr back = Make(30);
  for (const CodeCase& c : codes) {
    ConverterPtr there = Make(c.code);
    ASSERT_TRUE(there) << c.code;
    for (const Rgba& colour : colours) {
      SCOPED_TRACE("code " + std::to_string(c.code) + " colour " + std::to_string(colour[0]) + "," +
                   std::to_string(colour[1]) + "," + std::to_string(colour[2]) + "," + std::to_string(colour[3]));
      FramePtr input = BgraFrame(16, 16, colour);
      IVideoFrame* middle = there->Convert(input.get());
      ASSERT_NE(middle, nullptr);
      EXPECT_EQ(middle->GetFormat(), c.code);
      IVideoFrame* result = back->Convert(middle);
      ASSERT_NE(result, nullptr);
      const Rgba got = BgraAt(result, 8, 8);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], colour[k], c.tolerance) << "component " << k;
      EXPECT_NEAR(got[3], c.alpha ? colour[3] : 255, 1);
    }
  }
}

TEST(ConverterTest, YuvCodesHoldLimitedRangeBt601AndSwapChromaWhereTheySay) {
  FramePtr red = BgraFrame(8, 8, {255, 0, 0, 255});
  ConverterPtr to_yuv = Make(0);
  ConverterPtr to_yvu = Make(12);
  IVideoFrame* yuv = to_yuv->Convert(red.get());
  EXPECT_NEAR(SampleAt(yuv, 0, 4, 4), 81, 1);   // Y
  EXPECT_NEAR(SampleAt(yuv, 1, 2, 2), 90, 1);   // U
  EXPECT_NEAR(SampleAt(yuv, 2, 2, 2), 240, 1);  // V
  IVideoFrame* yvu = to_yvu->Convert(red.get());
  EXPECT_NEAR(SampleAt(yvu, 1, 2, 2), 240, 1);  // plane 1 of code 12 is V
  EXPECT_NEAR(SampleAt(yvu, 2, 2, 2), 90, 1);
  FramePtr white = BgraFrame(8, 8, {255, 255, 255, 255});
  EXPECT_EQ(SampleAt(to_yuv->Convert(white.get()), 0, 1, 1), 235);
}

TEST(ConverterTest, AlphaIsCarriedThroughScalingAndOpaqueWithoutOne) {
  // Left half transparent green, right half opaque blue.
  FramePtr input(qhost::Frame::Create(30, 8, 8));
  FillBgra(input.get(), {0, 0, 255, 255});
  int32_t line = 0, pitch = 0, rows = 0;
  uint8_t* plane = input->GetPlane(0, &line, &pitch, &rows);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* pixel = plane + y * pitch + x * 4;
      pixel[0] = 0, pixel[1] = 255, pixel[2] = 0, pixel[3] = 0;
    }
  for (int32_t code : {60, 30, 35}) {
    SCOPED_TRACE(code);
    ConverterPtr scale = Make(code, 32, 24);
    IVideoFrame* out = scale->Convert(input.get());
    ASSERT_NE(out, nullptr);
    int32_t width = 0, height = 0;
    out->GetSize(&width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
    const int alpha_plane = code == 30 ? -1 : 3;
    auto alpha_at = [&](int x, int y) {
      return alpha_plane < 0 ? BgraAt(out, x, y)[3] : SampleAt(out, alpha_plane, x, y);
    };
    EXPECT_EQ(alpha_at(2, 12), 0);
    EXPECT_EQ(alpha_at(29, 12), 255);
    // At the edge the alpha is filtered like the colours.
    EXPECT_GT(alpha_at(15, 12), 0);
    EXPECT_LT(alpha_at(15, 12), 255);
  }
  // An input without alpha comes out opaque, scaled or not.
  ConverterPtr to_yuv = Make(0);
  IVideoFrame* yuv = to_yuv->Convert(input.get());
  for (int32_t code : {60, 30, 35, 47, 45}) {
    SCOPED_TRACE(code);
    ConverterPtr to_alpha = Make(code, 5, 3);
    IVideoFrame* out = to_alpha->Convert(yuv);
    ASSERT_NE(out, nullptr);
    int32_t out_line = 0, out_pitch = 0, out_rows = 0;
    if (code == 60 || code == 35) {
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(SampleAt(out, 3, x, y), 255);
    } else {
      const uint8_t* bytes = out->GetPlane(0, &out_line, &out_pitch, &out_rows);
      const int alpha_offset = code == 30 || code == 47 ? 3 : 6;
      const int step = code == 45 ? 8 : 4;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(bytes[y * out_pitch + x * step + alpha_offset], 255);
    }
  }
}

TEST(ConverterTest, OutputIsOwnedReusedAndFollowsTheInput) {
  ConverterPtr keep_size = Make(60);
  FramePtr small = BgraFrame(10, 6, {1, 2, 3, 4});
  FramePtr big = BgraFrame(20, 12, {1, 2, 3, 4});
  qhost::Frame* timed = static_cast<qhost::Frame*>(small.get());
  timed->SetTime(480);
  timed->SetDuration(40);
  IVideoFrame* first = keep_size->Convert(small.get());
  IVideoFrame* second = keep_size->Convert(small.get());
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->GetTime(), 480);
  EXPECT_EQ(second->GetDuration(), 40);
  int32_t width = 0, height = 0;
  keep_size->Convert(big.get())->GetSize(&width, &height);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 12);
  // One side given: the other keeps the aspect ratio.
  ConverterPtr by_width = Make(30, 40, 0);
  by_width->Convert(big.get())->GetSize(&width, &height);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 24);
  // The output of one converter feeds another.
  ConverterPtr to_rgb = Make(2, 5, 3);
  IVideoFrame* chained = to_rgb->Convert(keep_size->Convert(big.get()));
  ASSERT_NE(chained, nullptr);
  EXPECT_EQ(chained->GetFormat(), 2);
}

TEST(ConverterTest, ForeignBottomUpFramesAreReadUpright) {
  hosttest::ForeignBottomUpFrame foreign(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* pixel = foreign.PixelAt(x, y);
      pixel[0] = static_cast<uint8_t>(y * 60), pixel[1] = 0, pixel[2] = 0, pixel[3] = 255;
    }
  ConverterPtr copy = Make(30);
  IVideoFrame* out = copy->Convert(&foreign);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->IsTopDown());
  for (int y = 0; y < 4; ++y) EXPECT_EQ(BgraAt(out, 1, y)[2], y * 60) << "row " << y;
  EXPECT_EQ(out->GetTime(), 1234);
}

TEST(ConverterTest, BadInputGivesNoFrameAndAnError) {
  struct Refused {
    int32_t format, width, height, code;
  };
  const Refused refused[] = {{99, 0, 0, 10021009},      {-1, 8, 8, 10021009},       {30, -1, 10, 10021010},
                             {30, 20000, 10, 10021010}, {30, 10, 16385, 10021010}, {30, 16384, 16384, 10021010}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(testing::Message() << r.format << " " << r.width << "x" << r.height);
    GetZelkoException()->Clear();
    EXPECT_FALSE(Make(r.format, r.width, r.height));
    EXPECT_EQ(GetZelkoException()->GetCode(), r.code);
  }
  ConverterPtr converter = Make(30);
  GetZelkoException()->Clear();
  EXPECT_EQ(converter->Convert(nullptr), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021003);
  hosttest::ForeignBottomUpFrame unknown(4, 4, 99);
  EXPECT_EQ(converter->Convert(&unknown), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021009);
  // Nothing thrown inside escapes to the caller.
  hosttest::ThrowingFrame throwing;
  EXPECT_EQ(converter->Convert(&throwing), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021007);
  EXPECT_STREQ(GetZelkoException()->GetMessage(), "No enough memory");
  // Claims format 60 but has one plane only.
  hosttest::ForeignBottomUpFrame short_of_planes(4, 4, 60);
  EXPECT_EQ(converter->Convert(&short_of_planes), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021009);
  // Scaling far beyond the frame limit is refused.
  ConverterPtr tall = Make(30, 16384, 0);
  FramePtr narrow = BgraFrame(1, 16, {0, 0, 0, 0});
  EXPECT_EQ(tall->Convert(narrow.get()), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021010);
  // A square with both sides at the limit is more than a frame holds: out of
  // range, not a lack of memory; a long strip at the limit converts.
  ConverterPtr square = Make(0, 16384, 0);
  FramePtr small = BgraFrame(4, 4, {0, 0, 0, 0});
  GetZelkoException()->Clear();
  EXPECT_EQ(square->Convert(small.get()), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021010);
  EXPECT_NE(std::string(GetZelkoException()->GetMessage()).find("out of range"), std::string::npos);
  ConverterPtr strip = Make(0, 16384, 1000);
  IVideoFrame* out = strip->Convert(small.get());
  ASSERT_NE(out, nullptr) << GetZelkoException()->GetMessage();
  int32_t width = 0, height = 0;
  out->GetSize(&width, &height);
  EXPECT_EQ(width, 16384);
  EXPECT_EQ(height, 1000);
}

}  // namespace
