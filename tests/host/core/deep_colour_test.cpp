// Deep colour in the host: frames of the 16-bit-container codes, sources
// that hand on 10-bit video and 16-bit PNG stills at their depth, converters
// into the deep working format (125) that keep every level, graphics white on
// HDR video computed at 16 bits, the chroma block mean and the deinterlacer
// on deep frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "frame_helpers.h"
#include "quendra/chroma_filter.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"
#include "test_media.h"

namespace {

using hosttest::ConverterPtr;
using hosttest::DeinterlacerPtr;
using hosttest::FillBgra;
using hosttest::FramePtr;
using hosttest::Media;
using hosttest::Rgba;
using hosttest::SourcePtr;
using Quendra::IVideoFrame;
namespace F = Quendra::PixelFormat;

uint32_t Sample16(IVideoFrame* frame, int plane, int x, int y) {
  int32_t line = 0, pitch = 0, rows = 0;
  const uint8_t* p = frame->GetPlane(plane, &line, &pitch, &rows) + static_cast<std::ptrdiff_t>(y) * pitch + 2 * x;
  return static_cast<uint32_t>(p[0] | p[1] << 8);
}
void SetSample16(IVideoFrame* frame, int plane, int x, int y, uint32_t v) {
  int32_t line = 0, pitch = 0, rows = 0;
  uint8_t* p = frame->GetPlane(plane, &line, &pitch, &rows) + static_cast<std::ptrdiff_t>(y) * pitch + 2 * x;
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

IVideoFrame* FirstFrame(const SourcePtr& source) {
  int32_t a = 0, b = 0;
  IVideoFrame* frame = nullptr;
  return source && source->ReadFrame(&a, &frame, &b, 0) ? frame : nullptr;
}

// Flat colours survive 30 -> deep code -> 30 within the steps of
// limited-range YUV, alpha where the code has it.
TEST(DeepColour, KnownColoursRoundTripThroughEveryDeepCode) {
  const struct {
    int32_t code;
    bool alpha;
  } codes[] = {{100, false}, {101, false}, {102, false}, {103, true},  {104, true},  {105, true},  {110, false},
               {111, false}, {112, false}, {114, true},  {115, true},  {120, false}, {121, false}, {122, false},
               {123, true},  {124, true},  {125, true},  {130, false}, {131, false}};
  const Rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 200}, {0, 0, 255, 128}, {200, 40, 90, 77}};
  ConverterPtr back(CreateImageConverterEx(30, 0, 0, 0));
  for (const auto& c : codes) {
    ConverterPtr there(CreateImageConverterEx(c.code, 0, 0, 0));
    ASSERT_TRUE(there) << c.code;
    for (const Rgba& colour : colours) {
      SCOPED_TRACE("code " + std::to_string(c.code));
      FramePtr input(qhost::Frame::Create(30, 16, 16));
      FillBgra(input.get(), colour);
      IVideoFrame* middle = there->Convert(input.get());
      ASSERT_NE(middle, nullptr);
      EXPECT_EQ(middle->GetFormat(), c.code);
      const Rgba got = hosttest::BgraAt(back->Convert(middle), 8, 8);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], colour[k], 3) << "component " << k;
      EXPECT_NEAR(got[3], c.alpha ? colour[3] : 255, 1);
    }
  }
}

