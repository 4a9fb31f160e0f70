// FFmpeg's error numbers as the tool reports them: one message form for a
// failed step, "what was tried on which file: FFmpeg's cause".
#ifndef MONTARIX_TOOL_AV_ERROR_H
#define MONTARIX_TOOL_AV_ERROR_H

#include <string>

#include "common/messages.h"

struct AVCodecContext;

namespace mxtool {

// The level FFmpeg's own messages are shown from at a tool log level:
// nothing at quiet; errors at error and warning (encoders' notes, such as
// x264's settings, are left out); notes from info on.
int FfmpegLogLevel(LogLevel level);

// Quiets a codec context's messages down to FfmpegLogLevel(CurrentLogLevel())
// when FFmpeg's own level (which a program that does not set it leaves at
// its notes) would show more; a program that set FFmpeg's level lower keeps it.
void FollowLogLevel(AVCodecContext* codec);

// FFmpeg's text for an error number.
std::string AvErrorString(int error);

// Throws Error(Failure(what, FFmpeg's text)) when result is negative.
template <class Error>
void CheckAv(int result, const std::string& what) {
  if (result < 0) throw Error(Failure(what, AvErrorString(result)));
}

}  // namespace mxtool

#endif  // MONTARIX_TOOL_AV_ERROR_H
