// The fake host's colour conversion: small integer BT.601-like formulas, full
// range, deterministic and simple enough to compute by hand in a test. Grey
// (Y, 128, 128) and (v, v, v) map onto each other exactly; other colours need
// not survive a round trip. Shifts of negative values are arithmetic (floor).
//
//   R = clamp(Y + (359 * (V - 128) >> 8))
//   G = clamp(Y - (88 * (U - 128) + 183 * (V - 128) >> 8))
//   B = clamp(Y + (454 * (U - 128) >> 8))
//   Y = (77 R + 150 G + 29 B) >> 8
//   U = ((-43 R - 85 G + 128 B) >> 8) + 128
//   V = ((128 R - 107 G - 21 B) >> 8) + 128      (U and V clamped to 0-255)
#ifndef MONTARIX_TESTS_FAKES_COLOUR_H
#define MONTARIX_TESTS_FAKES_COLOUR_H

#include <cstdint>

namespace fakes {

struct Yuva {
  uint8_t y, u, v, a;
};
struct Rgba {
  uint8_t r, g, b, a;
};

Rgba ToRgba(Yuva c);
Yuva ToYuva(Rgba c);

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_COLOUR_H
