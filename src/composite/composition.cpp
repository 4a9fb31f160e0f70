// IVideoProc: per frame, which clips are live, which source frame of each
// covers the time, and where each clip's picture goes. The pixels themselves
// are the blend room's.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/errors.h"
#include "base/guard.h"
#include "blend/blend.h"
#include "composite/clip_time.h"
#include "composite/video_composite.h"

namespace Quendra {

namespace {

struct ScalerRelease {
  void operator()(ClipScaler* scaler) const { ReleaseClipScaler(scaler); }
};

// Clips stopped during a composition stay in activeClips, so that positions
// hold while the clips are drawn, and leave it when the composition ends, also
// when an error ends it early.
class StoppedClipSweep {
 public:
  explicit StoppedClipSweep(std::vector<Clip*>& active) : active_(active) {}
  StoppedClipSweep(const StoppedClipSweep&) = delete;
  StoppedClipSweep& operator=(const StoppedClipSweep&) = delete;
  ~StoppedClipSweep() {
    active_.erase(
        std::remove_if(active_.begin(), active_.end(), [](const Clip* clip) { return clip->scaler == nullptr; }),
        active_.end());
  }

 private:
  std::vector<Clip*>& active_;
};

// A repeating still picture advances loopBase by one period per repetition
// until its end reaches t. Steps over all but the last of the periods that end
// before t at once, which gives the same state as taking them one by one as
// long as nothing wraps in 32 bits (otherwise the caller steps as before).
void SkipStillPeriods(Clip* clip, int32_t end, int32_t period, int32_t rel, int32_t t) {
  if (period <= 0 || end >= t || clip->loopBase < 0) return;
  const int64_t periods = (static_cast<int64_t>(t) - end - 1) / period;
  const int64_t loopBase = clip->loopBase + periods * period;
  if (periods == 0 || loopBase + rel > INT32_MAX) return;
  clip->loopBase = static_cast<int32_t>(loopBase);
}

int16_t Wrap16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// Top-left corner of a w x h picture by the placement's anchors on its canvas.
std::pair<int16_t, int16_t> PlaceImage(const FramePlacement& p, int32_t w, int32_t h) {
  int64_t px = p.x;
  if (p.hAnchor == Anchor::kCentre) px = p.width / 2 + p.x - w / 2;
  if (p.hAnchor == Anchor::kRight) px = int64_t{p.width} + p.x - w;
  int64_t py = p.y;
  if (p.vAnchor == Anchor::kMiddle) py = p.height / 2 + p.y - h / 2;
  if (p.vAnchor == Anchor::kBottom) py = int64_t{p.height} + p.y - h;
  return {Wrap16(px), Wrap16(py)};
}

}  // namespace

bool CVideoComposite::Seek(int32_t t) {
  return MethodGuard(
      [&] {
        for (Clip* clip : activeClips_) EndScaler(clip);
        activeClips_.clear();
        nextScheduled_ = -1;
        nextScheduledStart_ = 0;
        for (size_t position = 0; position < schedule_.size(); ++position) {
          Clip* clip = schedule_[position];
          const int32_t start = clip->layout.start;
          // Stop at the first clip that has not begun or has already ended.
          if (UnsignedLess(t, start) || !IsClipLiveAt(clip, t)) {
            nextScheduled_ = static_cast<int32_t>(position);
            nextScheduledStart_ = start;
            break;
          }
          StartClip(clip, TimeSub(t, start));
        }
        currentTime_ = t;
        return true;
      },
      false);
}

int32_t CVideoComposite::CanSeek() { return 1; }

IVideoFrame* CVideoComposite::ProcessCopy(const FramePlacement& region, int32_t t, IVideoFrame* frame) {
  return MethodGuard(
      [&] {
        MONTARIX_CHECK_POINTER(frame);
        // Duplicate before releasing the previous output: the caller may pass it back in.
        IVideoFrame* previous = outputFrame_;
        outputFrame_ = frame->Duplicate();
        if (previous != nullptr) previous->Release();
        ComposeFrame(region, t, outputFrame_);
        return outputFrame_;
      },
      static_cast<IVideoFrame*>(nullptr));
}

void CVideoComposite::ProcessInPlace(const FramePlacement& region, int32_t t, IVideoFrame* frame) {
  MethodGuard([&] {
    MONTARIX_CHECK_POINTER(frame);
    ComposeFrame(region, t, frame);
  });
}

void CVideoComposite::ComposeOnto(const FramePlacement&, int32_t, IVideoFrame*, IVideoFrame*) {}

void CVideoComposite::StartClip(Clip* clip, int32_t localTime, ClipScaler* ready) {
  const ClipLayout& layout = clip->layout;
  std::unique_ptr<ClipScaler, ScalerRelease> scaler(
      ready != nullptr ? ready : MakeClipScaler(layout.placement.width, layout.placement.height));
  auto above = std::upper_bound(activeClips_.begin(), activeClips_.end(), clip,
                                [](const Clip* a, const Clip* b) { return a->layout.zIndex < b->layout.zIndex; });
  activeClips_.insert(above, clip);
  clip->scaler = scaler.release();

  // Playable length of one pass of the source.
  uint32_t length = static_cast<uint32_t>(clip->source->GetDuration());
  if (length == 0) length = 1;
  const uint32_t offset = static_cast<uint32_t>(layout.sourceOffset);
  length = offset >= length ? 1 : length - offset;
  const uint32_t local = static_cast<uint32_t>(localTime);
  const uint32_t position = local > length ? local % length : local;

  clip->source->Seek(TimeAdd(layout.sourceOffset, static_cast<int32_t>(position)));
  clip->frameEnd = -1;
  clip->loopBase = static_cast<int32_t>(local - position);
  clip->isStill = false;
  ForgetClipPictures(clip->scaler);
}

void CVideoComposite::StopClip(Clip* clip) { EndScaler(clip); }

IVideoFrame* CVideoComposite::ReadClipFrame(Clip* clip, bool& wrap) {
  bool mayWrap = wrap;
  wrap = false;
  clip->isStill = false;
  IVideoSource* source = clip->source;
  for (;;) {
    if (source->IsEnd()) {
      if (!mayWrap) {
        wrap = false;
        return nullptr;
      }
      source->Seek(clip->layout.sourceOffset);
      mayWrap = false;
      wrap = true;
      continue;
    }
    int32_t unusedA = 0;
    int32_t unusedB = 0;
    IVideoFrame* frame = nullptr;
    if (source->ReadFrame(&unusedA, &frame, &unusedB, 0) && frame != nullptr) {
      // A source that ends right after its first frame holds a single picture.
      if (wrap && source->IsEnd()) clip->isStill = true;
      return frame;
    }
  }
}

void CVideoComposite::ComposeFrame(const FramePlacement& region, int32_t t, IVideoFrame* target) {
  if (t == kFrameTime) t = target->GetTime();
  currentTime_ = t < 0 ? 0 : t;

  FramePlacement canvas{region.x, region.y, Anchor::kLeft, Anchor::kTop, region.width, region.height};
  const bool regionSized = region.width != 0 && region.width != 0xFFFF && region.height != 0 && region.height != 0xFFFF;
  if (!regionSized) {
    int32_t width = 0;
    int32_t height = 0;
    target->GetSize(&width, &height);
    canvas.width = static_cast<uint16_t>(width);
    canvas.height = static_cast<uint16_t>(height);
  }

  const int32_t format = target->GetFormat();
  if (format != targetFormat_) {
    targetWorking_ = WorkingFormatFor(format);
    targetFormat_ = format;
  }

  CatchUp(t);

  StoppedClipSweep sweep(activeClips_);
  const size_t live = activeClips_.size();
  for (size_t position = 0; position < live; ++position) DrawClip(activeClips_[position], canvas, t, target);
}

// Starts the clips whose start has been reached, looking only from nextScheduled on.
void CVideoComposite::CatchUp(int32_t t) {
  if (nextScheduled_ == -1 || t < nextScheduledStart_) return;
  for (size_t position = static_cast<uint32_t>(nextScheduled_); position < schedule_.size(); ++position) {
    Clip* clip = schedule_[position];
    const int32_t start = clip->layout.start;
    if (t < start) {
      nextScheduled_ = static_cast<int32_t>(position);
      nextScheduledStart_ = start;
      return;
    }
    if (clip->scaler == nullptr && IsClipLiveAt(clip, t)) StartClip(clip, TimeSub(t, start));
  }
  nextScheduled_ = -1;
  nextScheduledStart_ = 0;
}

// Reads the clip's source on until a frame covers t, converting only that one.
// False: the clip has to stop (source exhausted, or past its fixed duration).
bool CVideoComposite::BringToTime(Clip* clip, int32_t t) {
  const ClipLayout& layout = clip->layout;
  const bool fixedDuration = layout.duration != -1 && layout.duration != -2;
  int32_t prevEnd = 0;
  int32_t end = clip->frameEnd;
  int32_t idleRepeats = 0;  // repeats in a row that left loopBase where it was
  while (!(end >= t && HoldsPicture(clip->scaler))) {
    bool wrap = layout.duration == -1 || (layout.duration != -2 && layout.loop != 0);
    IVideoFrame* frame = nullptr;
    if (!clip->isStill) {
      frame = ReadClipFrame(clip, wrap);
      if (clip->isStill) {
        IVideoFrame* still = frame->Duplicate();
        if (clip->stillFrame != nullptr) clip->stillFrame->Release();
        clip->stillFrame = still;
      }
    } else {
      if (!wrap) return false;
      frame = clip->stillFrame;
    }
    if (frame == nullptr) return false;

    if (wrap) {
      // A source whose passes add no time can never reach t; nor can one whose
      // passes go back in time (a negative duration, or a frame end past the
      // 32-bit limit), which would step round the whole range for ever.
      idleRepeats = prevEnd <= 0 ? idleRepeats + 1 : 0;
      if (idleRepeats == 2) return false;
      clip->loopBase = TimeAdd(clip->loopBase, prevEnd);
    }
    const int32_t ts = frame->GetTime();
    const int32_t fd = frame->GetDuration();
    // A frame further from the in-point than any time can say lies on no
    // timeline; an endless source would otherwise be read for ever.
    const int64_t distance = ts > layout.sourceOffset ? static_cast<int64_t>(ts) - layout.sourceOffset : 0;
    if (distance > INT32_MAX) return false;
    const int32_t rel = static_cast<int32_t>(distance);
    prevEnd = TimeAdd(rel, fd);
    // A frame that begins within the duration is shown to its own end.
    if (fixedDuration && UnsignedLess(layout.duration, TimeAdd(clip->loopBase, rel))) return false;
    end = TimeAdd(TimeAdd(layout.start, clip->loopBase), prevEnd);
    if (end < t) {  // over already: dropped unconverted
      // An end that wrapped past the 32-bit limit and still lies before t
      // would have to climb the whole 32-bit range to reach it: later frames
      // only end later, so the clip is over, as if its source were exhausted.
      const int64_t unwrapped = static_cast<int64_t>(layout.start) + clip->loopBase + prevEnd;
      if (unwrapped > INT32_MAX) return false;
      if (clip->isStill && wrap) SkipStillPeriods(clip, end, prevEnd, rel, t);
      continue;
    }
    // A still clip keeps its first converted picture.
    if (!(clip->isStill && HoldsPicture(clip->scaler))) ConvertClipFrame(clip->scaler, frame, targetWorking_);
    clip->frameEnd = end;
    // The frame covers t; a converter that delivered nothing leaves nothing to
    // draw this time, rather than reading on for ever.
    return true;
  }
  return true;
}

IVideoFrame* CVideoComposite::ApplyEffects(Clip* clip, const FramePlacement& placement, int32_t t,
                                           IVideoFrame* picture) {
  IVideoFrame* const converted = picture;
  for (ClipEffect* effect : clip->effects) {
    const int32_t effectStart = TimeAdd(clip->layout.start, effect->start);
    if (t < effectStart) continue;
    if (effect->duration != -2 && t > TimeAdd(effectStart, effect->duration)) continue;
    const int32_t localTime = TimeSub(t, effectStart);
    const bool copy =
        effect->mode == ProcessMode::kCopy || (effect->mode == ProcessMode::kCopyFirst && picture == converted);
    if (copy) {
      // A processor that delivers nothing leaves the picture as it was.
      IVideoFrame* result = effect->processor->ProcessCopy(placement, localTime, picture);
      if (result != nullptr) picture = result;
    } else if (effect->mode == ProcessMode::kInPlace || effect->mode == ProcessMode::kCopyFirst) {
      effect->processor->ProcessInPlace(placement, localTime, picture);
    }
  }
  return picture;
}

void CVideoComposite::DrawClip(Clip* clip, const FramePlacement& canvas, int32_t t, IVideoFrame* target) {
  const ClipLayout& layout = clip->layout;
  const FramePlacement placement{static_cast<int16_t>(static_cast<uint16_t>(layout.placement.x + canvas.x)),
                                 static_cast<int16_t>(static_cast<uint16_t>(layout.placement.y + canvas.y)),
                                 layout.placement.hAnchor,
                                 layout.placement.vAnchor,
                                 canvas.width,
                                 canvas.height};
  if (!BringToTime(clip, t)) {
    StopClip(clip);
    return;
  }
  IVideoFrame* picture = SelectClipPicture(clip->scaler, targetWorking_);
  if (picture == nullptr) return;
  picture = ApplyEffects(clip, placement, t, picture);

  if (clip->transition != nullptr) {
    const int32_t transitionStart = TimeAdd(layout.start, clip->transitionStart);
    if (transitionStart <= t && t <= TimeAdd(transitionStart, clip->transitionDuration)) {
      // The transition draws the clip itself.
      clip->transition->ComposeOnto(placement, TimeSub(t, transitionStart), picture, target);
      return;
    }
  }
  int32_t width = 0;
  int32_t height = 0;
  picture->GetSize(&width, &height);
  const auto [x, y] = PlaceImage(placement, width, height);
  BlendImage(target, picture, x, y);
}

}  // namespace Quendra
