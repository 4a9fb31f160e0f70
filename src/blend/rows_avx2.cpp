// AVX2 row kernels: 32 samples per block, the exact blend with one multiply-add
// per sample pair and one high-half multiply by 257.
#include "rows_isa.h"

#if defined(MONTARIX_BLEND_X86)
#include <immintrin.h>

#include "row_loops.h"

#define AVX2_FN __attribute__((target("avx2")))
#define AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

namespace Quendra {
namespace {

constexpr int32_t kLanes = 32;

AVX2_INLINE __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AVX2_INLINE void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Per byte, v = s * a + t * (255 - a) with one multiply-add per pair:
// a * (s - 128) + (255 - a) * (t - 128) is v - 32640, in int16 range. Adding
// `round` (per 16-bit lane, offset by 32640) and one high-half multiply by 257 give
// ((v + 128) * 257) >> 16, the exact rounding of v / 255, for round 0x8000, and
// ((v + 255) * 257) >> 16, the ceiling of v / 255, for round 0x807F.
AVX2_INLINE __m256i WeighBytes(__m256i s, __m256i a, __m256i t, __m256i round) {
  const __m256i bias = _mm256_set1_epi8(-128);
  const __m256i sb = _mm256_xor_si256(s, bias);
  const __m256i tb = _mm256_xor_si256(t, bias);
  const __m256i inverse = _mm256_xor_si256(a, _mm256_set1_epi8(-1));
  const __m256i k257 = _mm256_set1_epi16(257);
  const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, inverse), _mm256_unpacklo_epi8(sb, tb));
  const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, inverse), _mm256_unpackhi_epi8(sb, tb));
  return _mm256_packus_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(lo, round), k257),
                             _mm256_mulhi_epu16(_mm256_add_epi16(hi, round), k257));
}

AVX2_INLINE __m256i BlendBytes(__m256i s, __m256i a, __m256i t) {
  return WeighBytes(s, a, t, _mm256_set1_epi16(-32768));
}

// Words <= 255: s + t - s * t / 255; x / 255 == (x * 0x8081) >> 23 for every 16-bit x.
AVX2_INLINE __m256i UnionWords(__m256i s, __m256i t) {
  const __m256i quotient = _mm256_srli_epi16(
      _mm256_mulhi_epu16(_mm256_mullo_epi16(s, t), _mm256_set1_epi16(static_cast<int16_t>(0x8081))), 7);
  return _mm256_sub_epi16(_mm256_add_epi16(s, t), quotient);
}

AVX2_INLINE __m256i UnionBytes(__m256i s, __m256i t) {
  const __m256i z = _mm256_setzero_si256();
  return _mm256_packus_epi16(UnionWords(_mm256_unpacklo_epi8(s, z), _mm256_unpacklo_epi8(t, z)),
                             UnionWords(_mm256_unpackhi_epi8(s, z), _mm256_unpackhi_epi8(t, z)));
}

// kLanes samples taken every Step bytes. The packs work per 128-bit lane, so the
// result is put back in order with one permute.
template <int Step>
AVX2_INLINE __m256i LoadSampled(const uint8_t* p) {
  if constexpr (Step == 1) {
    return Load(p);
  } else if constexpr (Step == 2) {
    const __m256i even = _mm256_set1_epi16(0x00FF);
    const __m256i packed = _mm256_packus_epi16(_mm256_and_si256(Load(p), even), _mm256_and_si256(Load(p + 32), even));
    return _mm256_permute4x64_epi64(packed, 0xD8);
  } else {
    static_assert(Step == 4, "sampling steps are 1, 2 and 4");
    const __m256i first = _mm256_set1_epi32(0xFF);
    const __m256i lo = _mm256_packs_epi32(_mm256_and_si256(Load(p), first), _mm256_and_si256(Load(p + 32), first));
    const __m256i hi =
        _mm256_packs_epi32(_mm256_and_si256(Load(p + 64), first), _mm256_and_si256(Load(p + 96), first));
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  }
}

// Transparent blocks are left unread and unwritten, opaque ones copied: both
// give the bytes of the blend formula exactly.
template <int Step>
AVX2_INLINE void BlendBlock(const uint8_t* src, const uint8_t* alpha, uint8_t* dst) {
  const __m256i a = LoadSampled<Step>(alpha);
  // One test against all ones gives both answers (ZF: all zero, CF: all set).
  const __m256i ones = _mm256_set1_epi8(-1);
  if (_mm256_testz_si256(a, ones)) return;
  const __m256i s = LoadSampled<Step>(src);
  if (_mm256_testc_si256(a, ones)) {
    Store(dst, s);
  } else {
    Store(dst, BlendBytes(s, a, Load(dst)));
  }
}

AVX2_INLINE void MergeAlphaBlock(const uint8_t* src, uint8_t* dst) {
  const __m256i s = Load(src);
  const __m256i ones = _mm256_set1_epi8(-1);
  if (_mm256_testz_si256(s, ones)) return;
  Store(dst, _mm256_testc_si256(s, ones) ? s : UnionBytes(s, Load(dst)));
}

// Eight pixels: colour bytes blended by the pixel's alpha, alpha byte the union.
// The union A + T - A * T / 255 (truncating) equals the ceiling of
// (255 * A + T * (255 - A)) / 255: the alpha byte is a blend of 255 over T
// rounded up, so all four bytes go through one weighing.
AVX2_INLINE void Rgba32Block(const uint8_t* src, uint8_t* dst) {
  const __m256i px = Load(src);
  const __m256i alphaMask = _mm256_slli_epi32(_mm256_set1_epi32(0xFF), 24);
  // One test of the alpha bytes: ZF when all are 0, CF when all are 255.
  if (_mm256_testz_si256(px, alphaMask)) return;
  if (_mm256_testc_si256(px, alphaMask)) {
    Store(dst, px);
    return;
  }
  const __m256i spread = _mm256_shuffle_epi8(
      px, _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15,
                           3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
  const __m256i round = _mm256_setr_epi16(-32768, -32768, -32768, -32641, -32768, -32768, -32768, -32641,
                                          -32768, -32768, -32768, -32641, -32768, -32768, -32768, -32641);
  Store(dst, WeighBytes(_mm256_or_si256(px, alphaMask), spread, Load(dst), round));
}

MONTARIX_BLEND_BLEND_ROW(AVX2_FN, kLanes)
MONTARIX_BLEND_PIXEL_ROW(AVX2_FN)

}  // namespace

void UpgradeRowsAvx2(BlendRows* rows) {
  rows->blend1 = BlendRow<1>;
  rows->blend2 = BlendRow<2>;
  rows->blend4 = BlendRow<4>;
  rows->mergeAlpha = PixelRow<1, 1, kLanes, MergeAlphaBlock>;
  rows->rgba32 = PixelRow<4, 4, 8, Rgba32Block>;
}

}  // namespace Quendra

#endif  // MONTARIX_BLEND_X86
