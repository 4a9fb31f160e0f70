// Pictures for the element's tests: made in every format the element takes,
// carried in and out of GStreamer buffers, and turned into RGB the way the
// tool's PNG previews are.
#ifndef TESTS_GST_GST_FRAMES_H
#define TESTS_GST_GST_FRAMES_H

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/cli_harness.h"

namespace gsttest {

struct FormatCase {
  const char* gst;     // GStreamer's name
  const char* ffmpeg;  // FFmpeg's
  bool rgb;
};
extern const FormatCase kFormats[6];

// A picture as FFmpeg's rawvideo holds it: planes one after another, rows
// without padding.
struct Picture {
  GstVideoFormat format = GST_VIDEO_FORMAT_UNKNOWN;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
};

// A picture of gentle ramps (limited-range samples for YUV, opaque for RGB).
Picture MakePattern(const std::string& gstFormat, int width, int height);

// One buffer of the picture, laid out as GStreamer lays out the format.
GstBuffer* ToBuffer(const Picture& picture, GstClockTime pts, GstClockTime duration);
Picture FromBuffer(GstBuffer* buffer, GstVideoFormat format, int width, int height);

// Rows of width * 3 bytes (RGB) or width * 4 (RGBA, for RGB formats): YUV
// through swscale with BT.601 limited range, as the tool writes its PNGs.
std::vector<uint8_t> ToRgb(const Picture& picture);

// Caps of raw video of that format and size at 25 fps.
std::string RawCaps(const std::string& gstFormat, int width, int height);

// The message of the first error on the bus, "" when there is none.
std::string PopError(GstBus* bus);

// Runs ffmpeg with the arguments (quiet, overwriting); "" when it
// succeeded, else what it printed.
std::string Ffmpeg(std::vector<std::string> args);

// A 40x28 PNG logo with a gradient of alpha in dir; "" when ffmpeg fails.
std::string WriteLogo(const e2e::TempDir& dir);

}  // namespace gsttest

#endif  // TESTS_GST_GST_FRAMES_H
