/*
 * Maps a pixel format and picture size to the byte width and row count of each plane. LayoutOf
 * picks the case and leaves the arithmetic to Planar or Packed, while the two-plane formats are
 * filled in by hand. The planar predicates ask LayoutOf instead of keeping their own lists, so a
 * format added there through Planar is classified by its sample size. Nothing is stored between
 * calls.
 */
#include "frame_layout.h"

#include "quendra/media.h"

namespace fakes {
namespace {

namespace PF = Quendra::PixelFormat;

// Divides by 2^shift rounding up, so a partial chroma block at the edge still gets a sample: 5
// with shift 1 gives (5 + 1) >> 1 = 3. Shift 0 returns the value unchanged.
int32_t CeilShift(int32_t value, int32_t shift) { return (value + (1 << shift) - 1) >> shift; }

FrameLayout Planar(int32_t width, int32_t height, int32_t xShift, int32_t yShift, int32_t count,
                   int32_t sampleBytes = 1) {
  FrameLayout layout;
  layout.planar = true;
  layout.known = true;
  layout.bytesPerPixel = 1;
  layout.sampleBytes = sampleBytes;
  layout.planeCount = count;
  for (int32_t k = 0; k < count; ++k) {
    // Plane 3 is alpha and keeps full size like plane 0; only planes 1 and 2 are subsampled.
    bool chroma = k == 1 || k == 2;
    PlaneShape& plane = layout.planes[k];
    plane.xShift = chroma ? xShift : 0;
    plane.yShift = chroma ? yShift : 0;
    // Rounding comes before scaling to bytes: width 5, shift 1 and two-byte samples give 3 * 2 =
    // 6.
    plane.lineBytes = CeilShift(width, plane.xShift) * sampleBytes;
    plane.rows = CeilShift(height, plane.yShift);
  }
  return layout;
}

FrameLayout Packed(int32_t lineBytes, int32_t height, int32_t bytesPerPixel) {
  FrameLayout layout;
  layout.known = true;
  layout.planeCount = 1;
  layout.bytesPerPixel = bytesPerPixel;
  layout.planes[0].lineBytes = lineBytes;
  layout.planes[0].rows = height;
  return layout;
}

}  // namespace

FrameLayout LayoutOf(int32_t format, int32_t width, int32_t height) {
  switch (format) {
    case PF::kYuv420:
    case PF::kYvu420:
      return Planar(width, height, 1, 1, 3);
    case PF::kYuva420:
      return Planar(width, height, 1, 1, 4);
    case PF::kYuv422:
    case PF::kYvu422:
      return Planar(width, height, 1, 0, 3);
    case PF::kYuv444:
      return Planar(width, height, 0, 0, 3);
    case PF::kYuv410:
      return Planar(width, height, 2, 2, 3);
    case PF::kYuv411:
      return Planar(width, height, 2, 0, 3);
    case PF::kYuva444:
      return Planar(width, height, 0, 0, 4);
    case PF::kBgra32:
    case PF::kBgr0:
    case PF::kRgba32:
    case PF::kArgb32:
    case PF::kAbgr32:
    case PF::kRgb0:
      return Packed(width * 4, height, 4);
    case PF::kRgb24:
    case PF::kBgr24:
      return Packed(width * 3, height, 3);
    case PF::kYuyv422:
      // Pixels share chroma in pairs, so an odd width is padded to a whole pair: width 5 takes 3 *
      // 4 = 12 bytes, not 5 * 2 = 10.
      return Packed(CeilShift(width, 1) * 4, height, 2);
    case PF::kRgb565:
    case PF::kRgb555:
      return Packed(width * 2, height, 2);
    case PF::kRgb48:
    case PF::kBgr48:
      return Packed(width * 6, height, 6);
    case PF::kRgba64:
    case PF::kBgra64:
      return Packed(width * 8, height, 8);
    case PF::kYuv420P10: case PF::kYuv420P12: case PF::kYuv420P16:
      return Planar(width, height, 1, 1, 3, 2);
    case PF::kYuva420P10: case PF::kYuva420P16:
      return Planar(width, height, 1, 1, 4, 2);
    case PF::kYuv422P10: case PF::kYuv422P12: case PF::kYuv422P16:
      return Planar(width, height, 1, 0, 3, 2);
    case PF::kYuva422P10: case PF::kYuva422P12: case PF::kYuva422P16:
      return Planar(width, height, 1, 0, 4, 2);
    case PF::kYuv444P10: case PF::kYuv444P12: case PF::kYuv444P16:
      return Planar(width, height, 0, 0, 3, 2);
    case PF::kYuva444P10: case PF::kYuva444P12: case PF::kYuva444P16:
      return Planar(width, height, 0, 0, 4, 2);
    case PF::kP010:
    case PF::kP016: {
      FrameLayout layout;
      layout.known = true;
      // The planar flag stays false here, which makes both planar predicates reject these formats
      // although they have two planes.
      layout.pairs = true;
      layout.sampleBytes = 2;
      layout.bytesPerPixel = 2;
      layout.planeCount = 2;
      layout.planes[0] = PlaneShape{width * 2, height, 0, 0};
      // One four-byte U, V pair serves two columns and two rows: a 5 x 3 picture gets 12 bytes by
      // 2 rows.
      layout.planes[1] = PlaneShape{CeilShift(width, 1) * 4, CeilShift(height, 1), 1, 1};
      return layout;
    }
    default:
      return FrameLayout{};
  }
}

bool IsPlanarYuv(int32_t format) {
  // The 1 x 1 size is arbitrary, as only the flags are read. An unlisted format yields planar
  // false and so returns false.
  FrameLayout layout = LayoutOf(format, 1, 1);
  return layout.planar && layout.sampleBytes == 1;
}

bool IsDeepPlanarYuv(int32_t format) {
  FrameLayout layout = LayoutOf(format, 1, 1);
  return layout.planar && layout.sampleBytes == 2;
}

// A packed layout cannot answer this by itself, because kYuyv422 and kRgb565 come from the same
// helper as the RGB formats listed here.
bool IsBytePackedRgb(int32_t format) {
  switch (format) {
    case PF::kRgb24:
    case PF::kBgr24:
    case PF::kBgr0:
    case PF::kBgra32:
    case PF::kRgba32:
    case PF::kArgb32:
    case PF::kAbgr32:
    case PF::kRgb0:
      return true;
    default:
      return false;
  }
}

}  // namespace fakes
