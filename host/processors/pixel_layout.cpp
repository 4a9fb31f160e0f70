/*
 * Turns FFmpeg's description of a pixel format into the offsets, steps and shifts that Load, Store
 * and Sample work with, and refuses formats they could not address. The result is built in a local
 * copy, so a refusal leaves the caller's layout unchanged.
 */
#include "processors/pixel_layout.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qhost {

bool DescribeLayout(AVPixelFormat format, PixelLayout* layout, bool deep) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || desc->nb_components < 3) return false;
  // Big-endian is refused because Load and Store put the low byte first.
  const uint64_t unusable = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                            AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER |
                            AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE;
  if (desc->flags & unusable) return false;
  PixelLayout result;
  result.rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  result.hasAlpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 && desc->nb_components == 4;
  const int count = result.hasAlpha ? 4 : 3;
  result.depth = desc->comp[0].depth;
  result.bytes = result.depth > 8 ? 2 : 1;
  result.shift = desc->comp[0].shift;
  if (result.depth != 8 && !(deep && result.depth > 8 && result.depth <= 16)) return false;
  for (int c = 0; c < count; ++c) {
    const AVComponentDescriptor& d = desc->comp[c];
    // One depth and shift serve all components, so they must agree.
    if (d.depth != result.depth || d.shift != result.shift || d.step < result.bytes) return false;
    // Load and Store ignore the shift for one-byte samples.
    if (result.bytes == 1 && d.shift != 0) return false;
    Component& out = result.comp[c];
    out.plane = d.plane;
    out.offset = d.offset;
    out.step = d.step;
    // Only chroma is subsampled; luma, alpha and RGB stay at full size.
    const bool chroma = !result.rgb && (c == 1 || c == 2);
    out.shiftW = chroma ? desc->log2_chroma_w : 0;
    out.shiftH = chroma ? desc->log2_chroma_h : 0;
  }
  *layout = result;
  return true;
}

}  // namespace qhost
