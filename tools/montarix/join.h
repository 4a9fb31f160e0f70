// Joining the pieces of one render into one file by stream copy.
#ifndef MONTARIX_TOOL_JOIN_H
#define MONTARIX_TOOL_JOIN_H

#include <string>
#include <vector>

namespace mxtool {

struct JoinRequest {
  std::vector<std::string> pieces;  // in any order; each index 0..N-1 once
  std::string output;
  std::string streamsFromJob;  // job file whose background gives audio, subtitles, metadata; empty: none
};

// Throws JobError or OutputError naming the piece at fault; a failed join
// leaves no new file.
void JoinPieces(const JoinRequest& request);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_JOIN_H
