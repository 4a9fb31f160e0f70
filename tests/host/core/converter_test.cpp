// Image converters: colours between codes, alpha, scaling, foreign frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "frame_helpers.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"

namespace {

using hosttest::BgraAt;
using hosttest::FillBgra;
using hosttest::ConverterPtr;
using hosttest::FramePtr;
using hosttest::Rgba;
using hosttest::SampleAt;
using Quendra::IVideoFrame;

// A side left at 0 is taken from the input: both at 0 keep its size, one at 0 is worked out from
// the aspect ratio. Parameters that are refused give an empty pointer, with the code left in
// GetZelkoException().
ConverterPtr Make(int32_t format, int32_t width = 0, int32_t height = 0) {
  return ConverterPtr(CreateImageConverterEx(format, width, height, 0));
}

// The colour is given as red, green, blue, alpha, whatever byte order the frame stores; BgraAt
// hands samples back in that same order, so the two can be compared index by index.
FramePtr BgraFrame(int32_t width, int32_t height, const Rgba& rgba) {
  FramePtr frame(qhost::Frame::Create(30, width, height));
  FillBgra(frame.get(), rgba);
  return frame;
}

// One row per format code under test. Where alpha is false the way back is expected to give 255,
// whatever alpha went in.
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
  // White with alpha 0 and the half-transparent colours must keep their red, green and blue, so a
  // conversion that multiplied colour by alpha would fail here.
  const Rgba colours[] = {{255, 0, 0, 255},     {0, 255, 0, 200},   {0, 0, 255, 128}, {255, 255, 255, 0},
                          {0, 0, 0, 255},       {200, 40, 90, 77},  {128, 128, 128, 255}};
  // One converter takes the output of all the codes in turn, so it has to follow a change of input
  // format from call to call.
  ConverterPtr back = Make(30);
  for (const CodeCase& c : codes) {
    ConverterPtr there = Make(c.code);
    ASSERT_TRUE(there) << c.code;
    for (const Rgba& colour : colours) {
      SCOPED_TRACE("code " + std::to_string(c.code) + " colour " + std::to_string(colour[0]) + "," +
                   std::to_string(colour[1]) + "," + std::to_string(colour[2]) + "," + std::to_string(colour[3]));
      // The picture is flat, so subsampled chroma loses nothing and the tolerance covers only the
      // rounding and precision of the format.
      FramePtr input = BgraFrame(16, 16, colour);
      IVideoFrame* middle = there->Convert(input.get());
      ASSERT_NE(middle, nullptr);
      EXPECT_EQ(middle->GetFormat(), c.code);
      IVideoFrame* result = back->Convert(middle);
      ASSERT_NE(result, nullptr);
      const Rgba got = BgraAt(result, 8, 8);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], colour[k], c.tolerance) << "component " << k;
      // Blue at alpha 128 comes back as 128 through code 47, but as 255 through code 0, which has
      // no alpha to carry it.
      EXPECT_NEAR(got[3], c.alpha ? colour[3] : 255, 1);
    }
  }
}

TEST(ConverterTest, YuvCodesHoldLimitedRangeBt601AndSwapChromaWhereTheySay) {
  FramePtr red = BgraFrame(8, 8, {255, 0, 0, 255});
  ConverterPtr to_yuv = Make(0);
  ConverterPtr to_yvu = Make(12);
  IVideoFrame* yuv = to_yuv->Convert(red.get());
  // For red, BT.601 gives Y = 16 + 219 * 0.299 = 81.5, U = 128 - 224 * 0.299 / 1.772 = 90.2 and V
  // = 128 + 224 * 0.5 = 240. Chroma is read at 2,2 because its planes are smaller than the luma
  // plane.
  EXPECT_NEAR(SampleAt(yuv, 0, 4, 4), 81, 1);   // Y
  EXPECT_NEAR(SampleAt(yuv, 1, 2, 2), 90, 1);   // U
  EXPECT_NEAR(SampleAt(yuv, 2, 2, 2), 240, 1);  // V
  IVideoFrame* yvu = to_yvu->Convert(red.get());
  EXPECT_NEAR(SampleAt(yvu, 1, 2, 2), 240, 1);  // plane 1 of code 12 is V
  EXPECT_NEAR(SampleAt(yvu, 2, 2, 2), 90, 1);
  FramePtr white = BgraFrame(8, 8, {255, 255, 255, 255});
  // 16 + 219 = 235, the top of limited-range luma; full range would give 255.
  EXPECT_EQ(SampleAt(to_yuv->Convert(white.get()), 0, 1, 1), 235);
}

