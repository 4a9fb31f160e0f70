// Plane kernels: clip once, then one row kernel call per target row.
#include <cstddef>

#include "blend.h"

namespace Quendra {
namespace {

// Where the rows of one clipped placement start and how far apart they are.
struct RowWalk {
  ptrdiff_t srcOffset = 0;  // from the source plane's data; the alpha plane shares it
  ptrdiff_t srcStep = 0;
  uint8_t* dst = nullptr;
  ptrdiff_t dstStep = 0;
  int32_t cols = 0;
  int32_t rows = 0;
};

bool Usable(const PlaneRef& p) { return p.data != nullptr && p.width > 0 && p.rows > 0; }

ptrdiff_t MemoryRow(const PlaneRef& p, int64_t pictureRow) {
  return static_cast<ptrdiff_t>(p.topDown ? pictureRow : p.rows - 1 - pictureRow);
}

// Clips a source of W x H samples, taken every stepX / stepY, at (x, y) of the
// target; false when nothing of the target is covered.
bool Clip(const PlaneRef& src, int32_t srcPixelBytes, int32_t stepX, int32_t stepY, const PlaneRef& dst,
          int32_t dstPixelBytes, int32_t x32, int32_t y32, RowWalk* walk) {
  if (!Usable(src) || !Usable(dst) || stepX < 1 || stepY < 1) return false;
  int64_t w = src.width, h = src.rows, x = x32, y = y32;
  const int64_t tw = dst.width, th = dst.rows;
  if (x + w / stepX < 0 || x >= tw || y + h / stepY < 0 || y >= th) return false;
  int64_t skipCols = 0, skipRows = 0;
  if (x < 0) {
    skipCols = -x * stepX;
    w -= skipCols;
    x = 0;
  }
  if (y < 0) {
    skipRows = -y * stepY;
    h -= skipRows;
    y = 0;
  }
  if (x + w / stepX > tw) w = (tw - x) * stepX;
  if (y + h / stepY > th) h = (th - y) * stepY;
  walk->cols = static_cast<int32_t>(w / stepX);
  walk->rows = static_cast<int32_t>(h / stepY);
  if (walk->cols == 0 || walk->rows == 0) return false;

  walk->srcOffset = MemoryRow(src, skipRows) * src.pitch + static_cast<ptrdiff_t>(skipCols) * srcPixelBytes;
  walk->srcStep = static_cast<ptrdiff_t>(src.topDown ? src.pitch : -src.pitch) * stepY;
  walk->dst = dst.data + MemoryRow(dst, y) * dst.pitch + static_cast<ptrdiff_t>(x) * dstPixelBytes;
  walk->dstStep = dst.topDown ? dst.pitch : -dst.pitch;
  return true;
}

BlendRowFn RowForStep(const BlendRows& rows, int32_t stepX) {
  switch (stepX) {
    case 1: return rows.blend1;
    case 2: return rows.blend2;
    case 4: return rows.blend4;
    default: return nullptr;
  }
}

// Runs a 32-bit-source pixel row kernel over every clipped row.
void WalkPixelRows(PixelRowFn row, const PlaneRef& src, const PlaneRef& dst, int32_t dstPixelBytes, int32_t x,
                   int32_t y) {
  RowWalk walk;
  if (!Clip(src, 4, 1, 1, dst, dstPixelBytes, x, y, &walk)) return;
  for (int32_t r = 0; r < walk.rows; ++r) {
    row(src.data + walk.srcOffset + r * walk.srcStep, walk.dst + r * walk.dstStep, walk.cols);
  }
}

}  // namespace

void BlendPlane(const BlendRows& rows, const PlaneRef& src, const uint8_t* alpha, int32_t stepX, int32_t stepY,
                const PlaneRef& dst, int32_t x, int32_t y) {
  RowWalk walk;
  if (alpha == nullptr || !Clip(src, 1, stepX, stepY, dst, 1, x, y, &walk)) return;
  const BlendRowFn row = RowForStep(rows, stepX);
  for (int32_t r = 0; r < walk.rows; ++r) {
    const ptrdiff_t at = walk.srcOffset + r * walk.srcStep;
    uint8_t* target = walk.dst + r * walk.dstStep;
    if (row) {
      row(src.data + at, alpha + at, target, walk.cols);
    } else {
      BlendRowAnyStep(src.data + at, alpha + at, target, walk.cols, stepX);
    }
  }
}

void MergeAlphaPlane(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y) {
  RowWalk walk;
  if (!Clip(src, 1, 1, 1, dst, 1, x, y, &walk)) return;
  for (int32_t r = 0; r < walk.rows; ++r) {
    rows.mergeAlpha(src.data + walk.srcOffset + r * walk.srcStep, walk.dst + r * walk.dstStep, walk.cols);
  }
}

void BlendRgba32(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y) {
  WalkPixelRows(rows.rgba32, src, dst, 4, x, y);
}

void BlendRgba32To24(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y,
                     bool swapped) {
  WalkPixelRows(swapped ? rows.rgba32To24Swapped : rows.rgba32To24, src, dst, 3, x, y);
}

void BlendPlane(const PlaneRef& src, const uint8_t* alpha, int32_t stepX, int32_t stepY, const PlaneRef& dst,
                int32_t x, int32_t y) {
  BlendPlane(ActiveRows(), src, alpha, stepX, stepY, dst, x, y);
}

void MergeAlphaPlane(const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y) {
  MergeAlphaPlane(ActiveRows(), src, dst, x, y);
}

void BlendRgba32(const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y) {
  BlendRgba32(ActiveRows(), src, dst, x, y);
}

void BlendRgba32To24(const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y, bool swapped) {
  BlendRgba32To24(ActiveRows(), src, dst, x, y, swapped);
}

}  // namespace Quendra
