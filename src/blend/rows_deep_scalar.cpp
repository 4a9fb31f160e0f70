// Scalar deep row kernels: one 16-bit sample at a time, the reference for the
// vector versions.
#include "rows_isa.h"

namespace Quendra {
namespace {

// Step spaces the picture and alpha samples only; the target is dense, so count is in target
// samples. Step 2 reads bytes 0, 4, 8 and writes bytes 0, 2, 4.
template <int Step>
void DeepBlendRowScalar(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count, DeepDepth depth) {
  for (int32_t i = 0; i < count; ++i, src += 2 * Step, alpha += 2 * Step, dst += 2) {
    StoreSample16(dst, DeepBlendSample(LoadSample16(src), LoadSample16(alpha), LoadSample16(dst), depth));
  }
}

void DeepMergeAlphaRowScalar(const uint8_t* src, uint8_t* dst, int32_t count, DeepDepth depth) {
  for (int32_t i = 0; i < count; ++i, src += 2, dst += 2) {
    StoreSample16(dst, DeepUnionSample(LoadSample16(src), LoadSample16(dst), depth));
  }
}

// Here count is in pairs, not samples: each turn writes four target bytes, U then V, under a
// single alpha. U and V come through separate pointers, so their order in the picture is free.
void DeepPairsRowScalar(const uint8_t* u, const uint8_t* v, const uint8_t* alpha, uint8_t* dst, int32_t count,
                        DeepDepth depth) {
  for (int32_t i = 0; i < count; ++i, u += 4, v += 4, alpha += 4, dst += 4) {
    const uint32_t a = LoadSample16(alpha);
    StoreSample16(dst, DeepBlendSample(LoadSample16(u), a, LoadSample16(dst), depth));
    StoreSample16(dst + 2, DeepBlendSample(LoadSample16(v), a, LoadSample16(dst + 2), depth));
  }
}

}  // namespace

// Sets all four deep entries, which the deep upgrades then overwrite; it must therefore run before
// them.
void FillScalarDeepRows(BlendRows* rows) {
  rows->deepBlend1 = DeepBlendRowScalar<1>;
  rows->deepBlend2 = DeepBlendRowScalar<2>;
  rows->deepMergeAlpha = DeepMergeAlphaRowScalar;
  rows->deepPairs2 = DeepPairsRowScalar;
}

}  // namespace Quendra
