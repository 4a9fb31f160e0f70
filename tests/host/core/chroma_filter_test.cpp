// The chroma low-pass for subsampled targets: the row kernel bit for bit
// against its plain reference, what it gives a picture of fine colour
// detail, and the converter applying it only when the host asks, to chroma.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frame_helpers.h"
#include "quendra/chroma_filter.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"

namespace {

using hosttest::ConverterPtr;
using hosttest::FramePtr;
using hosttest::SampleAt;

struct Planes {
  int width, height, stride;
  std::vector<uint8_t> u, v, a;
  qhost::ChromaPlanes View() {
    return {u.data(), stride, v.data(), stride, a.data(), stride, width, height};
  }
};

Planes Random(int width, int height, std::mt19937* random) {
  Planes p{width, height, width + 7, {}, {}, {}};
  const std::size_t size = static_cast<std::size_t>(p.stride) * height;
  p.u.resize(size);
  p.v.resize(size);
  p.a.resize(size);
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 9);
  for (std::size_t i = 0; i < size; ++i) {
    p.u[i] = static_cast<uint8_t>(byte(*random));
    p.v[i] = static_cast<uint8_t>(byte(*random));
    const int k = kind(*random);  // transparent and opaque runs, and everything between
    p.a[i] = static_cast<uint8_t>(k < 3 ? 0 : k < 6 ? 255 : byte(*random));
  }
  return p;
}

TEST(ChromaFilter, MatchesTheReferenceBitForBitAtEverySizeAndLayout) {
  std::mt19937 random(20);
  const int sizes[][2] = {{1, 1}, {2, 2}, {3, 5}, {5, 3}, {17, 9}, {64, 33}, {130, 7}};
  // 4:2:0, 4:2:2, 4:1:1 (the reciprocal table), 4:1:0 (division).
  const int layouts[][2] = {{1, 1}, {1, 0}, {2, 0}, {2, 2}, {0, 1}};
  qhost::ChromaScratch scratch;  // reused across sizes, as a converter does
  for (const auto& size : sizes) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + " log2 " + std::to_string(layout[0]) +
                   "," + std::to_string(layout[1]));
      Planes fast = Random(size[0], size[1], &random);
      Planes plain = fast;
      qhost::FilterChroma(fast.View(), layout[0], layout[1], &scratch);
      qhost::FilterChromaReference(plain.View(), layout[0], layout[1]);
      EXPECT_EQ(fast.u, plain.u);
      EXPECT_EQ(fast.v, plain.v);
      EXPECT_EQ(fast.a, plain.a);
    }
  }
  // Where no alpha reaches a sample, it is kept.
  Planes clear = Random(16, 16, &random);
  std::fill(clear.a.begin(), clear.a.end(), 0);
  const Planes before = clear;
  qhost::FilterChroma(clear.View(), 1, 1, &scratch);
  EXPECT_EQ(clear.u, before.u);
  EXPECT_EQ(clear.v, before.v);
}

// Alternating columns of two colours: every sample, at either parity, takes
// their mean (what a target block of two columns shows); rows alike stay so.
TEST(ChromaFilter, FineDetailBecomesTheMeanTheTargetBlockShows) {
  Planes p{8, 6, 8, std::vector<uint8_t>(48), std::vector<uint8_t>(48), std::vector<uint8_t>(48, 255)};
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      p.u[y * 8 + x] = x % 2 ? 240 : 90;
      p.v[y * 8 + x] = x % 2 ? 110 : 240;
    }
  }
  qhost::ChromaScratch scratch;
  qhost::FilterChroma(p.View(), 1, 1, &scratch);
  for (int y = 0; y < 6; ++y) {
    for (int x = 1; x < 7; ++x) {
      EXPECT_EQ(p.u[y * 8 + x], 165) << x << "," << y;
      EXPECT_EQ(p.v[y * 8 + x], 175) << x << "," << y;
    }
  }
}

// A converter to 4:4:4 with alpha filters the chroma of a picture whose job
// composes onto 4:2:0 only: luma and alpha as without, chroma of transparent
// parts as without.
TEST(ChromaFilter, ConvertersFilterChromaOnlyWhenTheJobAsks) {
  FramePtr stripes(qhost::Frame::Create(30, 16, 8));  // BGRA
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      int32_t line = 0, pitch = 0, rows = 0;
      uint8_t* px = stripes->GetPlane(0, &line, &pitch, &rows) + y * pitch + x * 4;
      const bool red = x % 2 == 0;
      px[0] = red ? 0 : 255;
      px[1] = 0;
      px[2] = red ? 255 : 0;
      px[3] = x < 12 ? 255 : 0;  // the last four columns transparent
    }
  }
  ConverterPtr plain(CreateImageConverterEx(60, 0, 0, 0));
  ConverterPtr filtered(CreateImageConverterEx(60, 0, 0, 0));
  Quendra::IVideoFrame* a = plain->Convert(stripes.get());
  hosttest::SetJobColour(stripes.get(), 2, false, 2, 0, 1, 1);
  Quendra::IVideoFrame* b = filtered->Convert(stripes.get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  int differing = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(SampleAt(a, 0, x, y), SampleAt(b, 0, x, y)) << "luma at " << x << "," << y;
      EXPECT_EQ(SampleAt(a, 3, x, y), SampleAt(b, 3, x, y)) << "alpha at " << x << "," << y;
      if (x >= 13) {
        EXPECT_EQ(SampleAt(a, 1, x, y), SampleAt(b, 1, x, y)) << "transparent chroma at " << x << "," << y;
        EXPECT_EQ(SampleAt(a, 2, x, y), SampleAt(b, 2, x, y)) << "transparent chroma at " << x << "," << y;
      }
      if (x >= 1 && x <= 10) {
        differing += SampleAt(a, 1, x, y) != SampleAt(b, 1, x, y);
        // Red and blue mixed: U and V between the two colours'.
        EXPECT_NEAR(SampleAt(b, 1, x, y), (SampleAt(a, 1, 0, y) + SampleAt(a, 1, 1, y)) / 2, 1);
        EXPECT_NEAR(SampleAt(b, 2, x, y), (SampleAt(a, 2, 0, y) + SampleAt(a, 2, 1, y)) / 2, 1);
      }
    }
  }
  EXPECT_GT(differing, 0);
}

}  // namespace
