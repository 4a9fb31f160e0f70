// Driving a job's processor frame by frame and writing what it makes.
#ifndef MONTARIX_TOOL_RENDER_H
#define MONTARIX_TOOL_RENDER_H

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "job/job.h"
#include "quendra/media.h"

namespace qhost {
class Manager;
}

namespace mxtool {

class Progress;

struct RenderRequest {
  std::string outputPath;   // "-": standard output
  std::string format;       // container for "-" (nut, matroska, mpegts, yuv4mpegpipe); empty: by extension
  bool nullOutput = false;  // decode and process every frame, write nothing
  bool singleTime = false;  // one frame at `time` (preview)
  int32_t time = 0;
  int64_t memoryLimit = 0;       // bytes; 0: the default share of the machine's memory
  Progress* progress = nullptr;  // null: report nothing
  // Where the progress blocks go ("-": standard output; empty: nowhere),
  // checked before anything is written against the job's inputs and the
  // output (a command of many jobs checks them all before its first).
  std::string progressFile;
  // Piece segmentIndex of segmentCount: that contiguous run of the job's
  // output frames, composed as the whole render composes them.
  int32_t segmentIndex = 0;
  int32_t segmentCount = 1;
  // Container metadata written into the output (a piece's SegmentTags).
  std::vector<std::pair<std::string, std::string>> tags;
  // Checked between frames: once true, the render stops with RenderCancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// A render stopped through RenderRequest::cancel.
class RenderCancelled : public std::runtime_error {
 public:
  RenderCancelled() : std::runtime_error("cancelled") {}
};

struct RenderResult {
  int64_t frames = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The most frames a render holds between decoding and writing (the
// decoder's own and the encoder's aside).
int FramesInFlight();

// Renders the job with the plug-in the manager has loaded, through a manager
// of the render's own that carries the colour of the job's frames (the
// caller's is not changed, so renders may share it across threads). Throws
// JobError, HostError, OutputError or RenderCancelled; a failed render
// leaves no output file.
RenderResult Render(const Job& job, qhost::Manager* manager, const RenderRequest& request);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_RENDER_H
