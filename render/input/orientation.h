// A stream's display matrix as one of the eight upright turns and flips of a
// picture, and pictures turned by it.
#ifndef MONTARIX_TOOL_ORIENTATION_H
#define MONTARIX_TOOL_ORIENTATION_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;

namespace mxtool {

// Where a stored pixel (x, y) (y downwards) is shown: x' = xx*x + xy*y and
// y' = yx*x + yy*y, moved back into the picture. Each entry is -1, 0 or 1.
struct Orientation {
  int xx = 1, xy = 0, yx = 0, yy = 1;
  bool identity() const { return xx == 1 && yy == 1; }
  bool transposes() const { return xx == 0; }
  // "rotated 90 degrees clockwise", "flipped horizontally", ...
  std::string Describe() const;
};

// The orientation a display matrix (9 int32, FFmpeg's layout) asks for;
// false when it is no multiple of a quarter turn (with or without a flip).
bool OrientationOf(const int32_t* matrix, Orientation* out);

// Whether frames of format can be turned by o in place of their format
// (planar or packed pixels whose chroma, if subsampled, is subsampled alike
// in both directions when o transposes).
bool CanReorient(AVPixelFormat format, const Orientation& o);

// Writes src turned by o into dst, which has src's format and the turned
// size. Only for formats CanReorient accepts.
void Reorient(const AVFrame* src, AVFrame* dst, const Orientation& o);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_ORIENTATION_H
