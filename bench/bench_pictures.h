// The pictures the benchmarks blend: the frame and logo geometry and the alpha
// coverage (text-like runs, a soft logo), shared so every benchmark measures
// the same pictures.
#ifndef MONTARIX_BENCH_BENCH_PICTURES_H
#define MONTARIX_BENCH_BENCH_PICTURES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace bench {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kLogoWidth = 400;
constexpr int32_t kLogoHeight = 200;
constexpr int32_t kLogoX = 1480;  // bottom right, even so both sides address chroma alike
constexpr int32_t kLogoY = 840;

// Text-like coverage: lines of glyph cells (about 14 x 24 pixels, strokes two
// to four pixels wide with soft edges), words separated by spaces, blank
// leading between lines and wide margins; about 90 % of the area is alpha 0.
inline void FillTextAlpha(uint8_t* alpha, int32_t width, int32_t height, int32_t pitch, std::mt19937& random) {
  for (int32_t r = 0; r < height; ++r) std::fill(alpha + r * pitch, alpha + r * pitch + width, 0);
  auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int32_t line = 60; line + 24 <= height - 60; line += 64) {
    int32_t x = between(80, 240);
    const int32_t end = width - between(80, 480);
    while (x + 14 < end) {
      const int glyphs = between(2, 9);
      for (int g = 0; g < glyphs && x + 14 < end; ++g, x += 14) {
        // Two vertical stems and one bar, anti-aliased at their sides.
        const int stem = between(2, 4);
        const int left = between(1, 4), right = between(8, 11), bar = between(4, 20);
        for (int32_t dy = 0; dy < 24; ++dy) {
          uint8_t* row = alpha + (line + dy) * pitch + x;
          auto ink = [&](int from, int to) {
            if (from > 0 && row[from - 1] == 0) row[from - 1] = static_cast<uint8_t>(between(20, 200));
            for (int c = from; c < to; ++c) row[c] = 255;
            if (row[to] == 0) row[to] = static_cast<uint8_t>(between(20, 200));
          };
          if (dy >= 4) ink(left, left + stem);
          if (dy >= 8 && between(0, 3) > 0) ink(right, right + stem);
          if (dy >= bar && dy < bar + stem) ink(left, right + stem);
        }
      }
      x += between(8, 16);  // word space
    }
  }
}

// A logo: a semi-transparent ellipse with a soft rim, transparent corners.
inline void FillLogoAlpha(uint8_t* alpha, int32_t width, int32_t height, int32_t pitch) {
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      const double d = std::hypot((c - cx) / cx, (r - cy) / cy);  // 1 on the rim
      const double inside = std::clamp((1.0 - d) * cx / 3.0, 0.0, 1.0);
      alpha[r * pitch + c] = static_cast<uint8_t>(std::lround(inside * 220));
    }
  }
}

}  // namespace bench

#endif  // MONTARIX_BENCH_BENCH_PICTURES_H
