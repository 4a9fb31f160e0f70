// FFmpeg frames whose buffers are taken from pools and given back when the
// last reference goes, so a render allocates its frames' memory once.
#ifndef MONTARIX_TOOL_FRAME_POOL_H
#define MONTARIX_TOOL_FRAME_POOL_H

#include <memory>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace mxtool {

struct AvFrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;

// Frames of one format and size at a time (a new size or format starts new
// pools). Buffers outlive the pool while frames hold them. Get is called from
// one thread; frames may be freed on any.
class FramePool {
 public:
  FramePool() = default;
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // A frame with writable buffers of the format and size. Throws HostError.
  AvFramePtr Get(AVPixelFormat format, int width, int height);

 private:
  void Reset();

  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int width_ = 0;
  int height_ = 0;
  int planes_ = 0;
  int linesize_[4] = {0, 0, 0, 0};
  AVBufferPool* pools_[4] = {nullptr, nullptr, nullptr, nullptr};
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_FRAME_POOL_H
