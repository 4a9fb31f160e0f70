/*
 * Lays out all planes of a picture in one buffer drawn from an FFmpeg buffer pool. Get works out
 * line sizes and plane offsets when format or size change, then reuses them to fill in each frame.
 */
#include "quendra/picture_pool.h"

#include <climits>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace qhost {
namespace {

constexpr int kAlign = 64;

}  // namespace

PicturePool::~PicturePool() { av_buffer_pool_uninit(&pool_); }

PicturePool::Result PicturePool::Get(AVFrame* frame, int format, int32_t width, int32_t height) {
  if (pool_ == nullptr || format != format_ || width != width_ || height != height_) {
    av_buffer_pool_uninit(&pool_);  // buffers still held elsewhere stay valid
    // Marks the stored layout as void until the remake succeeds; after a failure pool_ is null, so
    // the next call starts over.
    format_ = -1;
    const AVPixelFormat av_format = static_cast<AVPixelFormat>(format);
    int linesize[4] = {0, 0, 0, 0};
    if (width <= 0 || height <= 0 || av_image_fill_linesizes(linesize, av_format, width) < 0) return kTooLarge;
    std::ptrdiff_t aligned[4] = {0, 0, 0, 0};
    for (int p = 0; p < 4; ++p) {
      // Rounds up to a multiple of 64: a line of 100 bytes takes 128, one of 128 stays.
      linesize_[p] = (linesize[p] + kAlign - 1) / kAlign * kAlign;
      aligned[p] = linesize_[p];
    }
    std::size_t sizes[4] = {0, 0, 0, 0};
    if (av_image_fill_plane_sizes(sizes, av_format, height, aligned) < 0) return kTooLarge;
    std::size_t total = 0;
    for (int p = 0; p < 4; ++p) {
      offsets_[p] = total;
      total += (sizes[p] + kAlign - 1) / kAlign * kAlign;
    }
    // Room past the end for encoders' and swscale's wide reads and writes.
    total += kAlign * 4;
    if (total > static_cast<std::size_t>(INT_MAX)) return kTooLarge;
    pool_ = av_buffer_pool_init(total, av_buffer_allocz);
    if (pool_ == nullptr) return kNoMemory;
    format_ = format;
    width_ = width;
    height_ = height;
  }
  // From here on a failure leaves the frame empty, whereas kTooLarge returns before touching it.
  av_frame_unref(frame);
  frame->buf[0] = av_buffer_pool_get(pool_);
  if (frame->buf[0] == nullptr) return kNoMemory;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  for (int p = 0; p < 4; ++p) {
    frame->linesize[p] = linesize_[p];
    // A line size of 0 marks a plane the format does not have.
    frame->data[p] = linesize_[p] != 0 ? frame->buf[0]->data + offsets_[p] : nullptr;
  }
  frame->extended_data = frame->data;
  return kOk;
}

}  // namespace qhost
