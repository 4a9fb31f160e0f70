#include "input/frame_adapter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "quendra/frame.h"
#include "quendra/pixel_format.h"

namespace mxtool {
namespace {

// The host formats the plug-in draws pictures onto: planar YUV (with or
// without alpha, 8 bits or deep) and BGRA, RGB24 and BGR24. Frames of the
// other host formats (RGBA, ARGB, ABGR, the 0-padded ones, packed YUYV) would
// come back with their effects applied but no watermark drawn, so they are
// converted.
bool DrawnOnAsIs(AVPixelFormat format) {
  const int32_t code = HostCodeOf(format);
  switch (code) {
    case 0: case 2: case 3: case 4: case 5: case 6: case 7: case 12: case 13: case 30: case 35: case 60:
      return true;
    default:
      return code >= 100;
  }
}

bool IsYuv(const AVPixFmtDescriptor* desc) {
  return !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && desc->nb_components >= 3;
}

// The host format nearest to one it has no code for: YUV of the same chroma
// layout (4:4:4 for layouts it has not), with alpha where the source has it;
// everything else packed BGRA.
AVPixelFormat NearestHostFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || !IsYuv(desc)) return AV_PIX_FMT_BGRA;
  const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
  const int w = desc->log2_chroma_w, h = desc->log2_chroma_h;
  // Deep YUV the host has no code for (9 bits, big-endian, 4:4:0) at 16 bits.
  if (desc->comp[0].depth > 8) {
    if (HostCodeOf(format) >= 0) return format;
    if (w == 1 && h == 1) return alpha ? AV_PIX_FMT_YUVA420P16LE : AV_PIX_FMT_YUV420P16LE;
    if (w == 1 && h == 0) return alpha ? AV_PIX_FMT_YUVA422P16LE : AV_PIX_FMT_YUV422P16LE;
    return alpha ? AV_PIX_FMT_YUVA444P16LE : AV_PIX_FMT_YUV444P16LE;
  }
  if (alpha) return w == 1 && h == 1 ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUVA444P;
  if (w == 1 && h == 1) return AV_PIX_FMT_YUV420P;
  if (w == 1 && h == 0) return AV_PIX_FMT_YUV422P;
  if (w == 2 && h == 2) return AV_PIX_FMT_YUV410P;
  if (w == 2 && h == 0) return AV_PIX_FMT_YUV411P;
  return AV_PIX_FMT_YUV444P;
}

// A layout that can be turned by o: 4:4:4 (or BGRA) for those that cannot.
AVPixelFormat TurnableFormat(AVPixelFormat format, const Orientation& o) {
  if (CanReorient(format, o)) return format;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || !IsYuv(desc)) return AV_PIX_FMT_BGRA;
  const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
  if (desc->comp[0].depth > 8) return alpha ? AV_PIX_FMT_YUVA444P16LE : AV_PIX_FMT_YUV444P16LE;
  return alpha ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_YUV444P;
}

FramePtr Wrap(AvFramePtr frame) {
  const int32_t code = HostCodeOf(static_cast<AVPixelFormat>(frame->format));
  Quendra::IVideoFrame* host = qhost::Frame::Adopt(frame.release(), code);
  if (!host) throw HostError("a decoded frame cannot be handed to the host (out of memory?)");
  return FramePtr(host);
}

}  // namespace

