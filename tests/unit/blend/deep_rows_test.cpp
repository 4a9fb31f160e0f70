// The deep row kernels: every vector version against the scalar reference, bit
// for bit, at every width and target depth; the reference against an exact
// model of the blend; alpha 0 and full alpha exact.
#include <gtest/gtest.h>

#include <cstdint>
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
using Quendra::DeepDepth;

struct NamedDepth {
  const char* name;
  DeepDepth depth;
};
const NamedDepth kDepths[] = {
    {"10-bit", {6, false}}, {"12-bit", {4, false}}, {"16-bit", {0, false}}, {"10-bit high", {6, true}}};

enum class Shape { kBlend1, kBlend2, kMerge, kPairs };
const struct {
  const char* name;
  Shape shape;
} kKernels[] = {{"deepBlend1", Shape::kBlend1}, {"deepBlend2", Shape::kBlend2}, {"deepMergeAlpha", Shape::kMerge},
                {"deepPairs2", Shape::kPairs}};

uint16_t Get(const uint8_t* p, size_t i) { return static_cast<uint16_t>(Quendra::LoadSample16(p + 2 * i)); }
void Put(uint8_t* p, size_t i, uint32_t v) { Quendra::StoreSample16(p + 2 * i, v); }

// Alpha as pictures have it, at 16 bits: runs of 0, runs of 65535, runs of anything.
void FillAlpha16(Random& random, uint8_t* p, size_t samples, size_t stride = 1) {
  size_t i = 0;
  while (i < samples) {
    const int kind = random.Between(0, 9);
    const size_t run = static_cast<size_t>(random.Between(1, 60));
    for (size_t k = 0; k < run && i < samples; ++k, ++i) {
      Put(p, i * stride, kind < 4 ? 0 : kind < 7 ? 65535 : random.Between(0, 65535));
    }
  }
}

// Source rows exactly as long as the kernel may read, each its own allocation.
struct RowInput {
  std::vector<uint8_t> u, v, alpha;
};

RowInput MakeInput(Shape shape, int32_t count, Random& random) {
  const size_t samples = shape == Shape::kBlend1 || shape == Shape::kMerge ? static_cast<size_t>(count)
                                                                           : static_cast<size_t>(count - 1) * 2 + 1;
  RowInput in;
  in.u.resize(samples * 2);
  random.Fill(in.u.data(), in.u.size());
  if (shape == Shape::kMerge) {
    FillAlpha16(random, in.u.data(), samples);
    return in;
  }
  in.alpha.resize(samples * 2);
  FillAlpha16(random, in.alpha.data(), samples);
  if (shape == Shape::kPairs) {
    in.v.resize(samples * 2);
    random.Fill(in.v.data(), in.v.size());
  }
  return in;
}

size_t TargetSamples(Shape shape, int32_t count) { return static_cast<size_t>(count) * (shape == Shape::kPairs ? 2 : 1); }

void RunRow(const BlendRows& rows, Shape shape, const RowInput& in, uint8_t* dst, int32_t count, DeepDepth depth) {
  switch (shape) {
    case Shape::kBlend1: rows.deepBlend1(in.u.data(), in.alpha.data(), dst, count, depth); break;
    case Shape::kBlend2: rows.deepBlend2(in.u.data(), in.alpha.data(), dst, count, depth); break;
    case Shape::kMerge: rows.deepMergeAlpha(in.u.data(), dst, count, depth); break;
    case Shape::kPairs: rows.deepPairs2(in.u.data(), in.v.data(), in.alpha.data(), dst, count, depth); break;
  }
}

// Targets hold any 16-bit pattern, in range or not, so that the kernels agree
// on every input a frame may hold.
TEST(DeepRows, EveryVectorKernelMatchesTheReferenceAtEveryWidthAndDepth) {
  const auto tables = blendtest::FastTables();
  if (tables.empty()) GTEST_SKIP() << "no vector kernels on this processor";
  Random random(11);
  int failures = 0;
  for (const auto& kernel : kKernels) {
    for (const NamedDepth& d : kDepths) {
      for (int32_t count = 1; count <= 200 && failures < 8; ++count) {
        const RowInput in = MakeInput(kernel.shape, count, random);
        GuardedBuffer expected(TargetSamples(kernel.shape, count) * 2, random);
        GuardedBuffer original(expected);
        RunRow(Quendra::ReferenceRows(), kernel.shape, in, expected.data(), count, d.depth);
        ASSERT_TRUE(expected.GuardsIntact()) << "reference " << kernel.name << " wrote outside the row";
        for (const auto& table : tables) {
          GuardedBuffer actual(original);
          RunRow(table.rows, kernel.shape, in, actual.data(), count, d.depth);
          const long at = actual.FirstDifference(expected);
          if (at >= 0 || !actual.GuardsIntact()) {
            ++failures;
            ADD_FAILURE() << table.name << " " << kernel.name << " " << d.name << " width " << count << ": "
                          << (at >= 0 ? "byte " + std::to_string(at) + " differs" : std::string("guard written"))
                          << " (seed " << blendtest::Seed() << ")";
          }
        }
      }
    }
  }
}