// Y, U, V of an RGB colour by the matrix's own weights (kr, kb), rounded.
std::array<int, 3> YuvOf(const Rgba& rgb, double kr, double kb, bool full) {
  const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  const double y = kr * r + (1 - kr - kb) * g + kb * b;
  // The divisors bring both differences to -0.5..0.5: for pure blue y equals kb, so b - y is 1 -
  // kb and u is exactly 0.5.
  const double u = (b - y) / (2 * (1 - kb)), v = (r - y) / (2 * (1 - kr));
  const double luma_scale = full ? 255 : 219, chroma_scale = full ? 255 : 224;
  // BT.709 limited red gives 16 + 219 * 0.2126 = 62.6, so 63, with U 102 and V 240. Nothing is
  // clamped: full-range red has V = 128 + 127.5, which can round to 256, one more than a byte
  // holds, and the caller's tolerance of 1 takes that up.
  return {static_cast<int>(std::lround((full ? 0 : 16) + luma_scale * y)),
          static_cast<int>(std::lround(128 + chroma_scale * u)), static_cast<int>(std::lround(128 + chroma_scale * v))};
}

// The same picture through swscale alone, told the matrix and range.
std::array<int, 3> SwscaleYuvOf(const Rgba& rgb, int swsMatrix, bool full) {
  AVFrame* in = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  in->format = AV_PIX_FMT_BGRA;
  // 4:4:4 output keeps chroma at full size, so one position serves all three planes when the
  // result is read.
  out->format = AV_PIX_FMT_YUV444P;
  in->width = out->width = 8;
  in->height = out->height = 8;
  // Stays at -1 if a buffer cannot be had. No 8-bit sample equals that, so the comparison then
  // fails instead of passing on nothing.
  std::array<int, 3> yuv = {-1, -1, -1};
  if (av_frame_get_buffer(in, 0) >= 0 && av_frame_get_buffer(out, 0) >= 0) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Rows are stepped by linesize, since av_frame_get_buffer may pad them beyond the 32 bytes
        // of eight pixels.
        uint8_t* pixel = in->data[0] + y * in->linesize[0] + 4 * x;
        pixel[0] = rgb[2], pixel[1] = rgb[1], pixel[2] = rgb[0], pixel[3] = 255;
      }
    // The caller compares for equality, so the flags matter: other rounding or chroma handling
    // could move a sample by one step.
    SwsContext* context = sws_getContext(8, 8, AV_PIX_FMT_BGRA, 8, 8, AV_PIX_FMT_YUV444P,
                                         SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                                         nullptr, nullptr, nullptr);
    const int* table = sws_getCoefficients(swsMatrix);
    // The source range is 1 because RGB is full range; the target range follows the case.
    // Brightness 0 and 1 << 16 for contrast and saturation (1.0 in 16.16 fixed point) leave the
    // picture as it is. This has to be set before sws_scale.
    sws_setColorspaceDetails(context, table, 1, table, full ? 1 : 0, 0, 1 << 16, 1 << 16);
    sws_scale(context, in->data, in->linesize, 0, 8, out->data, out->linesize);
    sws_freeContext(context);
    for (int p = 0; p < 3; ++p) yuv[p] = out->data[p][4 * out->linesize[p] + 4];
  }
  // Reached with or without buffers; av_frame_free releases the frame together with whatever data
  // it holds.
  av_frame_free(&in);
  av_frame_free(&out);
  return yuv;
}

