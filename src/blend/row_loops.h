// The row loops of the vector kernels: whole blocks in the loop, the partial
// block at the end once, through scratch (row_tail.h). Every vector file expands
// them in its own anonymous namespace with its own function attribute, after
// defining its blocks, so that each loop inlines its file's block.
//
//   MONTARIX_BLEND_BLEND_ROW: BlendRow<Step>, over BlendBlock<Step>(src, alpha, dst)
//     of `lanes` samples.
//   MONTARIX_BLEND_PIXEL_ROW: PixelRow<SrcBytes, DstBytes, Pixels, Block>, over
//     Block(src, dst) of Pixels pixels.
#ifndef MONTARIX_BLEND_ROW_LOOPS_H
#define MONTARIX_BLEND_ROW_LOOPS_H

#include <cstddef>
#include <cstdint>

#include "row_tail.h"

#define MONTARIX_BLEND_BLEND_ROW(FN, lanes)                                                                   \
  /* A block reads lanes * Step bytes; the row's last sample is at (count - 1) * Step. */                    \
  template <int Step>                                                                                         \
  FN void BlendRow(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, int32_t count) {                   \
    const int32_t whole = Step == 1 ? count : count - 1;                                                      \
    int32_t i = 0;                                                                                            \
    for (; i + (lanes) <= whole; i += (lanes)) BlendBlock<Step>(src + i * Step, alpha + i * Step, dst + i);   \
    if (i < count) {                                                                                          \
      const size_t n = static_cast<size_t>(count - i);                                                        \
      RowTail tail(src + i * Step, alpha + i * Step, (n - 1) * Step + 1, (lanes) * Step, dst + i, n, (lanes)); \
      BlendBlock<Step>(tail.src, tail.alpha, tail.dst);                                                       \
      tail.CopyBack(dst + i, n);                                                                              \
    }                                                                                                         \
  }

#define MONTARIX_BLEND_PIXEL_ROW(FN)                                                                          \
  template <int SrcBytes, int DstBytes, int Pixels, void (*Block)(const uint8_t*, uint8_t*)>                  \
  FN void PixelRow(const uint8_t* src, uint8_t* dst, int32_t count) {                                         \
    int32_t i = 0;                                                                                            \
    for (; i + Pixels <= count; i += Pixels) Block(src + i * SrcBytes, dst + i * DstBytes);                   \
    if (i < count) {                                                                                          \
      const size_t n = static_cast<size_t>(count - i);                                                        \
      RowTail tail(src + i * SrcBytes, nullptr, n * SrcBytes, Pixels * SrcBytes, dst + i * DstBytes,          \
                   n * DstBytes, Pixels * DstBytes);                                                          \
      Block(tail.src, tail.dst);                                                                              \
      tail.CopyBack(dst + i * DstBytes, n * DstBytes);                                                        \
    }                                                                                                         \
  }

#endif  // MONTARIX_BLEND_ROW_LOOPS_H
