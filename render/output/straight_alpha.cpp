/*
 * Undoes alpha premultiplication on 8-bit frames. HasStraightenableAlpha tells which formats
 * qualify; StraightenAlpha picks the packed or the planar loop by the source's format. Both loops
 * pass colour samples through Divided and differ in the value that stands for no colour: 0 for
 * RGB, 16 for luma, 128 for chroma. Nothing is kept between calls.
 */
#include "output/straight_alpha.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace mxtool {
namespace {

// About `zero`: zero + (v - zero) * 255 / alpha, rounded half away from
// zero, clamped to a byte.
uint8_t Divided(int v, int alpha, int zero) {
  if (alpha >= 255) return static_cast<uint8_t>(v);
  if (alpha <= 0) return static_cast<uint8_t>(zero);
  const int d = (v - zero) * 255;
  // Integer division truncates toward zero, so a negative d is negated first to round alike on
  // both sides. Chroma 100 at alpha 128: d = -7140, q = -(7204 / 128) = -56, result 72.
  const int q = d >= 0 ? (d + alpha / 2) / alpha : -((-d + alpha / 2) / alpha);
  return static_cast<uint8_t>(std::clamp(zero + q, 0, 255));
}

void StraightenPacked(const AVFrame* src, AVFrame* dst, int alphaAt) {
  for (int y = 0; y < src->height; ++y) {
    const uint8_t* in = src->data[0] + static_cast<std::ptrdiff_t>(y) * src->linesize[0];
    uint8_t* out = dst->data[0] + static_cast<std::ptrdiff_t>(y) * dst->linesize[0];
    for (int x = 0; x < src->width; ++x, in += 4, out += 4) {
      const int a = in[alphaAt];
      for (int c = 0; c < 4; ++c) out[c] = c == alphaAt ? in[c] : Divided(in[c], a, 0);
    }
  }
}

void StraightenPlanar(const AVFrame* src, AVFrame* dst, int shiftX, int shiftY) {
  const auto row = [](const AVFrame* f, int plane, int y) {
    return f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane];
  };
  for (int y = 0; y < src->height; ++y) {
    const uint8_t* luma = row(src, 0, y);
    const uint8_t* alpha = row(src, 3, y);
    uint8_t* out = row(dst, 0, y);
    for (int x = 0; x < src->width; ++x) out[x] = Divided(luma[x], alpha[x], 16);
    std::copy(alpha, alpha + src->width, row(dst, 3, y));
  }
  // Shifting the negated size rounds up, so an odd edge keeps its chroma sample: width 5 with
  // shiftX 1 gives 3.
  const int chromaWidth = -((-src->width) >> shiftX);
  const int chromaHeight = -((-src->height) >> shiftY);
  for (int cy = 0; cy < chromaHeight; ++cy) {
    const int y0 = cy << shiftY;
    // Blocks at the bottom and right edges are cut to the picture, so count below is the number of
    // pixels summed and at least 1.
    const int y1 = std::min(src->height, y0 + (1 << shiftY));
    for (int cx = 0; cx < chromaWidth; ++cx) {
      const int x0 = cx << shiftX;
      const int x1 = std::min(src->width, x0 + (1 << shiftX));
      int sum = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) sum += row(src, 3, y)[x];
      }
      const int count = (y1 - y0) * (x1 - x0);
      const int a = (sum + count / 2) / count;
      for (int plane : {1, 2}) row(dst, plane, cy)[cx] = Divided(row(src, plane, cy)[cx], a, 128);
    }
  }
}

}  // namespace

// Lists the same formats as the switch in StraightenAlpha; a format added to one must be added to
// the other.
bool HasStraightenableAlpha(const AVFrame* frame) {
  switch (frame->format) {
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_YUVA420P:
    case AV_PIX_FMT_YUVA444P:
      return true;
    default:
      return false;
  }
}

void StraightenAlpha(const AVFrame* src, AVFrame* dst) {
  switch (src->format) {
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_RGBA:
      StraightenPacked(src, dst, 3);
      break;
    case AV_PIX_FMT_YUVA420P:
      StraightenPlanar(src, dst, 1, 1);
      break;
    case AV_PIX_FMT_YUVA444P:
      StraightenPlanar(src, dst, 0, 0);
      break;
    // Another format leaves dst untouched.
    default:
      break;
  }
}

}  // namespace mxtool