TEST(ConverterTest, TheJobColourAFrameCarriesSetsTheMatrixAndRange) {
  // The same matrix three ways: as FFmpeg's colour space for the job, as swscale's table for the
  // reference, and as the weights kr and kb for the formula.
  struct Case {
    const char* name;
    int matrix;
    int swsMatrix;
    bool full;
    double kr, kb;
  };
  const Case cases[] = {
      {"BT.709 limited", AVCOL_SPC_BT709, SWS_CS_ITU709, false, 0.2126, 0.0722},
      {"BT.709 full", AVCOL_SPC_BT709, SWS_CS_ITU709, true, 0.2126, 0.0722},
      {"BT.2020 limited", AVCOL_SPC_BT2020_NCL, SWS_CS_BT2020, false, 0.2627, 0.0593},
      {"BT.601 full", AVCOL_SPC_BT470BG, SWS_CS_ITU601, true, 0.299, 0.114},
      {"unspecified is BT.601", AVCOL_SPC_UNSPECIFIED, SWS_CS_ITU601, false, 0.299, 0.114},
  };
  const Rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {30, 60, 200, 255}};
  // One set of converters for every colour: each picture by its own.
  ConverterPtr to_yuv = Make(5);
  ConverterPtr to_yuv420 = Make(0);
  ConverterPtr back = Make(30);
  for (const Case& c : cases) {
    for (const Rgba& rgb : colours) {
      SCOPED_TRACE(testing::Message() << c.name << " colour " << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]));
      FramePtr input = BgraFrame(8, 8, rgb);
      // The colour travels on the frame, not on the converter, so it must be set before Convert is
      // called.
      hosttest::SetJobColour(input.get(), c.matrix, c.full);
      IVideoFrame* yuv = to_yuv->Convert(input.get());
      ASSERT_NE(yuv, nullptr);
      const std::array<int, 3> expected = YuvOf(rgb, c.kr, c.kb, c.full);
      const std::array<int, 3> swscale = SwscaleYuvOf(rgb, c.swsMatrix, c.full);
      // Two checks that back each other: the formula shows that the matrix and range are the right
      // ones, swscale that the samples are exact to the bit.
      for (int plane = 0; plane < 3; ++plane) {
        EXPECT_NEAR(SampleAt(yuv, plane, 4, 4), expected[plane], 1) << "plane " << plane;
        EXPECT_EQ(SampleAt(yuv, plane, 4, 4), swscale[plane]) << "plane " << plane;
      }
      // The way back is told nothing but the frame, so the converted frame has to carry the matrix
      // and range on. Were they lost, BT.709 samples would be read as BT.601 and miss by more than
      // 2.
      for (IVideoFrame* there : {yuv, to_yuv420->Convert(input.get())}) {
        const Rgba got = BgraAt(back->Convert(there), 4, 4);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], rgb[k], 2) << "component " << k;
      }
    }
  }
  // A frame that carries no colour (another host's, or one made without a
  // job) is BT.601 limited range, whatever the converter converted before.
  FramePtr red = BgraFrame(8, 8, {255, 0, 0, 255});
  // BT.601 limited gives 81 for red, where BT.709 limited would give 63.
  EXPECT_NEAR(SampleAt(to_yuv420->Convert(red.get()), 0, 4, 4), 81, 1);
}

