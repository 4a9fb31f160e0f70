#include "render/frame_composer.h"

#include <string>

#include "common/host_objects.h"
#include "common/messages.h"

namespace mxtool {
namespace {

// The whole frame is the canvas; the processor places its layers on it.
constexpr Quendra::FramePlacement kWholeFrame{0, 0, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 0, 0};

}  // namespace

FrameComposer::FrameComposer(const Job& job, Processor* built, bool seekWhenEarlier)
    : job_(job), built_(built), proc_(built->proc.get()), seekWhenEarlier_(seekWhenEarlier) {
  if (job.deinterlace == kDeinterlaceAuto) {
    watermark_ = static_cast<Quendra::IVideoWaterMarkEffects*>(proc_->GetInterface("IVideoWaterMarkEffects"));
  }
}

void FrameComposer::SeekTo(int32_t t) {
  for (Quendra::IVideoProc* proc : {proc_, built_->layers.get()}) {
    if (!proc || !proc->CanSeek()) continue;
    ClearSink();
    if (!proc->Seek(t)) {
      throw HostError("processor \"" + Printable(job_.processor) + "\" cannot seek to " + std::to_string(t) +
                      " ms: " + SinkText());
    }
  }
}

void FrameComposer::Compose(Quendra::IVideoFrame* frame, int32_t t, bool interlaced, const FrameClock& clock,
                            int32_t warmupTime, const FrameClock& warmupClock) {
  if (first_) {
    first_ = false;
    // A compositor starts its clips at the right source positions when
    // sought there; without this it would read every clip from time 0. A
    // piece is sought to the frame before its first and composes that one
    // on a copy, thrown away, as the whole render composed it.
    const int32_t seekTo = warmupTime >= 0 ? warmupTime : t;
    if (seekTo > 0) SeekTo(seekTo);
    if (warmupTime >= 0) {
      FramePtr scratch(frame->Duplicate());
      if (!scratch) throw HostError("out of memory");
      ComposeAt(warmupTime, interlaced, warmupClock, scratch.get());
    }
  } else if (seekWhenEarlier_ && t < last_) {
    SeekTo(t);
  }
  last_ = t;
  ComposeAt(t, interlaced, clock, frame);
}

void FrameComposer::ComposeAt(int32_t t, bool interlaced, const FrameClock& clock, Quendra::IVideoFrame* frame) {
  if (built_->animation) built_->animation->Apply(clock);
  // "auto": each frame as its flag says (the processor was configured
  // with the job's own value, which it reads as on).
  const int32_t deinterlace = interlaced ? kDeinterlaceOn : kDeinterlaceOff;
  if (watermark_ && deinterlace != deinterlacing_) {
    deinterlacing_ = deinterlace;
    watermark_->SetDeinterlace(deinterlace);
  }
  if (interlaced && job_.deinterlace == kDeinterlaceOff && !warnedInterlaced_) {
    warnedInterlaced_ = true;
    Warn("the background video is interlaced and is rendered without deinterlacing (\"deinterlace\": \"auto\" "
         "or true deinterlaces it)");
  }
  ClearSink();
  proc_->ProcessInPlace(kWholeFrame, t, frame);
  if (SinkHasError()) {
    throw HostError("frame at " + std::to_string(t) + " ms: processor \"" + Printable(job_.processor) +
                    "\" failed: " + SinkText());
  }
  if (built_->layers) {
    built_->layers->ProcessInPlace(kWholeFrame, t, frame);
    if (SinkHasError()) {
      throw HostError("frame at " + std::to_string(t) + " ms: the watermarks' compositor failed: " + SinkText());
    }
  }
}

}  // namespace mxtool
