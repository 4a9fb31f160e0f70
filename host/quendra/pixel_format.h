// The host's pixel format codes and their FFmpeg equivalents.
#ifndef QHOST_QUENDRA_PIXEL_FORMAT_H
#define QHOST_QUENDRA_PIXEL_FORMAT_H

#include <cstdint>

#include "quendra/host_export.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace qhost {

// The YUV codes hold limited-range BT.601 samples; the RGB codes full range.

// The FFmpeg format that holds frames of a code, AV_PIX_FMT_NONE when unknown.
// Codes 12 and 13 are held as yuv420p / yuv422p with planes 1 and 2 swapped
// at the interface (see InterfacePlane).
QHOST_API AVPixelFormat ToAvFormat(int32_t code);

// The code for an FFmpeg format, -1 when the host has none. yuv420p and
// yuv422p map to 0 and 4 (never to the swapped codes 12 and 13).
QHOST_API int32_t FromAvFormat(AVPixelFormat format);

// The FFmpeg plane behind interface plane `index` of a frame of `code`
// (planes 1 and 2 swap for codes 12 and 13); the mapping is its own inverse.
int InterfacePlane(int32_t code, int index);

// Whether frames of the code carry an alpha channel.
bool HasAlpha(int32_t code);

// Largest accepted width or height of a host frame.
constexpr int32_t kMaxFrameSide = 16384;

// Whether a frame of width x height can be held: both sides in
// 1..kMaxFrameSide and the whole picture within what FFmpeg's frame buffers
// take (which refuses large squares such as 16384x16384).
bool FrameSizeInRange(int32_t width, int32_t height);

}  // namespace qhost

#endif  // QHOST_QUENDRA_PIXEL_FORMAT_H
