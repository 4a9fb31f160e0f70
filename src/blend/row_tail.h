// The partial block at the end of a row: copied into zeroed scratch, run through
// the same vector block as the rest of the row, and only the row's own bytes
// copied back. Zero alpha in the padding makes the padding lanes a no-op.
#ifndef MONTARIX_BLEND_ROW_TAIL_H
#define MONTARIX_BLEND_ROW_TAIL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quendra {

struct RowTail {
  static constexpr size_t kMaxBytes = 128;
  alignas(32) uint8_t src[kMaxBytes];
  alignas(32) uint8_t alpha[kMaxBytes];
  alignas(32) uint8_t dst[kMaxBytes];

  // blockSrcBytes / blockDstBytes: what one vector block reads and writes.
  RowTail(const uint8_t* rowSrc, const uint8_t* rowAlpha, size_t srcBytes, size_t blockSrcBytes,
          const uint8_t* rowDst, size_t dstBytes, size_t blockDstBytes) {
    std::memset(src, 0, blockSrcBytes);
    std::memcpy(src, rowSrc, srcBytes);
    if (rowAlpha) {
      std::memset(alpha, 0, blockSrcBytes);
      std::memcpy(alpha, rowAlpha, srcBytes);
    }
    std::memset(dst, 0, blockDstBytes);
    std::memcpy(dst, rowDst, dstBytes);
  }
  void CopyBack(uint8_t* rowDst, size_t dstBytes) const { std::memcpy(rowDst, dst, dstBytes); }
};

}  // namespace Quendra

#endif  // MONTARIX_BLEND_ROW_TAIL_H
