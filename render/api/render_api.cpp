// montarix::Render and montarix::Preview: the tool's render pipeline.
#include <chrono>
#include <exception>
#include <string>

#include "api/api_error.h"
#include "api/job_impl.h"
#include "api/plugin_loader.h"
#include "pipeline/progress.h"
#include "pipeline/render.h"

namespace montarix {
namespace {

// Hands the pipeline's progress to the caller's function: at the first
// frame, then at most ten times a second, and once at the end. What the
// function throws is kept, so the caller gets it back as it was.
class CallbackProgress final : public mxtool::Progress {
 public:
  // Keeps only a reference, so the function must outlive this object; RunRender holds both for one
  // call.
  explicit CallbackProgress(const std::function<void(const RenderProgress&)>& callback) : callback_(callback) {}

  void Begin(int64_t totalFrames) override { state_.totalFrames = totalFrames > 0 ? totalFrames : 0; }

  void Frame(int64_t frames, int64_t outTimeMs) override {
    state_.frame = frames;
    state_.outTimeMs = outTimeMs;
    const auto now = std::chrono::steady_clock::now();
    // The first frame passes because reported_ is still 0 and last_ is not yet set. With frames
    // arriving at 0, 40, 80 and 120 ms, the function runs at 0 and 120. state_ is updated before
    // this return, so End can still deliver a skipped frame.
    if (reported_ > 0 && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    Report();
  }

  void End(bool ok) override {
    // Skips the final report when the last frame already got through the time limit; a failed run
    // gets none.
    if (ok && reported_ != state_.frame) Report();
  }

  std::exception_ptr failure() const { return failure_; }

 private:
  void Report() {
    reported_ = state_.frame;
    try {
      callback_(state_);
    } catch (...) {
      // Kept before rethrowing, so the original survives whatever form the exception takes on its
      // way out through the pipeline and Guarded.
      failure_ = std::current_exception();
      throw;
    }
  }

  const std::function<void(const RenderProgress&)>& callback_;
  RenderProgress state_;
  int64_t reported_ = 0;
  std::chrono::steady_clock::time_point last_;
  std::exception_ptr failure_;
};

// Takes request by value: the pointer to the local progress object goes into this copy and does
// not outlive the call.
mxtool::RenderResult RunRender(const Job& job, mxtool::RenderRequest request,
                               const std::function<void(const RenderProgress&)>& callback) {
  if (!job.impl().job.backgroundGiven) {
    throw Error("job: needs a \"background\" to render (only a Compositor's job may leave it out: the frames "
                "are its background)");
  }
  CallbackProgress progress(callback);
  // An empty function attaches no progress, so Report never calls an empty std::function, which
  // would throw.
  if (callback) request.progress = &progress;
  try {
    return mxapi::Guarded([&] {
      // Each render has its own manager, and the plug-in must be in it before Render uses it.
      qhost::Manager manager;
      mxapi::LoadPlugin(&manager);
      return mxtool::Render(job.impl().job, &manager, request);
    });
  } catch (...) {
    // The function's own exception takes precedence over the one that came out of Guarded.
    if (progress.failure()) std::rethrow_exception(progress.failure());
    throw;
  }
}

RenderSummary Summary(const mxtool::RenderResult& result) {
  RenderSummary summary;
  summary.frames = result.frames;
  summary.width = result.width;
  summary.height = result.height;
  return summary;
}

}  // namespace

RenderSummary Render(const Job& job, const RenderOptions& options) {
  mxtool::RenderRequest request;
  request.outputPath = options.output.empty() ? job.impl().job.output.file : options.output;
  request.format = options.format;
  request.nullOutput = options.nullOutput;
  request.memoryLimit = options.memoryLimit;
  request.cancel = options.cancel;
  if (!request.nullOutput && request.outputPath.empty()) {
    throw Error("no output file: give RenderOptions::output, nullOutput or \"output\": {\"file\": ...}");
  }
  if (options.memoryLimit < 0) throw ArgumentError("memoryLimit must be 0 (the default) or a number of bytes");
  return Summary(RunRender(job, request, options.progress));
}

RenderSummary Preview(const Job& job, int64_t timeMs, const std::string& pngPath) {
  // Checked in 64 bits before the cast below, which could turn 2147483648 into a negative time.
  if (timeMs < 0 || timeMs > INT32_MAX) {
    throw ArgumentError("time " + std::to_string(timeMs) + " ms is outside 0 to " + std::to_string(INT32_MAX) + " ms");
  }
  mxtool::RenderRequest request;
  request.singleTime = true;
  request.time = static_cast<int32_t>(timeMs);
  request.outputPath = pngPath;
  return Summary(RunRender(job, request, {}));
}

}  // namespace montarix
