/*
 * Translates what GStreamer says about video into the library's terms: pixel formats, colorimetry,
 * mapped planes, timecodes and stream times. The functions share no state, so their order matters
 * only to the caller. During caps negotiation the element takes the format and colour from here to
 * build its compositor. Then, for each buffer, it takes the time and timecode before the transform
 * and the frame view during it.
 */
#include "video_frames.h"

#include <algorithm>

namespace mxgst {

// Returns false for a format without a counterpart and leaves *out unwritten, so callers must
// check the result before reading it; SetInfo refuses the caps on false.
bool LibraryFormat(GstVideoFormat format, montarix::PixelFormat* out) {
  switch (format) {
    case GST_VIDEO_FORMAT_I420: *out = montarix::PixelFormat::kI420; return true;
    case GST_VIDEO_FORMAT_Y42B: *out = montarix::PixelFormat::kI422; return true;
    case GST_VIDEO_FORMAT_Y444: *out = montarix::PixelFormat::kI444; return true;
    case GST_VIDEO_FORMAT_NV12: *out = montarix::PixelFormat::kNV12; return true;
    case GST_VIDEO_FORMAT_BGRA: *out = montarix::PixelFormat::kBGRA; return true;
    case GST_VIDEO_FORMAT_RGBA: *out = montarix::PixelFormat::kRGBA; return true;
    case GST_VIDEO_FORMAT_RGB: *out = montarix::PixelFormat::kRGB24; return true;
    case GST_VIDEO_FORMAT_BGR: *out = montarix::PixelFormat::kBGR24; return true;
    // Deep frames, composed at their depth.
    case GST_VIDEO_FORMAT_I420_10LE: *out = montarix::PixelFormat::kI420_10; return true;
    case GST_VIDEO_FORMAT_I422_10LE: *out = montarix::PixelFormat::kI422_10; return true;
    case GST_VIDEO_FORMAT_Y444_10LE: *out = montarix::PixelFormat::kI444_10; return true;
    case GST_VIDEO_FORMAT_P010_10LE: *out = montarix::PixelFormat::kP010; return true;
    case GST_VIDEO_FORMAT_I420_12LE: *out = montarix::PixelFormat::kI420_12; return true;
    case GST_VIDEO_FORMAT_I422_12LE: *out = montarix::PixelFormat::kI422_12; return true;
    case GST_VIDEO_FORMAT_Y444_12LE: *out = montarix::PixelFormat::kI444_12; return true;
    default: return false;
  }
}

// Copies plane pointers and strides, not pixels: the result is valid only while the GstVideoFrame
// stays mapped, and composing into it writes straight into the buffer.
montarix::Frame FrameOf(const GstVideoFrame* frame) {
  montarix::Frame out;
  const guint planes = std::min<guint>(GST_VIDEO_FRAME_N_PLANES(frame), 4);
  for (guint p = 0; p < planes; ++p) {
    out.data[p] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
    out.stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
  }
  // The same conversion SetInfo applies to the caps, so that the frame's colour agrees with the
  // one the compositor was built for.
  out.colour = ColourOf(GST_VIDEO_INFO_COLORIMETRY(&frame->info));
  return out;
}

// Matrix, range and transfer are mapped independently; a value without a case leaves that field at
// FrameColour's default.
montarix::FrameColour ColourOf(const GstVideoColorimetry& colorimetry) {
  montarix::FrameColour colour;
  switch (colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT601: colour.matrix = montarix::ColourMatrix::kBT601; break;
    case GST_VIDEO_COLOR_MATRIX_BT709: colour.matrix = montarix::ColourMatrix::kBT709; break;
    case GST_VIDEO_COLOR_MATRIX_BT2020: colour.matrix = montarix::ColourMatrix::kBT2020; break;
    default: break;  // RGB, FCC, SMPTE 240M, unknown: as players take it
  }
  switch (colorimetry.range) {
    case GST_VIDEO_COLOR_RANGE_0_255: colour.range = montarix::ColourRange::kFull; break;
    case GST_VIDEO_COLOR_RANGE_16_235: colour.range = montarix::ColourRange::kLimited; break;
    default: break;
  }
  switch (colorimetry.transfer) {
    case GST_VIDEO_TRANSFER_SMPTE2084: colour.transfer = montarix::Transfer::kPQ; break;
    case GST_VIDEO_TRANSFER_ARIB_STD_B67: colour.transfer = montarix::Transfer::kHLG; break;
    default: break;
  }
  return colour;
}

std::string TimecodeOf(GstBuffer* buffer) {
  GstVideoTimeCodeMeta* meta = gst_buffer_get_video_time_code_meta(buffer);
  // An empty result makes TransformFrameIp skip SetTimecode for this buffer.
  if (meta == nullptr || !gst_video_time_code_is_valid(&meta->tc)) return "";
  gchar* text = gst_video_time_code_to_string(&meta->tc);
  std::string timecode = text ? text : "";
  g_free(text);
  return timecode;
}

int64_t FrameTimeMs(uint64_t streamTime) {
  // To the nearest millisecond, as the render counts a file's frame times;
  // past the last one a host time holds, everything is that one.
  constexpr uint64_t kLast = uint64_t{INT32_MAX} * GST_MSECOND;
  // Adding half a millisecond before the truncating division rounds to nearest: 66,666,666 ns
  // becomes 67,166,666 and gives 67, while 33,333,333 ns gives 33. Clamping first also keeps the
  // addition from wrapping on huge times.
  return static_cast<int64_t>((std::min(streamTime, kLast) + GST_MSECOND / 2) / GST_MSECOND);
}

}  // namespace mxgst
