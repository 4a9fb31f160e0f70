// Alpha blending of a working-format picture (60, 30, or 125 for deep
// targets) onto a target frame.
//
// BlendImage picks the kernels by the pair of formats; the plane kernels below
// clip the picture against the target plane once and run one row kernel per row.
#ifndef MONTARIX_BLEND_BLEND_H
#define MONTARIX_BLEND_BLEND_H

#include <cstdint>

#include "blend_rows.h"
#include "quendra/media.h"

namespace Quendra {

// One plane as a frame's GetPlane describes it, with the frame's row order.
// width is in pixels of the plane (line bytes / bytes per pixel).
struct PlaneRef {
  uint8_t* data = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t rows = 0;
  bool topDown = true;
};

// Lays `picture` over `target` with its top-left corner at (x, y); pairs of
// formats without a kernel, and planes a frame lacks, leave the target as it was.
void BlendImage(IVideoFrame* target, IVideoFrame* picture, int16_t x, int16_t y);

// Plane kernels; (x, y) in the target plane's own pixels. The picture's alpha
// is addressed like the source plane (same pitch, row order and rows).
// BlendPlane: 8-bit plane, taking every stepX-th column and stepY-th row.
void BlendPlane(const PlaneRef& src, const uint8_t* alpha, int32_t stepX, int32_t stepY, const PlaneRef& dst,
                int32_t x, int32_t y);
// MergeAlphaPlane: the union of the picture's and the target's alpha.
void MergeAlphaPlane(const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y);
// BlendRgba32: 32-bit pixels, alpha in the top byte, onto the same.
void BlendRgba32(const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y);
// BlendRgba32To24: onto 24-bit pixels; swapped puts source byte 2 in target byte 0.
void BlendRgba32To24(const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y, bool swapped);

// The same with an explicit row table (tests compare the tables; benchmarks time them).
void BlendPlane(const BlendRows& rows, const PlaneRef& src, const uint8_t* alpha, int32_t stepX, int32_t stepY,
                const PlaneRef& dst, int32_t x, int32_t y);
void MergeAlphaPlane(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y);
void BlendRgba32(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y);
void BlendRgba32To24(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y,
                     bool swapped);
void BlendImage(const BlendRows& rows, IVideoFrame* target, IVideoFrame* picture, int16_t x, int16_t y);

// Deep planes (16-bit samples; width in samples). DeepBlendPlane: a plane of a
// format-125 picture onto a deep target plane of `depth`, steps 1 or 2 across.
// DeepMergeAlphaPlane: the union of the alphas. DeepBlendPairs: the picture's
// U and V planes (v and alpha addressed like u) onto interleaved chroma pairs;
// dst.width and x count pairs.
void DeepBlendPlane(const BlendRows& rows, const PlaneRef& src, const uint8_t* alpha, int32_t stepX, int32_t stepY,
                    const PlaneRef& dst, int32_t x, int32_t y, DeepDepth depth);
void DeepMergeAlphaPlane(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y,
                         DeepDepth depth);
void DeepBlendPairs(const BlendRows& rows, const PlaneRef& u, const uint8_t* v, const uint8_t* alpha, int32_t stepX,
                    int32_t stepY, const PlaneRef& dst, int32_t x, int32_t y, DeepDepth depth);

}  // namespace Quendra

#endif  // MONTARIX_BLEND_BLEND_H
