// Row kernels of the alpha blend and the table that picks them once per process.
//
// A row kernel walks one row with no knowledge of frames, clipping or row order:
// the plane functions (blend_planes.cpp) settle those and call one kernel per row.
// Every kernel has a scalar reference and optional vector versions; all of them
// compute the same bytes.
#ifndef MONTARIX_BLEND_BLEND_ROWS_H
#define MONTARIX_BLEND_BLEND_ROWS_H

#include <cstdint>

namespace Quendra {

// dst[i] := blend of src[i * step] over dst[i] with alpha[i * step], i < count.
using BlendRowFn = void (*)(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count);
// dst[i] := union of the alphas src[i] and dst[i], i < count.
using MergeAlphaRowFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count);
// count pixels of a 32-bit picture row onto a 32-bit or 24-bit target row.
using PixelRowFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count);

struct BlendRows {
  BlendRowFn blend1;            // full-resolution plane
  BlendRowFn blend2;            // every second source sample (half-width chroma)
  BlendRowFn blend4;            // every fourth source sample (quarter-width chroma)
  MergeAlphaRowFn mergeAlpha;
  PixelRowFn rgba32;            // 32-bit with alpha onto 32-bit with alpha
  PixelRowFn rgba32To24;        // onto 24-bit, bytes in the same order
  PixelRowFn rgba32To24Swapped; // onto 24-bit, bytes 0 and 2 exchanged
};

// Instruction-set levels, each including the ones before it.
enum class CpuLevel { kScalar, kSse2, kSsse3, kAvx2 };
constexpr CpuLevel kAllCpuLevels[] = {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kSsse3, CpuLevel::kAvx2};
const char* CpuLevelName(CpuLevel level);

// Scalar kernels: the definition of the results.
const BlendRows& ReferenceRows();
// The best table the processor runs, chosen on first use.
const BlendRows& ActiveRows();
// The table for one level; false (and the best lower table) when the processor
// or the build lacks that level. For tests and benchmarks.
bool RowsForLevel(CpuLevel level, BlendRows* rows);

// Per-sample formulas shared by every version.
// Colour: ((S * A + T * (255 - A) + 128) * 257) >> 16, exact rounding of
// (S * A + T * (255 - A)) / 255: alpha 255 gives S, alpha 0 leaves T.
inline uint8_t BlendSample(uint32_t s, uint32_t a, uint32_t t) {
  return static_cast<uint8_t>(((s * a + t * (255 - a) + 128) * 257) >> 16);
}
// Alpha union: S + T - S * T / 255, truncating.
inline uint8_t UnionSample(uint32_t s, uint32_t t) {
  return static_cast<uint8_t>(s + t - s * t / 255);
}

// Scalar rows for any sampling step; the reference for steps 1, 2 and 4.
void BlendRowAnyStep(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count, int32_t step);

}  // namespace Quendra

#endif  // MONTARIX_BLEND_BLEND_ROWS_H
