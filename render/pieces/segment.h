// Pieces of one render: which output frames piece I of N holds, and the tags
// that let a join check that pieces belong together.
#ifndef MONTARIX_TOOL_SEGMENT_H
#define MONTARIX_TOOL_SEGMENT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "job/job.h"

namespace mxtool {

// Output frames [first, end) of piece `index` of `count` over `frames`
// frames: contiguous runs of nearly equal length covering every frame once.
// Throws JobError unless 0 <= index < count and frames >= 0.
struct FrameRange {
  int64_t first = 0;
  int64_t end = 0;
};
FrameRange SegmentRange(int64_t frames, int32_t index, int32_t count);

// Container metadata keys a piece carries.
constexpr const char* kPieceTag = "montarix_piece";  // "I/N"
constexpr const char* kJobTag = "montarix_job";      // JobIdentity
constexpr const char* kSourceTag = "montarix_source";  // SourceIdentity

// The job's identity: SHA-256 (hex) of everything that changes its frames or
// their encoding (every field read from the job but the output file and the
// streams copied beside the video, and the name, size and modification time (in seconds)
// of every file it reads, not its folder). Pieces of one job rendered on different machines
// agree as long as they read identical copies of the job's files with equal
// modification times (copies that keep them: rsync -t, cp -p, a shared folder).
std::string JobIdentity(const Job& job);

// SHA-256 (hex) of the background (as above) and the span of it the output
// covers: a join compares it with the job it takes the other streams from.
std::string SourceIdentity(const Job& job);

// Container metadata a piece carries: the job's and the source's identity,
// its index and the piece count. Throws JobError for an index outside 0..count-1.
std::vector<std::pair<std::string, std::string>> SegmentTags(const Job& job, int32_t index, int32_t count);

// Reads "I/N" as written in kPieceTag (and given to --segment): false unless
// both are whole numbers with 0 <= I < N <= kMaxSegments.
constexpr int32_t kMaxSegments = 100000;
bool ParsePieceText(const std::string& text, int32_t* index, int32_t* count);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SEGMENT_H
