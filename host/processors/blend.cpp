/*
 * Mixes a clipped part of one picture into a target, sample by sample. BlendPicture checks the two
 * layouts, reduces the request to one rectangle in target pixels plus an offset (ox, oy) back to
 * picture pixels, and then runs the 8-bit loops itself or hands the same rectangle to BlendDeep
 * when either side has two-byte samples. Both paths write the three colour components first and
 * the target's alpha, if it has one, last. The target's own alpha plays no part in the colour mix.
 */
#include "processors/blend.h"

#include <algorithm>

namespace qhost {
namespace {

// The blend loops index the picture's colour and alpha with the same unshifted column and row, so
// a picture with subsampled components would be read at the wrong places.
bool FullResolution(const PixelLayout& layout) {
  for (const Component& c : layout.comp) {
    if (c.shiftW != 0 || c.shiftH != 0) return false;
  }
  return true;
}

// Deep pictures or targets: every sample taken to 16 bits, blended as the
// plug-in's deep kernels blend (exact rounding of the division by 65535),
// and rounded back to the target's bits; the same point sampling of chroma.
int64_t To16(int v, const PixelLayout& l) { return l.depth == 16 ? v : l.depth == 8 ? v * 257 : int64_t{v} << (16 - l.depth); }
// Adds half a step before shifting, so the result is rounded and not cut. At depth 10 the shift is
// 6 and 65535 gives (65535 + 32) >> 6 = 1024, one more than ten bits hold, which is why the result
// is capped at l.Max().
int FromSixteen(int64_t v16, const PixelLayout& l) {
  const int shift = 16 - l.depth;
  const int64_t v = shift > 0 ? (v16 + (int64_t{1} << (shift - 1))) >> shift : v16;
  return static_cast<int>(std::min<int64_t>(v, l.Max()));
}

// Needs a rectangle already clipped to both frames and not empty, and a factor within 0..255;
// BlendPicture sees to both before calling.
void BlendDeep(const FrameView& picture, const PixelLayout& pl, const FrameView& target, const PixelLayout& tl,
               int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t ox, int64_t oy, int factor) {
  const Component& pa = pl.comp[3];
  auto alpha_at = [&](int64_t col, int64_t row) {
    const int64_t a = To16(pl.Load(Sample(picture, pa, static_cast<int>(col), static_cast<int>(row))), pl);
    return factor == 255 ? a : (a * factor + 127) / 255;
  };
  for (int c = 0; c < 3; ++c) {
    const Component& tc = tl.comp[c];
    const Component& pc = pl.comp[c];
    // The last sample is inclusive and taken from pixel x1 - 1: with x0 = 3, x1 = 6 and a shift of
    // 1, samples 1 and 2 are written.
    const int64_t cx0 = x0 >> tc.shiftW, cx1 = (x1 - 1) >> tc.shiftW;
    const int64_t cy0 = y0 >> tc.shiftH, cy1 = (y1 - 1) >> tc.shiftH;
    for (int64_t cy = cy0; cy <= cy1; ++cy) {
      const int64_t row = std::max(cy << tc.shiftH, y0) - oy;
      for (int64_t cx = cx0; cx <= cx1; ++cx) {
        // Sample 1 of that example starts at pixel 2, left of the rectangle, so pixel 3 is read
        // instead; without the max the column could fall before the part.
        const int64_t col = std::max(cx << tc.shiftW, x0) - ox;
        uint8_t* dst = Sample(target, tc, static_cast<int>(cx), static_cast<int>(cy));
        const int64_t a = alpha_at(col, row);
        const int64_t s16 = To16(pl.Load(Sample(picture, pc, static_cast<int>(col), static_cast<int>(row))), pl);
        const int64_t t16 = To16(tl.Load(dst), tl);
        // The weights a and 65535 - a add up to 65535, so the sum stays within 16 bits after the
        // division, and adding 32767 rounds it to nearest.
        tl.Store(dst, FromSixteen((s16 * a + t16 * (65535 - a) + 32767) / 65535, tl));
      }
    }
  }
  if (!tl.hasAlpha) return;
  const Component& ta = tl.comp[3];
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x) {
      uint8_t* dst = Sample(target, ta, static_cast<int>(x), static_cast<int>(y));
      const int64_t a = alpha_at(x - ox, y - oy);
      const int64_t t16 = To16(tl.Load(dst), tl);
      tl.Store(dst, FromSixteen(a + t16 - a * t16 / 65535, tl));
    }
  }
}

}  // namespace

