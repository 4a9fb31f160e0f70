// Where an output's clock starts: the background's time that becomes 0.
#ifndef MONTARIX_TOOL_CLOCK_ORIGIN_H
#define MONTARIX_TOOL_CLOCK_ORIGIN_H

#include <cstdint>

#include "job/job.h"

struct AVFormatContext;

namespace mxtool {

// In microseconds of the background's clock. A whole render starts at the
// earliest of the video and the streams the job copies (so the video's
// distance to the audio's first sample stays); a render from output.start
// at the video's time there. Never before 0: a stream starting early (an
// encoder's priming) keeps its time. 0 when the job keeps the clock.
// Every piece of a render, and join, count from the same origin.
int64_t ClockOriginUs(const Job& job, const AVFormatContext* format, int videoStream);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_CLOCK_ORIGIN_H
