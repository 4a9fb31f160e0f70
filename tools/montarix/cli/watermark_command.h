// The one-line watermark: `montarix watermark IN --image logo.png ...` read
// into the same Job a job file gives.
#ifndef MONTARIX_TOOL_WATERMARK_COMMAND_H
#define MONTARIX_TOOL_WATERMARK_COMMAND_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "job/job.h"

namespace mxtool {

// The command line's watermark options in the order given: "image", "text"
// or "video" start a watermark; "anchor", "offset", "size", "from", "to",
// "opacity", "fade-in", "fade-out", "move", "bounce", "jump" and "loop" apply to the last one started.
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

// "1500" (ms), "1.5s", "250ms", "1:02.5", "00:01:02.500" as milliseconds;
// -1 when the text is none of them.
int64_t ParseTimeText(const std::string& text);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_WATERMARK_COMMAND_H
