// The YUV colour (matrix and range) host frames are in, and swscale set to it.
#ifndef QHOST_QUENDRA_COLOUR_H
#define QHOST_QUENDRA_COLOUR_H

struct SwsContext;

namespace qhost {

struct YuvColour {
  int matrix;      // an AVColorSpace value; BT.601 when unspecified or unknown
  bool fullRange;  // samples span 0-255, else 16-235 (chroma 16-240)
};

// What SetConverterColour last set (default: BT.601, limited range).
YuvColour HostColour();

// What SetConverterChromaTarget last set (default 0, 0: none).
struct ChromaTarget {
  int log2w;
  int log2h;
};
ChromaTarget HostChromaTarget();

// A swscale context from one size and FFmpeg format to another, its YUV
// sides in the colours given (RGB sides are full range). The ranges are set
// before the context is initialised (swscale picks a plain copy for equal
// formats otherwise, whatever the ranges say), the matrices after. Null when
// swscale refuses the conversion.
SwsContext* MakeSwsContext(int srcWidth, int srcHeight, int srcFormat, const YuvColour& source, int dstWidth,
                           int dstHeight, int dstFormat, const YuvColour& destination, int flags, int threads = 1);

}  // namespace qhost

#endif  // QHOST_QUENDRA_COLOUR_H
