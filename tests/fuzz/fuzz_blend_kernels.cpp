// Any input chooses a blend: the operation and its sampling steps (or a pair of
// frame formats), sizes 1-300, positions from far outside to past the edges,
// row padding, row orders and contents. Every vector table must write exactly
// the bytes the scalar reference writes, and nothing outside the target's line
// bytes: guards around every plane, padding after every row.
#include <cstdint>
#include <random>
#include <vector>

#include "blend/blend.h"
#include "fakes/fake_host.h"
#include "fuzz_failures.h"
#include "fuzz_input.h"
#include "guarded_buffer.h"
#include "kernel_tables.h"
#include "test_seed.h"

namespace {

using blendtest::GuardedBuffer;
using Quendra::BlendRows;
using Quendra::PlaneRef;

// A plane's geometry together with the memory it describes. Width counts pixels and pitch counts
// bytes. Ref() points into buffer, so a PlaneRef is good only as long as its Plane.
struct Plane {
  int32_t width, rows, pitch;
  bool topDown;
  GuardedBuffer buffer;
  PlaneRef Ref() { return PlaneRef{buffer.data(), pitch, width, rows, topDown}; }
};

// 1-300, mostly small: large planes are slow to compare and add few new paths.
int32_t Side(fuzz::Input& in) { return static_cast<int32_t>(in.Byte() < 192 ? in.Between(1, 40) : in.Between(1, 300)); }

// One generator for the whole process: its state carries over from input to input, so what it
// yields depends on how many planes were made before, not on the input alone.
blendtest::Random& Guards() {
  static blendtest::Random random(7);
  return random;
}

// Contents: runs of clear, opaque and anything, as pictures have them.
void FillContents(uint8_t* p, size_t n, std::mt19937& random) {
  size_t i = 0;
  while (i < n) {
    // Kinds 0-2 give a run of 0, 3-5 a run of 255, and 6-9 draw a new random value for each byte.
    // Runs are 1 to 80 bytes long and ignore row ends.
    const uint32_t kind = random() % 10;
    const size_t run = 1 + random() % 80;
    for (size_t k = 0; k < run && i < n; ++k, ++i) {
      p[i] = static_cast<uint8_t>(kind < 3 ? 0 : kind < 6 ? 255 : random());
    }
  }
}

// Draws the geometry from the input and the contents from random. A plane 5 pixels wide with 4
// bytes per pixel and 3 bytes of padding has a pitch of 23. The whole buffer is filled, so the row
// padding holds picture-like bytes too and a stray write there shows up in the comparison.
Plane MakePlane(fuzz::Input& in, int32_t pixelBytes, std::mt19937& random) {
  const int32_t width = Side(in);
  const int32_t rows = Side(in);
  const int32_t padding = static_cast<int32_t>(in.Between(0, 40));
  const bool topDown = in.Coin();
  const int32_t pitch = width * pixelBytes + padding;
  Plane plane{width, rows, pitch, topDown, GuardedBuffer(static_cast<size_t>(pitch) * rows, Guards())};
  FillContents(plane.buffer.data(), plane.buffer.size(), random);
  return plane;
}

// Near the target (from a whole picture off the left or top to past the right
// or bottom), or anywhere in 32 bits.
int32_t Position(fuzz::Input& in, int32_t pictureSide, int32_t targetSide) {
  // One draw in sixteen takes any 32-bit value. An exhausted input reads as zero, lands here and
  // gives position 0.
  if (in.Byte() < 16) return in.I32();
  // A picture side of 20 on a target side of 30 gives -28 to 38, so both ends include positions
  // with no overlap at all.
  return static_cast<int32_t>(in.Between(-int64_t{pictureSide} - 8, int64_t{targetSide} + 8));
}

enum class Op { kBlend, kMerge, kRgba32, kTo24, kTo24Swapped };

// Runs one operation with the given row table. Only kBlend uses alpha and the steps; the other
// operations take their picture from src alone.
void RunPlaneOp(const BlendRows& rows, Op op, int32_t stepX, int32_t stepY, Plane& src, Plane& alpha, Plane& dst,
                int32_t x, int32_t y) {
  switch (op) {
    // Only the address of the alpha plane is passed, without pitch or row order, so it has to be
    // laid out exactly like src.
    case Op::kBlend: Quendra::BlendPlane(rows, src.Ref(), alpha.buffer.data(), stepX, stepY, dst.Ref(), x, y); break;
    case Op::kMerge: Quendra::MergeAlphaPlane(rows, src.Ref(), dst.Ref(), x, y); break;
    case Op::kRgba32: Quendra::BlendRgba32(rows, src.Ref(), dst.Ref(), x, y); break;
    case Op::kTo24: Quendra::BlendRgba32To24(rows, src.Ref(), dst.Ref(), x, y, false); break;
    case Op::kTo24Swapped: Quendra::BlendRgba32To24(rows, src.Ref(), dst.Ref(), x, y, true); break;
  }
}

// Blends the same planes at the same position with the reference and with every vector table, each
// on its own copy of dst, and compares the resulting buffers.
void FuzzPlanes(fuzz::Input& in, std::mt19937& random) {
  struct Kind {
    Op op;
    int32_t stepX, stepY, srcBytes, dstBytes;
  };
  static const Kind kinds[] = {
      {Op::kBlend, 1, 1, 1, 1}, {Op::kBlend, 2, 2, 1, 1}, {Op::kBlend, 2, 1, 1, 1},      {Op::kBlend, 4, 4, 1, 1},
      {Op::kBlend, 4, 1, 1, 1}, {Op::kBlend, 3, 2, 1, 1}, {Op::kMerge, 1, 1, 1, 1},      {Op::kRgba32, 1, 1, 4, 4},
      {Op::kTo24, 1, 1, 4, 3},  {Op::kTo24Swapped, 1, 1, 4, 3},
  };
  const Kind& kind = in.Pick(kinds);
  Plane src = MakePlane(in, kind.srcBytes, random);
  // The alpha plane is addressed like the source plane.
  Plane alpha{src.width, src.rows, src.pitch, src.topDown, GuardedBuffer(src.buffer.size(), Guards())};
  FillContents(alpha.buffer.data(), alpha.buffer.size(), random);
  Plane dst = MakePlane(in, kind.dstBytes, random);
  // The steps say how many source samples one target pixel spans: 40 samples at step 4 cover 10
  // target pixels, and that is the side Position needs.
  const int32_t x = Position(in, src.width / kind.stepX, dst.width);
  const int32_t y = Position(in, src.rows / kind.stepY, dst.rows);

  // dst itself is never blended into. It keeps the starting contents from which the reference and
  // each table get their copy.
  Plane expected{dst.width, dst.rows, dst.pitch, dst.topDown, GuardedBuffer(dst.buffer)};
  RunPlaneOp(Quendra::ReferenceRows(), kind.op, kind.stepX, kind.stepY, src, alpha, expected, x, y);
  if (!expected.buffer.GuardsIntact()) fuzz::Fail("the reference wrote outside the target plane");
  for (const blendtest::Table& table : blendtest::FastTables()) {
    Plane got{dst.width, dst.rows, dst.pitch, dst.topDown, GuardedBuffer(dst.buffer)};
    RunPlaneOp(table.rows, kind.op, kind.stepX, kind.stepY, src, alpha, got, x, y);
    if (!got.buffer.GuardsIntact()) fuzz::Fail("a vector table wrote outside the target plane");
    if (got.buffer.FirstDifference(expected.buffer) != -1) fuzz::Fail("a vector table differs from the reference");
  }
  // Checked once after all runs, so this failure does not tell which table did the writing.
  if (!src.buffer.GuardsIntact() || !alpha.buffer.GuardsIntact()) fuzz::Fail("a source plane was written");
}

// The same comparison one level up: BlendImage gets whole frames, and the pair of formats replaces
// the explicit operation and steps.
void FuzzFrames(fuzz::Input& in, std::mt19937& random) {
  namespace F = Quendra::PixelFormat;
  static const int32_t targets[] = {F::kYuv420, F::kYvu420, F::kYuva420, F::kYuv422, F::kYvu422, F::kYuv444,
                                    F::kYuv410, F::kYuv411, F::kYuva444, F::kBgra32,  F::kBgr24,  F::kRgb24,
                                    F::kYuyv422, F::kRgb565, F::kBgr0};
  static const int32_t pictures[] = {F::kYuva444, F::kBgra32};
  const auto frame = [&](int32_t format) {
    const int32_t width = Side(in);
    const int32_t height = Side(in);
    const bool topDown = in.Coin();
    fakes::FramePtr made = fakes::MakeFrame(format, width, height, topDown, static_cast<int32_t>(in.Between(0, 40)));
    for (int plane = 0; plane < made->PlaneCount(); ++plane) {
      // Only the line bytes are filled. The padding has to stay as MakeFrame left it for the
      // PaddingIntact checks below.
      for (int r = 0; r < made->Rows(plane); ++r) FillContents(made->Row(plane, r), made->LineBytes(plane), random);
    }
    return made;
  };
  fakes::FramePtr target = frame(in.Pick(targets));
  fakes::FramePtr picture = frame(in.Pick(pictures));
  // Half the positions come from the full 16-bit range. The others stay near the target and fit
  // easily, since sides end at 300 and the bounds therefore at 308.
  const int16_t x = static_cast<int16_t>(in.Coin() ? in.Between(INT16_MIN, INT16_MAX)
                                                   : in.Between(-picture->width() - 8, target->width() + 8));
  const int16_t y = static_cast<int16_t>(in.Coin() ? in.Between(INT16_MIN, INT16_MAX)
                                                   : in.Between(-picture->height() - 8, target->height() + 8));
  fakes::FramePtr expected(target->Copy());
  // Kept for the last check, that no run changed the picture it read from.
  fakes::FramePtr pictureBefore(picture->Copy());
  Quendra::BlendImage(Quendra::ReferenceRows(), expected.get(), picture.get(), x, y);
  if (!expected->PaddingIntact()) fuzz::Fail("the reference wrote outside the target's line bytes");
  for (const blendtest::Table& table : blendtest::FastTables()) {
    fakes::FramePtr got(target->Copy());
    Quendra::BlendImage(table.rows, got.get(), picture.get(), x, y);
    if (!got->PaddingIntact()) fuzz::Fail("a vector table wrote outside the target's line bytes");
    if (!got->SamePixels(*expected)) fuzz::Fail("a vector table differs from the reference");
  }
  if (!picture->SamePixels(*pictureBefore) || !picture->PaddingIntact()) fuzz::Fail("the picture was written");
}

}  // namespace

// The first byte chooses between planes and frames. RestHash then seeds the contents from all
// remaining bytes without consuming them, so the same bytes give both the seed and the geometry,
// and changing any one of them also changes the contents.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::AbortOnTestFailures();
  fakes::ResetHost();
  fuzz::Input in(data, size);
  const bool frames = in.Coin();
  std::mt19937 random(in.RestHash());
  if (frames) {
    FuzzFrames(in, random);
  } else {
    FuzzPlanes(in, random);
  }
  fakes::ResetHost();
  return 0;
}
