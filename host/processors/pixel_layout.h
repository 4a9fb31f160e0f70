// Where each component of a pixel lives, for any host format FFmpeg describes
// with one byte per component (planar YUV with or without alpha, packed
// 24/32-bit RGB, packed YUYV) and, where asked, for the deep ones with 16-bit
// little-endian samples holding 9 to 16 bits. The effects and the transition
// blend work through it, so one loop serves every such format.
#ifndef QHOST_PROCESSORS_PIXEL_LAYOUT_H
#define QHOST_PROCESSORS_PIXEL_LAYOUT_H

#include <cstdint>

#include "quendra/frame_view.h"

namespace qhost {

struct Component {
  int plane = 0;
  int offset = 0;  // bytes from the pixel's start
  int step = 1;    // bytes from one sample to the next in a row
  int shiftW = 0;  // log2 of the horizontal subsampling
  int shiftH = 0;  // log2 of the vertical subsampling
};

struct PixelLayout {
  bool rgb = false;       // components 0-2 are R, G, B; otherwise Y, U, V
  bool hasAlpha = false;  // component 3 is alpha
  int bytes = 1;          // bytes of one sample: 1, or 2 for the deep formats
  int depth = 8;          // significant bits of every sample
  int shift = 0;          // bits below them in the sample (P010: 6)
  Component comp[4];

  // A sample's value at p, and a value stored there (in its bits).
  int Load(const uint8_t* p) const { return bytes == 1 ? *p : (p[0] | p[1] << 8) >> shift; }
  void Store(uint8_t* p, int v) const {
    if (bytes == 1) {
      *p = static_cast<uint8_t>(v);
      return;
    }
    v <<= shift;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }

  int Max() const { return (1 << depth) - 1; }
  // An 8-bit level (black 16, neutral chroma 128) at this depth.
  int Level(int eightBit) const { return eightBit * (1 << (depth - 8)); }

  // Samples per row and rows of component c for a picture of width x height.
  int Width(int c, int width) const { return (width + (1 << comp[c].shiftW) - 1) >> comp[c].shiftW; }
  int Height(int c, int height) const {
    return (height + (1 << comp[c].shiftH) - 1) >> comp[c].shiftH;
  }
};

// False for formats whose components are not whole bytes (rgb565, 16-bit) or
// that are no colour pictures; with deep, formats whose components are all
// 16-bit little-endian samples of one depth count too.
bool DescribeLayout(AVPixelFormat format, PixelLayout* layout, bool deep = false);

// Component c's sample at column x of row y (in the component's own units).
inline uint8_t* Sample(const FrameView& view, const Component& c, int x, int y) {
  return view.data[c.plane] + static_cast<ptrdiff_t>(y) * view.stride[c.plane] + c.offset +
         static_cast<ptrdiff_t>(x) * c.step;
}

// x / 255 rounded to nearest, exact for 0 <= x <= 255 * 255.
inline int Div255(int x) { return ((x + 128) * 257) >> 16; }



}  // namespace qhost

#endif  // QHOST_PROCESSORS_PIXEL_LAYOUT_H
