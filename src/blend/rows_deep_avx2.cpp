// AVX2 deep row kernels: sixteen 16-bit samples per block, the same arithmetic
// as the SSE2 ones. Unpacks and packs work per 128-bit lane and undo each
// other, so only the sampled loads and the interleaved pairs need a permute.
#include "rows_isa.h"

#if defined(MONTARIX_BLEND_X86)
#include <immintrin.h>

#include "deep_row_loops.h"

#define AVX2_FN __attribute__((target("avx2")))
// GCC and Clang inline an always_inline function only into a caller whose target has the same
// features, so whatever calls these helpers must carry AVX2_FN, the row functions made by the
// macros included.
#define AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

namespace Quendra {
namespace {

constexpr int32_t kLanes = 16;

AVX2_INLINE __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AVX2_INLINE void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Per-row constants from DeepDepth. The shift counts stay in 128-bit registers because the 256-bit
// shifts take one count for all lanes from there. At least one of fromTarget and toTarget is 0:
// shift 6 gives 6 and 0 for samples in the low bits, 0 and 6 for highBits, and top is 1023 in both
// cases.
struct Consts {
  __m128i fromTarget;
  __m128i roundDown;
  __m128i toTarget;
  __m256i top;
  bool shifted;
  AVX2_FN explicit Consts(DeepDepth depth)
      : fromTarget(_mm_cvtsi32_si128(depth.highBits ? 0 : depth.shift)),
        roundDown(_mm_cvtsi32_si128(depth.shift > 0 ? depth.shift - 1 : 0)),
        toTarget(_mm_cvtsi32_si128(depth.highBits ? depth.shift : 0)),
        top(_mm256_set1_epi16(static_cast<int16_t>(0xFFFF >> depth.shift))),
        shifted(depth.shift > 0) {}
};

template <int Step>
AVX2_INLINE __m256i LoadSampled(const uint8_t* p) {
  if constexpr (Step == 1) {
    return Load(p);
  } else {
    static_assert(Step == 2, "deep sampling steps are 1 and 2");
    // Sign extension lets the signed pack keep all 16 bits: 0xFFFF becomes -1 and packs back to
    // 0xFFFF, where a zero-extended 65535 would saturate to 32767. The two loads read 64 bytes,
    // one unused sample past the last one taken.
    const __m256i lo = _mm256_srai_epi32(_mm256_slli_epi32(Load(p), 16), 16);
    const __m256i hi = _mm256_srai_epi32(_mm256_slli_epi32(Load(p + 32), 16), 16);
    // The pack leaves the quarters in the order 0, 2, 1, 3 of the samples; 0xD8 swaps the middle
    // two.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
  }
}

// Computes floor((s * a + t * (65535 - a) + round) / 65535) per lane. The weighted sum is at most
// 65535 * 65535, so with a round of up to 65534 it still fits an unsigned 32-bit lane.
AVX2_INLINE __m256i Weigh(__m256i s, __m256i a, __m256i t, __m256i round) {
  const __m256i inverse = _mm256_xor_si256(a, _mm256_set1_epi16(-1));
  const __m256i saLo = _mm256_mullo_epi16(s, a), saHi = _mm256_mulhi_epu16(s, a);
  const __m256i tiLo = _mm256_mullo_epi16(t, inverse), tiHi = _mm256_mulhi_epu16(t, inverse);
  const __m256i one = _mm256_set1_epi32(1);
  __m256i y0 = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_unpacklo_epi16(saLo, saHi), _mm256_unpacklo_epi16(tiLo, tiHi)), round);
  __m256i y1 = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_unpackhi_epi16(saLo, saHi), _mm256_unpackhi_epi16(tiLo, tiHi)), round);
  // Divides by 65535 as (y + (y >> 16) + 1) >> 16. For y = 65534 that is 65535 >> 16 = 0, for y =
  // 65535 it is 65536 >> 16 = 1. The largest y, 4294901759, gives 4294967294 before the last
  // shift, so nothing wraps.
  y0 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(y0, _mm256_srli_epi32(y0, 16)), one), 16);
  y1 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(y1, _mm256_srli_epi32(y1, 16)), one), 16);
  // Quotients up to 65535 fit the unsigned pack.
  return _mm256_packus_epi32(y0, y1);
}

AVX2_INLINE __m256i ToTarget(__m256i v, const Consts& k) {
  if (k.shifted) {
    // Averaging with zero is (x + 1) >> 1, the second half of the rounding shift. With shift 0 it
    // would halve the value, hence the test of k.shifted.
    v = _mm256_avg_epu16(_mm256_srl_epi16(v, k.roundDown), _mm256_setzero_si256());
    // Rounding can step past the top: at shift 6, 65535 >> 5 is 2047, which averages to 1024 and
    // is held at 1023.
    v = _mm256_min_epu16(v, k.top);
  }
  return _mm256_sll_epi16(v, k.toTarget);
}

