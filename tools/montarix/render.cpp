#include "render.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "background.h"
#include "configure.h"
#include "host_objects.h"
#include "output.h"

namespace mxtool {
namespace {

// The file a URL names, or empty for URLs of other schemes (color:, text:).
std::string FileOf(const std::string& url) {
  if (url.rfind("file://", 0) == 0) return url.substr(7);
  if (url.find(':') != std::string::npos && url.find('/') > url.find(':')) return "";
  return url.substr(0, url.find('?'));
}

// Writing over a file the job reads would destroy it while it is read.
void CheckNotAnInput(const Job& job, const std::string& output) {
  std::error_code error;
  if (!std::filesystem::exists(output, error)) return;
  std::vector<std::string> inputs;
  if (job.background.isVideo) inputs.push_back(job.background.video);
  for (const LayerSpec& layer : job.layers) inputs.push_back(layer.url);
  for (const std::string& url : inputs) {
    const std::string file = FileOf(url);
    if (!file.empty() && std::filesystem::equivalent(file, output, error)) {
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
  params.fps = job.output.fps;
  params.codec = request.codec.empty() ? job.output.codec : request.codec;
  std::unique_ptr<OutputWriter> writer = backend->open(request.outputPath, params);

  std::unique_ptr<Background> background = OpenBackground(job.background, manager);
  ProcPtr proc = BuildProcessor(job, manager);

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
    frame->GetSize(&result.width, &result.height);
    writer->Write(frame.get());
    ++result.frames;
  }
  writer->Finish();
  return result;
}

}  // namespace mxtool