// RGB graphics turned into PQ or HLG video: sRGB in BT.709 primaries
// re-encoded to the HDR signal in BT.2020 primaries, white at the level
// asked (PQ 203 cd/m^2: signal 0.5807; HLG: 0.75), alpha as it was. Other
// transfers, YUV pictures and pictures of SDR jobs are left alone.
TEST(ConverterTest, GraphicsOnHdrVideoShowTheirWhiteAtTheLevelAsked) {
  struct Case {
    const char* name;
    int transfer;
    double nits;
    Rgba in;
    Rgba signal;  // R'G'B' of the HDR signal, by the transfer's own formula
  };
  // The signals are 8-bit: PQ white at 203 is 0.5807 * 255 = 148, HLG white 0.75 * 255 = 191. The
  // translucent red has the signal of opaque red, as colour is not multiplied by alpha.
  const Case cases[] = {
      {"PQ white", AVCOL_TRC_SMPTE2084, 203, {255, 255, 255, 255}, {148, 148, 148, 255}},
      {"PQ white at 1000", AVCOL_TRC_SMPTE2084, 1000, {255, 255, 255, 255}, {192, 192, 192, 255}},
      // BT.709 red is (0.6274, 0.0691, 0.0164) in BT.2020 light (ITU-R BT.2087).
      {"PQ red, translucent", AVCOL_TRC_SMPTE2084, 203, {255, 0, 0, 128}, {136, 83, 56, 128}},
      {"PQ black", AVCOL_TRC_SMPTE2084, 203, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"HLG white", AVCOL_TRC_ARIB_STD_B67, 203, {255, 255, 255, 255}, {191, 191, 191, 255}},
      {"SDR white", AVCOL_TRC_BT709, 203, {255, 255, 255, 255}, {255, 255, 255, 255}},
  };
  ConverterPtr to_yuv = Make(60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePtr input = BgraFrame(8, 8, c.in);
    hosttest::SetJobColour(input.get(), AVCOL_SPC_BT2020_NCL, false, c.transfer, c.nits);
    IVideoFrame* yuv = to_yuv->Convert(input.get());
    ASSERT_NE(yuv, nullptr);
    // The BT.2020 matrix is applied to the signal after the transfer, not to linear light. PQ
    // white at 203 becomes Y = 16 + 219 * 148 / 255 = 143, with both chroma samples at 128.
    const std::array<int, 3> expected = YuvOf(c.signal, 0.2627, 0.0593, false);
    for (int plane = 0; plane < 3; ++plane) EXPECT_NEAR(SampleAt(yuv, plane, 4, 4), expected[plane], 1) << "plane " << plane;
    EXPECT_NEAR(SampleAt(yuv, 3, 4, 4), c.in[3], 1);  // as swscale carries alpha
    // YUV pictures (video) are no graphics.
    FramePtr video(qhost::Frame::Create(0, 8, 8));
    // The video frame gets the very same job colour as the graphics, so its format alone decides
    // that it is left as it is.
    hosttest::SetJobColour(video.get(), AVCOL_SPC_BT2020_NCL, false, c.transfer, c.nits);
    for (int plane = 0; plane < 3; ++plane) {
      int32_t line = 0, pitch = 0, rows = 0;
      uint8_t* data = video->GetPlane(plane, &line, &pitch, &rows);
      // Each plane reports its own line length and row count, so the loop fits the smaller chroma
      // planes too. Rows lie pitch bytes apart, but only line bytes of each are filled.
      for (int y = 0; y < rows; ++y) std::fill(data + y * pitch, data + y * pitch + line, plane == 0 ? 235 : 128);
    }
    // Stays 235 in all the cases, where PQ graphics white at 203 would come out as 143.
    EXPECT_EQ(SampleAt(to_yuv->Convert(video.get()), 0, 4, 4), 235);
  }
  // Without a job colour on the frame there is no re-encoding either, though the same converter
  // has just served the HDR cases.
  FramePtr white = BgraFrame(8, 8, {255, 255, 255, 255});
  EXPECT_EQ(SampleAt(to_yuv->Convert(white.get()), 0, 4, 4), 235);
}

