// Pieces of one render: which output frames piece I of N holds, and the tags
// that let a join check that pieces belong together.
#ifndef MONTARIX_TOOL_SEGMENT_H
#define MONTARIX_TOOL_SEGMENT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "job.h"

namespace mxtool {

// Output frames [first, end) of piece `index` of `count` over `frames`
// frames: contiguous runs of nearly equal length covering every frame once.
struct FrameRange {
  int64_t first = 0;
  int64_t end = 0;
};
FrameRange SegmentRange(int64_t frames, int32_t index, int32_t count);

// Container metadata a piece carries: the job's identity (everything that
// changes its frames or their encoding), its index and the piece count.
std::vector<std::pair<std::string, std::string>> SegmentTags(const Job& job, int32_t index, int32_t count);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SEGMENT_H
