// The planes of any IVideoFrame in FFmpeg's order and picture row order.
#ifndef QHOST_QUENDRA_FRAME_VIEW_H
#define QHOST_QUENDRA_FRAME_VIEW_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "quendra/media.h"

namespace qhost {

struct FrameView {
  int32_t code = -1;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};  // row 0 of the picture
  int stride[4] = {0, 0, 0, 0};                             // negative for bottom-up frames
};

// Fills *view from the frame's interface (format, size, GetPlane, IsTopDown).
// False with *error when the frame is null, its format unknown, its size out
// of range or a plane missing or too small for the format and size.
bool ViewFrame(Quendra::IVideoFrame* frame, FrameView* view, std::string* error);

}  // namespace qhost

#endif  // QHOST_QUENDRA_FRAME_VIEW_H