TEST(ConverterTest, AlphaIsCarriedThroughScalingAndOpaqueWithoutOne) {
  // Left half transparent green, right half opaque blue.
  FramePtr input(qhost::Frame::Create(30, 8, 8));
  // Fills the whole picture with opaque blue first; the loop below then overwrites columns 0 to 3.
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
    // From 8x8 to 32x24 each input column becomes four, so the edge between the halves moves from
    // column 4 to column 16.
    ConverterPtr scale = Make(code, 32, 24);
    IVideoFrame* out = scale->Convert(input.get());
    ASSERT_NE(out, nullptr);
    int32_t width = 0, height = 0;
    out->GetSize(&width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
    // Code 30 keeps alpha in the fourth byte of its packed pixels; codes 60 and 35 keep it in a
    // plane of its own, number 3.
    const int alpha_plane = code == 30 ? -1 : 3;
    auto alpha_at = [&](int x, int y) {
      return alpha_plane < 0 ? BgraAt(out, x, y)[3] : SampleAt(out, alpha_plane, x, y);
    };
    // Columns 2 and 29 lie well away from the edge at 16, so the scaling filter sees one half only
    // and the values are exact.
    EXPECT_EQ(alpha_at(2, 12), 0);
    EXPECT_EQ(alpha_at(29, 12), 255);
    // At the edge the alpha is filtered like the colours.
    EXPECT_GT(alpha_at(15, 12), 0);
    // Column 15 is the last one left of the edge. Strictly between 0 and 255 means that alpha was
    // interpolated, not copied from the nearest pixel.
    EXPECT_LT(alpha_at(15, 12), 255);
  }
  // An input without alpha comes out opaque, scaled or not.
  ConverterPtr to_yuv = Make(0);
  // Code 0 drops the alpha of the half-transparent input. The frame belongs to to_yuv, which is
  // not called again while the loop reads it.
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
      // The alpha byte within a packed pixel: 3 of four for codes 30 and 47, 6 of eight for code
      // 45. For code 45 the pixel at x = 2 is checked at byte 2 * 8 + 6 = 22.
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
  // The cast holds because BgraFrame makes its frames with qhost::Frame::Create.
  qhost::Frame* timed = static_cast<qhost::Frame*>(small.get());
  timed->SetTime(480);
  timed->SetDuration(40);
  IVideoFrame* first = keep_size->Convert(small.get());
  IVideoFrame* second = keep_size->Convert(small.get());
  // The converter hands out the same frame again, so a result must be used before the next Convert
  // on that converter, and must not be freed by the caller.
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->GetTime(), 480);
  EXPECT_EQ(second->GetDuration(), 40);
  int32_t width = 0, height = 0;
  // With no size asked for, the output grows with the input from 10x6 to 20x12.
  keep_size->Convert(big.get())->GetSize(&width, &height);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 12);
  // One side given: the other keeps the aspect ratio.
  ConverterPtr by_width = Make(30, 40, 0);
  by_width->Convert(big.get())->GetSize(&width, &height);
  EXPECT_EQ(width, 40);
  // 12 * 40 / 20 = 24.
  EXPECT_EQ(height, 24);
  // The output of one converter feeds another.
  ConverterPtr to_rgb = Make(2, 5, 3);
  IVideoFrame* chained = to_rgb->Convert(keep_size->Convert(big.get()));
  ASSERT_NE(chained, nullptr);
  EXPECT_EQ(chained->GetFormat(), 2);
}

// Sizes whose ratio swscale refuses in one pass (a tall, narrow picture
// made long and flat) are scaled in steps: left half red, right half blue.
TEST(ConverterTest, ExtremeScaleRatiosAreScaledInSteps) {
  struct Case {
    int32_t inCode, inWidth, inHeight, outCode, outWidth, outHeight;
  };
  // The first case stretches the width about 41 times while squeezing the height about 91 times;
  // the third narrows 16384 columns to 4.
  const Case cases[] = {
      {47, 100, 1450, 30, 4096, 16},
      {30, 1450, 100, 0, 16, 4096},
      {47, 16384, 8, 60, 4, 8},
      {30, 4, 4, 60, 16384, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inWidth << "x" << c.inHeight << " to " << c.outWidth << "x" << c.outHeight);
    FramePtr input(qhost::Frame::Create(c.inCode, c.inWidth, c.inHeight));
    int32_t line = 0, pitch = 0, rows = 0;
    uint8_t* plane = input->GetPlane(0, &line, &pitch, &rows);
    const bool rgba = c.inCode == 47;  // R G B A, else B G R A
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < c.inWidth; ++x) {
        const bool left = x < c.inWidth / 2;
        // Widened before the multiplication, so that the row offset is not computed in 32 bits.
        uint8_t* pixel = plane + static_cast<ptrdiff_t>(y) * pitch + x * 4;
        pixel[rgba ? 0 : 2] = left ? 255 : 0;
        pixel[1] = 0;
        pixel[rgba ? 2 : 0] = left ? 0 : 255;
        pixel[3] = 255;
      }
    ConverterPtr converter = Make(c.outCode, c.outWidth, c.outHeight);
    // Cleared so that a message printed on failure comes from this conversion.
    GetZelkoException()->Clear();
    IVideoFrame* out = converter->Convert(input.get());
    ASSERT_NE(out, nullptr) << GetZelkoException()->GetMessage();
    int32_t width = 0, height = 0;
    out->GetSize(&width, &height);
    EXPECT_EQ(width, c.outWidth);
    EXPECT_EQ(height, c.outHeight);
    ConverterPtr to_bgra = Make(30);
    // A result already in code 30 is read directly; the others take a second conversion at the
    // same size.
    IVideoFrame* bgra = c.outCode == 30 ? out : to_bgra->Convert(out);
    ASSERT_NE(bgra, nullptr);
    // Samples are taken an eighth of the width in from either side, clear of the blend at the
    // middle: columns 512 and 3583 of 4096, or 0 and 3 of 4.
    const Rgba left = BgraAt(bgra, c.outWidth / 8, c.outHeight / 2);
    const Rgba right = BgraAt(bgra, c.outWidth - 1 - c.outWidth / 8, c.outHeight / 2);
    EXPECT_NEAR(left[0], 255, 4);
    EXPECT_NEAR(left[2], 0, 4);
    EXPECT_NEAR(right[0], 0, 4);
    EXPECT_NEAR(right[2], 255, 4);
  }
}

