/*
 * Checks a frame of any implementation and turns it into plane pointers and strides that can be
 * walked from the picture's top row down. Format comes first, then size, then the planes, as each
 * step needs the one before. The result is built in a local and copied out at the end, so a
 * failure leaves *view as it was. The pointers still refer to the frame's own memory; no pixels
 * are copied.
 */
#include "quendra/frame_view.h"

#include <cstdlib>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "quendra/pixel_format.h"

namespace qhost {

bool ViewFrame(Quendra::IVideoFrame* frame, FrameView* view, std::string* error) {
  if (frame == nullptr) {
    *error = "Bad pointer";
    return false;
  }
  FrameView result;
  result.code = frame->GetFormat();
  result.format = ToAvFormat(result.code);
  if (result.format == AV_PIX_FMT_NONE) {
    *error = "Unsupported pixel format " + std::to_string(result.code);
    return false;
  }
  frame->GetSize(&result.width, &result.height);
  if (!FrameSizeInRange(result.width, result.height)) {
    *error = "Frame size out of range: " + std::to_string(result.width) + "x" +
             std::to_string(result.height);
    return false;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(result.format);
  int needed_lines[4] = {0, 0, 0, 0};
  if (av_image_fill_linesizes(needed_lines, result.format, result.width) < 0) {
    *error = "Bad frame size";
    return false;
  }
  const bool top_down = frame->IsTopDown();
  const int planes = av_pix_fmt_count_planes(result.format);
  for (int plane = 0; plane < planes; ++plane) {
    const int needed_rows =
        (plane == 1 || plane == 2) ? AV_CEIL_RSHIFT(result.height, desc->log2_chroma_h) : result.height;
    int32_t line_bytes = 0, pitch = 0, rows = 0;
    // InterfacePlane serves here from FFmpeg plane to interface index, the reverse of its use in
    // Frame::GetPlane; a swap of planes 1 and 2 undoes itself, so one function does for both.
    uint8_t* data = frame->GetPlane(InterfacePlane(result.code, plane), &line_bytes, &pitch, &rows);
    // The pitch may be negative, so its magnitude is compared.
    if (data == nullptr || line_bytes < needed_lines[plane] || std::abs(pitch) < needed_lines[plane] ||
        rows < needed_rows) {
      *error = "Frame plane " + std::to_string(plane) + " does not fit its format and size";
      return false;
    }
    // Memory order to picture order: row 0 of a bottom-up plane is its last memory row.
    if (top_down) {
      result.data[plane] = data;
      result.stride[plane] = pitch;
    } else {
      // With 4 rows at pitch 100, picture row 0 is at data + 300 and the stride is -100.
      result.data[plane] = data + static_cast<ptrdiff_t>(rows - 1) * pitch;
      result.stride[plane] = -pitch;
    }
  }
  *view = result;
  return true;
}

}  // namespace qhost
