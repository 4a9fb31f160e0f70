// The compositor object: construction, destruction and the upkeep that keeps
// the four clip containers consistent with each other.
#include <algorithm>

#include "base/errors.h"
#include "composite/clip_time.h"
#include "composite/video_composite.h"
#include "makers.h"

namespace Quendra {

namespace {

// Does nothing when the clip is absent, which DestroyClip relies on for clips that are not live.
// The remaining clips keep their order.
void EraseFirst(std::vector<Clip*>& clips, Clip* clip) {
  auto found = std::find(clips.begin(), clips.end(), clip);
  if (found != clips.end()) clips.erase(found);
}

}  // namespace

IVideoProc* MakeVideoComposite(IAVManager* manager) { return (new CVideoComposite(manager))->AsVideoProc(); }

CVideoComposite::CVideoComposite(IAVManager* manager) : CBaseVideoProc("VideoComposite") {
  MONTARIX_CHECK_POINTER(manager);
  RegisterInterface("IMontarix", static_cast<IMontarix*>(this));
  RegisterInterface("IVideoProc", static_cast<IVideoProc*>(this));
  RegisterInterface("IMontarixClipEffect", static_cast<IMontarixClipEffect*>(this));
  RegisterInterface("IVideoCompositeTransition", static_cast<IVideoCompositeTransition*>(this));
  manager_ = manager;
}

CVideoComposite::~CVideoComposite() {
  if (outputFrame_ != nullptr) outputFrame_->Release();
  outputFrame_ = nullptr;
  // DestroyClip leaves clipsById_ alone, so this iteration stays valid; the map is cleared only
  // afterwards.
  for (auto& entry : clipsById_) DestroyClip(entry.second);
  clipsById_.clear();
}

// The position in zOrder_ is the truth and zIndex follows it. The numbering comes first because
// the sort of activeClips_ compares zIndex.
void CVideoComposite::Reorder() {
  for (size_t position = 0; position < zOrder_.size(); ++position) {
    zOrder_[position]->layout.zIndex = static_cast<uint32_t>(position);
  }
  std::sort(activeClips_.begin(), activeClips_.end(),
            [](const Clip* a, const Clip* b) { return a->layout.zIndex < b->layout.zIndex; });
  // Equal starts keep the order of their IDs, so that re-sorting moves no clip
  // across nextScheduled.
  std::sort(schedule_.begin(), schedule_.end(), [](const Clip* a, const Clip* b) {
    // Starts compare unsigned, so a start of -1 sorts behind all non-negative ones.
    if (a->layout.start != b->layout.start) return UnsignedLess(a->layout.start, b->layout.start);
    return a->id < b->id;
  });
}

// Tests only the end; callers compare t with the start themselves. Duration -2 runs to the end of
// the source: start 1000, offset 200 and a 5000 long source end at 5800, so 5799 is live and 5800
// is not. Duration -1 has no end.
bool CVideoComposite::IsLayoutLiveAt(const ClipLayout& layout, IVideoSource* source, int32_t t) {
  if (layout.duration == -2) {
    int32_t end = TimeAdd(TimeSub(layout.start, layout.sourceOffset), source->GetDuration());
    return UnsignedLess(t, end);
  }
  if (layout.duration == -1) return true;
  return UnsignedLess(t, TimeAdd(layout.start, layout.duration));
}

void CVideoComposite::FindNextScheduled() {
  if (nextScheduled_ != -1) return;
  for (size_t position = 0; position < schedule_.size(); ++position) {
    const Clip* clip = schedule_[position];
    // A null scaler marks a clip that is not live. As the schedule is sorted by start, the first
    // match is the earliest one due.
    if (UnsignedLess(currentTime_, clip->layout.start) && clip->scaler == nullptr) {
      nextScheduled_ = static_cast<int32_t>(position);
      nextScheduledStart_ = clip->layout.start;
      return;
    }
  }
}

// Remembers the pending clip by pointer, since its position can shift when the schedule changes.
// If that clip is itself leaving, the one behind it takes over: with A, B, C pending at 1 and B
// leaving, the anchor is C, which Reanchor then finds at 1.
Clip* CVideoComposite::ScheduleAnchor(const Clip* leaving) const {
  if (nextScheduled_ < 0) return nullptr;
  size_t position = static_cast<size_t>(nextScheduled_);
  if (position < schedule_.size() && schedule_[position] == leaving) ++position;
  return position < schedule_.size() ? schedule_[position] : nullptr;
}

void CVideoComposite::Reanchor(Clip* anchor, Clip* changed) {
  const auto end = schedule_.end();
  auto next = anchor != nullptr ? std::find(schedule_.begin(), end, anchor) : end;
  if (changed != nullptr && changed->scaler == nullptr && UnsignedLess(currentTime_, changed->layout.start)) {
    // The end iterator lies behind every position, so the minimum also works when there is no
    // anchor.
    next = std::min(next, std::find(schedule_.begin(), end, changed));
  }
  if (next == end) {
    nextScheduled_ = -1;
    nextScheduledStart_ = 0;
    return;
  }
  nextScheduled_ = static_cast<int32_t>(next - schedule_.begin());
  nextScheduledStart_ = (*next)->layout.start;
}

// Leaves the clip in activeClips_; the caller removes it, or StoppedClipSweep does after a
// composition.
void CVideoComposite::EndScaler(Clip* clip) {
  if (clip->scaler == nullptr) return;
  ReleaseClipScaler(clip->scaler);
  clip->scaler = nullptr;
}

void CVideoComposite::RemoveFromActive(Clip* clip) { EraseFirst(activeClips_, clip); }

// Callers remove the clipsById_ entry themselves.
void CVideoComposite::DestroyClip(Clip* clip) {
  uint32_t z = clip->layout.zIndex;
  // Reorder keeps zIndex equal to the position, so the search is needed only when the two
  // disagree.
  if (z < zOrder_.size() && zOrder_[z] == clip) {
    zOrder_.erase(zOrder_.begin() + z);
  } else {
    EraseFirst(zOrder_, clip);
  }
  EraseFirst(activeClips_, clip);
  EraseFirst(schedule_, clip);
  // Closes the gap in the zIndex numbering before anything is released.
  Reorder();

  clip->source->Release();
  if (clip->transition != nullptr) clip->transition->Release();
  EndScaler(clip);
  for (ClipEffect* effect : clip->effects) {
    if (effect->processor != nullptr) effect->processor->Release();
    delete effect;
  }
  if (clip->stillFrame != nullptr) clip->stillFrame->Release();
  delete clip;
}

// Never returns null for an unknown ID but raises, so callers use the result directly.
Clip* CVideoComposite::FindClip(int32_t id) const {
  auto found = clipsById_.find(id);
  if (found == clipsById_.end()) MONTARIX_RAISE(ZelkoError::kNotFound, "Clip with the ID does not exist");
  return found->second;
}

Clip* CVideoComposite::ClipAtZ(uint32_t z) const {
  if (z >= zOrder_.size()) MONTARIX_RAISE(ZelkoError::kValueOutOfRange, "Bad clip z-index");
  return zOrder_[z];
}

}  // namespace Quendra