// Scales between B G R A and R G B A pictures (planar in between) keep a
// flat picture's every component exactly, in the order of the output's
// format, and read a bottom-up picture upright.
TEST(ConverterTest, ScalesBetweenRgbaOrdersKeepEveryComponent) {
  // All four components differ, so any two of them swapped would show.
  const Rgba colour{200, 100, 30, 150};
  struct Case {
    int32_t inCode, outCode, outWidth, outHeight;
  };
  // From 7x5 these cover both sides larger, both smaller, and one side narrower while the other
  // grows.
  const Case cases[] = {{47, 30, 23, 17}, {30, 47, 3, 2}, {30, 30, 40, 9}, {47, 47, 5, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inCode << " to " << c.outCode << " " << c.outWidth << "x" << c.outHeight);
    FramePtr input(qhost::Frame::Create(c.inCode, 7, 5));
    int32_t line = 0, pitch = 0, rows = 0;
    uint8_t* plane = input->GetPlane(0, &line, &pitch, &rows);
    const bool inRgba = c.inCode == 47;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 7; ++x) {
        uint8_t* pixel = plane + static_cast<ptrdiff_t>(y) * pitch + x * 4;
        pixel[inRgba ? 0 : 2] = colour[0], pixel[1] = colour[1], pixel[inRgba ? 2 : 0] = colour[2];
        pixel[3] = colour[3];
      }
    ConverterPtr converter = Make(c.outCode, c.outWidth, c.outHeight);
    IVideoFrame* out = converter->Convert(input.get());
    ASSERT_NE(out, nullptr) << GetZelkoException()->GetMessage();
    // From here line, pitch and rows describe the output; the input's plane must no longer be
    // walked with them.
    uint8_t* bytes = out->GetPlane(0, &line, &pitch, &rows);
    const bool outRgba = c.outCode == 47;
    int wrong = 0;
    for (int y = 0; y < c.outHeight; ++y)
      for (int x = 0; x < c.outWidth; ++x) {
        const uint8_t* pixel = bytes + static_cast<ptrdiff_t>(y) * pitch + x * 4;
        // Puts either byte order back into red, green, blue, alpha, so one comparison serves both
        // formats.
        const Rgba got{pixel[outRgba ? 0 : 2], pixel[1], pixel[outRgba ? 2 : 0], pixel[3]};
        // Counts all wrong pixels but prints just the first, since wrong++ runs only on a mismatch
        // and is 0 just once.
        if (got != colour && wrong++ == 0) {
          ADD_FAILURE() << "first at " << x << "," << y << ": " << int{got[0]} << " " << int{got[1]} << " "
                        << int{got[2]} << " " << int{got[3]};
        }
      }
    EXPECT_EQ(wrong, 0);
  }
  hosttest::ForeignBottomUpFrame foreign(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* pixel = foreign.PixelAt(x, y);
      // The upper two rows are red and the lower two black, so a picture read upside down would
      // swap the two checks that follow.
      pixel[0] = 0, pixel[1] = 0, pixel[2] = y < 2 ? 255 : 0, pixel[3] = 255;
    }
  ConverterPtr scale = Make(30, 8, 8);
  IVideoFrame* out = scale->Convert(&foreign);
  ASSERT_NE(out, nullptr);
  // At 8x8 the edge lies between rows 3 and 4; rows 0 and 7 are far enough from it to be exact.
  EXPECT_EQ(BgraAt(out, 3, 0)[0], 255);
  EXPECT_EQ(BgraAt(out, 3, 7)[0], 0);
}