// A 10-bit video clip is read as code 100 and a 12-bit 4:4:4 one as 112;
// the deep working format keeps every one of their levels (the sample
// shifted to 16 bits), and a 16-bit PNG arrives as 16-bit RGB whose grey
// ramp keeps far more than 256 levels into format 125.
TEST(DeepColour, SourcesAndConvertersKeepEveryLevel) {
  qhost::Manager manager;
  const struct {
    const char* name;
    int format;
    int32_t code;
    int shift;
  } clips[] = {{"ramp10.mkv", AV_PIX_FMT_YUV420P10LE, 100, 6}, {"ramp12.mkv", AV_PIX_FMT_YUV444P12LE, 112, 4}};
  for (const auto& clip : clips) {
    SCOPED_TRACE(clip.name);
    const std::string path = Media().dir + "/" + clip.name;
    ASSERT_EQ(hosttest::WriteDeepRamp(path, clip.format, 880, 4), "");
    SourcePtr source(manager.CreateVideoSource(path.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
    IVideoFrame* frame = FirstFrame(source);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetFormat(), clip.code);
    ConverterPtr deep(CreateImageConverterEx(F::kYuva444P16, 0, 0, 0));
    IVideoFrame* picture = deep->Convert(frame);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->GetFormat(), F::kYuva444P16);
    std::set<uint32_t> levels;
    for (int x = 0; x < 880; ++x) {
      const uint32_t original = Sample16(frame, 0, x, 1);
      const uint32_t converted = Sample16(picture, 0, x, 1);
      ASSERT_EQ((converted + (1u << (clip.shift - 1))) >> clip.shift, original) << "column " << x;
      levels.insert(converted);
    }
    EXPECT_GE(levels.size(), clip.shift == 6 ? 876u : 879u);
    EXPECT_EQ(Sample16(picture, 3, 5, 1), 65535u) << "opaque";
  }

  const std::string png = Media().dir + "/ramp16.png";
  ASSERT_EQ(hosttest::WritePng16(png, 1024, 2), "");
  SourcePtr still(manager.CreateVideoSource(png.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
  IVideoFrame* frame = FirstFrame(still);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetFormat(), F::kRgba64);
  ConverterPtr deep(CreateImageConverterEx(F::kYuva444P16, 0, 0, 0));
  IVideoFrame* picture = deep->Convert(frame);
  ASSERT_NE(picture, nullptr);
  std::set<uint32_t> levels;
  for (int x = 0; x < 1024; ++x) levels.insert(Sample16(picture, 0, x, 0));
  EXPECT_GT(levels.size(), 900u) << "no 8-bit step between the PNG and the picture";
  // 16-bit white is the YUV white (10-bit 940), black the YUV black (64).
  EXPECT_NEAR(Sample16(picture, 0, 1023, 0) / 64.0, 940, 0.5);
  EXPECT_NEAR(Sample16(picture, 0, 0, 0) / 64.0, 64, 0.5);
}

// RGB graphics onto PQ video: white at 203 cd/m^2 is PQ signal 0.5807, 10-bit
// code 64 + 876 * 0.5807 = 572.7 in limited range; a 16-bit grey ramp keeps
// its many levels through the mapping (an 8-bit signal would have at most 256).
TEST(DeepColour, GraphicsWhiteOnHdrVideoIsComputedAtSixteenBits) {
  ConverterPtr deep(CreateImageConverterEx(F::kYuva444P16, 0, 0, 0));
  FramePtr white(qhost::Frame::Create(30, 8, 8));
  FillBgra(white.get(), {255, 255, 255, 255});
  hosttest::SetJobColour(white.get(), AVCOL_SPC_BT2020_NCL, false, AVCOL_TRC_SMPTE2084, 203);
  IVideoFrame* picture = deep->Convert(white.get());
  ASSERT_NE(picture, nullptr);
  const double code10 = Sample16(picture, 0, 4, 4) / 64.0;
  EXPECT_NEAR(code10, 572.7, 0.5);
  EXPECT_NEAR(Sample16(picture, 1, 4, 4) / 64.0, 512, 1);

  FramePtr ramp(qhost::Frame::Create(F::kRgba64, 1024, 2));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 1024; ++x) {
      for (int c = 0; c < 4; ++c) SetSample16(ramp.get(), 0, 4 * x + c, y, c == 3 ? 65535 : x * 64);
    }
  }
  hosttest::SetJobColour(ramp.get(), AVCOL_SPC_BT2020_NCL, false, AVCOL_TRC_SMPTE2084, 203);
  picture = deep->Convert(ramp.get());
  ASSERT_NE(picture, nullptr);
  std::set<uint32_t> levels;
  for (int x = 0; x < 1024; ++x) levels.insert(Sample16(picture, 0, x, 0));
  EXPECT_GT(levels.size(), 600u);
}

