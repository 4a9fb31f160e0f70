// What a render reports while it runs: a line for people, key=value blocks
// for programs.
#ifndef MONTARIX_TOOL_PROGRESS_H
#define MONTARIX_TOOL_PROGRESS_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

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

// Seconds on a steady clock; tests pass their own.
using ProgressClock = std::function<double()>;

struct ProgressOptions {
  bool quiet = false;         // no line on stderr
  std::string file;           // key=value blocks to this file, "-": standard output; empty: none
  ProgressClock clock;        // empty: the steady clock
};

// For people, on `stream`: with a terminal, one line updated in place
// (frames, percent, frames per second, speed as a multiple of real time,
// time left) that ends on a clean line; otherwise a plain line every
// `plainInterval` seconds and one at the end.
std::unique_ptr<Progress> MakeProgressLine(std::FILE* stream, bool terminal, ProgressClock clock,
                                           double plainInterval = 5);

// For programs, on `stream`: blocks of frame=, fps=, out_time_us=,
// out_time_ms=, out_time=, speed= and progress=continue (at the first frame,
// then every half second) or progress=end (once, last), as FFmpeg's
// -progress writes them (out_time_ms in microseconds, as FFmpeg has it, not
// milliseconds as its name says). Takes ownership of the stream when
// `owned`. A write that fails is a warning naming `shown`, once, and the
// blocks stop; the render goes on.
std::unique_ptr<Progress> MakeProgressBlocks(std::FILE* stream, bool owned, ProgressClock clock,
                                             std::string shown = "standard output");

// What the options ask for (null: nothing). A --progress file is opened
// (and emptied) by the first Begin, after the render's checks, which
// throws std::runtime_error when it cannot be opened.
std::unique_ptr<Progress> MakeProgress(const ProgressOptions& options);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_PROGRESS_H
