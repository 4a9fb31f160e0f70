// The transitions' blend: part of a picture with alpha (formats 60, 30, or any
// 4:4:4 layout with alpha) laid over a target of the same family (YUV onto
// planar or packed YUV, RGB onto 24/32-bit RGB), weighed by the picture's
// alpha times a factor. Each sample becomes round((S A + T (255 - A)) / 255),
// computed as ((S A + T (255 - A) + 128) * 257) >> 16; a target alpha becomes
// the union A + T (255 - A) / 255, rounded the same way. A subsampled chroma
// sample takes the picture at the first of its pixels that the picture covers
// (point sampling, no averaging). Deep pictures and targets (16-bit samples)
// blend at 16 bits and are rounded to the target's own bits.
#ifndef QHOST_PROCESSORS_BLEND_H
#define QHOST_PROCESSORS_BLEND_H

#include "processors/pixel_layout.h"

namespace qhost {

// The picture's columns [x, x + width) and rows [y, y + height).
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Lays `part` of the picture with its top-left corner at target pixel
// (dx, dy); anything outside the target is clipped. factor 0..255 (255: the
// picture's own alpha). False, drawing nothing, for a pair of formats it has
// no blend for.
bool BlendPicture(const FrameView& picture, const Rect& part, const FrameView& target, int64_t dx,
                  int64_t dy, int factor);

}  // namespace qhost

#endif  // QHOST_PROCESSORS_BLEND_H
