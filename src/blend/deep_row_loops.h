// The row loops of the deep vector kernels, as row_loops.h for 8-bit rows:
// whole blocks in the loop, the partial block at the end once through zeroed
// scratch. Every vector file expands them in its own anonymous namespace with
// its own function attribute, after defining its blocks and its per-row
// constants `Consts` (made from a DeepDepth), so that each loop inlines its
// file's blocks.
//
//   MONTARIX_BLEND_DEEP_BLEND_ROW: DeepBlendRow<Step>, over
//     DeepBlendBlock<Step>(src, alpha, dst, consts) of `lanes` samples.
//   MONTARIX_BLEND_DEEP_MERGE_ROW: DeepMergeRow, over DeepMergeBlock of `lanes`.
//   MONTARIX_BLEND_DEEP_PAIRS_ROW: DeepPairsRow, over DeepPairsBlock(u, v,
//     alpha, dst, consts) of `lanes` pairs (u, v and alpha every second sample).
#ifndef MONTARIX_BLEND_DEEP_ROW_LOOPS_H
#define MONTARIX_BLEND_DEEP_ROW_LOOPS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "row_tail.h"

namespace Quendra {

// The tail of an interleaved chroma row: three sources and the target.
struct PairTail {
  static constexpr size_t kMaxBytes = 128;
  alignas(32) uint8_t u[kMaxBytes];
  alignas(32) uint8_t v[kMaxBytes];
  alignas(32) uint8_t alpha[kMaxBytes];
  alignas(32) uint8_t dst[kMaxBytes];

  PairTail(const uint8_t* rowU, const uint8_t* rowV, const uint8_t* rowAlpha, size_t srcBytes, size_t blockSrcBytes,
           const uint8_t* rowDst, size_t dstBytes, size_t blockDstBytes) {
    std::memset(u, 0, blockSrcBytes);
    std::memset(v, 0, blockSrcBytes);
    std::memset(alpha, 0, blockSrcBytes);
    std::memcpy(u, rowU, srcBytes);
    std::memcpy(v, rowV, srcBytes);
    std::memcpy(alpha, rowAlpha, srcBytes);
    std::memset(dst, 0, blockDstBytes);
    std::memcpy(dst, rowDst, dstBytes);
  }
  void CopyBack(uint8_t* rowDst, size_t dstBytes) const { std::memcpy(rowDst, dst, dstBytes); }
};

}  // namespace Quendra

#define MONTARIX_BLEND_DEEP_BLEND_ROW(FN, lanes)                                                              \
  /* A block reads lanes * Step samples; the row's last sample is at (count - 1) * Step. */                  \
  template <int Step>                                                                                         \
  FN void DeepBlendRow(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count, DeepDepth depth) { \
    const Consts k(depth);                                                                                    \
    const int32_t whole = Step == 1 ? count : count - 1;                                                      \
    int32_t i = 0;                                                                                            \
    for (; i + (lanes) <= whole; i += (lanes)) {                                                              \
      DeepBlendBlock<Step>(src + 2 * i * Step, alpha + 2 * i * Step, dst + 2 * i, k);                         \
    }                                                                                                         \
    if (i < count) {                                                                                          \
      const size_t n = static_cast<size_t>(count - i);                                                        \
      RowTail tail(src + 2 * i * Step, alpha + 2 * i * Step, 2 * ((n - 1) * Step + 1), 2 * (lanes) * Step,    \
                   dst + 2 * i, 2 * n, 2 * (lanes));                                                          \
      DeepBlendBlock<Step>(tail.src, tail.alpha, tail.dst, k);                                                \
      tail.CopyBack(dst + 2 * i, 2 * n);                                                                      \
    }                                                                                                         \
  }

#define MONTARIX_BLEND_DEEP_MERGE_ROW(FN, lanes)                                                              \
  FN void DeepMergeRow(const uint8_t* src, uint8_t* dst, int32_t count, DeepDepth depth) {                    \
    const Consts k(depth);                                                                                    \
    int32_t i = 0;                                                                                            \
    for (; i + (lanes) <= count; i += (lanes)) DeepMergeBlock(src + 2 * i, dst + 2 * i, k);                   \
    if (i < count) {                                                                                          \
      const size_t n = static_cast<size_t>(count - i);                                                        \
      RowTail tail(src + 2 * i, nullptr, 2 * n, 2 * (lanes), dst + 2 * i, 2 * n, 2 * (lanes));                \
      DeepMergeBlock(tail.src, tail.dst, k);                                                                  \
      tail.CopyBack(dst + 2 * i, 2 * n);                                                                      \
    }                                                                                                         \
  }

#define MONTARIX_BLEND_DEEP_PAIRS_ROW(FN, lanes)                                                              \
  /* A block reads 2 * lanes samples of each source; the row's last pair reads (count - 1) * 2. */            \
  FN void DeepPairsRow(const uint8_t* u, const uint8_t* v, const uint8_t* alpha, uint8_t* dst, int32_t count, \
                       DeepDepth depth) {                                                                     \
    const Consts k(depth);                                                                                    \
    int32_t i = 0;                                                                                            \
    for (; i + (lanes) <= count - 1; i += (lanes)) {                                                          \
      DeepPairsBlock(u + 4 * i, v + 4 * i, alpha + 4 * i, dst + 4 * i, k);                                    \
    }                                                                                                         \
    if (i < count) {                                                                                          \
      const size_t n = static_cast<size_t>(count - i);                                                        \
      PairTail tail(u + 4 * i, v + 4 * i, alpha + 4 * i, 2 * (2 * (n - 1) + 1), 4 * (lanes), dst + 4 * i,     \
                    4 * n, 4 * (lanes));                                                                      \
      DeepPairsBlock(tail.u, tail.v, tail.alpha, tail.dst, k);                                                \
      tail.CopyBack(dst + 4 * i, 4 * n);                                                                      \
    }                                                                                                         \
  }

#endif  // MONTARIX_BLEND_DEEP_ROW_LOOPS_H
