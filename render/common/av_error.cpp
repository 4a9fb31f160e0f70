#include "common/av_error.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace mxtool {

std::string AvErrorString(int error) {
  // Said as what happened to the user's file, not as the errno's name.
  if (error == AVERROR(EFBIG)) return "file size limit reached";
  if (error == AVERROR(EPIPE)) return "the reader closed the pipe";
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(error, text, sizeof text);
  return text;
}

}  // namespace mxtool
