// A plane kernel settled once (clipping, row addresses, row kernel) and then run
// row by row, so that BlendImage can interleave the planes of one picture.
#ifndef MONTARIX_BLEND_PLANE_ROWS_H
#define MONTARIX_BLEND_PLANE_ROWS_H

#include <cstddef>
#include <cstdint>

#include "blend.h"

namespace Quendra {

class PlaneRows {
 public:
  // False when nothing of the target is covered (or a plane is missing).
  bool PrepareBlend(const BlendRows& rows, const PlaneRef& src, const uint8_t* alpha, int32_t stepX, int32_t stepY,
                    const PlaneRef& dst, int32_t x, int32_t y);
  bool PrepareMergeAlpha(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y);
  // 32-bit source pixels onto dstPixelBytes-byte target pixels.
  bool PreparePixels(PixelRowFn row, const PlaneRef& src, const PlaneRef& dst, int32_t dstPixelBytes, int32_t x,
                     int32_t y);
  // Deep planes: 16-bit picture samples onto 16-bit target samples of `depth`;
  // steps 1 and 2 across, any step down.
  bool PrepareDeepBlend(const BlendRows& rows, const PlaneRef& src, const uint8_t* alpha, int32_t stepX,
                        int32_t stepY, const PlaneRef& dst, int32_t x, int32_t y, DeepDepth depth);
  bool PrepareDeepMergeAlpha(const BlendRows& rows, const PlaneRef& src, const PlaneRef& dst, int32_t x, int32_t y,
                             DeepDepth depth);
  // The picture's U and V planes (same pitch and rows) onto one plane of
  // interleaved pairs, dst.width counted in pairs, (x, y) in pairs.
  bool PrepareDeepPairs(const BlendRows& rows, const PlaneRef& u, const uint8_t* v, const uint8_t* alpha,
                        int32_t stepX, int32_t stepY, const PlaneRef& dst, int32_t x, int32_t y, DeepDepth depth);

  int32_t rows() const { return rows_; }
  // Picture row that target row r reads.
  int64_t SourceRow(int32_t r) const { return firstSourceRow_ + static_cast<int64_t>(r) * stepY_; }
  int32_t stepY() const { return stepY_; }
  // Target rows [from, to).
  void Run(int32_t from, int32_t to) const;
  // Every row; rows that lie back to back on both sides go to the row kernel as one.
  void RunAll() const;

 private:
  bool Clip(const PlaneRef& src, int32_t srcPixelBytes, int32_t stepX, int32_t stepY, const PlaneRef& dst,
            int32_t dstPixelBytes, int32_t x, int32_t y);

  enum class Kind { kBlend, kBlendAnyStep, kMerge, kPixels, kDeepBlend, kDeepMerge, kDeepPairs };

  Kind kind_ = Kind::kBlend;
  const uint8_t* src_ = nullptr;
  const uint8_t* alpha_ = nullptr;
  uint8_t* dst_ = nullptr;
  ptrdiff_t srcStep_ = 0;
  ptrdiff_t dstStep_ = 0;
  int32_t cols_ = 0;
  int32_t rows_ = 0;
  int32_t stepX_ = 1;
  int32_t stepY_ = 1;
  int64_t firstSourceRow_ = 0;
  int32_t srcPixelBytes_ = 1;
  int32_t dstPixelBytes_ = 1;
  BlendRowFn blend_ = nullptr;
  MergeAlphaRowFn merge_ = nullptr;
  PixelRowFn pixels_ = nullptr;
  const uint8_t* srcV_ = nullptr;
  DeepDepth depth_{0, false};
  DeepBlendRowFn deepBlend_ = nullptr;
  DeepMergeAlphaRowFn deepMerge_ = nullptr;
  DeepPairRowFn deepPairs_ = nullptr;
};

}  // namespace Quendra

#endif  // MONTARIX_BLEND_PLANE_ROWS_H
