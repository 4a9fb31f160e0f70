// Scalar row kernels: plain loops over bytes, the reference for every vector version.
#include "rows_isa.h"

namespace Quendra {
namespace {

template <int Step>
void BlendRowScalar(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = BlendSample(src[i * Step], alpha[i * Step], dst[i]);
}

void MergeAlphaRowScalar(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = UnionSample(src[i], dst[i]);
}

void Rgba32RowScalar(const uint8_t* src, uint8_t* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i, src += 4, dst += 4) {
    const uint32_t a = src[3];
    dst[0] = BlendSample(src[0], a, dst[0]);
    dst[1] = BlendSample(src[1], a, dst[1]);
    dst[2] = BlendSample(src[2], a, dst[2]);
    dst[3] = UnionSample(a, dst[3]);
  }
}

template <bool Swapped>
void Rgba32To24RowScalar(const uint8_t* src, uint8_t* dst, int32_t count) {
  constexpr int kFirst = Swapped ? 2 : 0;
  constexpr int kLast = Swapped ? 0 : 2;
  for (int32_t i = 0; i < count; ++i, src += 4, dst += 3) {
    const uint32_t a = src[3];
    dst[0] = BlendSample(src[kFirst], a, dst[0]);
    dst[1] = BlendSample(src[1], a, dst[1]);
    dst[2] = BlendSample(src[kLast], a, dst[2]);
  }
}

}  // namespace

void BlendRowAnyStep(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count, int32_t step) {
  for (int32_t i = 0; i < count; ++i) {
    const int64_t at = static_cast<int64_t>(i) * step;
    dst[i] = BlendSample(src[at], alpha[at], dst[i]);
  }
}

void FillScalarRows(BlendRows* rows) {
  rows->blend1 = BlendRowScalar<1>;
  rows->blend2 = BlendRowScalar<2>;
  rows->blend4 = BlendRowScalar<4>;
  rows->mergeAlpha = MergeAlphaRowScalar;
  rows->rgba32 = Rgba32RowScalar;
  rows->rgba32To24 = Rgba32To24RowScalar<false>;
  rows->rgba32To24Swapped = Rgba32To24RowScalar<true>;
}

}  // namespace Quendra
