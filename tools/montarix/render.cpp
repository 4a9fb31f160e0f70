#include "render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "background.h"
#include "configure.h"
#include "host_objects.h"
#include "quendra/host_api.h"
#include "output.h"
#include "partial_file.h"

namespace mxtool {
namespace {

// Writing over a file the job reads would destroy it while it is read.
// Files are compared by device and inode, so links and other spellings of
// one file are caught.
void CheckNotAnInput(const Job& job, const std::string& output) {
  struct stat target;
  if (stat(output.c_str(), &target) != 0) return;
  std::vector<std::string> inputs;
  if (job.background.isVideo) inputs.push_back(job.background.video);
  for (const LayerSpec& layer : job.layers) inputs.push_back(layer.url);
  for (const std::string& url : inputs) {
    // Read as the host reads it, so every spelling of a file is caught.
    const std::string file = qhost::SourceFile(url);
    struct stat input;
    if (!file.empty() && stat(file.c_str(), &input) == 0 && input.st_dev == target.st_dev &&
        input.st_ino == target.st_ino) {
      throw OutputError("the output " + output + " is an input of the job (" + Printable(url) + ")");
    }
  }
}

}  // namespace

RenderResult Render(const Job& job, Quendra::IAVManager* manager, const RenderRequest& request) {
  const OutputBackend* backend = FindOutputBackend(request.outputPath);
  if (!backend) {
    std::string known;
    for (const OutputBackend* b = OutputBackends(); b->name; ++b) {
      for (const char* ext : b->extensions) {
        if (ext) known += (known.empty() ? "" : ", ") + std::string(ext);
      }
    }
    throw OutputError("cannot tell what to write from the name " + request.outputPath + " (use " + known + ")");
  }
  if (request.singleTime && !backend->singleFrame) {
    throw OutputError("a preview is one picture: write it to a .png file");
  }
  CheckNotAnInput(job, request.outputPath);
  OutputParams params;
  params.encode = job.output.encode;
  params.video.timeBase = AVRational{job.output.fps.den, job.output.fps.num};
  params.video.frameRate = AVRational{job.output.fps.num, job.output.fps.den};
  CheckOutput(*backend, request.outputPath, params);
  PartialFile partial(request.outputPath);
  std::unique_ptr<OutputWriter> writer = backend->open(partial.path(), params);

  std::unique_ptr<Background> background = OpenBackground(job.background, manager);
  ProcPtr proc = BuildProcessor(job, manager, 0, 0);

  // Output frame i is displayed from first + i / fps until the next one; it
  // is composed at the middle of that span. At the span's start, a clip of
  // the output's own frame rate would still show its previous frame (the
  // compositor keeps a picture up to and including its end time), so it
  // would run one frame late and lose its last frame.
  const Rational fps = job.output.fps;
  const auto middleOf = [&](int64_t i) { return (2 * i + 1) * 500 * fps.den / fps.num; };
  int64_t first = job.output.start;
  int64_t firstIndex = 0;
  int64_t count = 1;
  if (request.singleTime) {
    // The frame that a video of this rate starting at 0 displays then.
    first = 0;
    firstIndex = static_cast<int64_t>(request.time) * fps.num / (int64_t{1000} * fps.den);
  } else if (!backend->singleFrame) {
    int32_t duration = job.output.duration;
    if (duration < 0 && !job.background.isVideo) {
      // One picture needs no length; a sequence of a canvas has none of its own.
      throw JobError("a canvas background needs \"output\": {\"duration\": MS}");
    }
    if (duration < 0) {
      duration = background->Duration() - job.output.start;
      if (duration <= 0) {
        throw HostError("the background video ends before " + std::to_string(job.output.start) +
                        " ms or reports no length; give \"output\": {\"duration\": MS}");
      }
    }
    // The frames whose display starts before first + duration.
    const int64_t scaledEnd = static_cast<int64_t>(duration) * fps.num;
    const int64_t step = int64_t{1000} * fps.den;
    count = (scaledEnd + step - 1) / step;
  }
  const auto timeOf = [&](int64_t i) {
    return static_cast<int32_t>(std::min<int64_t>(first + middleOf(firstIndex + i), INT32_MAX));
  };

  // A compositor starts its clips at the right source positions when sought
  // there; without this it would read every clip forward from time 0.
  if (timeOf(0) > 0 && proc->CanSeek()) {
    ClearSink();
    if (!proc->Seek(timeOf(0))) {
      throw HostError("processor \"" + Printable(job.processor) + "\" cannot seek to " +
                      std::to_string(timeOf(0)) + " ms: " + SinkText());
    }
  }

  // The whole frame is the canvas; the processor places its layers on it.
  Quendra::FramePlacement region{0, 0, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 0, 0};
  RenderResult result;
  for (int64_t i = 0; i < count; ++i) {
    const int32_t t = timeOf(i);
    FramePtr frame = background->FrameAt(t);
    ClearSink();
    proc->ProcessInPlace(region, t, frame.get());
    if (SinkHasError()) {
      throw HostError("frame at " + std::to_string(t) + " ms: processor \"" + Printable(job.processor) +
                      "\" failed: " + SinkText());
    }
    if (i == 0) frame->GetSize(&result.width, &result.height);  // the size the writers keep
    writer->Write(frame.get(), nullptr, i, 1);
    ++result.frames;
  }
  writer->Finish();
  partial.Commit();
  return result;
}

}  // namespace mxtool
