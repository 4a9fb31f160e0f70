// SSSE3 row kernels: 32-bit pictures onto 24-bit targets. Byte shuffles turn 16
// source pixels into 48 colour bytes in target order and 48 matching alpha bytes,
// which then blend like a plain 8-bit plane.
#include "rows_isa.h"

#if defined(MONTARIX_BLEND_X86)
#include <tmmintrin.h>

#include "row_loops.h"

#define SSSE3_FN __attribute__((target("ssse3")))
#define SSSE3_INLINE inline __attribute__((target("ssse3"), always_inline))

namespace Quendra {
namespace {

constexpr int32_t kPixels = 16;

// Output vector o (bytes 16 * o .. 16 * o + 15 of the 48) draws on input vectors o and o + 1.
struct ShuffleTables {
  int8_t colour[2][3][2][16];  // [swapped][output][input]
  int8_t alpha[3][2][16];
};

constexpr ShuffleTables MakeShuffleTables() {
  ShuffleTables t{};
  for (int o = 0; o < 3; ++o) {
    for (int b = 0; b < 16; ++b) {
      const int j = 16 * o + b;
      const int pixel = j / 3;
      const int k = j % 3;
      const int alphaAt = 4 * pixel + 3;
      for (int in = 0; in < 2; ++in) {
        const int base = 16 * (o + in);
        for (int swapped = 0; swapped < 2; ++swapped) {
          const int at = 4 * pixel + (swapped ? 2 - k : k);
          t.colour[swapped][o][in][b] = static_cast<int8_t>(at / 16 == o + in ? at - base : -128);
        }
        t.alpha[o][in][b] = static_cast<int8_t>(alphaAt / 16 == o + in ? alphaAt - base : -128);
      }
    }
  }
  return t;
}

alignas(16) constexpr ShuffleTables kShuffles = MakeShuffleTables();

SSSE3_INLINE __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
SSSE3_INLINE void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// ((s * a + t * (255 - a) + 128) * 257) >> 16 with one multiply-add per pair:
// a * (s - 128) + (255 - a) * (t - 128) is the weighted sum less 32640, in int16 range.
SSSE3_INLINE __m128i BlendBytes(__m128i s, __m128i a, __m128i t) {
  const __m128i bias = _mm_set1_epi8(-128);
  const __m128i sb = _mm_xor_si128(s, bias);
  const __m128i tb = _mm_xor_si128(t, bias);
  const __m128i inverse = _mm_xor_si128(a, _mm_set1_epi8(-1));
  const __m128i round = _mm_set1_epi16(-32768);  // 32640 back, plus 128
  const __m128i k257 = _mm_set1_epi16(257);
  const __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(a, inverse), _mm_unpacklo_epi8(sb, tb));
  const __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(a, inverse), _mm_unpackhi_epi8(sb, tb));
  return _mm_packus_epi16(_mm_mulhi_epu16(_mm_add_epi16(lo, round), k257),
                          _mm_mulhi_epu16(_mm_add_epi16(hi, round), k257));
}

SSSE3_INLINE __m128i Gather(const __m128i* in, const int8_t (*control)[16], int o) {
  return _mm_or_si128(_mm_shuffle_epi8(in[o], Load(control[0])), _mm_shuffle_epi8(in[o + 1], Load(control[1])));
}

template <bool Swapped>
SSSE3_INLINE void Rgb24Block(const uint8_t* src, uint8_t* dst) {
  const __m128i in[4] = {Load(src), Load(src + 16), Load(src + 32), Load(src + 48)};
  __m128i a[3];
  for (int o = 0; o < 3; ++o) a[o] = Gather(in, kShuffles.alpha[o], o);
  const __m128i any = _mm_or_si128(_mm_or_si128(a[0], a[1]), a[2]);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) return;
  const __m128i all = _mm_and_si128(_mm_and_si128(a[0], a[1]), a[2]);
  const bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) == 0xFFFF;
  for (int o = 0; o < 3; ++o) {
    const __m128i s = Gather(in, kShuffles.colour[Swapped][o], o);
    Store(dst + 16 * o, opaque ? s : BlendBytes(s, a[o], Load(dst + 16 * o)));
  }
}

MONTARIX_BLEND_PIXEL_ROW(SSSE3_FN)

}  // namespace

void UpgradeRowsSsse3(BlendRows* rows) {
  rows->rgba32To24 = PixelRow<4, 3, kPixels, Rgb24Block<false>>;
  rows->rgba32To24Swapped = PixelRow<4, 3, kPixels, Rgb24Block<true>>;
}

}  // namespace Quendra

#endif  // MONTARIX_BLEND_X86
