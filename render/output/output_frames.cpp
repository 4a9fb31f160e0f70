/*
 * Turns host frames into pictures an encoder can take. HostFrameView presents a host frame as an
 * AVFrame without copying its planes, converting to BGRA first when the format has no direct
 * counterpart; FramePool supplies destination frames, and PictureConverter scales and converts
 * between the two through a cached swscale context. For outputs deeper than 8 bits,
 * CanKeepUntouched tells whether two formats line up sample for sample, and KeepUntouchedSamples
 * then restores source precision where composing changed nothing.
 */
#include "output/output_frames.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "output/output.h"
#include "quendra/host_api.h"
#include "quendra/pixel_format.h"

namespace mxtool {

bool IsToolCode(int32_t code) {
  return code >= 0 && code != 12 && code != 13 && code != 27 && code != 28 && (code < 43 || code > 46);
}

// AV_PIX_FMT_NONE is the signal for View to convert the frame. Codes 12 and 13 fail IsToolCode but
// can still be viewed directly.
AVPixelFormat HostCodeFormat(int32_t code) {
  // The host's 16-bit packed RGB codes are viewed through BGRA.
  return IsToolCode(code) || code == 12 || code == 13 ? qhost::ToAvFormat(code) : AV_PIX_FMT_NONE;
}

// An unspecified range counts as limited.
bool IsFullRange(AVColorRange range) { return range == AVCOL_RANGE_JPEG; }

HostFrameView::HostFrameView() : view_(av_frame_alloc()) {
  if (!view_) throw OutputError("out of memory");
}

HostFrameView::~HostFrameView() { av_frame_free(&view_); }

// The result points into the host's planes and holds no reference to them, so it must not be
// written to or used after the frame is gone. The next call overwrites it.
const AVFrame* HostFrameView::View(Quendra::IVideoFrame* frame) {
  if (!frame) throw OutputError("no frame to write");
  AVPixelFormat format = HostCodeFormat(frame->GetFormat());
  if (format == AV_PIX_FMT_NONE) {
    if (!toBgra_) toBgra_ = MakeConverter(Quendra::PixelFormat::kBgra32);
    frame = ConvertFrame(toBgra_.get(), frame);
    format = AV_PIX_FMT_BGRA;
  }
  // Read again because the frame may now be the converted one, whose planes need no V and U swap.
  const int32_t code = frame->GetFormat();
  int32_t width = 0;
  int32_t height = 0;
  frame->GetSize(&width, &height);
  if (width <= 0 || height <= 0) throw OutputError("a frame of " + std::to_string(width) + "x" + std::to_string(height));
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  int lineBytes[4] = {0, 0, 0, 0};
  if (av_image_fill_linesizes(lineBytes, format, width) < 0) throw OutputError("a frame too wide");
  // Clears the previous call's pointers, so planes this format lacks stay null. The host's pixels
  // are not freed, as the view owns no buffers.
  av_frame_unref(view_);
  view_->format = format;
  view_->width = width;
  view_->height = height;
  const int planes = av_pix_fmt_count_planes(format);
  for (int p = 0; p < planes; ++p) {
    // Codes 12 and 13 hold V before U at the interface.
    const int index = (code == 12 || code == 13) && (p == 1 || p == 2) ? 3 - p : p;
    const PlaneRows rows = ReadPlane(frame, index);
    const int shift = (p == 1 || p == 2) ? desc->log2_chroma_h : 0;
    // Rounds up, so an odd height keeps its last chroma row: height 5 with shift 1 gives 3, where
    // a plain shift would give 2.
    const int neededRows = -((-height) >> shift);
    // Planes may be larger than needed but not smaller, or later reads would run past their end.
    if (rows.lineBytes < lineBytes[p] || rows.rows < neededRows) throw OutputError("frame planes do not fit its size");
    view_->data[p] = const_cast<uint8_t*>(rows.row0);
    view_->linesize[p] = static_cast<int>(rows.step);
  }
  return view_;
}

void FramePool::Get(AVFrame* frame, AVPixelFormat format, int32_t width, int32_t height) {
  switch (pool_.Get(frame, format, width, height)) {
    case qhost::PicturePool::kOk: return;
    case qhost::PicturePool::kTooLarge: throw OutputError("a picture too large");
    case qhost::PicturePool::kNoMemory: throw OutputError("out of memory");
  }
}

PictureConverter::~PictureConverter() { sws_freeContext(context_); }

void PictureConverter::Convert(const AVFrame* src, bool srcFull, AVFrame* dst, bool dstFull, int matrix) {
  // Everything the context depends on. While these values stay the same the context is reused; a
  // change in any of them rebuilds it. The trailing 0 only fills the array.
  const int key[10] = {src->width, src->height, src->format, dst->width, dst->height, dst->format, srcFull, dstFull,
                       matrix, 0};
  if (!context_ || std::memcmp(key, key_, sizeof key) != 0) {
    sws_freeContext(context_);
    context_ = sws_alloc_context();
    if (!context_) throw OutputError("out of memory");
    std::memcpy(key_, key, sizeof key);
    // The two sets differ only in SWS_FULL_CHR_H_INP, which exactHost_ leaves out.
    const int flags = exactHost_ ? SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT
                                 : SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    // The ranges are set before the context is made: swscale picks a plain
    // copy for equal formats otherwise, whatever the ranges.
    bool ok = av_opt_set_int(context_, "srcw", src->width, 0) >= 0 &&
              av_opt_set_int(context_, "srch", src->height, 0) >= 0 &&
              av_opt_set_int(context_, "src_format", src->format, 0) >= 0 &&
              av_opt_set_int(context_, "dstw", dst->width, 0) >= 0 &&
              av_opt_set_int(context_, "dsth", dst->height, 0) >= 0 &&
              av_opt_set_int(context_, "dst_format", dst->format, 0) >= 0 &&
              av_opt_set_int(context_, "sws_flags", flags, 0) >= 0 &&
              av_opt_set_int(context_, "src_range", srcFull, 0) >= 0 &&
              av_opt_set_int(context_, "dst_range", dstFull, 0) >= 0 &&
              av_opt_set_int(context_, "threads",
                             qhost::ScaleThreads(int64_t{src->width} * src->height, int64_t{dst->width} * dst->height),
                             0) >= 0 &&
              sws_init_context(context_, nullptr, nullptr) >= 0;
    // With exactHost_ swscale keeps its default coefficients and matrix has no effect. Otherwise
    // one table serves both sides, with brightness 0 and contrast and saturation at 1.0 in 16.16
    // fixed point.
    if (ok && !exactHost_) {
      const int* table = sws_getCoefficients(matrix);
      ok = sws_setColorspaceDetails(context_, table, srcFull, table, dstFull, 0, 1 << 16, 1 << 16) >= 0;
    }
    if (!ok) {
      sws_freeContext(context_);
      // key_ already holds the new values, so the null context is what makes the next call try
      // again.
      context_ = nullptr;
      throw OutputError(std::string("cannot convert pictures from ") +
                        av_get_pix_fmt_name(static_cast<AVPixelFormat>(src->format)) + " to " +
                        av_get_pix_fmt_name(static_cast<AVPixelFormat>(dst->format)));
    }
  }
  if (!qhost::ScalePicture(context_, src, dst)) throw OutputError("picture conversion failed");
}

// True only for planar, non-RGB pairs with equal chroma subsampling, one byte a sample on one side
// and two on the other. yuv420p pairs with yuv420p10le, but not with yuv422p10le, whose chroma has
// full height. Big-endian formats are refused because samples are copied as plain uint16_t.
bool CanKeepUntouched(AVPixelFormat composed8, AVPixelFormat deep) {
  const AVPixFmtDescriptor* c = av_pix_fmt_desc_get(composed8);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(deep);
  if (!c || !d || (c->flags & AV_PIX_FMT_FLAG_RGB) || (d->flags & AV_PIX_FMT_FLAG_RGB)) return false;
  if (!(c->flags & AV_PIX_FMT_FLAG_PLANAR) || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || (d->flags & AV_PIX_FMT_FLAG_BE)) {
    return false;
  }
  if (c->comp[0].depth != 8 || c->comp[0].step != 1 || d->comp[0].depth <= 8 || d->comp[0].step != 2) return false;
  if (av_pix_fmt_count_planes(composed8) < 3 || av_pix_fmt_count_planes(deep) < 3) return false;
  return c->log2_chroma_w == d->log2_chroma_w && c->log2_chroma_h == d->log2_chroma_h;
}

// out must already hold the composed picture converted to the deep format, since changed samples
// are left as they are. Nothing is checked here: the frames must share one size, and their formats
// must have passed CanKeepUntouched. An alpha plane is not touched.
void KeepUntouchedSamples(const AVFrame* composed8, const AVFrame* original8, const AVFrame* originalDeep,
                          AVFrame* out) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(out->format));
  for (int p = 0; p < 3; ++p) {
    const int shiftW = p ? desc->log2_chroma_w : 0;
    const int shiftH = p ? desc->log2_chroma_h : 0;
    const int width = -((-out->width) >> shiftW);
    const int height = -((-out->height) >> shiftH);
    for (int y = 0; y < height; ++y) {
      const uint8_t* c = composed8->data[p] + static_cast<std::ptrdiff_t>(y) * composed8->linesize[p];
      const uint8_t* o = original8->data[p] + static_cast<std::ptrdiff_t>(y) * original8->linesize[p];
      const uint16_t* deep = reinterpret_cast<const uint16_t*>(originalDeep->data[p] +
                                                               static_cast<std::ptrdiff_t>(y) * originalDeep->linesize[p]);
      uint16_t* row = reinterpret_cast<uint16_t*>(out->data[p] + static_cast<std::ptrdiff_t>(y) * out->linesize[p]);
      // If composed and original are both 128 and the 10-bit source was 514, 514 is written over
      // the 512 that widening 128 gives. Luma and chroma are decided separately, so a pixel may
      // keep one and not the other.
      for (int x = 0; x < width; ++x) row[x] = c[x] == o[x] ? deep[x] : row[x];
    }
  }
}

}  // namespace mxtool