TEST(ConverterTest, ForeignBottomUpFramesAreReadUpright) {
  hosttest::ForeignBottomUpFrame foreign(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* pixel = foreign.PixelAt(x, y);
      // Blue is 0, 60, 120, 180 down the rows, so a flipped or shifted row is told from the right
      // one.
      pixel[0] = static_cast<uint8_t>(y * 60), pixel[1] = 0, pixel[2] = 0, pixel[3] = 255;
    }
  ConverterPtr copy = Make(30);
  IVideoFrame* out = copy->Convert(&foreign);
  ASSERT_NE(out, nullptr);
  // The output is stored top-down even though the input was not.
  EXPECT_TRUE(out->IsTopDown());
  for (int y = 0; y < 4; ++y) EXPECT_EQ(BgraAt(out, 1, y)[2], y * 60) << "row " << y;
  // Nothing here sets a time: 1234 is what the foreign frame itself reports, carried over to the
  // output.
  EXPECT_EQ(out->GetTime(), 1234);
}

TEST(ConverterTest, BadInputGivesNoFrameAndAnError) {
  struct Refused {
    int32_t format, width, height, code;
  };
  // Unknown formats give 10021009, sizes out of range 10021010. A side may be 16384 but not 16385,
  // and the last row is refused for its area although both sides are within the limit.
  const Refused refused[] = {{99, 0, 0, 10021009},      {-1, 8, 8, 10021009},       {30, -1, 10, 10021010},
                             {30, 20000, 10, 10021010}, {30, 10, 16385, 10021010}, {30, 16384, 16384, 10021010}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(testing::Message() << r.format << " " << r.width << "x" << r.height);
    // Neighbouring rows expect the same code, so one left over from the row before would pass
    // unnoticed without this.
    GetZelkoException()->Clear();
    EXPECT_FALSE(Make(r.format, r.width, r.height));
    EXPECT_EQ(GetZelkoException()->GetCode(), r.code);
  }
  // The same converter meets the bad frames below one after another, so a failure must not keep it
  // from reporting the next one properly.
  ConverterPtr converter = Make(30);
  GetZelkoException()->Clear();
  EXPECT_EQ(converter->Convert(nullptr), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021003);
  hosttest::ForeignBottomUpFrame unknown(4, 4, 99);
  EXPECT_EQ(converter->Convert(&unknown), nullptr);
  // Not cleared before this call, but the code expected differs from the previous one, so a stale
  // error would still be noticed.
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021009);
  // Nothing thrown inside escapes to the caller.
  hosttest::ThrowingFrame throwing;
  // An exception thrown by the frame's own methods is turned into a null result and an error code.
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
  // Creation succeeds because the height is not known until a frame arrives: 1x16 at width 16384
  // would need 16 * 16384 = 262144 rows.
  EXPECT_EQ(tall->Convert(narrow.get()), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021010);
  // A square with both sides at the limit is more than a frame holds: out of
  // range, not a lack of memory; a long strip at the limit converts.
  ConverterPtr square = Make(0, 16384, 0);
  FramePtr small = BgraFrame(4, 4, {0, 0, 0, 0});
  // Needed here, because the code expected next is the same as the one just checked.
  GetZelkoException()->Clear();
  EXPECT_EQ(square->Convert(small.get()), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021010);
  EXPECT_NE(std::string(GetZelkoException()->GetMessage()).find("out of range"), std::string::npos);
  // Shows that the limit is on the area as well as the sides: 16384x1000 passes where 16384x16384
  // does not.
  ConverterPtr strip = Make(0, 16384, 1000);
  IVideoFrame* out = strip->Convert(small.get());
  ASSERT_NE(out, nullptr) << GetZelkoException()->GetMessage();
  int32_t width = 0, height = 0;
  out->GetSize(&width, &height);
  EXPECT_EQ(width, 16384);
  EXPECT_EQ(height, 1000);
}

}  // namespace
