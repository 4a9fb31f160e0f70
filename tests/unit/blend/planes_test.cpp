// The plane kernels against a per-pixel model of the placement rules, with every
// row table: random sizes, positions from far outside to past the edges, both row
// orders on each side, odd pitches with padding, guards around the target plane.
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
using Quendra::PlaneRef;

// A plane in a guarded buffer; padding bytes after each row are random too, and
// the comparison with the model covers them.
struct TestPlane {
  // pitch counts bytes from one memory row to the next and stays positive in both row orders. The
  // buffer's size is computed from it and members are initialised in declaration order, so pitch
  // must stay declared before buffer.
  int32_t width, rows, pixelBytes, pitch;
  bool topDown;
  GuardedBuffer buffer;

  TestPlane(int32_t w, int32_t h, int32_t bytes, bool down, int32_t padding, Random& random)
      : width(w), rows(h), pixelBytes(bytes), pitch(w * bytes + padding), topDown(down),
        buffer(static_cast<size_t>(pitch) * h, random) {}
  // Copies the padding and the guard pattern too, so copies of one plane compare equal until one
  // of them is drawn into.
  TestPlane(const TestPlane&) = default;

  // The data pointer is the first memory row in either order; topDown alone tells the kernel where
  // picture row 0 lies.
  PlaneRef Ref() { return PlaneRef{buffer.data(), pitch, width, rows, topDown}; }
  // Checks no range, so callers must pass a pixel inside the plane. In a bottom-up plane of 4
  // rows, picture row 0 is memory row 3.
  uint8_t* At(int64_t col, int64_t pictureRow) {
    const int64_t memoryRow = topDown ? pictureRow : rows - 1 - pictureRow;
    return buffer.data() + memoryRow * pitch + col * pixelBytes;
  }
};

enum class Op { kBlend, kMerge, kRgba32, kTo24, kTo24Swapped };

struct Placement {
  Op op;
  int32_t stepX, stepY;
};

// Ten entries taken in turn, so 4000 iterations give each one 400 random cases. Only kBlend hands
// its steps to a kernel; the others must keep steps of 1, or the model would sample differently
// from the kernel.
const Placement kPlacements[] = {
    {Op::kBlend, 1, 1}, {Op::kBlend, 2, 2}, {Op::kBlend, 2, 1}, {Op::kBlend, 4, 4}, {Op::kBlend, 4, 1},
    {Op::kBlend, 3, 2},  // no vector row: the any-step loop
    {Op::kMerge, 1, 1}, {Op::kRgba32, 1, 1}, {Op::kTo24, 1, 1}, {Op::kTo24Swapped, 1, 1},
};

// Target pixel (tx, ty) takes source sample ((tx - x) * stepX, (ty - y) * stepY)
// when that lies in the source with a whole step to spare, and the pixel in the target.
void Model(const Placement& p, TestPlane& src, TestPlane& alpha, TestPlane& dst, int32_t x, int32_t y) {
  for (int64_t ty = 0; ty < dst.rows; ++ty) {
    for (int64_t tx = 0; tx < dst.width; ++tx) {
      const int64_t sc = (tx - x) * p.stepX, sr = (ty - y) * p.stepY;
      // A source width of 5 with step 2 yields two pixels: samples 0 and 2 pass, while 4 fails
      // because 4 + 2 exceeds 5.
      if (sc < 0 || sr < 0 || sc + p.stepX > src.width || sr + p.stepY > src.rows) continue;
      const uint8_t* s = src.At(sc, sr);
      uint8_t* t = dst.At(tx, ty);
      switch (p.op) {
        case Op::kBlend: *t = Quendra::BlendSample(*s, *alpha.At(sc, sr), *t); break;
        case Op::kMerge: *t = Quendra::UnionSample(*s, *t); break;
        case Op::kRgba32:
          for (int k = 0; k < 3; ++k) t[k] = Quendra::BlendSample(s[k], s[3], t[k]);
          t[3] = Quendra::UnionSample(s[3], t[3]);
          break;
        case Op::kTo24:
        case Op::kTo24Swapped:
          for (int k = 0; k < 3; ++k) {
            // Swapping exchanges bytes 0 and 2 and leaves byte 1 in place; alpha is byte 3 either
            // way.
            const int from = p.op == Op::kTo24Swapped ? 2 - k : k;
            t[k] = Quendra::BlendSample(s[from], s[3], t[k]);
          }
          break;
      }
    }
  }
}

void RunKernel(const BlendRows& rows, const Placement& p, TestPlane& src, TestPlane& alpha, TestPlane& dst,
               int32_t x, int32_t y) {
  // The alpha plane goes in as a bare pointer without pitch or row order, so it must be laid out
  // like src.
  switch (p.op) {
    case Op::kBlend: Quendra::BlendPlane(rows, src.Ref(), alpha.buffer.data(), p.stepX, p.stepY, dst.Ref(), x, y); break;
    case Op::kMerge: Quendra::MergeAlphaPlane(rows, src.Ref(), dst.Ref(), x, y); break;
    case Op::kRgba32: Quendra::BlendRgba32(rows, src.Ref(), dst.Ref(), x, y); break;
    case Op::kTo24: Quendra::BlendRgba32To24(rows, src.Ref(), dst.Ref(), x, y, false); break;
    case Op::kTo24Swapped: Quendra::BlendRgba32To24(rows, src.Ref(), dst.Ref(), x, y, true); break;
  }
}

