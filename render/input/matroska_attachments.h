// Attached files of a Matroska file that FFmpeg's reader leaves out: it
// refuses binary elements over 256 MiB, so such a file (a large font
// collection, a video attached as a file) never reaches the output.
#ifndef MONTARIX_TOOL_MATROSKA_ATTACHMENTS_H
#define MONTARIX_TOOL_MATROSKA_ATTACHMENTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace mxtool {

struct LeftOutAttachment {
  std::string name;   // its FileName, as stored
  uint64_t bytes = 0;
};

// The attachments of the Matroska file at `path` whose data is over 256
// MiB, found by walking its elements' headers (the data is not read).
// Empty for other files, unreadable ones and damage (the walk stops there).
std::vector<LeftOutAttachment> AttachmentsTooLargeToRead(const std::string& path);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_MATROSKA_ATTACHMENTS_H
