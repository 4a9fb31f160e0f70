// SSE2 deep row kernels: eight 16-bit samples per block; the products of two
// 16-bit values in 32-bit lanes from a low and a high multiply, the division by
// 65535 as two shifts and adds.
#include "rows_isa.h"

#if defined(MONTARIX_BLEND_X86)
#include <emmintrin.h>

#include "deep_row_loops.h"

#define SSE2_FN __attribute__((target("sse2")))
#define SSE2_INLINE inline __attribute__((target("sse2"), always_inline))

namespace Quendra {
namespace {

constexpr int32_t kLanes = 8;

SSE2_INLINE __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSE2_INLINE void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
SSE2_INLINE bool AllWordsEqual(__m128i v, __m128i value) {
  return _mm_movemask_epi8(_mm_cmpeq_epi16(v, value)) == 0xFFFF;
}

// What a row's blocks need of its DeepDepth, in registers.
struct Consts {
  __m128i fromTarget;  // shift count taking target samples to 16 bits
  __m128i roundDown;   // shift - 1: the first step of the rounding shift
  __m128i toTarget;    // shift count putting results in the high bits
  __m128i top;         // largest value of the target's bits
  bool shifted;
  SSE2_FN explicit Consts(DeepDepth depth)
      : fromTarget(_mm_cvtsi32_si128(depth.highBits ? 0 : depth.shift)),
        roundDown(_mm_cvtsi32_si128(depth.shift > 0 ? depth.shift - 1 : 0)),
        toTarget(_mm_cvtsi32_si128(depth.highBits ? depth.shift : 0)),
        top(_mm_set1_epi16(static_cast<int16_t>(0xFFFF >> depth.shift))),
        shifted(depth.shift > 0) {}
};

// Eight samples taken every Step samples.
template <int Step>
SSE2_INLINE __m128i LoadSampled(const uint8_t* p) {
  if constexpr (Step == 1) {
    return Load(p);
  } else {
    static_assert(Step == 2, "deep sampling steps are 1 and 2");
    // The even word of each 32-bit lane, sign-extended so that the signed
    // pack keeps its bits.
    const __m128i lo = _mm_srai_epi32(_mm_slli_epi32(Load(p), 16), 16);
    const __m128i hi = _mm_srai_epi32(_mm_slli_epi32(Load(p + 16), 16), 16);
    return _mm_packs_epi32(lo, hi);
  }
}

// floor((s * a + t * (65535 - a) + round) / 65535) for eight 16-bit lanes.
SSE2_INLINE __m128i Weigh(__m128i s, __m128i a, __m128i t, __m128i round) {
  const __m128i inverse = _mm_xor_si128(a, _mm_set1_epi16(-1));
  const __m128i saLo = _mm_mullo_epi16(s, a), saHi = _mm_mulhi_epu16(s, a);
  const __m128i tiLo = _mm_mullo_epi16(t, inverse), tiHi = _mm_mulhi_epu16(t, inverse);
  const __m128i one = _mm_set1_epi32(1);
  __m128i y0 = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(saLo, saHi), _mm_unpacklo_epi16(tiLo, tiHi)), round);
  __m128i y1 = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(saLo, saHi), _mm_unpackhi_epi16(tiLo, tiHi)), round);
  y0 = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(y0, _mm_srli_epi32(y0, 16)), one), 16);
  y1 = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(y1, _mm_srli_epi32(y1, 16)), one), 16);
  // Quotients up to 65535: packed signed around 32768 and moved back.
  const __m128i bias32 = _mm_set1_epi32(32768);
  const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(y0, bias32), _mm_sub_epi32(y1, bias32));
  return _mm_xor_si128(packed, _mm_set1_epi16(-32768));
}

// 16-bit values to the target's bits: (v + half) >> shift, as
// ((v >> (shift - 1)) + 1) >> 1 so that nothing overflows, kept in range.
SSE2_INLINE __m128i ToTarget(__m128i v, const Consts& k) {
  if (k.shifted) {
    v = _mm_avg_epu16(_mm_srl_epi16(v, k.roundDown), _mm_setzero_si128());
    v = _mm_sub_epi16(v, _mm_subs_epu16(v, k.top));
  }
  return _mm_sll_epi16(v, k.toTarget);
}

