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
    // The whole pixel is read before its first byte is written, so the stores cannot change values
    // still needed for it.
    const uint32_t s0 = src[0], s1 = src[1], s2 = src[2], a = src[3];
    const uint32_t t0 = dst[0], t1 = dst[1], t2 = dst[2], ta = dst[3];
    dst[0] = BlendSample(s0, a, t0);
    dst[1] = BlendSample(s1, a, t1);
    dst[2] = BlendSample(s2, a, t2);
    dst[3] = UnionSample(a, ta);
  }
}

// The target has no alpha byte, so the picture's alpha only weighs the three colours and no union
// is formed. Swapped exchanges the outer two: source bytes 2, 1, 0 go to target bytes 0, 1, 2.
template <bool Swapped>
void Rgba32To24RowScalar(const uint8_t* src, uint8_t* dst, int32_t count) {
  constexpr int kFirst = Swapped ? 2 : 0;
  constexpr int kLast = Swapped ? 0 : 2;
  for (int32_t i = 0; i < count; ++i, src += 4, dst += 3) {
    const uint32_t first = src[kFirst], middle = src[1], last = src[kLast], a = src[3];
    const uint32_t t0 = dst[0], t1 = dst[1], t2 = dst[2];
    dst[0] = BlendSample(first, a, t0);
    dst[1] = BlendSample(middle, a, t1);
    dst[2] = BlendSample(last, a, t2);
  }
}

}  // namespace

void BlendRowAnyStep(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count, int32_t step) {
  for (int32_t i = 0; i < count; ++i) {
    // The offset is formed in 64 bits because i * step can pass the int32 range, as 1000000000 * 4
    // does.
    const int64_t at = static_cast<int64_t>(i) * step;
    dst[i] = BlendSample(src[at], alpha[at], dst[i]);
  }
}

// Sets seven entries. The SSE2 and AVX2 upgrades replace five of them and the SSSE3 one the two
// 24-bit entries, so this runs first and leaves a working kernel wherever no upgrade follows.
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
