/*
 * Reports a render's progress as a line for people, as key=value blocks for programs, or both.
 * MakeProgress picks the reporters from the options. Each has its own RateTracker: Begin starts
 * the clock, Frame updates the figures and writes only when enough time has passed, and End writes
 * the last figures once. The destructors end a report that was left open.
 */
#include "pipeline/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/signals.h"

namespace mxtool {
namespace {

// Only differences of these seconds are used, so the clock's epoch does not matter, and a change
// of the system's time does not disturb the rates.
ProgressClock SteadyClock() {
  return [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
}

// Rates over the render so far.
struct Rates {
  int64_t frames = 0;
  // -1: the total is unknown, and neither a percentage nor the time left is shown.
  int64_t total = -1;
  int64_t outTimeMs = 0;
  double elapsed = 0;
  double Fps() const { return elapsed > 0 ? frames / elapsed : 0; }
  // Seconds of output per second of work: 10000 ms rendered in 4 s is 2.5.
  double Speed() const { return elapsed > 0 ? outTimeMs / 1000.0 / elapsed : 0; }
  // Seconds left, or -1 when unknown.
  double Left() const {
    // With 100 of 300 frames done in 4 s the rate is 25 fps, so 200 / 25 = 8 s are left. No rate
    // yet means no estimate.
    const double fps = Fps();
    return total >= 0 && fps > 0 ? (total - frames) / fps : -1;
  }
};

// Rounds to whole seconds before splitting, so 59.6 gives "1:00" and not "0:60"; 3725 gives
// "1:02:05". Negative times count as 0.
std::string Clock(double seconds) {
  const long long s = std::llround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

std::string Describe(const Rates& r, bool done) {
  char text[160];
  std::string frames = std::to_string(r.frames);
  if (r.total >= 0) frames += "/" + std::to_string(r.total);
  std::string percent;
  // A total of 0 would divide by zero, so it gets no percentage. The division rounds down: 299 of
  // 300 shows 99%, and 100% waits for the last frame.
  if (r.total > 0) percent = std::to_string(r.frames * 100 / r.total) + "%  ";
  std::string tail;
  if (done) {
    tail = "in " + Clock(r.elapsed);
  } else if (r.Left() >= 0) {
    tail = Clock(r.Left()) + " left";
  }
  // snprintf cuts a text too long for the buffer instead of running past it.
  std::snprintf(text, sizeof text, "frame %s  %s%.1f fps  %.2fx  %s", frames.c_str(), percent.c_str(), r.Fps(),
                r.Speed(), tail.c_str());
  return text;
}

// The rates of a render as its frames are written, on a clock of its own.
class RateTracker {
 public:
  explicit RateTracker(ProgressClock clock) : clock_(std::move(clock)) {}

  // Clears the earlier figures, so one reporter can serve a second render.
  void Start(int64_t totalFrames) {
    rates_ = Rates{};
    rates_.total = totalFrames;
    start_ = clock_();
    began_ = true;
  }
  // The clock's time of this frame.
  double Count(int64_t frames, int64_t outTimeMs) {
    // A frame counted without a Begin starts the clock itself, with the total unknown.
    if (!began_) Start(-1);
    rates_.frames = frames;
    rates_.outTimeMs = outTimeMs;
    const double now = clock_();
    rates_.elapsed = now - start_;
    return now;
  }
  // False when the render never began (or its end was already told).
  bool Stop() {
    // True once for each start, which lets End be called again, or from a destructor, without a
    // second final report. The rates stay readable after it.
    if (!began_) return false;
    rates_.elapsed = clock_() - start_;
    began_ = false;
    return true;
  }
  bool began() const { return began_; }
  double start() const { return start_; }
  const Rates& rates() const { return rates_; }

 private:
  ProgressClock clock_;
  Rates rates_;
  double start_ = 0;
  bool began_ = false;
};

// On a terminal one line is redrawn in place; elsewhere each report is a line of its own.
class ProgressLine final : public Progress {
 public:
  ProgressLine(std::FILE* stream, bool terminal, ProgressClock clock, double interval)
      : stream_(stream), terminal_(terminal), tracker_(std::move(clock)), interval_(interval) {}
  ~ProgressLine() override {
    // Only a terminal line can be open here. Ending it moves the cursor off the line, so later
    // output does not run into it.
    if (open_) End(false);
  }

  void Begin(int64_t totalFrames) override {
    tracker_.Start(totalFrames);
    // A log therefore waits a full interval for its first line, while a terminal draws at the
    // first frame because no line is open yet.
    last_ = tracker_.start();
  }

  void Frame(int64_t frames, int64_t outTimeMs) override {
    const double now = tracker_.Count(frames, outTimeMs);
    // A terminal line is redrawn a few times a second; a log gets a line
    // every interval.
    const double every = terminal_ ? 0.25 : interval_;
    if (now - last_ < every && (terminal_ ? open_ : true)) return;
    last_ = now;
    Show(false);
  }

  void End(bool ok) override {
    if (!tracker_.Stop()) return;
    // A render that failed before its first frame gets no summary; one that succeeded gets it even
    // with no frames.
    if (ok || tracker_.rates().frames > 0) Show(true);
    if (terminal_ && open_) {
      std::fputc('\n', stream_);
      open_ = false;
      SetInterruptLineOpen(false);
    }
    std::fflush(stream_);
  }

 private:
  void Show(bool done) {
    const std::string line = Describe(tracker_.rates(), done);
    if (terminal_) {
      // Back to the line's start, the new text, then clear what is left of the old one.
      std::fprintf(stream_, "\r%s\033[K", line.c_str());
      open_ = true;
      SetInterruptLineOpen(true);
    } else {
      std::fprintf(stream_, "montarix: %s\n", line.c_str());
    }
    // A redrawn line has no newline, so a buffered stream could hold it back without this.
    std::fflush(stream_);
  }

  std::FILE* stream_;
  bool terminal_;
  RateTracker tracker_;
  double interval_;
  double last_ = 0;
  bool open_ = false;
};

// Writes blocks of key=value lines; the progress key comes last and so marks where a block is
// complete.
class ProgressBlocks final : public Progress {
 public:
  // stream null: `path` is opened at the first Begin, once every check of
  // the render has passed, so a render refused early leaves the file as it
  // was. `shown` names where the blocks go in the warning about a failed write.
  ProgressBlocks(std::FILE* stream, bool owned, ProgressClock clock, std::string shown, std::string path = {})
      : stream_(stream), owned_(owned), tracker_(std::move(clock)), shown_(std::move(shown)), path_(std::move(path)) {}
  ~ProgressBlocks() override {
    // A render abandoned without End still gets its end block, which has to be written before the
    // stream is closed.
    if (tracker_.began()) End(false);
    if (owned_ && stream_) std::fclose(stream_);
  }

  void Begin(int64_t totalFrames) override {
    if (!stream_ && !failed_) {
      // A FIFO is a fine place for progress: opening it waits for its reader.
      stream_ = std::fopen(path_.c_str(), "we");
      if (!stream_) {
        throw std::runtime_error(Failure("cannot write the progress file " + shown_, std::strerror(errno)));
      }
      owned_ = true;
    }
    tracker_.Start(totalFrames);
    // Makes the first frame report at once, whatever last_ holds from before.
    written_ = false;
  }

  void Frame(int64_t frames, int64_t outTimeMs) override {
    const double now = tracker_.Count(frames, outTimeMs);
    if (written_ && now - last_ < 0.5) return;
    last_ = now;
    written_ = true;
    Write("continue");
  }

  void End(bool) override {
    // Skips the half-second spacing so that the final count is reported, and writes the same state
    // whatever the result.
    if (tracker_.Stop()) Write("end");
  }

 private:
  void Write(const char* state) {
    if (failed_ || !stream_) return;
    const Rates& rates = tracker_.rates();
    const long long ms = static_cast<long long>(rates.outTimeMs);
    // Cleared so that a failure that sets no errno is not explained by an older error.
    errno = 0;
    // Both out_time_us and out_time_ms are printed in microseconds. At 3723500 ms they read
    // 3723500000, and out_time reads 01:02:03.500000.
    const int printed =
        std::fprintf(stream_,
                     "frame=%lld\nfps=%.2f\nout_time_us=%lld\nout_time_ms=%lld\nout_time=%02lld:%02lld:%02lld.%06lld\n"
                     "speed=%.3gx\nprogress=%s\n",
                     static_cast<long long>(rates.frames), rates.Fps(), ms * 1000, ms * 1000, ms / 3600000, ms / 60000 % 60,
                     ms / 1000 % 60, ms % 1000 * 1000, rates.Speed(), state);
    // The flush hands each block to its reader at once and brings out write errors that buffering
    // would hide.
    if (printed < 0 || std::fflush(stream_) != 0) {
      // The render matters more than its report: said once, then the
      // blocks stop.
      failed_ = true;
      // Saved before Warn is called, since that may change errno.
      const int error = errno;
      Warn("cannot write progress to " + shown_ + ": " + (error ? std::strerror(error) : "write failed") +
           "; the render goes on without it");
    }
  }

  std::FILE* stream_;
  // Whether the destructor closes the stream; false for standard output, which others may still
  // use.
  bool owned_;
  RateTracker tracker_;
  std::string shown_;
  std::string path_;
  double last_ = 0;
  bool written_ = false;
  // Never cleared: after one failed write this reporter stays silent, even through another Begin.
  bool failed_ = false;
};

// Passes each call to its parts in order. If one part's Begin throws, the parts after it are not
// begun.
class ProgressSet final : public Progress {
 public:
  explicit ProgressSet(std::vector<std::unique_ptr<Progress>> parts) : parts_(std::move(parts)) {}
  void Begin(int64_t totalFrames) override {
    for (auto& part : parts_) part->Begin(totalFrames);
  }
  void Frame(int64_t frames, int64_t outTimeMs) override {
    for (auto& part : parts_) part->Frame(frames, outTimeMs);
  }
  void End(bool ok) override {
    for (auto& part : parts_) part->End(ok);
  }

 private:
  std::vector<std::unique_ptr<Progress>> parts_;
};

}  // namespace

// An empty clock means the steady one; a caller can pass its own to control the times.
std::unique_ptr<Progress> MakeProgressLine(std::FILE* stream, bool terminal, ProgressClock clock,
                                           double plainInterval) {
  return std::make_unique<ProgressLine>(stream, terminal, clock ? std::move(clock) : SteadyClock(), plainInterval);
}

std::unique_ptr<Progress> MakeProgressBlocks(std::FILE* stream, bool owned, ProgressClock clock, std::string shown) {
  return std::make_unique<ProgressBlocks>(stream, owned, clock ? std::move(clock) : SteadyClock(), std::move(shown));
}

// Returns null when the options ask for no report, so the caller has to check before using it.
std::unique_ptr<Progress> MakeProgress(const ProgressOptions& options) {
  std::vector<std::unique_ptr<Progress>> parts;
  if (!options.quiet) parts.push_back(MakeProgressLine(stderr, isatty(STDERR_FILENO) == 1, options.clock));
  if (options.file == "-") {
    parts.push_back(MakeProgressBlocks(stdout, false, options.clock));
  } else if (!options.file.empty()) {
    // Built without a stream, so the file is not touched until Begin. The name is made printable
    // for messages, while the raw path is what gets opened.
    parts.push_back(std::make_unique<ProgressBlocks>(nullptr, true, options.clock ? options.clock : SteadyClock(),
                                                     Printable(options.file), options.file));
  }
  if (parts.empty()) return nullptr;
  if (parts.size() == 1) return std::move(parts.front());
  return std::make_unique<ProgressSet>(std::move(parts));
}

}  // namespace mxtool
