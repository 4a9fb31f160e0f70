// Between GStreamer's video buffers and the render library's frames: the
// formats the element takes, a mapped buffer as a Frame, and the time in
// the job's clock at which a buffer is composed.
#ifndef MONTARIX_GST_VIDEO_FRAMES_H
#define MONTARIX_GST_VIDEO_FRAMES_H

#include <gst/video/video.h>

#include <cstdint>
#include <string>

#include "montarix/montarix.h"

namespace mxgst {

// The formats the element negotiates, as caps.
#define MONTARIX_GST_FORMATS                                                                           \
  "{ I420, Y42B, Y444, NV12, BGRA, RGBA, RGB, BGR, I420_10LE, I422_10LE, Y444_10LE, P010_10LE, I420_12LE, " \
  "I422_12LE, Y444_12LE }"

// False for a format the element does not take.
bool LibraryFormat(GstVideoFormat format, montarix::PixelFormat* out);

// The planes of a mapped frame, with the colour its caps give.
montarix::Frame FrameOf(const GstVideoFrame* frame);

// The colour caps say (GstVideoColorimetry): bt709, bt601, bt2020 matrices,
// 0-255 or 16-235 range, PQ or HLG transfer; what they leave unknown the
// library takes as players do.
montarix::FrameColour ColourOf(const GstVideoColorimetry& colorimetry);

// The "HH:MM:SS:FF" (";FF" drop-frame) of a buffer's timecode meta; empty
// when it has none.
std::string TimecodeOf(GstBuffer* buffer);

// The time of a buffer shown from streamTime (ns) on the job's clock: to the
// nearest ms, as a render counts a file's frame times (a span from S ms
// holds it when S <= that), clamped to 0..2147483647.
// The library composes it mid-frame, as the tool composes each frame.
int64_t FrameTimeMs(uint64_t streamTime);

}  // namespace mxgst

#endif  // MONTARIX_GST_VIDEO_FRAMES_H
