// Plane layouts of the host's pixel formats as the fake frames store them.
//
//   0, 12      Y, then two chroma planes of ceil(w/2) x ceil(h/2) (12: V before U)
//   35         as 0, plus a w x h alpha plane
//   4, 13      Y, two chroma planes of ceil(w/2) x h (13: V before U)
//   5          three w x h planes
//   6          Y, two chroma planes of ceil(w/4) x ceil(h/4)
//   7          Y, two chroma planes of ceil(w/4) x h
//   60         Y, U, V, A, all w x h
//   30 29 47-50  one plane of 4 bytes per pixel; 3 and 2: 3 bytes per pixel
//   1          one plane, 4 bytes per pair of pixels (Y0 U Y1 V), ceil(w/2) pairs
//   27 28      one plane, 2 bytes per pixel; 43 44: 6 bytes; 45 46: 8 bytes
//   100-125    deep planar YUV: as their 8-bit twins, two bytes a sample
//   130 131    Y (two bytes a sample), then ceil(w/2) x ceil(h/2) U, V pairs
// Any other code has no planes.
#ifndef MONTARIX_TESTS_FAKES_FRAME_LAYOUT_H
#define MONTARIX_TESTS_FAKES_FRAME_LAYOUT_H

#include <cstdint>

namespace fakes {

struct PlaneShape {
  int32_t lineBytes = 0;
  int32_t rows = 0;
  int32_t xShift = 0;  // log2 of the horizontal subsampling (chroma planes)
  int32_t yShift = 0;  // log2 of the vertical subsampling
};

struct FrameLayout {
  int32_t planeCount = 0;
  int32_t bytesPerPixel = 0;  // packed formats: bytes of one pixel (1 for planar planes)
  bool planar = false;
  bool known = false;
  int32_t sampleBytes = 1;  // 2 for the deep formats
  bool pairs = false;       // plane 1 holds U and V interleaved
  PlaneShape planes[4];
};

FrameLayout LayoutOf(int32_t format, int32_t width, int32_t height);

// Formats whose samples are all single bytes (planar YUV and byte-packed RGB).
bool IsPlanarYuv(int32_t format);
// Planar YUV with two-byte samples (100-125).
bool IsDeepPlanarYuv(int32_t format);
bool IsBytePackedRgb(int32_t format);  // 2, 3, 29, 30, 47, 48, 49, 50

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_FRAME_LAYOUT_H
