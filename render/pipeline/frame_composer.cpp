#include "pipeline/frame_composer.h"

#include <string>

#include "common/host_objects.h"
#include "common/messages.h"
#include "quendra/frame.h"

namespace mxtool {
namespace {

// The whole frame is the canvas; the processor places its layers on it.
constexpr Quendra::FramePlacement kWholeFrame{0, 0, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 0, 0};
// The side of the frame a piece's replay composes on.
constexpr int32_t kScratchSide = 16;

}  // namespace

FrameComposer::FrameComposer(const Job& job, Processor* built, bool seekWhenEarlier)
    : job_(job), built_(built), proc_(built->proc.get()), seekWhenEarlier_(seekWhenEarlier) {
  if (job.deinterlace == kDeinterlaceAuto) {
    watermark_ = static_cast<Quendra::IVideoWaterMarkEffects*>(proc_->GetInterface("IVideoWaterMarkEffects"));
  }
}

void FrameComposer::SeekTo(int32_t t, int64_t shownMs) {
  if (built_->spans) built_->spans->Apply(shownMs, t);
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
                            int32_t wholeFirstTime, int64_t wholeFirstShownMs,
                            const std::vector<ClockedTime>* replay) {
  if (first_) {
    first_ = false;
    // A compositor starts its clips at the right source positions when
    // sought there; without this it would read every clip from time 0. A
    // piece is sought where the whole render starts and composes the whole
    // render's frames before its own again, on a scratch frame of the real
    // one's format, small so that the layers' pixels are clipped away: what
    // is replayed is the processors' state (which pictures their clips read
    // and convert, which text they drew), not their drawing.
    const int32_t seekTo = wholeFirstTime >= 0 ? wholeFirstTime : t;
    if (seekTo > 0) SeekTo(seekTo, wholeFirstTime >= 0 ? wholeFirstShownMs : clock.shownMs);
    if (replay && !replay->empty()) {
      FramePtr scratch(qhost::Frame::Create(frame->GetFormat(), kScratchSide, kScratchSide));
      if (!scratch) throw HostError("out of memory");
      for (const ClockedTime& step : *replay) ComposeAt(step.time, interlaced, step.clock, scratch.get());
    }
  } else if (seekWhenEarlier_ && t < last_) {
    SeekTo(t, clock.shownMs);
  }
  last_ = t;
  ComposeAt(t, interlaced, clock, frame);
}

void FrameComposer::ComposeAt(int32_t t, bool interlaced, const FrameClock& clock, Quendra::IVideoFrame* frame) {
  if (built_->spans) built_->spans->Apply(clock.shownMs, t);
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
