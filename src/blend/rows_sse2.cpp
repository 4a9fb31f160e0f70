// SSE2 row kernels (the x86-64 baseline): 16 samples per block, products in
// 16-bit lanes, the exact blend as one high-half multiply by 257.
#include "rows_isa.h"

#if defined(MONTARIX_BLEND_X86)
#include <emmintrin.h>

#include "row_loops.h"

#define SSE2_FN __attribute__((target("sse2")))
#define SSE2_INLINE inline __attribute__((target("sse2"), always_inline))

namespace Quendra {
namespace {

constexpr int32_t kLanes = 16;

SSE2_INLINE __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSE2_INLINE void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
SSE2_INLINE bool AllBytesEqual(__m128i v, __m128i value) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, value)) == 0xFFFF;
}

// Words <= 255, v = s * a + t * (255 - a) (fits 16 bits): ((v + round) * 257) >> 16,
// which is the exact rounding of v / 255 for round 128 and its ceiling for 255.
SSE2_INLINE __m128i WeighWords(__m128i s, __m128i a, __m128i t, __m128i round) {
  const __m128i weighted = _mm_add_epi16(_mm_mullo_epi16(s, a),
                                         _mm_mullo_epi16(t, _mm_sub_epi16(_mm_set1_epi16(255), a)));
  return _mm_mulhi_epu16(_mm_add_epi16(weighted, round), _mm_set1_epi16(257));
}

SSE2_INLINE __m128i WeighBytes(__m128i s, __m128i a, __m128i t, __m128i round) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = WeighWords(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(t, z), round);
  const __m128i hi = WeighWords(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(t, z), round);
  return _mm_packus_epi16(lo, hi);
}

SSE2_INLINE __m128i BlendBytes(__m128i s, __m128i a, __m128i t) { return WeighBytes(s, a, t, _mm_set1_epi16(128)); }

// Words <= 255: s + t - s * t / 255; x / 255 == (x * 0x8081) >> 23 for every 16-bit x.
SSE2_INLINE __m128i UnionWords(__m128i s, __m128i t) {
  const __m128i quotient =
      _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(s, t), _mm_set1_epi16(static_cast<int16_t>(0x8081))), 7);
  return _mm_sub_epi16(_mm_add_epi16(s, t), quotient);
}

SSE2_INLINE __m128i UnionBytes(__m128i s, __m128i t) {
  const __m128i z = _mm_setzero_si128();
  return _mm_packus_epi16(UnionWords(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(t, z)),
                          UnionWords(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(t, z)));
}

// kLanes samples taken every Step bytes.
template <int Step>
SSE2_INLINE __m128i LoadSampled(const uint8_t* p) {
  if constexpr (Step == 1) {
    return Load(p);
  } else if constexpr (Step == 2) {
    const __m128i even = _mm_set1_epi16(0x00FF);
    return _mm_packus_epi16(_mm_and_si128(Load(p), even), _mm_and_si128(Load(p + 16), even));
  } else {
    static_assert(Step == 4, "sampling steps are 1, 2 and 4");
    const __m128i first = _mm_set1_epi32(0xFF);
    const __m128i lo = _mm_packs_epi32(_mm_and_si128(Load(p), first), _mm_and_si128(Load(p + 16), first));
    const __m128i hi = _mm_packs_epi32(_mm_and_si128(Load(p + 32), first), _mm_and_si128(Load(p + 48), first));
    return _mm_packus_epi16(lo, hi);
  }
}

// Transparent blocks are left unread and unwritten, opaque ones copied: both
// give the bytes of the blend formula exactly.
template <int Step>
SSE2_INLINE void BlendBlock(const uint8_t* src, const uint8_t* alpha, uint8_t* dst) {
  const __m128i a = LoadSampled<Step>(alpha);
  if (AllBytesEqual(a, _mm_setzero_si128())) return;
  const __m128i s = LoadSampled<Step>(src);
  if (AllBytesEqual(a, _mm_set1_epi8(-1))) {
    Store(dst, s);
  } else {
    Store(dst, BlendBytes(s, a, Load(dst)));
  }
}

SSE2_INLINE void MergeAlphaBlock(const uint8_t* src, uint8_t* dst) {
  const __m128i s = Load(src);
  if (AllBytesEqual(s, _mm_setzero_si128())) return;
  Store(dst, AllBytesEqual(s, _mm_set1_epi8(-1)) ? s : UnionBytes(s, Load(dst)));
}

// Four pixels: colour bytes blended by the pixel's alpha, alpha byte the union.
// The union A + T - A * T / 255 (truncating) equals the ceiling of
// (255 * A + T * (255 - A)) / 255: the alpha byte is a blend of 255 over T
// rounded up, so all four bytes go through one weighing.
SSE2_INLINE void Rgba32Block(const uint8_t* src, uint8_t* dst) {
  const __m128i px = Load(src);
  const __m128i alphaMask = _mm_slli_epi32(_mm_set1_epi32(0xFF), 24);
  const __m128i alphaBytes = _mm_and_si128(px, alphaMask);
  if (AllBytesEqual(alphaBytes, _mm_setzero_si128())) return;
  if (AllBytesEqual(alphaBytes, alphaMask)) {
    Store(dst, px);
    return;
  }
  __m128i a = _mm_srli_epi32(px, 24);
  a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
  a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
  const __m128i round = _mm_setr_epi16(128, 128, 128, 255, 128, 128, 128, 255);
  Store(dst, WeighBytes(_mm_or_si128(px, alphaMask), a, Load(dst), round));
}

MONTARIX_BLEND_BLEND_ROW(SSE2_FN, kLanes)
MONTARIX_BLEND_PIXEL_ROW(SSE2_FN)

}  // namespace

void UpgradeRowsSse2(BlendRows* rows) {
  rows->blend1 = BlendRow<1>;
  rows->blend2 = BlendRow<2>;
  rows->blend4 = BlendRow<4>;
  rows->mergeAlpha = PixelRow<1, 1, kLanes, MergeAlphaBlock>;
  rows->rgba32 = PixelRow<4, 4, 4, Rgba32Block>;
}

}  // namespace Quendra

#endif  // MONTARIX_BLEND_X86
