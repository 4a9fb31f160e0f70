/*
 * Splits a render's frames into pieces and labels a piece with its index and count.
 */
#include "segment.h"

namespace mxtool {

FrameRange SegmentRange(int64_t frames, int32_t index, int32_t count) {
  FrameRange range;
  range.first = frames * index / count;
  // Matches the next piece's first: 10 frames in 3 pieces split at 3 and 6.
  range.end = frames * (index + 1) / count;
  return range;
}

std::vector<std::pair<std::string, std::string>> SegmentTags(const Job&, int32_t index, int32_t count) {
  return {{"montarix_piece", std::to_string(index) + "/" + std::to_string(count)}};
}

}  // namespace mxtool
