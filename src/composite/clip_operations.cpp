// IMontarix: adding, removing and re-laying clips. Every check comes before the
// first change; a change of timing starts or stops the clip at once against
// the current time.
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/guard.h"
#include "base/text.h"
#include "composite/clip_time.h"
#include "composite/containers.h"
#include "composite/source_url.h"
#include "composite/video_composite.h"

namespace Quendra {

namespace {

constexpr uint16_t kMinClipSide = 16;

struct ScalerRelease {
  void operator()(ClipScaler* scaler) const {
    if (scaler != nullptr) ReleaseClipScaler(scaler);
  }
};

void CheckClipSize(const ClipLayout& layout) {
  if (layout.placement.width < kMinClipSide || layout.placement.height < kMinClipSide) {
    MONTARIX_RAISE(ZelkoError::kValueOutOfRange, "Width or height is too small");
  }
}

// The clip is found before the place is checked.
bool CopyLayout(const Clip& clip, ClipLayout* out) {
  MONTARIX_CHECK_POINTER(out);
  *out = clip.layout;
  return true;
}

// Owns a freshly opened source until a clip takes it over.
class HeldSource {
 public:
  explicit HeldSource(IVideoSource* source) : source_(source) {}
  HeldSource(const HeldSource&) = delete;
  HeldSource& operator=(const HeldSource&) = delete;
  ~HeldSource() {
    if (source_ != nullptr) source_->Release();
  }
  IVideoSource* get() const { return source_; }
  void Dismiss() { source_ = nullptr; }

