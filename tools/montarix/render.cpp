#include "render.h"

#include "background.h"
#include "configure.h"
#include "host_objects.h"
#include "output.h"

namespace mxtool {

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
  OutputParams params;
  params.fps = job.output.fps;
  params.codec = request.codec.empty() ? job.output.codec : request.codec;
  std::unique_ptr<OutputWriter> writer = backend->open(request.outputPath, params);

  std::unique_ptr<Background> background = OpenBackground(job.background, manager);
  ProcPtr proc = BuildProcessor(job, manager);

  // Frame i is shown at first + i / fps, for `count` frames.
  int64_t first = request.singleTime ? request.time : job.output.start;
  int64_t count = 1;
  if (!request.singleTime && !backend->singleFrame) {
    int32_t duration = job.output.duration;
    if (duration < 0) {
      duration = background->Duration() - job.output.start;
      if (duration <= 0) {
        throw HostError("the background video ends before " + std::to_string(job.output.start) +
                        " ms or reports no length; give \"output\": {\"duration\": MS}");
      }
    }
    // The frames whose times lie before first + duration.
    const int64_t scaledEnd = static_cast<int64_t>(duration) * job.output.fps.num;
    const int64_t step = int64_t{1000} * job.output.fps.den;
    count = (scaledEnd + step - 1) / step;
  }
  const auto timeOf = [&](int64_t i) {
    return static_cast<int32_t>(first + i * 1000 * job.output.fps.den / job.output.fps.num);
  };

  // A compositor starts its clips at the right source positions when sought
  // there; without this it would read every clip forward from time 0.
  if (first > 0 && proc->CanSeek()) {
    ClearSink();
    if (!proc->Seek(static_cast<int32_t>(first))) {
      throw HostError("processor \"" + Printable(job.processor) + "\" cannot seek to " +
                      std::to_string(first) + " ms: " + SinkText());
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