// The nearest integer to the exact weighted mean at 16 bits, then rounded to
// the target's bits: what the reference must compute.
uint32_t ModelBlend(uint32_t s, uint32_t a, uint32_t t, DeepDepth d) {
  const uint64_t t16 = d.highBits ? t : t << d.shift;
  const uint64_t sum = uint64_t{s} * a + t16 * (65535 - a);
  const uint64_t r16 = (2 * sum + 65535) / (2 * 65535);  // no ties: 65535 is odd
  const uint64_t top = 0xFFFFu >> d.shift;
  uint64_t r = d.shift > 0 ? (r16 + (uint64_t{1} << (d.shift - 1))) >> d.shift : r16;
  if (r > top) r = top;
  return static_cast<uint32_t>(d.highBits ? r << d.shift : r);
}

// Random in-range samples through the reference and every vector table:
// equal to the model; alpha 0 gives the target, full alpha the picture's
// sample at the target's bits, whatever the other two.
TEST(DeepRows, BlendIsExactlyRoundedAndExactAtBothEnds) {
  constexpr int32_t kCount = 1 << 16;
  Random random(12);
  std::vector<blendtest::Table> tables = blendtest::FastTables();
  tables.insert(tables.begin(), blendtest::Table{"scalar", Quendra::ReferenceRows()});
  for (const NamedDepth& d : kDepths) {
    const uint32_t top = 0xFFFFu >> d.depth.shift;
    std::vector<uint8_t> src(kCount * 2), alpha(kCount * 2), target(kCount * 2);
    for (int32_t i = 0; i < kCount; ++i) {
      Put(src.data(), i, i);  // every 16-bit picture sample
      const uint32_t t = static_cast<uint32_t>(random.Between(0, static_cast<int32_t>(top)));
      Put(target.data(), i, d.depth.highBits ? t << d.depth.shift : t);
      const int kind = i % 3;
      Put(alpha.data(), i, kind == 0 ? 0 : kind == 1 ? 65535 : random.Between(1, 65534));
    }
    for (const auto& table : tables) {
      std::vector<uint8_t> out = target;
      table.rows.deepBlend1(src.data(), alpha.data(), out.data(), kCount, d.depth);
      int wrong = 0;
      for (int32_t i = 0; i < kCount && wrong < 3; ++i) {
        const uint32_t s = Get(src.data(), i), a = Get(alpha.data(), i), t = Get(target.data(), i);
        const uint32_t got = Get(out.data(), i);
        const uint32_t want = ModelBlend(s, a, t, d.depth);
        if (got != want || (a == 0 && got != t) || (a == 65535 && got != ModelBlend(s, 65535, 0, d.depth))) {
          ++wrong;
          ADD_FAILURE() << table.name << " " << d.name << ": " << s << " at " << a << " over " << t << " gave " << got
                        << ", not " << want;
        }
      }
    }
  }
}

TEST(DeepRows, MendedValues) {
  struct Case {
    uint32_t s, a, t;
    DeepDepth depth;
    uint32_t result;
  } const cases[] = {
      {60160, 65535, 64, {6, false}, 940},     // opaque white over 10-bit black
      {60160, 0, 64, {6, false}, 64},          // transparent: untouched
      {65535, 65535, 0, {6, false}, 1023},     // rounding stays in range
      {65535, 65535, 0, {4, false}, 4095},
      {32768, 32768, 0, {6, false}, 256},      // half of half
      {60160, 65535, 0, {6, true}, 940 << 6},  // P010 keeps the low bits zero
      {1234, 65535, 7, {0, false}, 1234},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quendra::DeepBlendSample(c.s, c.a, c.t, c.depth), c.result) << c.s << " at " << c.a << " over " << c.t;
  }
}

// The union a + t - a * t / 65535 at 16 bits: alpha 0 leaves the target, full
// alpha fills it, the result never falls below either alpha.
TEST(DeepRows, AlphaUnion) {
  Random random(13);
  for (const NamedDepth& d : kDepths) {
    const uint32_t top = 0xFFFFu >> d.depth.shift;
    const auto stored = [&](uint32_t v) { return d.depth.highBits ? v << d.depth.shift : v; };
    for (int i = 0; i < 20000; ++i) {
      const uint32_t a = static_cast<uint32_t>(random.Between(0, 65535));
      const uint32_t t = stored(static_cast<uint32_t>(random.Between(0, static_cast<int32_t>(top))));
      const uint32_t u = Quendra::DeepUnionSample(a, t, d.depth);
      ASSERT_EQ(Quendra::DeepUnionSample(0, t, d.depth), t) << d.name;
      ASSERT_EQ(Quendra::DeepUnionSample(65535, t, d.depth), stored(top)) << d.name;
      ASSERT_GE(u, t) << d.name;
      ASSERT_GE(u, Quendra::ToTargetBits(a, d.depth)) << d.name << " alpha " << a << " over " << t;
    }
    // Half over half: 32768 + 32768 - 16384 at 16 bits.
    EXPECT_EQ(Quendra::DeepUnionSample(32768, stored(32768u >> d.depth.shift), d.depth), stored(49152u >> d.depth.shift))
        << d.name;
  }
}

}  // namespace
