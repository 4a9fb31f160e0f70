/*
 * Turns FFmpeg error codes into text; av_strerror fills in a generic message for unknown codes.
 */
#include "common/av_error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace mxtool {

std::string AvErrorString(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(error, text, sizeof text);
  return text;
}

}  // namespace mxtool
