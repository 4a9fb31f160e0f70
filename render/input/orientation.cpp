/*
 * Shows stored pictures upright by moving whole pixels. OrientationOf reduces a display matrix to
 * four signs, CanReorient tells whether a pixel format can be turned that way, and Reorient copies
 * plane by plane through TurnPlane. Reorient checks nothing itself: CanReorient must have accepted
 * the same format and orientation, and dst must already have planes of the turned size.
 */
#include "input/orientation.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace mxtool {
namespace {

// Rounds a 16.16 fixed-point entry to a whole number and keeps its sign, dropping any scale:
// 131072 (2.0) gives 1, 32767 (just under a half) gives 0.
int Sign(int32_t fixed) {
  const long rounded = std::lround(fixed / 65536.0);
  return rounded > 0 ? 1 : rounded < 0 ? -1 : 0;
}

// Bytes of one pixel of each plane, 0 for planes the format has not.
void PlaneSteps(const AVPixFmtDescriptor* desc, int steps[4]) {
  for (int p = 0; p < 4; ++p) steps[p] = 0;
  for (int c = 0; c < desc->nb_components; ++c) {
    // Components packed in one plane share its step: RGB24 gives 3 for plane 0, NV12 gives 1 for
    // plane 0 and 2 for plane 1.
    steps[desc->comp[c].plane] = std::max(steps[desc->comp[c].plane], desc->comp[c].step);
  }
}

// Walks the destination in order and looks up the stored pixel for each place, so every
// destination pixel is written once. Sizes are the plane's own, in pixels of kBytes.
template <int kBytes>
void TurnPlane(const uint8_t* src, int srcPitch, int srcW, int srcH, uint8_t* dst, int dstPitch,
               const Orientation& o) {
  const int dstW = o.transposes() ? srcH : srcW;
  const int dstH = o.transposes() ? srcW : srcH;
  for (int y = 0; y < dstH; ++y) {
    uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstPitch;
    if (!o.transposes()) {
      const int sy = o.yy > 0 ? y : srcH - 1 - y;
      const uint8_t* in = src + static_cast<std::ptrdiff_t>(sy) * srcPitch;
      if (o.xx > 0) {
        std::memcpy(out, in, static_cast<std::size_t>(dstW) * kBytes);
      } else {
        for (int x = 0; x < dstW; ++x) std::memcpy(out + x * kBytes, in + (srcW - 1 - x) * kBytes, kBytes);
      }
      continue;
    }
    // Shown x runs along stored y, shown y along stored x.
    const int sx = o.yx > 0 ? y : srcW - 1 - y;
    // One shown row reads one stored column. Turning a 3x2 plane clockwise (yx 1, xy -1) gives
    // 2x3, and its top-left pixel comes from stored column 0, row 1, the bottom-left.
    const uint8_t* column = src + static_cast<std::ptrdiff_t>(sx) * kBytes;
    for (int x = 0; x < dstW; ++x) {
      const int sy = o.xy > 0 ? x : srcH - 1 - x;
      std::memcpy(out + x * kBytes, column + static_cast<std::ptrdiff_t>(sy) * srcPitch, kBytes);
    }
  }
}

}  // namespace

std::string Orientation::Describe() const {
  if (identity()) return "upright";
  if (!transposes()) {
    // Identity is already ruled out, so at least one of the two signs is negative here.
    if (xx < 0 && yy < 0) return "rotated 180 degrees";
    return xx < 0 ? "flipped horizontally" : "flipped vertically";
  }
  // A stored top-left pixel shown at the top-right: a clockwise quarter turn.
  if (xy < 0 && yx > 0) return "rotated 90 degrees clockwise";
  if (xy > 0 && yx < 0) return "rotated 90 degrees counterclockwise";
  return xy > 0 ? "transposed" : "transposed across the other diagonal";
}

bool OrientationOf(const int32_t* m, Orientation* out) {
  // FFmpeg's matrix maps a stored pixel (p, q) to (a p + c q, b p + d q);
  // players read it with y downwards, as pictures count it.
  const int a = Sign(m[0]), b = Sign(m[1]), c = Sign(m[3]), d = Sign(m[4]);
  Orientation o;
  o.xx = a;
  o.xy = c;
  o.yx = b;
  o.yy = d;
  // Exactly one diagonal may be filled. A 45 degree turn has entries near 0.707, which all round
  // to 1 or -1, so it is refused and *out stays as it was.
  const bool axes = (a != 0 && d != 0 && b == 0 && c == 0) || (a == 0 && d == 0 && b != 0 && c != 0);
  if (!axes) return false;
  *out = o;
  return true;
}

bool CanReorient(AVPixelFormat format, const Orientation& o) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) return false;
  const bool subsampled = desc->log2_chroma_w || desc->log2_chroma_h;
  const int planes = av_pix_fmt_count_planes(format);
  // Packed subsampled pixels (YUYV) share bytes between neighbours.
  if (subsampled && planes < 2) return false;
  // A quarter turn swaps the chroma shifts, so 4:2:2 would come out as 4:4:0, which the same
  // format cannot hold.
  if (o.transposes() && desc->log2_chroma_w != desc->log2_chroma_h) return false;
  int steps[4];
  PlaneSteps(desc, steps);
  for (int p = 0; p < planes; ++p) {
    // These sizes must match the switch in Reorient, whose default case takes whatever is left as
    // 8 bytes.
    if (steps[p] != 1 && steps[p] != 2 && steps[p] != 3 && steps[p] != 4 && steps[p] != 6 && steps[p] != 8) return false;
  }
  return true;
}

void Reorient(const AVFrame* src, AVFrame* dst, const Orientation& o) {
  const AVPixelFormat format = static_cast<AVPixelFormat>(src->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  int steps[4];
  PlaneSteps(desc, steps);
  const int planes = av_pix_fmt_count_planes(format);
  for (int p = 0; p < planes; ++p) {
    // Alpha in plane 3 and the planes of planar RGB are full size, so neither is shrunk.
    const bool chroma = (p == 1 || p == 2) && desc->nb_components >= 3 && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    // Rounds up as FFmpeg does: a width of 5 with a shift of 1 has 3 chroma samples.
    const int w = chroma ? AV_CEIL_RSHIFT(src->width, desc->log2_chroma_w) : src->width;
    const int h = chroma ? AV_CEIL_RSHIFT(src->height, desc->log2_chroma_h) : src->height;
    const uint8_t* in = src->data[p];
    uint8_t* out = dst->data[p];
    switch (steps[p]) {
      case 1: TurnPlane<1>(in, src->linesize[p], w, h, out, dst->linesize[p], o); break;
      case 2: TurnPlane<2>(in, src->linesize[p], w, h, out, dst->linesize[p], o); break;
      case 3: TurnPlane<3>(in, src->linesize[p], w, h, out, dst->linesize[p], o); break;
      case 4: TurnPlane<4>(in, src->linesize[p], w, h, out, dst->linesize[p], o); break;
      case 6: TurnPlane<6>(in, src->linesize[p], w, h, out, dst->linesize[p], o); break;
      default: TurnPlane<8>(in, src->linesize[p], w, h, out, dst->linesize[p], o); break;
    }
  }
}

}  // namespace mxtool
