// What a render reports while it runs: a line for people, key=value blocks
// for programs.
#ifndef MONTARIX_TOOL_PROGRESS_H
#define MONTARIX_TOOL_PROGRESS_H

#include <cstdint>

namespace mxtool {

class Progress {
 public:
  virtual ~Progress() = default;
  // Before the first frame; totalFrames -1 when the length is unknown (a
  // live input).
  virtual void Begin(int64_t totalFrames) = 0;
  // After each output frame is written: frames written so far and the end
  // of the last one's display span on the output clock, in ms.
  virtual void Frame(int64_t frames, int64_t outTimeMs) = 0;
  // Once, when the render ends; ok false when it failed.
  virtual void End(bool ok) = 0;
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_PROGRESS_H
