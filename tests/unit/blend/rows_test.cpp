// Every vector row kernel against the scalar reference, bit for bit: random rows
// of every width from 1 to 300 with guarded targets, and every byte triple.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "blend/blend_rows.h"
#include "guarded_buffer.h"
#include "kernel_tables.h"
#include "test_seed.h"

namespace {

using blendtest::GuardedBuffer;
using blendtest::Random;
using Quendra::BlendRows;

enum class Shape { kBlend, kMerge, kPixels };

struct RowKernel {
  const char* name;
  Shape shape;
  int srcStride;  // source bytes per target sample: the sampling step, or 4 for pixels
  int dstBytes;   // target bytes per sample
  Quendra::BlendRowFn BlendRows::*blend;
  Quendra::MergeAlphaRowFn BlendRows::*merge;
  Quendra::PixelRowFn BlendRows::*pixels;
};

const RowKernel kKernels[] = {
    {"blend1", Shape::kBlend, 1, 1, &BlendRows::blend1, nullptr, nullptr},
    {"blend2", Shape::kBlend, 2, 1, &BlendRows::blend2, nullptr, nullptr},
    {"blend4", Shape::kBlend, 4, 1, &BlendRows::blend4, nullptr, nullptr},
    {"mergeAlpha", Shape::kMerge, 1, 1, nullptr, &BlendRows::mergeAlpha, nullptr},
    {"rgba32", Shape::kPixels, 4, 4, nullptr, nullptr, &BlendRows::rgba32},
    {"rgba32To24", Shape::kPixels, 4, 3, nullptr, nullptr, &BlendRows::rgba32To24},
    {"rgba32To24Swapped", Shape::kPixels, 4, 3, nullptr, nullptr, &BlendRows::rgba32To24Swapped},
};

// Source (and alpha) rows are exactly as long as the kernel may read, each in
// its own allocation, so a read past the last sample is an AddressSanitizer error.
struct RowInput {
  std::vector<uint8_t> src;
  std::vector<uint8_t> alpha;
};

RowInput MakeInput(const RowKernel& k, int32_t count, Random& random) {
  RowInput in;
  const size_t srcBytes = k.shape == Shape::kPixels ? static_cast<size_t>(count) * 4
                                                    : static_cast<size_t>(count - 1) * k.srcStride + 1;
  in.src.resize(srcBytes);
  random.Fill(in.src.data(), srcBytes);
  if (k.shape == Shape::kBlend) {
    in.alpha.resize(srcBytes);
    random.FillAlpha(in.alpha.data(), srcBytes);
  } else if (k.shape == Shape::kMerge) {
    random.FillAlpha(in.src.data(), srcBytes);
  } else {
    random.FillAlpha(in.src.data() + 3, static_cast<size_t>(count), 4);
  }
  return in;
}

void RunRow(const BlendRows& rows, const RowKernel& k, const RowInput& in, uint8_t* dst, int32_t count) {
  switch (k.shape) {
    case Shape::kBlend: (rows.*k.blend)(in.src.data(), in.alpha.data(), dst, count); break;
    case Shape::kMerge: (rows.*k.merge)(in.src.data(), dst, count); break;
    case Shape::kPixels: (rows.*k.pixels)(in.src.data(), dst, count); break;
  }
}

TEST(BlendRows, EveryVectorKernelMatchesTheReferenceAtEveryWidth) {
  const auto tables = blendtest::FastTables();
  if (tables.empty()) GTEST_SKIP() << "no vector kernels on this processor";
  Random random(1);
  std::vector<bool> failed(tables.size() * (sizeof kKernels / sizeof kKernels[0]), false);
  for (size_t kernel = 0; kernel < sizeof kKernels / sizeof kKernels[0]; ++kernel) {
    const RowKernel& k = kKernels[kernel];
    for (int32_t count = 1; count <= 300; ++count) {
      for (int pass = 0; pass < 3; ++pass) {
        const RowInput in = MakeInput(k, count, random);
        GuardedBuffer expected(static_cast<size_t>(count) * k.dstBytes, random);
        GuardedBuffer original(expected);
        RunRow(Quendra::ReferenceRows(), k, in, expected.data(), count);
        ASSERT_TRUE(expected.GuardsIntact()) << "reference " << k.name << " wrote outside the row";
        for (size_t t = 0; t < tables.size(); ++t) {
          if (failed[kernel * tables.size() + t]) continue;
          GuardedBuffer actual(original);
          RunRow(tables[t].rows, k, in, actual.data(), count);
          const long at = actual.FirstDifference(expected);
          if (at >= 0 || !actual.GuardsIntact()) {
            failed[kernel * tables.size() + t] = true;
            ADD_FAILURE() << tables[t].name << " " << k.name << " width " << count << ": "
                          << (at >= 0 ? "byte " + std::to_string(at) + " differs" : std::string("guard written"))
                          << " (seed " << blendtest::Seed() << ")";
          }
        }
      }
    }
  }
}

// All 256 x 256 (source, target) pairs meet every alpha: each pair i sees alpha
// (shift + i) & 255 in pass `shift`, so blocks mix alphas; two more passes have
// constant alpha 0 and 255 for the skip and copy paths.
TEST(BlendRows, ColourBlendRoundsExactlyForEveryByteTriple) {
  constexpr int32_t kPairs = 256 * 256;
  std::vector<uint8_t> src(kPairs), target(kPairs), alpha(kPairs), expected(kPairs), actual(kPairs);
  for (int32_t i = 0; i < kPairs; ++i) {
    src[i] = static_cast<uint8_t>(i & 255);
    target[i] = static_cast<uint8_t>(i >> 8);
  }
  const auto tables = blendtest::FastTables();
  long wrong = 0, mismatched = 0;
  for (int32_t pass = 0; pass < 258; ++pass) {
    for (int32_t i = 0; i < kPairs; ++i) {
      alpha[i] = static_cast<uint8_t>(pass == 256 ? 0 : pass == 257 ? 255 : (pass + i) & 255);
    }
    expected = target;
    Quendra::ReferenceRows().blend1(src.data(), alpha.data(), expected.data(), kPairs);
    for (int32_t i = 0; i < kPairs; ++i) {
      // Nearest integer to (S * A + T * (255 - A)) / 255; no ties exist.
      const int32_t sum = src[i] * alpha[i] + target[i] * (255 - alpha[i]);
      if (std::abs(expected[i] * 255 - sum) > 127) ++wrong;
    }
    for (const auto& table : tables) {
      actual = target;
      table.rows.blend1(src.data(), alpha.data(), actual.data(), kPairs);
      if (actual != expected) ++mismatched;
    }
  }
  EXPECT_EQ(wrong, 0) << "reference samples not exactly rounded";
  EXPECT_EQ(mismatched, 0) << "passes where a vector kernel differs from the reference";
}

// The pixel kernels over every (colour, alpha, target) triple and every pair of
// alphas. Pixel i has target bytes i >> 8 (its alpha byte too) and colour byte k
// (i + 85 k) & 255 under alpha (pass + i) & 255: the three bytes cover every
// colour-alpha difference in 86 passes; two more with alpha 0 and 255.
TEST(BlendRows, PixelKernelsForEveryByteTriple) {
  constexpr int32_t kPixels = 256 * 256;
  std::vector<uint8_t> src(kPixels * 4), target4(kPixels * 4), target3(kPixels * 3);
  std::vector<uint8_t> expected4, actual4, expected3, actual3, swapped3, actualSwapped3;
  for (int32_t i = 0; i < kPixels; ++i) {
    for (int k = 0; k < 4; ++k) target4[i * 4 + k] = static_cast<uint8_t>(i >> 8);
    for (int k = 0; k < 3; ++k) {
      src[i * 4 + k] = static_cast<uint8_t>((i + 85 * k) & 255);
      target3[i * 3 + k] = static_cast<uint8_t>(i >> 8);
    }
  }
  const auto tables = blendtest::FastTables();
  long mismatched = 0;
  for (int32_t pass = 0; pass < 88; ++pass) {
    for (int32_t i = 0; i < kPixels; ++i) {
      src[i * 4 + 3] = static_cast<uint8_t>(pass == 86 ? 0 : pass == 87 ? 255 : (pass + i) & 255);
    }
    expected4 = target4;
    expected3 = target3;
    swapped3 = target3;
    Quendra::ReferenceRows().rgba32(src.data(), expected4.data(), kPixels);
    Quendra::ReferenceRows().rgba32To24(src.data(), expected3.data(), kPixels);
    Quendra::ReferenceRows().rgba32To24Swapped(src.data(), swapped3.data(), kPixels);
    for (const auto& table : tables) {
      actual4 = target4;
      actual3 = target3;
      actualSwapped3 = target3;
      table.rows.rgba32(src.data(), actual4.data(), kPixels);
      table.rows.rgba32To24(src.data(), actual3.data(), kPixels);
      table.rows.rgba32To24Swapped(src.data(), actualSwapped3.data(), kPixels);
      if (actual4 != expected4 || actual3 != expected3 || actualSwapped3 != swapped3) {
        ++mismatched;
        ADD_FAILURE() << table.name << " differs from the reference in pass " << pass;
      }
    }
    if (mismatched > 3) break;
  }
}

TEST(BlendRows, MendedBlendValues) {
  struct Case {
    uint8_t s, a, t, result;
  } const cases[] = {
      {200, 255, 10, 200}, {0, 255, 10, 0},    {255, 255, 0, 255}, {77, 0, 10, 10},
      {255, 0, 0, 0},      {200, 128, 10, 105}, {255, 128, 0, 128}, {0, 1, 255, 254},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quendra::BlendSample(c.s, c.a, c.t), c.result) << int(c.s) << " at " << int(c.a) << " over " << int(c.t);
  }
}