 private:
  IVideoSource* source_;
};

}  // namespace

// Files a new clip in every container. Once the map holds it nothing more can
// fail, so the clip is either filed completely or not at all.
Clip* CVideoComposite::FileNewClip(IVideoSource* source, const ClipLayout& layout) {
  auto clip = std::make_unique<Clip>();
  clip->layout = layout;
  const uint32_t count = static_cast<uint32_t>(zOrder_.size());
  if (clip->layout.zIndex > count) clip->layout.zIndex = count;
  clip->source = source;
  clip->id = nextClipId_ < 0 ? 0 : nextClipId_;

  ReserveOneMore(zOrder_);
  ReserveOneMore(schedule_);
  clipsById_.emplace(clip->id, clip.get());
  zOrder_.insert(zOrder_.begin() + clip->layout.zIndex, clip.get());
  schedule_.push_back(clip.get());
  Reorder();
  nextClipId_ = TimeAdd(clip->id, 1);
  return clip.release();
}

int32_t CVideoComposite::AddClip(const char* url, const ClipLayout* layout) {
  return MethodGuard(
      [&] {
        MONTARIX_CHECK_POINTER(url);
        MONTARIX_CHECK_POINTER(layout);
        CheckClipSize(*layout);

        SourceUrl parsed = SourceUrl::Parse(url);
        parsed.SetParameter("astreamid", DecimalText(-1));
        const std::string composed = parsed.Compose();

        int32_t audioStream = 0;
        int32_t videoStream = 0;
        int32_t subtitleStream = 0;
        HeldSource source(
            manager_->CreateVideoSource(composed.c_str(), 0, &audioStream, &videoStream, &subtitleStream, nullptr));
        if (source.get() == nullptr) {
          MONTARIX_RAISE_HOST_FAILURE(ZelkoError::kFailure, "Can't create video source from the URL");
        }
        if (videoStream == -1) MONTARIX_RAISE(ZelkoError::kFailure, "No video stream can be read from the URL");

        const int32_t previousNextId = nextClipId_;
        Clip* const anchor = ScheduleAnchor(nullptr);
        Clip* clip = FileNewClip(source.get(), *layout);
        source.Dismiss();
        try {
          const int32_t start = clip->layout.start;
          if (!UnsignedLess(currentTime_, start) && IsClipLiveAt(clip, currentTime_)) {
            StartClip(clip, TimeSub(currentTime_, start));
          }
          // A clip filed ahead of the next pending start is due first.
          if (nextScheduled_ != -1) Reanchor(anchor, clip);
          FindNextScheduled();
        } catch (...) {
          // Unfile completely: a failed AddClip leaves nothing behind.
          clipsById_.erase(clip->id);
          DestroyClip(clip);
          nextClipId_ = previousNextId;
          if (nextScheduled_ != -1) Reanchor(anchor, nullptr);
          throw;
        }
        return clip->id;
      },
      -1);
}

void CVideoComposite::EraseAndDestroy(Clip* clip) {
  auto found = clipsById_.find(clip->id);
  if (found == clipsById_.end() || found->second != clip) {
    MONTARIX_RAISE(ZelkoError::kNotFound, "Clip with the ID does not exist");
  }
  const bool pending = nextScheduled_ != -1;
  Clip* const anchor = ScheduleAnchor(clip);
  clipsById_.erase(found);
  DestroyClip(clip);
  // The positions behind the clip moved down: nextScheduled follows its clip.
  if (pending) Reanchor(anchor, nullptr);
}

bool CVideoComposite::RemoveClip(int32_t id) {
  return MethodGuard(
      [&] {
        EraseAndDestroy(FindClip(id));
        return true;
      },
      false);
}

bool CVideoComposite::RemoveClipAt(uint32_t z) {
  return MethodGuard(
      [&] {
        EraseAndDestroy(ClipAtZ(z));
        return true;
      },
      false);
}

bool CVideoComposite::GetClipLayout(int32_t id, ClipLayout* out) {
  return MethodGuard([&] { return CopyLayout(*FindClip(id), out); }, false);
}

bool CVideoComposite::GetClipLayoutAt(uint32_t z, ClipLayout* out) {
  return MethodGuard([&] { return CopyLayout(*ClipAtZ(z), out); }, false);
}

void CVideoComposite::ApplyLayout(Clip* clip, const ClipLayout* layout) {
  MONTARIX_CHECK_POINTER(layout);
  CheckClipSize(*layout);
  const ClipLayout old = clip->layout;
  Clip* const anchor = ScheduleAnchor(clip);

  const FramePlacement& size = layout->placement;
  const bool resized = (size.width != old.placement.width || size.height != old.placement.height) &&
                       clip->scaler != nullptr;
  const bool sourceTimingChanged = layout->duration != old.duration || layout->sourceOffset != old.sourceOffset;
  const bool timingChanged = sourceTimingChanged || layout->start != old.start;
  const bool liveNow = !UnsignedLess(currentTime_, layout->start) && IsLayoutLiveAt(*layout, clip->source, currentTime_);

  // Everything that can run out of memory comes before the first change, so
  // that a failed call leaves the clip as it was.
  std::unique_ptr<ClipScaler, ScalerRelease> resizedScaler(resized ? MakeClipScaler(size.width, size.height) : nullptr);
  std::unique_ptr<ClipScaler, ScalerRelease> restartScaler;
  if (timingChanged && liveNow) {
    restartScaler.reset(MakeClipScaler(size.width, size.height));
    ReserveOneMore(activeClips_);
  }

  if (layout->zIndex != old.zIndex) {
    const uint32_t count = static_cast<uint32_t>(zOrder_.size());
    const uint32_t position = layout->zIndex < count ? layout->zIndex : count - 1;
    zOrder_.erase(zOrder_.begin() + old.zIndex);
    zOrder_.insert(zOrder_.begin() + position, clip);
    Reorder();
  }

  if (resized) {
    ReleaseClipScaler(clip->scaler);
    clip->scaler = resizedScaler.release();
  }

  const uint32_t z = clip->layout.zIndex;
  clip->layout = *layout;
  clip->layout.zIndex = z;

  if (sourceTimingChanged) {
    clip->isStill = false;
    if (clip->scaler != nullptr) ForgetClipPictures(clip->scaler);
  }
  if (!timingChanged) return;
  // A new start moves the clip in the schedule; a clip that now waits for its
  // start is looked at by the catch-up.
  if (layout->start != old.start) Reorder();

  if (clip->scaler != nullptr) {
    RemoveFromActive(clip);
    EndScaler(clip);
  }
  if (liveNow) StartClip(clip, TimeSub(currentTime_, clip->layout.start), restartScaler.release());
  Reanchor(anchor, clip);
}

bool CVideoComposite::SetClipLayout(int32_t id, const ClipLayout* layout) {
  return MethodGuard(
      [&] {
        ApplyLayout(FindClip(id), layout);
        return true;
      },
      false);
}

bool CVideoComposite::SetClipLayoutAt(uint32_t z, const ClipLayout* layout) {
  return MethodGuard(
      [&] {
        ApplyLayout(ClipAtZ(z), layout);
        return true;
      },
      false);
}

int32_t CVideoComposite::GetClipCount() { return static_cast<int32_t>(zOrder_.size()); }

int32_t CVideoComposite::GetClipId(uint32_t z) {
  return MethodGuard([&] { return ClipAtZ(z)->id; }, -1);
}

IVideoSource* CVideoComposite::GetClipSource(int32_t id) {
  return MethodGuard([&] { return FindClip(id)->source; }, static_cast<IVideoSource*>(nullptr));
}

bool CVideoComposite::ResetClip(int32_t id) {
  return MethodGuard(
      [&] {
        Clip* clip = FindClip(id);
        clip->isStill = false;
        if (clip->scaler != nullptr) ForgetClipPictures(clip->scaler);
        return true;
      },
      false);
}

}  // namespace Quendra