// Lanes of alpha 0 keep the target's bits as they are.
AVX2_INLINE __m256i KeepWhereTransparent(__m256i result, __m256i a, __m256i t) {
  // Needed because ToTarget rounds even an unchanged target: with highBits and shift 6, a stored
  // 65 would come back as 64. The compare fills whole words, so the bytewise select never splits a
  // sample.
  return _mm256_blendv_epi8(result, t, _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
}

AVX2_INLINE __m256i BlendWords(__m256i s, __m256i a, __m256i t, const Consts& k) {
  // A round of 32767, half the divisor rounded down, makes the floor in Weigh round to nearest.
  return KeepWhereTransparent(ToTarget(Weigh(s, a, _mm256_sll_epi16(t, k.fromTarget), _mm256_set1_epi32(32767)), k), a,
                              t);
}

template <int Step>
AVX2_INLINE void DeepBlendBlock(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, const Consts& k) {
  const __m256i a = LoadSampled<Step>(alpha);
  const __m256i ones = _mm256_set1_epi8(-1);
  // ZF: all alpha 0; CF: all alpha 65535.
  if (_mm256_testz_si256(a, ones)) return;
  const __m256i s = LoadSampled<Step>(src);
  if (_mm256_testc_si256(a, ones)) {
    Store(dst, ToTarget(s, k));
  } else {
    Store(dst, BlendWords(s, a, Load(dst), k));
  }
}

AVX2_INLINE void DeepMergeBlock(const uint8_t* src, uint8_t* dst, const Consts& k) {
  const __m256i a = Load(src);
  const __m256i ones = _mm256_set1_epi8(-1);
  if (_mm256_testz_si256(a, ones)) return;
  if (_mm256_testc_si256(a, ones)) {
    Store(dst, ToTarget(ones, k));
  } else {
    const __m256i t = Load(dst);
    // Blending 65535 over t with a round of 65534 takes the ceiling, which equals a + t - floor(a
    // * t / 65535). For a = t = 1 the sum is 131069, plus 65534 is 196603, and the quotient is 2.
    Store(dst, KeepWhereTransparent(
                   ToTarget(Weigh(ones, a, _mm256_sll_epi16(t, k.fromTarget), _mm256_set1_epi32(65534)), k), a, t));
  }
}

// Sixteen chroma pairs. The in-lane unpacks leave pairs 0-3 and 8-11 in one
// vector and 4-7 and 12-15 in the other; two lane permutes put them in order.
AVX2_INLINE void DeepPairsBlock(const uint8_t* u, const uint8_t* v, const uint8_t* alpha, uint8_t* dst,
                                const Consts& k) {
  const __m256i a = LoadSampled<2>(alpha);
  const __m256i ones = _mm256_set1_epi8(-1);
  if (_mm256_testz_si256(a, ones)) return;
  const __m256i su = LoadSampled<2>(u), sv = LoadSampled<2>(v);
  const __m256i lo = _mm256_unpacklo_epi16(su, sv), hi = _mm256_unpackhi_epi16(su, sv);
  const __m256i s[2] = {_mm256_permute2x128_si256(lo, hi, 0x20), _mm256_permute2x128_si256(lo, hi, 0x31)};
  if (_mm256_testc_si256(a, ones)) {
    Store(dst, ToTarget(s[0], k));
    Store(dst + 32, ToTarget(s[1], k));
    return;
  }
  const __m256i alo = _mm256_unpacklo_epi16(a, a), ahi = _mm256_unpackhi_epi16(a, a);
  // Each alpha is doubled and permuted just as the samples are, so that it stays over its own U
  // and V; vector 0 holds pairs 0-7 and vector 1 pairs 8-15.
  const __m256i pairAlpha[2] = {_mm256_permute2x128_si256(alo, ahi, 0x20), _mm256_permute2x128_si256(alo, ahi, 0x31)};
  for (int h = 0; h < 2; ++h) Store(dst + 32 * h, BlendWords(s[h], pairAlpha[h], Load(dst + 32 * h), k));
}

MONTARIX_BLEND_DEEP_BLEND_ROW(AVX2_FN, kLanes)
MONTARIX_BLEND_DEEP_MERGE_ROW(AVX2_FN, kLanes)
MONTARIX_BLEND_DEEP_PAIRS_ROW(AVX2_FN, kLanes)

}  // namespace

// Writes the same four entries as FillScalarDeepRows and UpgradeDeepRowsSse2, so it has to run
// after them to take effect.
void UpgradeDeepRowsAvx2(BlendRows* rows) {
  rows->deepBlend1 = DeepBlendRow<1>;
  rows->deepBlend2 = DeepBlendRow<2>;
  rows->deepMergeAlpha = DeepMergeRow;
  rows->deepPairs2 = DeepPairsRow;
}

}  // namespace Quendra

#endif  // MONTARIX_BLEND_X86