// The union stays truncating: S + T - S * T / 255.
TEST(BlendRows, AlphaUnionForEveryPair) {
  constexpr int32_t kPairs = 256 * 256;
  std::vector<uint8_t> s(kPairs), t(kPairs), expected, actual;
  for (int32_t i = 0; i < kPairs; ++i) {
    s[i] = static_cast<uint8_t>(i & 255);
    t[i] = static_cast<uint8_t>(i >> 8);
  }
  expected = t;
  Quendra::ReferenceRows().mergeAlpha(s.data(), expected.data(), kPairs);
  for (int32_t i = 0; i < kPairs; ++i) {
    const uint8_t mirrored = expected[(i & 255) * 256 + (i >> 8)];
    ASSERT_EQ(expected[i], mirrored) << "union not symmetric";
    ASSERT_GE(expected[i], std::max(s[i], t[i]));
    if (s[i] == 0) {
      ASSERT_EQ(expected[i], t[i]);
    }
    if (s[i] == 255) {
      ASSERT_EQ(expected[i], 255);
    }
  }
  EXPECT_EQ(Quendra::UnionSample(128, 128), 192);
  EXPECT_EQ(Quendra::UnionSample(200, 200), 244);  // 400 - 156.86: the quotient truncates
  for (const auto& table : blendtest::FastTables()) {
    actual = t;
    table.rows.mergeAlpha(s.data(), actual.data(), kPairs);
    EXPECT_EQ(actual, expected) << table.name;
  }
}

}  // namespace
