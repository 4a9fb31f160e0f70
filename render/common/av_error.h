// FFmpeg's error numbers as the tool reports them: one message form for a
// failed step, "what was tried on which file: FFmpeg's cause".
#ifndef MONTARIX_TOOL_AV_ERROR_H
#define MONTARIX_TOOL_AV_ERROR_H

#include <string>

#include "common/messages.h"

namespace mxtool {

// FFmpeg's text for an error number.
std::string AvErrorString(int error);

// Throws Error(Failure(what, FFmpeg's text)) when result is negative.
template <class Error>
void CheckAv(int result, const std::string& what) {
  if (result < 0) throw Error(Failure(what, AvErrorString(result)));
}

}  // namespace mxtool

#endif  // MONTARIX_TOOL_AV_ERROR_H
