// Joining the pieces of one render into one file by stream copy.
#ifndef MONTARIX_TOOL_JOIN_H
#define MONTARIX_TOOL_JOIN_H

#include <cstdint>
#include <string>
#include <vector>

namespace mxtool {

struct JoinRequest {
  std::vector<std::string> pieces;  // in any order; each index 0..N-1 once
  std::string output;
  std::string streamsFromJob;  // job file whose background gives audio, subtitles, metadata; empty: none
};

struct JoinResult {
  int64_t frames = 0;        // video packets written
  int32_t pieces = 0;
  int32_t copiedStreams = 0;  // streams added from the job's background
};

// Writes the pieces' video packets in piece order, each piece's times moved
// to follow the one before when they would overlap it (pieces that carry
// their times on the whole job's clock are kept as they are). With
// streamsFromJob, adds the background's audio and subtitle streams (as the
// job's output.audio/subtitles ask) cut to the job's output span, keeping
// their offset to the video as in the background, and its metadata.
// Throws JobError or OutputError naming the piece at fault; a failed join
// leaves no new file.
JoinResult JoinPieces(const JoinRequest& request);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_JOIN_H
