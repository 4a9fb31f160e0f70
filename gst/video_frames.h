// Between GStreamer's video buffers and the render library's frames: the
// formats the element takes, a mapped buffer as a Frame, and the time in
// the job's clock at which a buffer is composed.
#ifndef MONTARIX_GST_VIDEO_FRAMES_H
#define MONTARIX_GST_VIDEO_FRAMES_H

#include <gst/video/video.h>

#include <cstdint>

#include "montarix/montarix.h"

namespace mxgst {

// The formats the element negotiates, as caps.
#define MONTARIX_GST_FORMATS "{ I420, Y42B, Y444, NV12, BGRA, RGBA }"

// False for a format the element does not take.
bool LibraryFormat(GstVideoFormat format, montarix::PixelFormat* out);

// The planes of a mapped frame.
montarix::Frame FrameOf(const GstVideoFrame* frame);

// The time of a buffer shown from streamTime (ns) on the job's clock: to the
// nearest ms, as a render counts a file's frame times (a span from S ms
// holds it when S <= that), clamped to 0..2147483647.
// The library composes it mid-frame, as the tool composes each frame.
int64_t FrameTimeMs(uint64_t streamTime);

}  // namespace mxgst

#endif  // MONTARIX_GST_VIDEO_FRAMES_H