// The block mean for subsampled targets on 16-bit samples: bit for bit the
// plain reference, every layout, alphas across the whole 16-bit range.
TEST(DeepColour, ChromaBlockMeanAtSixteenBitsMatchesTheReference) {
  std::mt19937 random(37);
  std::uniform_int_distribution<int> word(0, 65535), kind(0, 9);
  qhost::ChromaScratch scratch;
  const int sizes[][2] = {{1, 1}, {3, 5}, {17, 9}, {130, 7}};
  const int layouts[][2] = {{1, 1}, {1, 0}, {2, 0}, {2, 2}};
  for (const auto& size : sizes) {
    for (const auto& layout : layouts) {
      const int w = size[0], h = size[1], stride = 2 * w + 6;
      std::vector<uint8_t> u(static_cast<size_t>(stride) * h), v(u.size()), a(u.size());
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const size_t at = static_cast<size_t>(y) * stride + 2 * x;
          const int k = kind(random);
          const int values[3] = {word(random), word(random), k < 3 ? 0 : k < 6 ? 65535 : word(random)};
          uint8_t* planes[3] = {u.data(), v.data(), a.data()};
          for (int p = 0; p < 3; ++p) {
            planes[p][at] = static_cast<uint8_t>(values[p]);
            planes[p][at + 1] = static_cast<uint8_t>(values[p] >> 8);
          }
        }
      }
      std::vector<uint8_t> u2 = u, v2 = v;
      qhost::FilterChroma({u.data(), stride, v.data(), stride, a.data(), stride, w, h, 2}, layout[0], layout[1],
                          &scratch);
      qhost::FilterChromaReference({u2.data(), stride, v2.data(), stride, a.data(), stride, w, h, 2}, layout[0],
                                   layout[1]);
      EXPECT_EQ(u, u2) << w << "x" << h << " layout " << layout[0] << "," << layout[1];
      EXPECT_EQ(v, v2) << w << "x" << h << " layout " << layout[0] << "," << layout[1];
    }
  }
}

// A deep frame deinterlaced keeps its code and the top field; the odd rows
// are rebuilt at its depth (between the levels of the rows around them).
TEST(DeepColour, DeinterlacerWorksOnDeepFrames) {
  GetZelkoException()->Clear();
  DeinterlacerPtr deinterlacer(CreateImageDeinterlace());
  ASSERT_TRUE(deinterlacer);
  FramePtr frame(qhost::Frame::Create(F::kYuv420P10, 32, 16));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) SetSample16(frame.get(), 0, x, y, y % 2 ? 900 : 100 + 4 * y);
  }
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) SetSample16(frame.get(), p, x, y, 512);
    }
  }
  deinterlacer->Deinterlace(frame.get());
  EXPECT_EQ(frame->GetFormat(), F::kYuv420P10);
  EXPECT_EQ(GetZelkoException()->GetCode(), 0) << GetZelkoException()->GetMessage();
  for (int y = 0; y < 16; y += 2) EXPECT_EQ(Sample16(frame.get(), 0, 10, y), 100u + 4 * y) << "top field row " << y;
  for (int y = 1; y < 15; y += 2) {
    const uint32_t rebuilt = Sample16(frame.get(), 0, 10, y);
    EXPECT_GE(rebuilt, 100u + 4 * (y - 1)) << "row " << y;
    EXPECT_LE(rebuilt, 100u + 4 * (y + 1)) << "row " << y;
  }
  // P010 (the samples in the high bits) alike.
  FramePtr p010(qhost::Frame::Create(F::kP010, 32, 16));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) SetSample16(p010.get(), 0, x, y, (y % 2 ? 900u : 100u + 4 * y) << 6);
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 32; ++x) SetSample16(p010.get(), 1, x, y, 512u << 6);
  }
  GetZelkoException()->Clear();
  deinterlacer->Deinterlace(p010.get());
  EXPECT_EQ(GetZelkoException()->GetCode(), 0) << GetZelkoException()->GetMessage();
  for (int y = 0; y < 16; y += 2) EXPECT_EQ(Sample16(p010.get(), 0, 10, y), (100u + 4 * y) << 6) << "row " << y;
  for (int y = 1; y < 15; y += 2) {
    const uint32_t rebuilt = Sample16(p010.get(), 0, 10, y) >> 6;
    EXPECT_GE(rebuilt, 100u + 4 * (y - 1)) << "row " << y;
    EXPECT_LE(rebuilt, 100u + 4 * (y + 1)) << "row " << y;
  }
}

}  // namespace
