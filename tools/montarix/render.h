// Driving a job's processor frame by frame and writing what it makes.
#ifndef MONTARIX_TOOL_RENDER_H
#define MONTARIX_TOOL_RENDER_H

#include <cstdint>
#include <string>

#include "job.h"
#include "quendra/media.h"

namespace mxtool {

struct RenderRequest {
  std::string outputPath;
  std::string codec;        // overrides the job's when not empty
  bool singleTime = false;  // one frame at `time` (preview)
  int32_t time = 0;
};

struct RenderResult {
  int64_t frames = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Renders the job through the manager. Throws JobError, HostError or
// OutputError; a failed render leaves no output file.
RenderResult Render(const Job& job, Quendra::IAVManager* manager, const RenderRequest& request);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_RENDER_H