// span is the source size in target pixels. With span 5 and target size 10, eight draws in ten
// come from -8 to 13, giving overlaps, clipped edges and near misses; the other two come from
// -32768 to -6 or from 10 to 32767.
int32_t PickPosition(Random& random, int32_t span, int32_t targetSize) {
  switch (random.Between(0, 9)) {
    case 0: return random.Between(-32768, -span - 1);  // wholly before
    case 1: return random.Between(targetSize, 32767);  // wholly after
    default: return random.Between(-span - 3, targetSize + 3);
  }
}

TEST(BlendPlanes, EveryTableDrawsWhatThePlacementRulesSay) {
  std::vector<blendtest::Table> tables = blendtest::FastTables();
  // FastTables leaves the scalar rows out. Adding them here holds the reference to the model too,
  // and gives the test work on a processor without vector rows.
  tables.insert(tables.begin(), blendtest::Table{"scalar", Quendra::ReferenceRows()});
  Random random(2);
  int failures = 0;
  for (int iteration = 0; iteration < 4000 && failures < 5; ++iteration) {
    const Placement& p = kPlacements[iteration % (sizeof kPlacements / sizeof kPlacements[0])];
    const int32_t srcBytes = p.op == Op::kBlend || p.op == Op::kMerge ? 1 : 4;
    const int32_t dstBytes = p.op == Op::kTo24 || p.op == Op::kTo24Swapped ? 3 : srcBytes;
    // A quarter of the cases cover the target exactly with unpadded planes, where
    // rows lie back to back and may run as one.
    const bool exact = random.Between(0, 3) == 0;
    // At least one whole step each way, so the exact case never gets an empty target: width 7 with
    // step 2 gives tw 3 and leaves one sample unused.
    const int32_t w = random.Between(p.stepX, 90), h = random.Between(p.stepY, 9);
    const int32_t tw = exact ? w / p.stepX : random.Between(1, 90), th = exact ? h / p.stepY : random.Between(1, 9);
    const bool srcDown = random.Coin(), dstDown = random.Coin();
    const int32_t srcPad = exact ? 0 : random.Between(0, 9);
    TestPlane src(w, h, srcBytes, srcDown, srcPad, random);
    // With w 10, four source bytes and padding 3, both pitches are 43: 40 + 3 for src, 10 + 33 for
    // alpha.
    TestPlane alpha(w, h, 1, srcDown, srcPad + w * (srcBytes - 1), random);  // same pitch as src
    if (p.op == Op::kBlend) random.FillAlpha(alpha.buffer.data(), alpha.buffer.size());
    if (p.op == Op::kMerge) random.FillAlpha(src.buffer.data(), src.buffer.size());
    if (srcBytes == 4) random.FillAlpha(src.buffer.data() + 3, src.buffer.size() / 4, 4);
    TestPlane dst(tw, th, dstBytes, dstDown, exact ? 0 : random.Between(0, 9), random);
    const int32_t x = exact ? 0 : PickPosition(random, w / p.stepX, tw);
    const int32_t y = exact ? 0 : PickPosition(random, h / p.stepY, th);

    TestPlane expected(dst);
    Model(p, src, alpha, expected, x, y);
    for (const auto& table : tables) {
      TestPlane actual(dst);
      RunKernel(table.rows, p, src, alpha, actual, x, y);
      // The offset counts memory bytes, padding included: at pitch 12, byte 25 is byte 1 of memory
      // row 2. The guards are looked at only when the plane itself matches.
      const long at = actual.buffer.FirstDifference(expected.buffer);
      if (at >= 0 || !actual.buffer.GuardsIntact()) {
        ++failures;
        ADD_FAILURE() << table.name << " op " << static_cast<int>(p.op) << " step " << p.stepX << "x" << p.stepY
                      << ": source " << w << "x" << h << (srcDown ? " top-down" : " bottom-up") << ", target "
                      << tw << "x" << th << (dstDown ? " top-down" : " bottom-up") << " at (" << x << ", " << y
                      << "): " << (at >= 0 ? "byte " + std::to_string(at) + " differs" : std::string("guard written"))
                      << " (seed " << blendtest::Seed() << ")";
      }
    }
  }
}

TEST(BlendPlanes, MissingPlanesOrStepsDrawNothing) {
  Random random(3);
  TestPlane src(8, 4, 1, true, 0, random), alpha(8, 4, 1, true, 0, random), dst(8, 4, 1, true, 3, random);
  const TestPlane before(dst);
  PlaneRef none = src.Ref();
  none.data = nullptr;
  PlaneRef empty = src.Ref();
  empty.rows = 0;
  // Each BlendPlane call spoils one argument and leaves the rest usable, so no other defect can be
  // what stops it.
  Quendra::BlendPlane(src.Ref(), nullptr, 1, 1, dst.Ref(), 0, 0);
  Quendra::BlendPlane(none, alpha.buffer.data(), 1, 1, dst.Ref(), 0, 0);
  Quendra::BlendPlane(empty, alpha.buffer.data(), 1, 1, dst.Ref(), 0, 0);
  Quendra::BlendPlane(src.Ref(), alpha.buffer.data(), 0, 1, dst.Ref(), 0, 0);
  Quendra::BlendPlane(src.Ref(), alpha.buffer.data(), 1, -2, dst.Ref(), 0, 0);
  Quendra::MergeAlphaPlane(none, dst.Ref(), 0, 0);
  Quendra::MergeAlphaPlane(src.Ref(), none, 0, 0);
  Quendra::BlendRgba32(none, dst.Ref(), 0, 0);
  Quendra::BlendRgba32To24(src.Ref(), none, 0, 0, true);
  EXPECT_EQ(dst.buffer.FirstDifference(before.buffer), -1);
}

}  // namespace
