// Decoded background frames as host frames, upright, in a host pixel format,
// without copying them when they can be used as they are.
#ifndef MONTARIX_TOOL_FRAME_ADAPTER_H
#define MONTARIX_TOOL_FRAME_ADAPTER_H

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "frame_pool.h"
#include "host_objects.h"
#include "orientation.h"

struct SwsContext;

namespace mxtool {

// The host's code for frames of an FFmpeg format, -1 when it has none.
// Full-range (JPEG) YUV formats count as their plain twins: the samples are
// laid out alike, and the range travels in the frame's colour tags.
int32_t HostCodeOf(AVPixelFormat format);

// The FFmpeg format of frames of a host code, AV_PIX_FMT_NONE when the tool
// keeps none (the swapped-chroma codes among them).
AVPixelFormat AvFormatOfCode(int32_t code);

// The plain twin of a JPEG-range YUV format; other formats as they are.
AVPixelFormat WithoutJpegRange(AVPixelFormat format);

// Whether samples of the format are deeper than 8 bits.
bool IsDeep(AVPixelFormat format);

struct AdaptedFrame {
  FramePtr frame;      // what the processor composes onto
  AvFramePtr original;  // the upright decoded frame when deeper than 8 bits, else null
};

// One per render, used by one thread.
class FrameAdapter {
 public:
  explicit FrameAdapter(const Orientation& orientation) : orientation_(orientation) {}
  ~FrameAdapter();
  FrameAdapter(const FrameAdapter&) = delete;
  FrameAdapter& operator=(const FrameAdapter&) = delete;

  // Takes `decoded`. A writable frame in a host format is handed on as it is
  // (no copy); one the decoder still holds is copied into a pooled frame;
  // other formats are converted (keeping their range) or turned into pooled
  // frames. Throws HostError.
  AdaptedFrame Adapt(AvFramePtr decoded);

  // The format frames of `format` are delivered in, and their upright size.
  AVPixelFormat DeliveredFormat(AVPixelFormat format) const;
  // Whether Adapt keeps originals for frames of format.
  bool KeepsOriginal(AVPixelFormat format) const;

 private:
  AvFramePtr Convert(const AVFrame* source, AVPixelFormat target, FramePool* pool);

  Orientation orientation_;
  FramePool turned_;     // upright frames in the decoded format
  FramePool delivered_;  // frames in the host format handed on
  FramePool converted_;  // converted frames still to be turned
  SwsContext* sws_ = nullptr;
  int swsKey_[4] = {-1, 0, 0, -1};
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_FRAME_ADAPTER_H
