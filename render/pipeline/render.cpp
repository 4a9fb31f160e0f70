#include "pipeline/render.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "input/background.h"
#include "input/frame_adapter.h"
#include "pipeline/budget.h"
#include "pipeline/configure.h"
#include "pipeline/file_guard.h"
#include "pipeline/frame_composer.h"
#include "pipeline/frame_queue.h"
#include "input/input_file.h"
#include "input/named_files.h"
#include "common/host_objects.h"
#include "common/messages.h"
#include "common/signals.h"
#include "common/threads.h"
#include "output/output.h"
#include "output/partial_file.h"
#include "pipeline/progress.h"
#include "quendra/montarix.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"

namespace mxtool {
namespace {

// Frames in flight between the stages: each queue holds up to this many
// frames (or their weight in copied packets), so at most 2 * kQueuedFrames
// frames wait besides the one each of the three stages works on.
constexpr std::size_t kQueuedFrames = 2;
constexpr std::size_t kFrameWeight = 64;  // a frame counts as this many packets

std::size_t WeightOf(const StageItem& item) { return item.frame ? kFrameWeight : 1; }

const OutputBackend* ChooseBackend(const RenderRequest& request) {
  if (request.nullOutput) return NullOutputBackend();
  const OutputBackend* backend = FindOutputBackend(request.outputPath);
  if (backend) return backend;
  std::string known;
  for (const OutputBackend* b = OutputBackends(); b->name; ++b) {
    for (const char* ext : b->extensions) {
      if (ext) known += (known.empty() ? "" : ", ") + std::string(ext);
    }
  }
  throw OutputError("cannot tell what to write from the name " + request.outputPath + " (use " + known + ")");
}

// Whether the output goes through an encoder that runs threads of its own
// (.mp4/.mov/.mkv/.webm by default, or a pipe asked for one of those codecs).
bool ThreadedEncoderSetsPace(const OutputBackend& backend, const Job& job) {
  const std::string& codec = job.output.encode.codec;
  const std::string kind = backend.name;
  if (kind == "video" && codec.empty()) return true;  // H.264, or VP9 in .webm
  if (kind != "video" && kind != "pipe") return false;
  return codec == "h264" || codec == "hevc" || codec == "vp9" || codec == "av1";
}

// The first failure of any stage; the others are stopped through the queues.
class FirstFailure {
 public:
  void Set(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = error;
  }
  void RethrowIfAny() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr error_;
};

// Decoding, processing and writing overlap on three threads joined by
// bounded queues, in frame order. The processor runs on the calling thread.
RenderResult RunPipeline(const Job& job, Background* background, Processor* proc, OutputWriter* writer,
                         const VideoStreamInfo& video, Progress* progress, const std::atomic<bool>* cancel) {
  BoundedQueue<StageItem> decoded(kQueuedFrames * kFrameWeight);
  BoundedQueue<StageItem> composed(kQueuedFrames * kFrameWeight);
  FramePlaces places(FramesInFlight());
  FirstFailure failure;
  const auto stopAll = [&](std::exception_ptr error) {
    failure.Set(error);
    background->Interrupt();
    decoded.Abort();
    composed.Abort();
    places.Abort();
  };
  RenderResult result;

  std::thread reader([&] {
    try {
      StageItem item;
      bool placed = false;
      for (;;) {
        if (!placed && !places.Take()) return;
        placed = true;
        if (FinishRequested() || !background->Next(&item)) break;
        if (item.frame) placed = false;
        const std::size_t weight = WeightOf(item);
        if (!decoded.Push(std::move(item), weight)) return;
        item = StageItem();
      }
      decoded.Close();
    } catch (...) {
      stopAll(std::current_exception());
    }
  });

  std::thread writing([&] {
    try {
      StageItem item;
      int64_t firstPts = 0;
      while (composed.Pop(&item)) {
        if (!item.frame) {
          writer->WritePacket(item.packet.get(), item.stream);
          item = StageItem();
          continue;
        }
        if (result.frames == 0) {
          firstPts = item.pts;
          item.frame->GetSize(&result.width, &result.height);
        }
        writer->Write(item.frame.get(), item.original.get(), item.pts, item.duration, item.fields);
        const int64_t end = item.pts + item.duration - firstPts;
        item = StageItem();
        places.Give();
        ++result.frames;
        if (progress) progress->Frame(result.frames, av_rescale_q(end, video.timeBase, AVRational{1, 1000}));
      }
    } catch (...) {
      stopAll(std::current_exception());
    }
  });

  try {
    FrameComposer composer(job, proc);
    StageItem item;
    while (decoded.Pop(&item)) {
      if (cancel && cancel->load(std::memory_order_relaxed)) throw RenderCancelled();
      if (item.frame) composer.Compose(item.frame.get(), item.time, item.interlaced, item.clock, item.wholeFirstTime,
                                        item.wholeFirstShownMs, &item.replay);
      const std::size_t weight = WeightOf(item);
      if (!composed.Push(std::move(item), weight)) break;
      item = StageItem();
    }
    composed.Close();
  } catch (...) {
    stopAll(std::current_exception());
  }
  reader.join();
  writing.join();
  failure.RethrowIfAny();
  return result;
}

}  // namespace

// On a few cores the three stages take turns rather than run side by side,
// and frames waiting between them only hold memory: two in flight are
// enough there (1080p on 2 and 4 cores, 15 pairs each: within 1 % of the
// speed of three, and of seven, in 6 MB less than three and 12 MB less than
// seven).
int FramesInFlight() {
  static const int frames = CoresToUse() <= 4 ? 2 : static_cast<int>(2 * kQueuedFrames + 3);
  return frames;
}

namespace {

// What a text's fields show besides each frame's clock.
TextContext FieldsOf(const Job& job, const BackgroundPlan& plan, const RenderRequest& request) {
  TextContext text;
  const AVRational rate = plan.video.frameRate;
  if (job.output.fpsGiven || !job.background.isVideo || rate.num <= 0 || rate.den <= 0) {
    text.rate = job.output.fps;
  } else {
    text.rate = Rational{rate.num, rate.den};
  }
  text.sourceTimecode = plan.timecode;
  text.sourceRate = Rational{plan.timecodeRate.num, plan.timecodeRate.den};
  text.sourceStartMs = plan.startMs;
  text.dateUtc = !job.clock.empty();
  text.dateSeconds = text.dateUtc ? ClockSeconds(job.clock) : static_cast<int64_t>(std::time(nullptr));
  const bool dated = std::any_of(job.layers.begin(), job.layers.end(), [](const LayerSpec& l) {
    return LayerMarkup(l.url, l.html).find("{date") != std::string::npos;
  });
  if (!text.dateUtc && request.segmentCount > 1 && dated) {
    Warn("{date} shows each piece's own start time: give the job a \"clock\" so that pieces agree");
  }
  if (job.background.isVideo) {
    const std::string& name = job.background.video;
    text.file = MarkupEscaped(name.substr(name.find_last_of('/') + 1));
  }
  return text;
}

std::string NamingOutput(std::string text, const std::string& partial, const std::string& output) {
  for (std::size_t at = text.find(partial); at != std::string::npos; at = text.find(partial, at + output.size())) {
    text.replace(at, partial.size(), output);
  }
  return text;
}

// A preview's time, or a layer's start, past where the background video
// ends would pass unnoticed: the last frame is shown, or the layer never is.
void WarnPastTheEnd(const Job& job, const RenderRequest& request, const BackgroundPlan& plan) {
  if (plan.lengthMs < 0) return;
  const std::string length = "the background video is " + std::to_string(plan.lengthMs) + " ms long";
  if (request.singleTime) {
    if (request.time >= plan.lengthMs) {
      Warn("the time " + std::to_string(request.time) + " ms is past the end (" + length + "): its last frame is shown");
    }
    return;
  }
  // A given rate with a duration holds the last frame to the span's end.
  const int64_t end = job.output.duration >= 0 && job.output.fpsGiven
                          ? std::max<int64_t>(plan.lengthMs, int64_t{job.output.start} + job.output.duration)
                          : plan.lengthMs;
  const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    const int32_t start = job.layers[i].layout.start;
    if (start >= end) {
      Warn(std::string(list) + "[" + std::to_string(i) + "] starts at " + std::to_string(start) +
           " ms, past the end (" + length + "): it is never shown");
    }
  }
}

// The colour pictures are converted in for the frames of this render. The
// frames composed on hold limited-range samples, as the host's YUV codes do,
// whatever the source's range (the writer restores it); a canvas is BT.601.
// Logos and text on PQ or HLG video have their white at a reference level,
// not at the transfer's peak. Pictures are low-passed for the chroma layout
// of the frames (the processors take one picture sample per target chroma
// sample).
qhost::JobColour ColourOfRender(const Job& job, const BackgroundPlan& plan) {
  qhost::JobColour colour;
  if (job.background.isVideo) {
    colour.matrix = plan.video.matrix;
    colour.transfer = plan.video.transfer;
    colour.graphicsWhite = job.output.graphicsWhite;
  }
  const AVPixelFormat composed =
      job.background.isVideo ? plan.video.sourceFormat : AvFormatOfCode(job.background.canvas.format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(composed);
  if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
    colour.chromaLog2W = desc->log2_chroma_w;
    colour.chromaLog2H = desc->log2_chroma_h;
  }
  return colour;
}

}  // namespace

