// Clip times are signed 32-bit values whose sums wrap, as the host's time
// stamps do. Every sum goes through uint32_t so that it is defined for any
// input; each comparison says whether it reads the values signed or unsigned.
#ifndef MONTARIX_COMPOSITE_CLIP_TIME_H
#define MONTARIX_COMPOSITE_CLIP_TIME_H

#include <cstdint>

namespace Quendra {

inline int32_t TimeAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t TimeSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline bool UnsignedLess(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }

}  // namespace Quendra

#endif  // MONTARIX_COMPOSITE_CLIP_TIME_H
