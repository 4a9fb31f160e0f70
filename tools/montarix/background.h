// The frames a job is rendered onto: a video read through the host manager,
// or a canvas the tool draws.
#ifndef MONTARIX_TOOL_BACKGROUND_H
#define MONTARIX_TOOL_BACKGROUND_H

#include <cstdint>
#include <memory>

#include "host_objects.h"
#include "job.h"

namespace mxtool {

class Background {
 public:
  virtual ~Background() = default;
  // Length in ms; -1 when the background has none of its own (a canvas).
  virtual int32_t Duration() const = 0;
  // A new frame owned by the caller showing the background at time t. Times
  // must not decrease between calls; past a video's end its last frame stays.
  virtual FramePtr FrameAt(int32_t t) = 0;
};

// Throws HostError (naming the URL and the sink's report) when the video
// cannot be opened or has no picture.
std::unique_ptr<Background> OpenBackground(const BackgroundSpec& entry, Quendra::IAVManager* manager);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_BACKGROUND_H