// Lanes of alpha 0 keep the target's bits as they are.
SSE2_INLINE __m128i KeepWhereTransparent(__m128i result, __m128i a, __m128i t) {
  const __m128i transparent = _mm_cmpeq_epi16(a, _mm_setzero_si128());
  return _mm_or_si128(_mm_and_si128(transparent, t), _mm_andnot_si128(transparent, result));
}

SSE2_INLINE __m128i BlendWords(__m128i s, __m128i a, __m128i t, const Consts& k) {
  return KeepWhereTransparent(ToTarget(Weigh(s, a, _mm_sll_epi16(t, k.fromTarget), _mm_set1_epi32(32767)), k), a, t);
}

// Transparent blocks are left unread and unwritten; opaque ones take the
// picture's samples at the target's bits, which is what the blend gives.
template <int Step>
SSE2_INLINE void DeepBlendBlock(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, const Consts& k) {
  const __m128i a = LoadSampled<Step>(alpha);
  if (AllWordsEqual(a, _mm_setzero_si128())) return;
  const __m128i s = LoadSampled<Step>(src);
  if (AllWordsEqual(a, _mm_set1_epi16(-1))) {
    Store(dst, ToTarget(s, k));
  } else {
    Store(dst, BlendWords(s, a, Load(dst), k));
  }
}

SSE2_INLINE void DeepMergeBlock(const uint8_t* src, uint8_t* dst, const Consts& k) {
  const __m128i a = Load(src);
  if (AllWordsEqual(a, _mm_setzero_si128())) return;
  const __m128i ones = _mm_set1_epi16(-1);
  if (AllWordsEqual(a, ones)) {
    Store(dst, ToTarget(ones, k));
  } else {
    const __m128i t = Load(dst);
    Store(dst, KeepWhereTransparent(ToTarget(Weigh(ones, a, _mm_sll_epi16(t, k.fromTarget), _mm_set1_epi32(65534)), k),
                                    a, t));
  }
}

// Eight chroma pairs: U and V interleaved as the target holds them, each pair
// under one alpha.
SSE2_INLINE void DeepPairsBlock(const uint8_t* u, const uint8_t* v, const uint8_t* alpha, uint8_t* dst,
                                const Consts& k) {
  const __m128i a = LoadSampled<2>(alpha);
  if (AllWordsEqual(a, _mm_setzero_si128())) return;
  const __m128i su = LoadSampled<2>(u), sv = LoadSampled<2>(v);
  const __m128i s[2] = {_mm_unpacklo_epi16(su, sv), _mm_unpackhi_epi16(su, sv)};
  if (AllWordsEqual(a, _mm_set1_epi16(-1))) {
    Store(dst, ToTarget(s[0], k));
    Store(dst + 16, ToTarget(s[1], k));
    return;
  }
  const __m128i pairAlpha[2] = {_mm_unpacklo_epi16(a, a), _mm_unpackhi_epi16(a, a)};
  for (int h = 0; h < 2; ++h) Store(dst + 16 * h, BlendWords(s[h], pairAlpha[h], Load(dst + 16 * h), k));
}

MONTARIX_BLEND_DEEP_BLEND_ROW(SSE2_FN, kLanes)
MONTARIX_BLEND_DEEP_MERGE_ROW(SSE2_FN, kLanes)
MONTARIX_BLEND_DEEP_PAIRS_ROW(SSE2_FN, kLanes)

}  // namespace

void UpgradeDeepRowsSse2(BlendRows* rows) {
  rows->deepBlend1 = DeepBlendRow<1>;
  rows->deepBlend2 = DeepBlendRow<2>;
  rows->deepMergeAlpha = DeepMergeRow;
  rows->deepPairs2 = DeepPairsRow;
}

}  // namespace Quendra

#endif  // MONTARIX_BLEND_X86
