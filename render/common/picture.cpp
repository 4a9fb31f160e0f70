/*
 * Draws flat and gradient canvases into a packed B, G, R, A buffer that the host reads through
 * GetPlane. Colours come in as R, G, B, A and are swapped and premultiplied while being written.
 */
#include "common/picture.h"

#include <algorithm>
#include <cmath>

namespace mxtool {

BgraPicture::BgraPicture(int32_t width, int32_t height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4) {}

namespace {

// Adding 127 rounds to nearest: 100 at alpha 128 is 12927 / 255 = 50. Alpha 255 leaves the colour
// unchanged.
uint8_t Premultiplied(int c, int alpha) { return static_cast<uint8_t>((c * alpha + 127) / 255); }

}  // namespace

void BgraPicture::Fill(const uint8_t rgba[4]) {
  const uint8_t a = rgba[3];
  for (std::size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = Premultiplied(rgba[2], a);
    pixels_[i + 1] = Premultiplied(rgba[1], a);
    pixels_[i + 2] = Premultiplied(rgba[0], a);
    pixels_[i + 3] = a;
  }
}

void BgraPicture::GetSize(int32_t* width, int32_t* height) {
  if (width) *width = width_;
  if (height) *height = height_;
}

uint8_t* BgraPicture::GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) {
  // Packed pixels have one plane; another index gives null and zero sizes.
  bool ok = index == 0;
  if (lineBytes) *lineBytes = ok ? stride() : 0;
  if (pitch) *pitch = ok ? stride() : 0;
  if (rows) *rows = ok ? height_ : 0;
  return ok ? pixels_.data() : nullptr;
}

void DrawGradient(BgraPicture* picture, const uint8_t rgba[4], int32_t t) {
  const int32_t w = picture->width();
  const int32_t h = picture->height();
  const double period = 4000.0;
  const double phase = std::fmod(static_cast<double>(t), period) / period;  // 0..1
  // Runs from -0.25 to 1.25, beyond the picture's 0 to 1, so the band, 1/6 wide on each side, is
  // out of sight when the cycle restarts.
  const double bandCentre = -0.25 + 1.5 * phase;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = picture->Row(y);
    // Falls from 1.0 at the top to 0.45 at the bottom; max avoids dividing by zero in a one-row
    // picture.
    const double shade = 1.0 - 0.55 * y / std::max(1, h - 1);
    for (int32_t x = 0; x < w; ++x) {
      // Diagonal coordinate in 0..1 across the picture.
      const double d = (static_cast<double>(x) / std::max(1, w - 1) + static_cast<double>(y) / std::max(1, h - 1)) / 2;
      const double band = std::max(0.0, 1.0 - std::fabs(d - bandCentre) * 6.0);
      const double light = 0.6 * band;
      for (int c = 0; c < 3; ++c) {
        double v = rgba[2 - c] * shade;
        // Moves the colour towards white by at most 0.6, at the band's centre.
        v = v + (255.0 - v) * light;
        row[x * 4 + c] = Premultiplied(static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)), rgba[3]);
      }
      row[x * 4 + 3] = rgba[3];
    }
  }
}

}  // namespace mxtool
