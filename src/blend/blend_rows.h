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

// How the samples of a deep target relate to the 16-bit working format:
// `shift` is 16 minus the target's significant bits; highBits says they sit in
// the top bits of the 16-bit container (P010) rather than the bottom ones.
struct DeepDepth {
  int32_t shift;
  bool highBits;
};

// Deep rows work on 16-bit little-endian samples at any byte address; counts
// are in samples. dst[i] := blend of the 16-bit src[i * step] with the 16-bit
// alpha[i * step] over the target sample dst[i].
using DeepBlendRowFn = void (*)(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count, DeepDepth depth);
// dst[i] := union of the 16-bit alpha src[i] and the target alpha dst[i].
using DeepMergeAlphaRowFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t count, DeepDepth depth);
// Interleaved chroma (P010): dst[2i] from u[2i], dst[2i + 1] from v[2i], both
// under alpha[2i]; count pairs.
using DeepPairRowFn = void (*)(const uint8_t* u, const uint8_t* v, const uint8_t* alpha, uint8_t* dst, int32_t count,
                               DeepDepth depth);

struct BlendRows {
  BlendRowFn blend1;            // full-resolution plane
  BlendRowFn blend2;            // every second source sample (half-width chroma)
  BlendRowFn blend4;            // every fourth source sample (quarter-width chroma)
  MergeAlphaRowFn mergeAlpha;
  PixelRowFn rgba32;            // 32-bit with alpha onto 32-bit with alpha
  PixelRowFn rgba32To24;        // onto 24-bit, bytes in the same order
  PixelRowFn rgba32To24Swapped; // onto 24-bit, bytes 0 and 2 exchanged
  DeepBlendRowFn deepBlend1;    // deep full-resolution plane
  DeepBlendRowFn deepBlend2;    // deep, every second source sample
  DeepMergeAlphaRowFn deepMergeAlpha;
  DeepPairRowFn deepPairs2;     // interleaved deep chroma, every second source sample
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

// Deep samples. The target sample t is taken to 16 bits (t << shift, or t as
// it is for high-bit samples), weighed against the picture's 16-bit s by its
// 16-bit alpha a with the exact rounding of the division by 65535, and
// rounded back to the target's bits: alpha 0 leaves t, alpha 65535 gives s
// rounded to the target's bits.
// floor(y / 65535) for every y < 65535 * 65536.
inline uint32_t DivideBy65535(uint32_t y) { return (y + (y >> 16) + 1) >> 16; }
// A 16-bit value back to the target's bits, rounded and kept in range.
inline uint32_t ToTargetBits(uint32_t v16, DeepDepth depth) {
  const uint32_t half = depth.shift > 0 ? 1u << (depth.shift - 1) : 0;
  const uint32_t top = 0xFFFFu >> depth.shift;
  uint32_t v = (v16 + half) >> depth.shift;
  if (v > top) v = top;
  return depth.highBits ? v << depth.shift : v;
}
// Out-of-range target samples wrap at 16 bits, as the vector kernels' shifts do.
inline uint32_t FromTargetBits(uint32_t t, DeepDepth depth) { return (depth.highBits ? t : t << depth.shift) & 0xFFFF; }
// Alpha 0 leaves the target sample as it is, whatever its bits hold.
inline uint32_t DeepBlendSample(uint32_t s, uint32_t a, uint32_t t, DeepDepth depth) {
  if (a == 0) return t;
  const uint32_t t16 = FromTargetBits(t, depth);
  return ToTargetBits(DivideBy65535(s * a + t16 * (65535 - a) + 32767), depth);
}
// Alpha union a + t - a * t / 65535 (truncating) at 16 bits, written as the
// ceiling of a blend of 65535 over t, then back to the target's bits.
inline uint32_t DeepUnionSample(uint32_t a, uint32_t t, DeepDepth depth) {
  if (a == 0) return t;
  const uint32_t t16 = FromTargetBits(t, depth);
  return ToTargetBits(DivideBy65535(65535 * a + t16 * (65535 - a) + 65534), depth);
}
inline uint32_t LoadSample16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
inline void StoreSample16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Scalar rows for any sampling step; the reference for steps 1, 2 and 4.
void BlendRowAnyStep(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count, int32_t step);

}  // namespace Quendra

#endif  // MONTARIX_BLEND_BLEND_ROWS_H
