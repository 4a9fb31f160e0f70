// The writer behind every encoded output (.mp4, .mov, .mkv, .webm, .y4m and
// standard output): frames converted and encoded, copied streams muxed with
// them.
#ifndef MONTARIX_TOOL_OUTPUT_VIDEO_H
#define MONTARIX_TOOL_OUTPUT_VIDEO_H

#include <memory>
#include <string>

#include "output/encoder.h"
#include "output/output.h"

namespace mxtool {

struct VideoTarget {
  std::string container;     // FFmpeg muxer name
  std::string defaultCodec;  // when params.encode.codec is empty
};

// The encoding a video output at path ("-": standard output) uses.
// Throws OutputError as CheckOutput does.
VideoEncoding EncodingForPath(const std::string& path, const OutputParams& params);

// The checks CheckOutput makes for a target.
void CheckVideoTarget(const VideoTarget& target, const OutputParams& params);

// path "-": standard output.
std::unique_ptr<OutputWriter> OpenVideoTarget(const std::string& path, const OutputParams& params,
                                              const VideoTarget& target);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_OUTPUT_VIDEO_H
