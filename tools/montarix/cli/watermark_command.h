// The one-line watermark: `montarix watermark IN --image logo.png ...` read
// into the same Job a job file gives.
#ifndef MONTARIX_TOOL_WATERMARK_COMMAND_H
#define MONTARIX_TOOL_WATERMARK_COMMAND_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/time_text.h"  // ParseTimeText, which the options' times go through
#include "job/job.h"

namespace mxtool {

// The command line's watermark options in the order given: "image", "text"
// or "video" start a watermark; "anchor", "offset", "size", "from", "to",
// "opacity", "fade-in", "fade-out", "move", "bounce", "jump", "tile", "angle" and "loop" apply to the last one started.
using WaterMarkOptions = std::vector<std::pair<std::string, std::string>>;

struct WaterMarkCommand {
  std::string input;          // the background video ("-": standard input)
  WaterMarkOptions marks;
  int32_t deinterlace = kDeinterlaceOff;
  uint64_t seed = 0;          // of --jump's places
  OutputSpec output;          // encoding, fps, streams, file
};

// Throws JobError naming the option at fault ("--size 10q: ..."). Files are
// made absolute, so the job (and --print-job's copy of it) reads the same
// files from any folder. A fade-out without --to ends with the video, whose
// length is read from its header.
Job MakeWaterMarkJob(const WaterMarkCommand& command);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_WATERMARK_COMMAND_H
