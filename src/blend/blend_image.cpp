// BlendImage: chooses the kernels by picture and target format, reads the
// planes once, and hands each plane pair to its kernel.
#include "blend.h"
#include "plane_rows.h"

namespace Quendra {
namespace {

// How the chroma planes of a planar target sit relative to its luma.
struct PlanarTarget {
  int32_t format;
  int32_t chromaShiftX;  // chroma width = luma width >> shift
  int32_t chromaShiftY;
  bool hasAlpha;         // plane 3 is an alpha plane of luma size
};

constexpr PlanarTarget kPlanarTargets[] = {
    {PixelFormat::kYuv420, 1, 1, false}, {PixelFormat::kYvu420, 1, 1, false}, {PixelFormat::kYuva420, 1, 1, true},
    {PixelFormat::kYuv422, 1, 0, false}, {PixelFormat::kYvu422, 1, 0, false}, {PixelFormat::kYuv444, 0, 0, false},
    {PixelFormat::kYuva444, 0, 0, true}, {PixelFormat::kYuv410, 2, 2, false}, {PixelFormat::kYuv411, 2, 0, false},
};

const PlanarTarget* FindPlanarTarget(int32_t format) {
  for (const PlanarTarget& t : kPlanarTargets) {
    if (t.format == format) return &t;
  }
  return nullptr;
}

PlaneRef ReadPlane(IVideoFrame* frame, int32_t index, int32_t pixelBytes, bool topDown) {
  int32_t lineBytes = 0, pitch = 0, rows = 0;
  PlaneRef plane;
  plane.data = frame->GetPlane(index, &lineBytes, &pitch, &rows);
  if (plane.data == nullptr || lineBytes <= 0 || rows <= 0) return PlaneRef{};
  plane.pitch = pitch;
  plane.width = lineBytes / pixelBytes;
  plane.rows = rows;
  plane.topDown = topDown;
  return plane;
}

// The alpha plane is addressed through the colour plane's offsets, so it must
// cover the colour plane with the same pitch and row count.
bool AlphaCovers(const PlaneRef& alpha, const PlaneRef& colour) {
  return alpha.data != nullptr && alpha.pitch == colour.pitch && alpha.rows == colour.rows &&
         alpha.width >= colour.width;
}

// The colour planes run interleaved: before each chroma row, the luma rows whose
// picture rows lie in its block, so the picture's alpha rows are still in cache
// when the chroma rows read them. Each plane gets exactly the rows it would get
// plane by plane.
void RunInterleaved(const PlaneRows (&planes)[3], const bool (&live)[3]) {
  int32_t next[3] = {0, 0, 0};
  const int32_t lead = live[1] ? 1 : live[2] ? 2 : -1;
  if (lead > 0) {
    const PlaneRows& chroma = planes[lead];
    for (int32_t j = 0; j < chroma.rows(); ++j) {
      const int64_t until = chroma.SourceRow(j) + chroma.stepY();
      for (int32_t k = 0; k < 3; ++k) {
        if (!live[k]) continue;
        int32_t end = next[k];
        while (end < planes[k].rows() && planes[k].SourceRow(end) < until) ++end;
        planes[k].Run(next[k], end);
        next[k] = end;
      }
    }
  }
  for (int32_t k = 0; k < 3; ++k) {
    if (live[k]) planes[k].Run(next[k], planes[k].rows());
  }
}

// The alpha union comes last, after every read of the picture's alpha.
void BlendYuva(const BlendRows& rows, IVideoFrame* target, const PlanarTarget& layout, IVideoFrame* picture,
               bool pictureTopDown, bool targetTopDown, int32_t x, int32_t y) {
  const PlaneRef alpha = ReadPlane(picture, 3, 1, pictureTopDown);
  PlaneRows planes[3];
  bool live[3] = {false, false, false};
  for (int32_t k = 0; k < 3; ++k) {
    const PlaneRef src = ReadPlane(picture, k, 1, pictureTopDown);
    if (!AlphaCovers(alpha, src)) continue;
    const int32_t shiftX = k == 0 ? 0 : layout.chromaShiftX;
    const int32_t shiftY = k == 0 ? 0 : layout.chromaShiftY;
    live[k] = planes[k].PrepareBlend(rows, src, alpha.data, 1 << shiftX, 1 << shiftY,
                                     ReadPlane(target, k, 1, targetTopDown), x >> shiftX, y >> shiftY);
  }
  RunInterleaved(planes, live);
  if (layout.hasAlpha) MergeAlphaPlane(rows, alpha, ReadPlane(target, 3, 1, targetTopDown), x, y);
}

// Deep targets: the 16-bit picture onto samples of the target's own depth.
struct DeepTarget {
  int32_t format;
  int32_t chromaShiftX;
  int32_t chromaShiftY;
  bool hasAlpha;
  bool pairs;  // plane 1 holds U and V interleaved (P010, P016)
  DeepDepth depth;
};

constexpr DeepDepth k10{6, false}, k12{4, false}, k16{0, false}, k10High{6, true};
constexpr DeepTarget kDeepTargets[] = {
    {PixelFormat::kYuv420P10, 1, 1, false, false, k10},  {PixelFormat::kYuv422P10, 1, 0, false, false, k10},
    {PixelFormat::kYuv444P10, 0, 0, false, false, k10},  {PixelFormat::kYuva420P10, 1, 1, true, false, k10},
    {PixelFormat::kYuva422P10, 1, 0, true, false, k10},  {PixelFormat::kYuva444P10, 0, 0, true, false, k10},
    {PixelFormat::kYuv420P12, 1, 1, false, false, k12},  {PixelFormat::kYuv422P12, 1, 0, false, false, k12},
    {PixelFormat::kYuv444P12, 0, 0, false, false, k12},  {PixelFormat::kYuva422P12, 1, 0, true, false, k12},
    {PixelFormat::kYuva444P12, 0, 0, true, false, k12},  {PixelFormat::kYuv420P16, 1, 1, false, false, k16},
    {PixelFormat::kYuv422P16, 1, 0, false, false, k16},  {PixelFormat::kYuv444P16, 0, 0, false, false, k16},
    {PixelFormat::kYuva420P16, 1, 1, true, false, k16},  {PixelFormat::kYuva422P16, 1, 0, true, false, k16},
    {PixelFormat::kYuva444P16, 0, 0, true, false, k16},  {PixelFormat::kP010, 1, 1, false, true, k10High},
    {PixelFormat::kP016, 1, 1, false, true, k16},
};

const DeepTarget* FindDeepTarget(int32_t format) {
  for (const DeepTarget& t : kDeepTargets) {
    if (t.format == format) return &t;
  }
  return nullptr;
}

void BlendDeepYuva(const BlendRows& rows, IVideoFrame* target, const DeepTarget& layout, IVideoFrame* picture,
                   bool pictureTopDown, bool targetTopDown, int32_t x, int32_t y) {
  const PlaneRef alpha = ReadPlane(picture, 3, 2, pictureTopDown);
  PlaneRef src[3];
  for (int32_t k = 0; k < 3; ++k) src[k] = ReadPlane(picture, k, 2, pictureTopDown);
  PlaneRows planes[3];
  bool live[3] = {false, false, false};
  const int32_t stepX = 1 << layout.chromaShiftX, stepY = 1 << layout.chromaShiftY;
  const int32_t cx = x >> layout.chromaShiftX, cy = y >> layout.chromaShiftY;
  if (AlphaCovers(alpha, src[0])) {
    live[0] = planes[0].PrepareDeepBlend(rows, src[0], alpha.data, 1, 1, ReadPlane(target, 0, 2, targetTopDown), x, y,
                                         layout.depth);
  }
  if (layout.pairs) {
    if (AlphaCovers(alpha, src[1]) && AlphaCovers(src[2], src[1])) {
      live[1] = planes[1].PrepareDeepPairs(rows, src[1], src[2].data, alpha.data, stepX, stepY,
                                           ReadPlane(target, 1, 4, targetTopDown), cx, cy, layout.depth);
    }
  } else {
    for (int32_t k = 1; k < 3; ++k) {
      if (!AlphaCovers(alpha, src[k])) continue;
      live[k] = planes[k].PrepareDeepBlend(rows, src[k], alpha.data, stepX, stepY,
                                           ReadPlane(target, k, 2, targetTopDown), cx, cy, layout.depth);
    }
  }
  RunInterleaved(planes, live);
  if (layout.hasAlpha) DeepMergeAlphaPlane(rows, alpha, ReadPlane(target, 3, 2, targetTopDown), x, y, layout.depth);
}

}  // namespace

void BlendImage(const BlendRows& rows, IVideoFrame* target, IVideoFrame* picture, int16_t x, int16_t y) {
  if (target == nullptr || picture == nullptr) return;
  const int32_t pictureFormat = picture->GetFormat();
  const int32_t targetFormat = target->GetFormat();
  const bool pictureTopDown = picture->IsTopDown();
  const bool targetTopDown = target->IsTopDown();

  if (pictureFormat == PixelFormat::kYuva444P16) {
    if (const DeepTarget* layout = FindDeepTarget(targetFormat)) {
      BlendDeepYuva(rows, target, *layout, picture, pictureTopDown, targetTopDown, x, y);
    }
  } else if (pictureFormat == PixelFormat::kYuva444) {
    if (const PlanarTarget* layout = FindPlanarTarget(targetFormat)) {
      BlendYuva(rows, target, *layout, picture, pictureTopDown, targetTopDown, x, y);
    }
  } else if (pictureFormat == PixelFormat::kBgra32) {
    const PlaneRef src = ReadPlane(picture, 0, 4, pictureTopDown);
    if (targetFormat == PixelFormat::kBgra32) {
      BlendRgba32(rows, src, ReadPlane(target, 0, 4, targetTopDown), x, y);
    } else if (targetFormat == PixelFormat::kRgb24 || targetFormat == PixelFormat::kBgr24) {
      BlendRgba32To24(rows, src, ReadPlane(target, 0, 3, targetTopDown), x, y,
                      targetFormat == PixelFormat::kRgb24);
    }
  }
}

void BlendImage(IVideoFrame* target, IVideoFrame* picture, int16_t x, int16_t y) {
  BlendImage(ActiveRows(), target, picture, x, y);
}

}  // namespace Quendra
