#include "input/background_parts.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "common/messages.h"
#include "common/picture.h"
#include "input/frame_adapter.h"
#include "pieces/segment.h"
#include "quendra/frame.h"

namespace mxtool {

// videoEndMs: where a video background's frames end, -1 when unknown (a
// canvas), kNoEnd: found while rendering (the span is then open).
RateSpan PlanRate(const Job& job, const FrameSelection& selection, int64_t videoEndMs) {
  RateSpan span;
  span.clock.fps = job.output.fps;
  span.clock.firstMs = job.output.start;
  if (selection.atTime) {
    // The frame that a video of this rate starting at 0 displays then.
    span.clock.firstMs = 0;
    span.clock.baseIndex = int64_t{selection.time} * job.output.fps.num / (int64_t{1000} * job.output.fps.den);
  }
  if (selection.onePicture) return span;
  int64_t duration = job.output.duration;
  if (duration < 0 && videoEndMs < 0) {
    // One picture needs no length; a sequence of a canvas has none of its own.
    throw JobError("a canvas background needs \"output\": {\"duration\": MS}");
  }
  if (duration < 0 && videoEndMs == kNoEnd) {
    span.end = kNoEnd;
    return span;
  }
  if (duration < 0) {
    duration = videoEndMs - job.output.start;
    if (duration <= 0) {
      throw JobError("the background video ends at " + std::to_string(videoEndMs) + " ms, before the start at " +
                     std::to_string(job.output.start) + " ms");
    }
  }
  // The frames whose display starts before start + duration.
  const int64_t scaledEnd = duration * job.output.fps.num;
  const int64_t step = int64_t{1000} * job.output.fps.den;
  const int64_t count = (scaledEnd + step - 1) / step;
  const FrameRange range = SegmentRange(count, selection.segmentIndex, selection.segmentCount);
  span.first = range.first;
  span.end = range.end;
  return span;
}

// Where the first of the job's layers starts; past every time when it has
// none (nothing to bring up to a piece's first frame then).
int64_t EarliestLayerStart(const Job& job) {
  int64_t earliest = INT64_MAX;
  for (const LayerSpec& layer : job.layers) earliest = std::min<int64_t>(earliest, layer.layout.start);
  return earliest;
}

void CheckPieceHoldsFrames(int64_t first, int64_t end, int64_t total, const FrameSelection& selection) {
  if (end > first) return;
  throw JobError("piece " + std::to_string(selection.segmentIndex) + "/" + std::to_string(selection.segmentCount) +
                 " holds no frames: the render has " + std::to_string(total) + " frame" + (total == 1 ? "" : "s"));
}

// A host frame owned by the caller holding a copy of `frame`, in pooled
// memory where the format allows.
FramePtr PooledCopy(Quendra::IVideoFrame* frame, FramePool* pool) {
  int32_t width = 0;
  int32_t height = 0;
  frame->GetSize(&width, &height);
  const AVPixelFormat format = AvFormatOfCode(frame->GetFormat());
  if (format == AV_PIX_FMT_NONE) {
    FramePtr copy(frame->Duplicate());
    if (!copy) throw HostError("copying a frame failed: out of memory");
    return copy;
  }
  AvFramePtr av(av_frame_alloc());
  if (!av) throw HostError("out of memory");
  pool->Get(av.get(), format, width, height);
  for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
    const PlaneRows rows = ReadPlane(frame, p);
    const int bytes = std::min(rows.lineBytes, av->linesize[p]);
    for (int32_t y = 0; y < rows.rows; ++y) {
      std::memcpy(av->data[p] + static_cast<std::ptrdiff_t>(y) * av->linesize[p], rows.row0 + y * rows.step, bytes);
    }
  }
  Quendra::IVideoFrame* host = qhost::Frame::Adopt(av.release(), frame->GetFormat());
  if (!host) throw HostError("copying a frame failed: out of memory");
  return FramePtr(host);
}

// The output's field order: the source's while its frames keep their
// fields. Demuxers and FFmpeg's own writers spell a top-first source TT or
// TB and a bottom-first one BB or BT; it is written back as TT or BB.
AVFieldOrder FieldOrderKept(AVFieldOrder source, bool deinterlaced, const Orientation& orientation) {
  const bool top = source == AV_FIELD_TT || source == AV_FIELD_TB;
  const bool bottom = source == AV_FIELD_BB || source == AV_FIELD_BT;
  if (!top && !bottom) return source;
  if (deinterlaced) return AV_FIELD_PROGRESSIVE;
  // A quarter turn makes the fields columns: no field order is left to tell.
  if (orientation.transposes()) return AV_FIELD_UNKNOWN;
  // Upside down, the top field's rows are the bottom ones.
  return top != (orientation.yy < 0) ? AV_FIELD_TT : AV_FIELD_BB;
}

AVFieldOrder FieldsOfFrame(const AVFrame* frame) {
  if (!frame->interlaced_frame) return AV_FIELD_PROGRESSIVE;
  return frame->top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
}

AVFieldOrder StreamFieldOrder(AVFieldOrder container, const AVFrame* first) {
  if (!first || !first->interlaced_frame) return container;
  return FieldsOfFrame(first);
}

}  // namespace mxtool
