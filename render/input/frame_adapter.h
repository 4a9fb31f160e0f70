// Decoded background frames as host frames, upright, in a host pixel format,
// without copying them when they can be used as they are.
#ifndef MONTARIX_TOOL_FRAME_ADAPTER_H
#define MONTARIX_TOOL_FRAME_ADAPTER_H

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "common/av_ptr.h"
#include "common/host_objects.h"
#include "input/orientation.h"
#include "output/output_frames.h"

namespace mxtool {

// The host's code for frames of an FFmpeg format, -1 when it has none.
// JPEG-range YUV formats count as their plain twins (laid out alike).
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
  AvFramePtr original;  // the upright decoded frame when deeper than 8 bits and composed in 8, else null
};

// One per render, used by one thread.
class FrameAdapter {
 public:
  explicit FrameAdapter(const Orientation& orientation) : orientation_(orientation) {}
  FrameAdapter(const FrameAdapter&) = delete;
  FrameAdapter& operator=(const FrameAdapter&) = delete;

  // Takes `decoded`. A writable limited-range frame in a host format is
  // handed on as it is (no copy); one the decoder still holds is copied into
  // a pooled frame; other formats and full-range YUV are converted into
  // pooled frames the way the host's own sources convert them (its YUV
  // codes hold limited-range samples), and turned where asked. Throws
  // HostError.
  AdaptedFrame Adapt(AvFramePtr decoded);

  // The format frames of `format` are delivered in, and their upright size.
  AVPixelFormat DeliveredFormat(AVPixelFormat format) const;
  // Whether Adapt keeps originals for frames of format.
  bool KeepsOriginal(AVPixelFormat format) const;

 private:
  AvFramePtr Pooled(FramePool* pool, AVPixelFormat format, int width, int height);
  AvFramePtr Convert(const AVFrame* source, AVPixelFormat target, FramePool* pool);

  Orientation orientation_;
  FramePool turned_;     // upright frames in the decoded format
  FramePool delivered_;  // frames in the host format handed on
  FramePool converted_;  // converted frames still to be turned
  PictureConverter converter_{true};
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_FRAME_ADAPTER_H
