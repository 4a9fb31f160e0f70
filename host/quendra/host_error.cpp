/*
 * Passes failures to the object GetZelkoException returns, and turns FFmpeg error numbers into
 * text.
 */
#include "quendra/host_error.h"

extern "C" {
#include <libavutil/error.h>
}

#include "quendra/media.h"

namespace qhost {

void ReportError(int32_t code, const std::string& message, int32_t line, const char* file) {
  GetZelkoException()->SetError(code, message.c_str(), line, file);
}

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  // Without a description of its own the number is shown instead.
  if (av_strerror(error, text, sizeof text) < 0) return "error " + std::to_string(error);
  return text;
}

}  // namespace qhost