bool BlendPicture(const FrameView& picture, const Rect& part, const FrameView& target, int64_t dx,
                  int64_t dy, int factor) {
  PixelLayout pl, tl;
  if (!DescribeLayout(picture.format, &pl, true) || !DescribeLayout(target.format, &tl, true)) return false;
  // Nothing here converts colour, so YUV onto RGB or the reverse is refused.
  if (!pl.hasAlpha || pl.rgb != tl.rgb || !FullResolution(pl)) return false;
  factor = std::min(255, std::max(0, factor));

  // The part inside the picture, and where it lands.
  const int64_t px0 = std::max<int64_t>(part.x, 0);
  const int64_t py0 = std::max<int64_t>(part.y, 0);
  // Added in 64 bits, as x plus width may exceed an int.
  const int64_t px1 = std::min<int64_t>(int64_t{part.x} + part.width, picture.width);
  const int64_t py1 = std::min<int64_t>(int64_t{part.y} + part.height, picture.height);
  if (px0 >= px1 || py0 >= py1 || factor == 0) return true;
  // Moves the landing point by what was cut off: a part at x = -5 laid at dx = 10 starts with
  // picture column 0 at target column 15.
  dx += px0 - part.x;
  dy += py0 - part.y;
  // Target pixels covered: [x0, x1) x [y0, y1); target X shows picture column X - ox.
  const int64_t x0 = std::max<int64_t>(dx, 0);
  const int64_t y0 = std::max<int64_t>(dy, 0);
  const int64_t x1 = std::min<int64_t>(dx + (px1 - px0), target.width);
  const int64_t y1 = std::min<int64_t>(dy + (py1 - py0), target.height);
  if (x0 >= x1 || y0 >= y1) return true;
  // Taken from dx, not from the clipped x0: with dx = -4 and px0 = 0, ox is -4 and target column 0
  // shows picture column 4.
  const int64_t ox = dx - px0;
  const int64_t oy = dy - py0;

  const Component& pa = pl.comp[3];
  if (pl.bytes == 2 || tl.bytes == 2) {
    BlendDeep(picture, pl, target, tl, x0, y0, x1, y1, ox, oy, factor);
    return true;
  }
  auto alpha_at = [&](const uint8_t* alpha_row, int64_t col) {
    const int a = alpha_row[col * pa.step];
    return factor == 255 ? a : Div255(a * factor);
  };
  for (int c = 0; c < 3; ++c) {
    const Component& tc = tl.comp[c];
    const Component& pc = pl.comp[c];
    const int64_t cx0 = x0 >> tc.shiftW, cx1 = (x1 - 1) >> tc.shiftW;
    const int64_t cy0 = y0 >> tc.shiftH, cy1 = (y1 - 1) >> tc.shiftH;
    for (int64_t cy = cy0; cy <= cy1; ++cy) {
      const int64_t row = std::max(cy << tc.shiftH, y0) - oy;
      const uint8_t* src = Sample(picture, pc, 0, static_cast<int>(row));
      const uint8_t* alpha = Sample(picture, pa, 0, static_cast<int>(row));
      uint8_t* dst = Sample(target, tc, static_cast<int>(cx0), static_cast<int>(cy));
      for (int64_t cx = cx0; cx <= cx1; ++cx, dst += tc.step) {
        const int64_t col = std::max(cx << tc.shiftW, x0) - ox;
        const int a = alpha_at(alpha, col);
        *dst = static_cast<uint8_t>(Div255(src[col * pc.step] * a + *dst * (255 - a)));
      }
    }
  }
  if (tl.hasAlpha) {
    const Component& ta = tl.comp[3];
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* alpha = Sample(picture, pa, 0, static_cast<int>(y - oy));
      uint8_t* dst = Sample(target, ta, static_cast<int>(x0), static_cast<int>(y));
      for (int64_t x = x0; x < x1; ++x, dst += ta.step) {
        // Alpha 128 over a target alpha of 128 gives 128 + 64 = 192.
        const int a = alpha_at(alpha, x - ox);
        *dst = static_cast<uint8_t>(a + Div255(*dst * (255 - a)));
      }
    }
  }
  return true;
}

}  // namespace qhost
