/*
 * Gives FFmpeg pictures the interface that frames are passed around by. A frame starts in Create,
 * with buffers of its own, or in Adopt, with a caller's; both check format and size before the
 * constructor runs, so the other methods use the AVFrame without testing it. The object owns that
 * AVFrame until Release deletes both. Row counts and line sizes are worked out from FFmpeg's
 * format description when asked for, not stored.
 */
#include "quendra/frame.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "quendra/colour.h"
#include "quendra/pixel_format.h"

namespace qhost {
namespace {

// Rows of FFmpeg plane `plane` of a frame; 0 when the format has no such plane.
int PlaneRows(const AVFrame* frame, int plane) {
  const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || plane < 0 || plane >= av_pix_fmt_count_planes(format)) return 0;
  // Chroma rows round up so that an odd last luma row keeps its chroma: 1081 rows with
  // log2_chroma_h 1 give 541.
  if (plane == 1 || plane == 2) return AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h);
  return frame->height;
}

}  // namespace

Frame* Frame::Create(int32_t format, int32_t width, int32_t height) {
  const AVPixelFormat av_format = ToAvFormat(format);
  if (av_format == AV_PIX_FMT_NONE || !FrameSizeInRange(width, height)) return nullptr;
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return nullptr;
  frame->format = av_format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return nullptr;
  }
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->data[plane] != nullptr; ++plane) {
    std::memset(frame->data[plane], 0,
                static_cast<size_t>(frame->linesize[plane]) * static_cast<size_t>(PlaneRows(frame, plane)));
  }
  Frame* result = new (std::nothrow) Frame(frame, format);
  // No Frame exists yet to own the buffers, so they are freed here.
  if (result == nullptr) av_frame_free(&frame);
  return result;
}

Frame* Frame::Adopt(AVFrame* frame, int32_t format) {
  if (frame == nullptr) return nullptr;
  const AVPixelFormat av_format = ToAvFormat(format);
  // Making the buffers writable comes last in the chain, so a frame refused for its format, size
  // or missing data is not copied first.
  if (av_format == AV_PIX_FMT_NONE || frame->format != av_format || !FrameSizeInRange(frame->width, frame->height) ||
      frame->data[0] == nullptr || av_frame_make_writable(frame) < 0) {
    av_frame_free(&frame);
    return nullptr;
  }
  Frame* result = new (std::nothrow) Frame(frame, format);
  if (result == nullptr) av_frame_free(&frame);
  return result;
}

Frame::~Frame() { av_frame_free(&frame_); }

void Frame::GetSize(int32_t* width, int32_t* height) {
  if (width) *width = frame_->width;
  if (height) *height = frame_->height;
}

uint8_t* Frame::GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) {
  // An index outside 0 to 3 becomes plane -1, for which PlaneRows gives 0, so bad indexes and
  // planes the format lacks leave by the same branch.
  const int plane = (index >= 0 && index < 4) ? InterfacePlane(format_, index) : -1;
  const int plane_rows = PlaneRows(frame_, plane);
  if (plane_rows == 0) {
    if (lineBytes) *lineBytes = 0;
    if (pitch) *pitch = 0;
    if (rows) *rows = 0;
    return nullptr;
  }
  if (lineBytes) {
    int line_sizes[4] = {0, 0, 0, 0};
    // Counts the bytes of pixels only; the pitch can be larger, since FFmpeg may pad lines for
    // alignment.
    av_image_fill_linesizes(line_sizes, static_cast<AVPixelFormat>(frame_->format), frame_->width);
    *lineBytes = line_sizes[plane];
  }
  if (pitch) *pitch = frame_->linesize[plane];
  if (rows) *rows = plane_rows;
  return frame_->data[plane];
}

void Frame::Release() { delete this; }

Quendra::IVideoFrame* Frame::Duplicate() {
  Frame* copy = Create(format_, frame_->width, frame_->height);
  if (copy == nullptr) return nullptr;
  // Copies pixels only, and needs equal formats and sizes, which Create was given. Properties and
  // host fields follow one by one, so a new member of Frame must be added below as well.
  if (av_frame_copy(copy->frame_, frame_) < 0) {
    copy->Release();
    return nullptr;
  }
  av_frame_copy_props(copy->frame_, frame_);
  copy->time_ = time_;
  copy->duration_ = duration_;
  copy->colour_ = colour_;
  copy->redBlueSwapped_ = redBlueSwapped_;
  return copy;
}

bool RedBlueSwapped(Quendra::IVideoFrame* frame) {
  const Frame* host = dynamic_cast<const Frame*>(frame);
  return host != nullptr && host->RedBlueSwapped();
}

// The reference can point into the frame itself: copy the pointer if it must outlive the frame or
// a later SetColour.
const std::shared_ptr<const ColourSettings>& ColourOf(Quendra::IVideoFrame* frame) {
  const Frame* host = dynamic_cast<const Frame*>(frame);
  if (host != nullptr && host->Colour() != nullptr) return host->Colour();
  return ColourSettings::Defaults();
}

}  // namespace qhost
