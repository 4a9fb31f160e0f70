// The deep plane kernels against a per-sample model of the placement rules,
// with every row table: random sizes, positions from far outside to past the
// edges, both row orders, odd pitches (samples at odd addresses) with padding,
// guards around the target plane.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "guarded_buffer.h"
#include "kernel_tables.h"
#include "test_seed.h"

namespace {

using blendtest::GuardedBuffer;
using blendtest::Random;
using Quendra::BlendRows;
using Quendra::DeepDepth;
using Quendra::PlaneRef;

// A plane that owns its memory and can be addressed by picture row whatever its row order. The
// order of the fields matters: buffer is sized from pitch, so pitch has to be declared, and
// thereby initialised, before it.
struct TestPlane {
  int32_t width, rows, pixelBytes, pitch;
  bool topDown;
  GuardedBuffer buffer;

  TestPlane(int32_t w, int32_t h, int32_t bytes, bool down, int32_t padding, Random& random)
      : width(w), rows(h), pixelBytes(bytes), pitch(w * bytes + padding), topDown(down),
        buffer(static_cast<size_t>(pitch) * h, random) {}
  // A copy has its own bytes, which lets the model and each kernel start from the same target
  // without seeing each other's output.
  TestPlane(const TestPlane&) = default;

  // The pointer is the lowest address and the pitch is positive for both row orders; topDown alone
  // tells the kernel which way the rows run. The reference is good only while this plane lives.
  PlaneRef Ref() { return PlaneRef{buffer.data(), pitch, width, rows, topDown}; }
  // In a bottom-up plane of 4 rows, picture row 0 is memory row 3. Nothing is checked here, so
  // callers must stay within the plane.
  uint8_t* At(int64_t col, int64_t pictureRow) {
    const int64_t memoryRow = topDown ? pictureRow : rows - 1 - pictureRow;
    return buffer.data() + memoryRow * pitch + col * pixelBytes;
  }
};

uint32_t Get(const uint8_t* p) { return Quendra::LoadSample16(p); }

// A quarter of the rows are all 0 and a quarter all 65535. In the rest each sample has an even
// chance of being random or one of the two extremes, so uniform stretches and abrupt changes both
// occur.
void FillAlpha16(Random& random, TestPlane& plane) {
  for (int32_t r = 0; r < plane.rows; ++r) {
    const int kind = random.Between(0, 3);  // whole rows of 0 or 65535 now and then
    for (int32_t c = 0; c < plane.width; ++c) {
      const uint32_t v = kind == 0 ? 0 : kind == 1 ? 65535 : random.Coin() ? random.Between(0, 65535) : 65535 * random.Between(0, 1);
      Quendra::StoreSample16(plane.At(c, r), v);
    }
  }
}

// kBlend draws colour through an alpha plane, kMerge unites the picture's alpha with the target's,
// and kPairs writes U and V planes into one interleaved plane.
enum class Op { kBlend, kMerge, kPairs };
struct Placement {
  Op op;
  int32_t stepX, stepY;
};
const Placement kPlacements[] = {{Op::kBlend, 1, 1}, {Op::kBlend, 2, 2}, {Op::kBlend, 2, 1}, {Op::kBlend, 1, 2},
                                 {Op::kMerge, 1, 1}, {Op::kPairs, 2, 2}, {Op::kPairs, 2, 1}};
const DeepDepth kDepths[] = {{6, false}, {4, false}, {0, false}, {6, true}};

// Goes through the target, not the picture, and works out each sample on its own, so clipping, row
// order and pitch need no special cases. For kMerge, u holds the picture's alpha, and v and alpha
// are not read.
void Model(const Placement& p, DeepDepth depth, TestPlane& u, TestPlane& v, TestPlane& alpha, TestPlane& dst,
           int32_t x, int32_t y) {
  for (int64_t ty = 0; ty < dst.rows; ++ty) {
    for (int64_t tx = 0; tx < dst.width; ++tx) {
      const int64_t sc = (tx - x) * p.stepX, sr = (ty - y) * p.stepY;
      // With x = -3 and stepX = 2, target column 0 reads source column 6. In a source 7 wide that
      // block would end at 8, so the sample keeps its value.
      if (sc < 0 || sr < 0 || sc + p.stepX > u.width || sr + p.stepY > u.rows) continue;
      uint8_t* t = dst.At(tx, ty);
      switch (p.op) {
        case Op::kBlend:
          Quendra::StoreSample16(t, Quendra::DeepBlendSample(Get(u.At(sc, sr)), Get(alpha.At(sc, sr)), Get(t), depth));
          break;
        case Op::kMerge: Quendra::StoreSample16(t, Quendra::DeepUnionSample(Get(u.At(sc, sr)), Get(t), depth)); break;
        // A target pixel is 4 bytes here, U at t and V at t + 2, and both are blended with the
        // same alpha.
        case Op::kPairs: {
          const uint32_t a = Get(alpha.At(sc, sr));
          Quendra::StoreSample16(t, Quendra::DeepBlendSample(Get(u.At(sc, sr)), a, Get(t), depth));
          Quendra::StoreSample16(t + 2, Quendra::DeepBlendSample(Get(v.At(sc, sr)), a, Get(t + 2), depth));
          break;
        }
      }
    }
  }
}

// The v and alpha planes go in as bare pointers, without pitch, size or row order of their own.
// They must therefore be laid out exactly like u, which is why the test builds all three with the
// same arguments.
void RunKernel(const BlendRows& rows, const Placement& p, DeepDepth depth, TestPlane& u, TestPlane& v,
               TestPlane& alpha, TestPlane& dst, int32_t x, int32_t y) {
  switch (p.op) {
    case Op::kBlend:
      Quendra::DeepBlendPlane(rows, u.Ref(), alpha.buffer.data(), p.stepX, p.stepY, dst.Ref(), x, y, depth);
      break;
    case Op::kMerge: Quendra::DeepMergeAlphaPlane(rows, u.Ref(), dst.Ref(), x, y, depth); break;
    case Op::kPairs:
      Quendra::DeepBlendPairs(rows, u.Ref(), v.buffer.data(), alpha.buffer.data(), p.stepX, p.stepY, dst.Ref(), x, y,
                              depth);
      break;
  }
}

// span is the picture's size in target samples. One position in ten lies wholly before the target
// and one in ten wholly past it, where nothing may be drawn. The others stay within 3 of touching:
// span 10 on a target of 20 gives -13 to 23.
int32_t PickPosition(Random& random, int32_t span, int32_t targetSize) {
  switch (random.Between(0, 9)) {
    case 0: return random.Between(-32768, -span - 1);
    case 1: return random.Between(targetSize, 32767);
    default: return random.Between(-span - 3, targetSize + 3);
  }
}

TEST(DeepPlanes, EveryTableDrawsWhatThePlacementRulesSay) {
  std::vector<blendtest::Table> tables = blendtest::FastTables();
  // The scalar rows are tested as well, so the plane code is still checked on a processor for
  // which FastTables is empty.
  tables.insert(tables.begin(), blendtest::Table{"scalar", Quendra::ReferenceRows()});
  Random random(14);
  int failures = 0;
  constexpr int kPlacementCount = sizeof kPlacements / sizeof kPlacements[0];
  // 7 placements times 4 depths make 28 combinations, so 2800 iterations try each of them 100
  // times with fresh sizes and positions.
  for (int iteration = 0; iteration < 2800 && failures < 5; ++iteration) {
    const Placement& p = kPlacements[iteration % kPlacementCount];
    const DeepDepth depth = kDepths[(iteration / kPlacementCount) % 4];
    const int32_t dstBytes = p.op == Op::kPairs ? 4 : 2;
    // About one case in four has no padding, position 0 and a target just the size the picture
    // covers, so that rows lie end to end in memory, a layout the random sizes would seldom give.
    const bool exact = random.Between(0, 3) == 0;
    // The source is at least one step wide and high, so w / stepX and h / stepY are never 0 and an
    // exact target is never empty.
    const int32_t w = random.Between(p.stepX, 90), h = random.Between(p.stepY, 9);
    const int32_t tw = exact ? w / p.stepX : random.Between(1, 90), th = exact ? h / p.stepY : random.Between(1, 9);
    const bool srcDown = random.Coin(), dstDown = random.Coin();
    const int32_t srcPad = exact ? 0 : random.Between(0, 9);
    TestPlane u(w, h, 2, srcDown, srcPad, random);
    TestPlane v(w, h, 2, srcDown, srcPad, random);
    TestPlane alpha(w, h, 2, srcDown, srcPad, random);
    FillAlpha16(random, p.op == Op::kMerge ? u : alpha);
    TestPlane dst(tw, th, dstBytes, dstDown, exact ? 0 : random.Between(0, 9), random);
    const int32_t x = exact ? 0 : PickPosition(random, w / p.stepX, tw);
    const int32_t y = exact ? 0 : PickPosition(random, h / p.stepY, th);

    TestPlane expected(dst);
    Model(p, depth, u, v, alpha, expected, x, y);
    for (const auto& table : tables) {
      // Each table needs an untouched target, because a blend depends on what the target held
      // before.
      TestPlane actual(dst);
      RunKernel(table.rows, p, depth, u, v, alpha, actual, x, y);
      // The comparison takes in the padding between rows, so a write past a row's end shows up
      // here; the guards catch writes outside the plane.
      const long at = actual.buffer.FirstDifference(expected.buffer);
      if (at >= 0 || !actual.buffer.GuardsIntact()) {
        ++failures;
        ADD_FAILURE() << table.name << " op " << static_cast<int>(p.op) << " step " << p.stepX << "x" << p.stepY
                      << " shift " << depth.shift << (depth.highBits ? " high" : "") << ": source " << w << "x" << h
                      << (srcDown ? " top-down" : " bottom-up") << ", target " << tw << "x" << th
                      << (dstDown ? " top-down" : " bottom-up") << " at (" << x << ", " << y
                      << "): " << (at >= 0 ? "byte " + std::to_string(at) + " differs" : std::string("guard written"))
                      << " (seed " << blendtest::Seed() << ")";
      }
    }
  }
}

TEST(DeepPlanes, MissingPlanesOrUnsupportedStepsDrawNothing) {
  Random random(15);
  TestPlane src(8, 4, 2, true, 0, random), alpha(8, 4, 2, true, 0, random), dst(8, 4, 2, true, 3, random);
  TestPlane pairs(4, 4, 4, true, 0, random);
  const TestPlane before(dst), pairsBefore(pairs);
  // Keeps the size, pitch and row order of src, so that the null pointer is the only reason for
  // drawing nothing.
  PlaneRef none = src.Ref();
  none.data = nullptr;
  const BlendRows& rows = Quendra::ActiveRows();
  const DeepDepth d{6, false};
  Quendra::DeepBlendPlane(rows, src.Ref(), nullptr, 1, 1, dst.Ref(), 0, 0, d);
  Quendra::DeepBlendPlane(rows, none, alpha.buffer.data(), 1, 1, dst.Ref(), 0, 0, d);
  // Steps of 4 and 0 are outside the supported set. The pairs kernel is narrower still: it refuses
  // 1x1 below, though DeepBlendPlane accepts it.
  Quendra::DeepBlendPlane(rows, src.Ref(), alpha.buffer.data(), 4, 1, dst.Ref(), 0, 0, d);
  Quendra::DeepBlendPlane(rows, src.Ref(), alpha.buffer.data(), 1, 0, dst.Ref(), 0, 0, d);
  Quendra::DeepMergeAlphaPlane(rows, none, dst.Ref(), 0, 0, d);
  Quendra::DeepBlendPairs(rows, src.Ref(), nullptr, alpha.buffer.data(), 2, 2, pairs.Ref(), 0, 0, d);
  Quendra::DeepBlendPairs(rows, src.Ref(), src.buffer.data(), alpha.buffer.data(), 1, 1, pairs.Ref(), 0, 0, d);
  // FirstDifference gives -1 for equal buffers. One check after all the calls is enough, since any
  // of them that drew would leave its mark.
  EXPECT_EQ(dst.buffer.FirstDifference(before.buffer), -1);
  EXPECT_EQ(pairs.buffer.FirstDifference(pairsBefore.buffer), -1);
}

}  // namespace