RenderResult Render(const Job& job, qhost::Manager* manager, const RenderRequest& request) {
  const OutputBackend* backend = ChooseBackend(request);
  if (request.singleTime && !backend->singleFrame) {
    throw OutputError("a preview is one picture: write it to a .png file");
  }
  if (request.segmentCount < 1 || request.segmentIndex < 0 || request.segmentIndex >= request.segmentCount) {
    throw JobError("a piece is I/N with 0 <= I < N, not " + std::to_string(request.segmentIndex) + "/" +
                   std::to_string(request.segmentCount));
  }
  if (request.segmentCount > 1 && backend->singleFrame) {
    throw JobError("a piece of a render is a video, not a picture");
  }
  if ((request.segmentCount > 1 || !request.tags.empty()) && !request.nullOutput) {
    if (!KeepsPieceTags(request.outputPath, request.format)) {
      throw OutputError("a piece of a render is a .mkv or .webm file, which keeps the tags join reads, not " +
                        Printable(request.outputPath == "-" ? "-o - --format " + request.format : request.outputPath));
    }
  }
  const bool toFile = !request.nullOutput && request.outputPath != "-";
  // The job's own files first: nothing is opened for writing before they read.
  CheckNamedFiles(job);
  CheckRenderFiles(job, request);

  FrameSelection selection;
  selection.onePicture = request.singleTime || backend->singleFrame;
  selection.atTime = request.singleTime;
  selection.time = request.time;
  selection.segmentIndex = request.segmentIndex;
  selection.segmentCount = request.segmentCount;
  if (ThreadedEncoderSetsPace(*backend, job)) selection.decoderThreads = DecoderThreadsBesideEncoder();
  std::unique_ptr<Background> background = OpenBackground(job, selection);
  const BackgroundPlan& plan = background->plan();
  // This render's own manager: the plug-in the caller's has loaded, with the
  // colour of this job's frames, so that renders and compositors of other
  // colours may run beside it.
  qhost::Manager jobManager(*manager, ColourOfRender(job, plan));
  manager = &jobManager;

  WarnPastTheEnd(job, request, plan);
  const int32_t width = plan.video.width;
  const int32_t height = plan.video.height;
  if (IsDebug()) {
    const char* format = av_get_pix_fmt_name(plan.video.sourceFormat);
    Debug(std::string("pipeline: ") + backend->name + " output, " + std::to_string(width) + "x" +
          std::to_string(height) + " composed from " + (format ? format : "a canvas") + ", " +
          (plan.totalFrames >= 0 ? std::to_string(plan.totalFrames) : std::string("an unknown number of")) +
          " frames, " + std::to_string(FramesInFlight()) + " in flight, planned for " + std::to_string(CoresToUse()) +
          (ThreadLimit() > 0 ? " threads (--threads)" : " cores"));
  }
  OutputParams params;
  params.encode = job.output.encode;
  params.format = request.format;
  params.video = plan.video;
  params.copied = plan.copied;
  params.tags = request.tags;
  CheckOutput(*backend, request.outputPath, params);
  const WriterMemory writerMemory = EstimateWriterMemory(*backend, request.outputPath, params);
  CheckMemoryBudget(job, manager, width, height, request.memoryLimit, selection.decoderThreads, &writerMemory,
                    selection.onePicture);
  Processor proc = BuildProcessor(job, manager, width, height, FieldsOf(job, plan, request),
                                  Rational{plan.video.sampleAspect.num, plan.video.sampleAspect.den});

  std::unique_ptr<PartialFile> partial;
  if (toFile) partial = std::make_unique<PartialFile>(request.outputPath);
  RenderResult result;
  try {
    std::unique_ptr<OutputWriter> writer = backend->open(partial ? partial->path() : request.outputPath, params);
    if (request.progress) request.progress->Begin(plan.totalFrames);
    result = RunPipeline(job, background.get(), &proc, writer.get(), plan.video, request.progress,
                         request.cancel);
    background->Finished();
    if (result.frames == 0) {
      throw HostError("the background video has no frames in the span to render (from " +
                      std::to_string(job.output.start) + " ms)");
    }
    writer->Finish();
  } catch (const OutputError& e) {
    if (request.progress) request.progress->End(false);
    // The writers name the hidden file they write; the user knows the output.
    throw OutputError(partial ? NamingOutput(e.what(), partial->path(), request.outputPath) : e.what());
  } catch (...) {
    if (request.progress) request.progress->End(false);
    throw;
  }
  if (partial) partial->Commit();
  if (request.progress) request.progress->End(true);
  return result;
}

}  // namespace mxtool
