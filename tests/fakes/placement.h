// Comparing and printing FramePlacement in test assertions, and making one in a line.
// The operators sit in namespace Quendra so that EXPECT_EQ finds them.
#ifndef MONTARIX_TESTS_FAKES_PLACEMENT_H
#define MONTARIX_TESTS_FAKES_PLACEMENT_H

#include <cstdint>
#include <ostream>

#include "quendra/av_proc.h"

namespace Quendra {

inline bool operator==(const FramePlacement& a, const FramePlacement& b) {
  return a.x == b.x && a.y == b.y && a.hAnchor == b.hAnchor && a.vAnchor == b.vAnchor &&
         a.width == b.width && a.height == b.height;
}
inline bool operator!=(const FramePlacement& a, const FramePlacement& b) { return !(a == b); }
inline void PrintTo(const FramePlacement& p, std::ostream* os) {
  *os << "{x " << p.x << ", y " << p.y << ", anchors " << p.hAnchor << "/" << p.vAnchor << ", "
      << p.width << " x " << p.height << "}";
}

}  // namespace Quendra

namespace fakes {

inline Quendra::FramePlacement Placement(int16_t x, int16_t y, int32_t hAnchor, int32_t vAnchor,
                                         uint16_t width, uint16_t height) {
  Quendra::FramePlacement p;
  p.x = x;
  p.y = y;
  p.hAnchor = hAnchor;
  p.vAnchor = vAnchor;
  p.width = width;
  p.height = height;
  return p;
}

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_PLACEMENT_H
