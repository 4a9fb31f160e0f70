/*
 * Hands out frames whose planes each come from a buffer pool, kept for one format and size at a
 * time. A request that differs drops the pools and builds new ones; a matching one only draws
 * buffers. Dropped pools are freed once the frames still out have returned their buffers.
 */
#include "frame_pool.h"

#include <cstddef>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "host_objects.h"

namespace mxtool {
namespace {

// Rows as wide as the widest vector loads of the kernels and FFmpeg's.
constexpr int kAlign = 64;

}  // namespace

FramePool::~FramePool() { Reset(); }

void FramePool::Reset() {
  // Pools not made yet are null, which av_buffer_pool_uninit skips; it also nulls the ones it
  // drops.
  for (AVBufferPool*& pool : pools_) av_buffer_pool_uninit(&pool);
  planes_ = 0;
  // With no format kept, a Get that throws while rebuilding leaves nothing for the next call to
  // take as a match.
  format_ = AV_PIX_FMT_NONE;
}

AvFramePtr FramePool::Get(AVPixelFormat format, int width, int height) {
  if (format != format_ || width != width_ || height != height_) {
    Reset();
    if (av_image_check_size2(width, height, INT64_MAX, format, 0, nullptr) < 0) {
      throw HostError("a frame of " + std::to_string(width) + "x" + std::to_string(height) + " is too large");
    }
    int lines[4] = {0, 0, 0, 0};
    if (av_image_fill_linesizes(lines, format, width) < 0) throw HostError("no frames of this pixel format");
    ptrdiff_t pitches[4] = {0, 0, 0, 0};
    for (int p = 0; p < 4; ++p) {
      // Rounds up to whole 64-byte steps: a row of 100 bytes takes 128, one of 1920 stays as it
      // is.
      linesize_[p] = FFALIGN(lines[p], kAlign);
      pitches[p] = linesize_[p];
    }
    size_t sizes[4] = {0, 0, 0, 0};
    if (av_image_fill_plane_sizes(sizes, format, height, pitches) < 0) throw HostError("no frames of this pixel format");
    planes_ = av_pix_fmt_count_planes(format);
    for (int p = 0; p < planes_; ++p) {
      // Room past the end for kernels that read whole vectors.
      pools_[p] = av_buffer_pool_init(sizes[p] + kAlign, av_buffer_allocz);
      if (!pools_[p]) {
        Reset();
        throw HostError("out of memory");
      }
    }
    format_ = format;
    width_ = width;
    height_ = height;
  }
  AvFramePtr frame(av_frame_alloc());
  if (!frame) throw HostError("out of memory");
  frame->format = format;
  frame->width = width;
  frame->height = height;
  for (int p = 0; p < planes_; ++p) {
    frame->buf[p] = av_buffer_pool_get(pools_[p]);
    if (!frame->buf[p]) throw HostError("out of memory");
    frame->data[p] = frame->buf[p]->data;
    frame->linesize[p] = linesize_[p];
  }
  return frame;
}

}  // namespace mxtool
