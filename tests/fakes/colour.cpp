#include "colour.h"

namespace fakes {
namespace {

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Floor of v / 256, also for negative v.
int Shift8(int v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

}  // namespace

Rgba ToRgba(Yuva c) {
  int u = c.u - 128;
  int v = c.v - 128;
  return Rgba{Clamp(c.y + Shift8(359 * v)), Clamp(c.y - Shift8(88 * u + 183 * v)),
              Clamp(c.y + Shift8(454 * u)), c.a};
}

Yuva ToYuva(Rgba c) {
  int y = Shift8(77 * c.r + 150 * c.g + 29 * c.b);
  int u = Shift8(-43 * c.r - 85 * c.g + 128 * c.b) + 128;
  int v = Shift8(128 * c.r - 107 * c.g - 21 * c.b) + 128;
  return Yuva{Clamp(y), Clamp(u), Clamp(v), c.a};
}

}  // namespace fakes
