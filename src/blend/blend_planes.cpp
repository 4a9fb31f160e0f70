// Plane kernels: clip once, then one row kernel call per target row.
#include "plane_rows.h"

#include <cstdint>

namespace Quendra {
namespace {

bool Usable(const PlaneRef& p) { return p.data != nullptr && p.width > 0 && p.rows > 0; }

ptrdiff_t MemoryRow(const PlaneRef& p, int64_t pictureRow) {
  return static_cast<ptrdiff_t>(p.topDown ? pictureRow : p.rows - 1 - pictureRow);
}

BlendRowFn RowForStep(const BlendRows& rows, int32_t stepX) {
  switch (stepX) {
    case 1: return rows.blend1;
    case 2: return rows.blend2;
    case 4: return rows.blend4;
    default: return nullptr;
  }
}

}  // namespace

// Clips a source of W x H samples, taken every stepX / stepY, at (x, y) of the
// target, and finds where the first rows start and how far apart rows are.
bool PlaneRows::Clip(const PlaneRef& src, int32_t srcPixelBytes, int32_t stepX, int32_t stepY, const PlaneRef& dst,
                     int32_t dstPixelBytes, int32_t x32, int32_t y32) {
  rows_ = 0;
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
  cols_ = static_cast<int32_t>(w / stepX);
  rows_ = static_cast<int32_t>(h / stepY);
  if (cols_ == 0 || rows_ == 0) {
    rows_ = 0;
    return false;
  }
  stepX_ = stepX;
  stepY_ = stepY;
  srcPixelBytes_ = srcPixelBytes;
  dstPixelBytes_ = dstPixelBytes;
  firstSourceRow_ = skipRows;
  src_ = src.data + MemoryRow(src, skipRows) * src.pitch + static_cast<ptrdiff_t>(skipCols) * srcPixelBytes;
  srcStep_ = static_cast<ptrdiff_t>(src.topDown ? src.pitch : -src.pitch) * stepY;
  dst_ = dst.data + MemoryRow(dst, y) * dst.pitch + static_cast<ptrdiff_t>(x) * dstPixelBytes;
  dstStep_ = dst.topDown ? dst.pitch : -dst.pitch;
  return true;
}

bool PlaneRows::PrepareBlend(const BlendRows& rows, const PlaneRef& src, const uint8_t* alpha, int32_t stepX,
                             int32_t stepY, const PlaneRef& dst, int32_t x, int32_t y) {
  if (alpha == nullptr || !Clip(src, 1, stepX, stepY, dst, 1, x, y)) return false;
  // The alpha plane shares the source plane's addressing.
  alpha_ = alpha + (src_ - src.data);
  blend_ = RowForStep(rows, stepX);
  kind_ = blend_ ? Kind::kBlend : Kind::kBlendAnyStep;
  return true;
}

bool PlaneRows::PrepareMergeAlpha(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x,
                                  int32_t y) {
  if (!Clip(src, 1, 1, 1, dst, 1, x, y)) return false;
  merge_ = rows.mergeAlpha;
  kind_ = Kind::kMerge;
  return true;
}

bool PlaneRows::PreparePixels(PixelRowFn row, const PlaneRef& src, const PlaneRef& dst, int32_t dstPixelBytes,
                              int32_t x, int32_t y) {
  if (!Clip(src, 4, 1, 1, dst, dstPixelBytes, x, y)) return false;
  pixels_ = row;
  kind_ = Kind::kPixels;
  return true;
}

bool PlaneRows::PrepareDeepBlend(const BlendRows& rows, const PlaneRef& src, const uint8_t* alpha, int32_t stepX,
                                 int32_t stepY, const PlaneRef& dst, int32_t x, int32_t y, DeepDepth depth) {
  deepBlend_ = stepX == 1 ? rows.deepBlend1 : stepX == 2 ? rows.deepBlend2 : nullptr;
  if (alpha == nullptr || deepBlend_ == nullptr || !Clip(src, 2, stepX, stepY, dst, 2, x, y)) return false;
  alpha_ = alpha + (src_ - src.data);
  depth_ = depth;
  kind_ = Kind::kDeepBlend;
  return true;
}

bool PlaneRows::PrepareDeepMergeAlpha(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x,
                                      int32_t y, DeepDepth depth) {
  if (!Clip(src, 2, 1, 1, dst, 2, x, y)) return false;
  deepMerge_ = rows.deepMergeAlpha;
  depth_ = depth;
  kind_ = Kind::kDeepMerge;
  return true;
}

bool PlaneRows::PrepareDeepPairs(const BlendRows& rows, const PlaneRef& u, const uint8_t* v, const uint8_t* alpha,
                                 int32_t stepX, int32_t stepY, const PlaneRef& dst, int32_t x, int32_t y,
                                 DeepDepth depth) {
  if (v == nullptr || alpha == nullptr || stepX != 2 || !Clip(u, 2, stepX, stepY, dst, 4, x, y)) return false;
  srcV_ = v + (src_ - u.data);
  alpha_ = alpha + (src_ - u.data);
  deepPairs_ = rows.deepPairs2;
  depth_ = depth;
  kind_ = Kind::kDeepPairs;
  return true;
}

void PlaneRows::Run(int32_t from, int32_t to) const {
  if (to > rows_) to = rows_;
  switch (kind_) {
    case Kind::kBlend:
      for (int32_t r = from; r < to; ++r) blend_(src_ + r * srcStep_, alpha_ + r * srcStep_, dst_ + r * dstStep_, cols_);
      break;
    case Kind::kBlendAnyStep:
      for (int32_t r = from; r < to; ++r) {
        BlendRowAnyStep(src_ + r * srcStep_, alpha_ + r * srcStep_, dst_ + r * dstStep_, cols_, stepX_);
      }
      break;
    case Kind::kMerge:
      for (int32_t r = from; r < to; ++r) merge_(src_ + r * srcStep_, dst_ + r * dstStep_, cols_);
      break;
    case Kind::kPixels:
      for (int32_t r = from; r < to; ++r) pixels_(src_ + r * srcStep_, dst_ + r * dstStep_, cols_);
      break;
    case Kind::kDeepBlend:
      for (int32_t r = from; r < to; ++r) {
        deepBlend_(src_ + r * srcStep_, alpha_ + r * srcStep_, dst_ + r * dstStep_, cols_, depth_);
      }
      break;
    case Kind::kDeepMerge:
      for (int32_t r = from; r < to; ++r) deepMerge_(src_ + r * srcStep_, dst_ + r * dstStep_, cols_, depth_);
      break;
    case Kind::kDeepPairs:
      for (int32_t r = from; r < to; ++r) {
        deepPairs_(src_ + r * srcStep_, srcV_ + r * srcStep_, alpha_ + r * srcStep_, dst_ + r * dstStep_, cols_,
                   depth_);
      }
      break;
  }
}

void PlaneRows::RunAll() const {
  // Whole-width rows of unpadded planes in the same row order form one long row.
  const int64_t srcRowBytes = static_cast<int64_t>(cols_) * srcPixelBytes_;
  const int64_t dstRowBytes = static_cast<int64_t>(cols_) * dstPixelBytes_;
  const int64_t samples = static_cast<int64_t>(cols_) * rows_;
  const bool sameOrder = (srcStep_ > 0) == (dstStep_ > 0);
  if (rows_ > 1 && stepX_ == 1 && stepY_ == 1 && sameOrder && samples <= INT32_MAX &&
      (srcStep_ == srcRowBytes || srcStep_ == -srcRowBytes) && (dstStep_ == dstRowBytes || dstStep_ == -dstRowBytes)) {
    PlaneRows whole = *this;
    if (srcStep_ < 0) {  // start from the row lowest in memory
      whole.src_ += (rows_ - 1) * srcStep_;
      if (whole.alpha_) whole.alpha_ += (rows_ - 1) * srcStep_;
      whole.dst_ += (rows_ - 1) * dstStep_;
    }
    whole.cols_ = static_cast<int32_t>(samples);
    whole.rows_ = 1;
    whole.Run(0, 1);
    return;
  }
  Run(0, rows_);
}

void BlendPlane(const BlendRows& rows, const PlaneRef& src, const uint8_t* alpha, int32_t stepX, int32_t stepY,
                const PlaneRef& dst, int32_t x, int32_t y) {
  PlaneRows plane;
  if (plane.PrepareBlend(rows, src, alpha, stepX, stepY, dst, x, y)) plane.RunAll();
}

void MergeAlphaPlane(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y) {
  PlaneRows plane;
  if (plane.PrepareMergeAlpha(rows, src, dst, x, y)) plane.RunAll();
}

void BlendRgba32(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y) {
  PlaneRows plane;
  if (plane.PreparePixels(rows.rgba32, src, dst, 4, x, y)) plane.RunAll();
}

void BlendRgba32To24(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y,
                     bool swapped) {
  PlaneRows plane;
  if (plane.PreparePixels(swapped ? rows.rgba32To24Swapped : rows.rgba32To24, src, dst, 3, x, y)) {
    plane.RunAll();
  }
}

void DeepBlendPlane(const BlendRows& rows, const PlaneRef& src, const uint8_t* alpha, int32_t stepX, int32_t stepY,
                    const PlaneRef& dst, int32_t x, int32_t y, DeepDepth depth) {
  PlaneRows plane;
  if (plane.PrepareDeepBlend(rows, src, alpha, stepX, stepY, dst, x, y, depth)) plane.RunAll();
}

void DeepMergeAlphaPlane(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y,
                         DeepDepth depth) {
  PlaneRows plane;
  if (plane.PrepareDeepMergeAlpha(rows, src, dst, x, y, depth)) plane.RunAll();
}

void DeepBlendPairs(const BlendRows& rows, const PlaneRef& u, const uint8_t* v, const uint8_t* alpha, int32_t stepX,
                    int32_t stepY, const PlaneRef& dst, int32_t x, int32_t y, DeepDepth depth) {
  PlaneRows plane;
  if (plane.PrepareDeepPairs(rows, u, v, alpha, stepX, stepY, dst, x, y, depth)) plane.RunAll();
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
