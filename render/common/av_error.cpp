#include "common/av_error.h"

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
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

int FfmpegLogLevel(LogLevel level) {
  switch (level) {
    case LogLevel::kQuiet: return AV_LOG_QUIET;
    case LogLevel::kError:
    case LogLevel::kWarning: return AV_LOG_ERROR;
    case LogLevel::kInfo:
    case LogLevel::kDebug: return AV_LOG_INFO;
  }
  return AV_LOG_ERROR;
}

void FollowLogLevel(AVCodecContext* codec) {
  if (codec == nullptr) return;
  // FFmpeg adds the offset to the level of each of the context's messages.
  codec->log_level_offset = std::max(0, av_log_get_level() - FfmpegLogLevel(CurrentLogLevel()));
}

}  // namespace mxtool