AVPixelFormat WithoutJpegRange(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

int32_t HostCodeOf(AVPixelFormat format) {
  const int32_t code = qhost::FromAvFormat(WithoutJpegRange(format));
  return IsToolCode(code) ? code : -1;
}

AVPixelFormat AvFormatOfCode(int32_t code) { return IsToolCode(code) ? qhost::ToAvFormat(code) : AV_PIX_FMT_NONE; }

bool IsDeep(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  return desc && desc->comp[0].depth > 8;
}

AVPixelFormat FrameAdapter::DeliveredFormat(AVPixelFormat format) const {
  format = WithoutJpegRange(format);
  if (!DrawnOnAsIs(format)) format = NearestHostFormat(format);
  return TurnableFormat(format, orientation_);
}

bool FrameAdapter::KeepsOriginal(AVPixelFormat format) const {
  // Deep YUV is composed at its depth: only what is made 8-bit to be composed
  // (deep RGB) keeps its original.
  return IsDeep(format) && !IsDeep(DeliveredFormat(format)) && CanReorient(format, orientation_);
}

AvFramePtr FrameAdapter::Pooled(FramePool* pool, AVPixelFormat format, int width, int height) {
  AvFramePtr frame(av_frame_alloc());
  if (!frame) throw HostError("out of memory");
  pool->Get(frame.get(), format, width, height);
  return frame;
}

AvFramePtr FrameAdapter::Convert(const AVFrame* source, AVPixelFormat target, FramePool* pool) {
  AvFramePtr out = Pooled(pool, target, source->width, source->height);
  const bool full = source->color_range == AVCOL_RANGE_JPEG || WithoutJpegRange(static_cast<AVPixelFormat>(source->format)) !=
                                                                   static_cast<AVPixelFormat>(source->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(target);
  const bool targetRgb = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
  converter_.Convert(source, full || !IsYuv(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source->format))), out.get(),
                     targetRgb, AVCOL_SPC_UNSPECIFIED);
  av_frame_copy_props(out.get(), source);
  out->color_range = targetRgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return out;
}

AdaptedFrame FrameAdapter::Adapt(AvFramePtr decoded) {
  AdaptedFrame result;
  const AVPixelFormat format = static_cast<AVPixelFormat>(decoded->format);
  const AVPixelFormat plain = WithoutJpegRange(format);
  const bool keep = KeepsOriginal(format);
  const bool turn = !orientation_.identity();
  const int turnedW = orientation_.transposes() ? decoded->height : decoded->width;
  const int turnedH = orientation_.transposes() ? decoded->width : decoded->height;

  const bool fullYuv = IsYuv(av_pix_fmt_desc_get(format)) && (plain != format || decoded->color_range == AVCOL_RANGE_JPEG);
  if (DrawnOnAsIs(plain) && !fullYuv && (!turn || CanReorient(plain, orientation_))) {
    AvFramePtr frame;
    if (turn) {
      frame = Pooled(&delivered_, plain, turnedW, turnedH);
      Reorient(decoded.get(), frame.get(), orientation_);
      av_frame_copy_props(frame.get(), decoded.get());
    } else if (av_frame_is_writable(decoded.get())) {
      frame = std::move(decoded);  // composed where the decoder put it
    } else {
      // The decoder still reads these buffers (a reference picture).
      frame = Pooled(&delivered_, plain, decoded->width, decoded->height);
      if (av_frame_copy(frame.get(), decoded.get()) < 0) throw HostError("copying a decoded frame failed");
      av_frame_copy_props(frame.get(), decoded.get());
    }
    frame->format = plain;
    result.frame = Wrap(std::move(frame));
    return result;
  }

  // Turned first in the decoded format (keeping the deep original upright),
  // then converted; a layout that cannot be turned is converted first.
  AvFramePtr upright;
  if (!turn) {
    upright = std::move(decoded);
  } else if (CanReorient(format, orientation_)) {
    upright = Pooled(&turned_, format, turnedW, turnedH);
    Reorient(decoded.get(), upright.get(), orientation_);
    av_frame_copy_props(upright.get(), decoded.get());
  }
  if (upright) {
    AvFramePtr converted = Convert(upright.get(), NearestHostFormat(plain), &delivered_);
    if (keep) result.original = std::move(upright);
    result.frame = Wrap(std::move(converted));
    return result;
  }
  AvFramePtr converted = Convert(decoded.get(), DeliveredFormat(format), &converted_);
  AvFramePtr frame = Pooled(&delivered_, static_cast<AVPixelFormat>(converted->format), turnedW, turnedH);
  Reorient(converted.get(), frame.get(), orientation_);
  av_frame_copy_props(frame.get(), converted.get());
  result.frame = Wrap(std::move(frame));
  return result;
}

}  // namespace mxtool
