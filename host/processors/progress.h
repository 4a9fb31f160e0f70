// How far a fade or transition has gone at local time t of a span of length
// duration, as a factor 0..255: exactly 0 at t = 0 and 255 at t = duration,
// rounded in between; t outside the span is held at its ends. A span of length
// 0 is already complete.
#ifndef QHOST_PROCESSORS_PROGRESS_H
#define QHOST_PROCESSORS_PROGRESS_H

#include <algorithm>
#include <cstdint>

namespace qhost {

inline int ProgressFactor(int32_t t, int32_t duration) {
  if (duration <= 0) return 255;
  const int64_t clamped = std::min<int64_t>(std::max<int64_t>(t, 0), duration);
  return static_cast<int>((clamped * 255 + duration / 2) / duration);
}

// n * t / duration truncated, for a length n revealed or travelled over the span.
inline int64_t ProgressOf(int64_t n, int32_t t, int32_t duration) {
  if (duration <= 0) return n;
  const int64_t clamped = std::min<int64_t>(std::max<int64_t>(t, 0), duration);
  return n * clamped / duration;
}

}  // namespace qhost

#endif  // QHOST_PROCESSORS_PROGRESS_H
