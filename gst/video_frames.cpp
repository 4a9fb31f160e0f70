#include "video_frames.h"

#include <algorithm>

namespace mxgst {

bool LibraryFormat(GstVideoFormat format, montarix::PixelFormat* out) {
  switch (format) {
    case GST_VIDEO_FORMAT_I420: *out = montarix::PixelFormat::kI420; return true;
    case GST_VIDEO_FORMAT_Y42B: *out = montarix::PixelFormat::kI422; return true;
    case GST_VIDEO_FORMAT_Y444: *out = montarix::PixelFormat::kI444; return true;
    case GST_VIDEO_FORMAT_NV12: *out = montarix::PixelFormat::kNV12; return true;
    case GST_VIDEO_FORMAT_BGRA: *out = montarix::PixelFormat::kBGRA; return true;
    case GST_VIDEO_FORMAT_RGBA: *out = montarix::PixelFormat::kRGBA; return true;
    default: return false;
  }
}

montarix::Frame FrameOf(const GstVideoFrame* frame) {
  montarix::Frame out;
  const guint planes = std::min<guint>(GST_VIDEO_FRAME_N_PLANES(frame), 4);
  for (guint p = 0; p < planes; ++p) {
    out.data[p] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
    out.stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
  }
  return out;
}

int64_t FrameTimeMs(uint64_t streamTime) {
  // To the nearest millisecond, as the render counts a file's frame times;
  // past the last one a host time holds, everything is that one.
  constexpr uint64_t kLast = uint64_t{INT32_MAX} * GST_MSECOND;
  return static_cast<int64_t>((std::min(streamTime, kLast) + GST_MSECOND / 2) / GST_MSECOND);
}

}  // namespace mxgst
