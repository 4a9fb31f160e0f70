// The caller's NumPy arrays lent to a Compositor as one montarix::Frame.
#ifndef MONTARIX_PYTHON_ARRAY_FRAME_H
#define MONTARIX_PYTHON_ARRAY_FRAME_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "montarix/montarix.h"

namespace mxpy {

// The format's name as Compositor(format=...) takes it (FFmpeg's).
const char* FormatName(montarix::PixelFormat format);

// A frame of width x height in `format`, as the caller passed it: for RGBA
// and BGRA one uint8 array of shape (H, W, 4), for RGB24 and BGR24 (H, W, 3); for the planar formats a
// tuple of planes (Y, U, V: 2-D uint8 arrays; NV12: Y and UV, UV of shape
// (ceil(H/2), 2*ceil(W/2)) or (ceil(H/2), ceil(W/2), 2)) or one 2-D array
// holding the planes one after the other (yuv420p and nv12: (H*3/2, W),
// yuv422p: (2*H, W), yuv444p: (3*H, W); even sizes where chroma is halved).
// The deep formats (yuv420p10le ... yuv444p12le, p010le) take the same shapes
// in uint16 arrays.
// A plane whose rows are packed left to right (rows may be padded) is lent
// as it is; any other is copied out and written back by Finish().
class ArrayFrame {
 public:
  // Throws TypeError (not a uint8/uint16 array or tuple) or ValueError (shape,
  // read-only) naming what was expected. Needs the GIL.
  ArrayFrame(pybind11::handle frame, int32_t width, int32_t height, montarix::PixelFormat format);

  const montarix::Frame& frame() const { return frame_; }

  // Writes planes that were copied back into the caller's arrays. Needs the GIL.
  void Finish();

 private:
  struct Copy {
    pybind11::array target;  // the caller's array
    pybind11::array work;    // the packed copy that was lent
  };

  // The array to lend for `array`: itself when its rows are packed (and,
  // with contiguousRows, follow each other without gaps), else a packed copy.
  pybind11::array Lend(pybind11::array array, bool contiguousRows);

  montarix::Frame frame_;
  std::vector<pybind11::array> kept_;  // every array lent, alive while the frame is
  std::vector<Copy> copies_;
};

}  // namespace mxpy

#endif  // MONTARIX_PYTHON_ARRAY_FRAME_H
