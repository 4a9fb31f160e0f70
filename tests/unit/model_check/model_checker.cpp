/*
 * Checks that a processor's private state agrees with itself and returns the first contradiction
 * as text, or an empty string. The watermark check looks at its own lists and, if an inner
 * compositor exists, runs the compositor check on it and prefixes the result. The compositor check
 * first collects the clips in the ID map as the owned set, then measures the other lists against
 * that set. The order matters: later steps dereference clips that earlier ones proved non-null and
 * owned.
 */
#include "model_checker.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>

#include "composite/clip_time.h"
#include "composite/video_composite.h"
#include "watermark/video_watermark_effects.h"

namespace Quendra {

namespace {

template <typename T>
std::string Text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

std::string ModelChecker::CompositeProblems(IVideoProc* proc) {
  auto* clips = static_cast<IMontarix*>(proc->GetInterface("IMontarix"));
  if (clips == nullptr) return "no IMontarix";
  // The pointer goes through the interface type first, so that the downcast can adjust the address
  // to the whole object.
  const CVideoComposite& c = *static_cast<CVideoComposite*>(clips);

  const size_t count = c.clipsById_.size();
  std::set<const Clip*> owned;
  for (const auto& entry : c.clipsById_) {
    if (entry.second == nullptr) return "a null clip in the map";
    if (entry.second->id != entry.first) return "clip " + Text(entry.second->id) + " filed as " + Text(entry.first);
    owned.insert(entry.second);
  }
  // Size and set are both needed: with three clips, A, A, B has the right size but the wrong set,
  // and A, B, C, A the right set but the wrong size.
  const auto holdsEachOnce = [&](const std::vector<Clip*>& list) {
    if (list.size() != count) return false;
    std::set<const Clip*> seen(list.begin(), list.end());
    return seen == owned;
  };
  if (!holdsEachOnce(c.zOrder_)) return "zOrder does not hold every clip once";
  if (!holdsEachOnce(c.schedule_)) return "schedule does not hold every clip once";
  for (size_t z = 0; z < c.zOrder_.size(); ++z) {
    if (c.zOrder_[z]->layout.zIndex != z) return "z-index " + Text(c.zOrder_[z]->layout.zIndex) + " at " + Text(z);
  }
  for (size_t i = 1; i < c.schedule_.size(); ++i) {
    // Only a strictly smaller start fails, so clips with equal starts may stand in either order.
    if (UnsignedLess(c.schedule_[i]->layout.start, c.schedule_[i - 1]->layout.start)) return "schedule out of order";
  }

  // Live clips are exactly those with a scaler, each once, bottom first.
  std::set<const Clip*> live;
  for (const Clip* clip : c.activeClips_) {
    if (!owned.count(clip)) return "a live clip the compositor does not own";
    if (!live.insert(clip).second) return "a clip live twice";
    if (clip->scaler == nullptr) return "live clip " + Text(clip->id) + " without a scaler";
  }
  for (const Clip* clip : owned) {
    // The loop above proved that live clips have scalers; this is the converse.
    if (clip->scaler != nullptr && !live.count(clip)) return "clip " + Text(clip->id) + " has a scaler but is not live";
  }
  for (size_t i = 1; i < c.activeClips_.size(); ++i) {
    if (c.activeClips_[i]->layout.zIndex < c.activeClips_[i - 1]->layout.zIndex) return "live clips out of z-order";
  }

  if (c.nextScheduled_ < -1) return "nextScheduled " + Text(c.nextScheduled_);
  // An index at or past the end of the schedule is accepted without comparing starts.
  if (c.nextScheduled_ >= 0 && static_cast<size_t>(c.nextScheduled_) < c.schedule_.size() &&
      c.schedule_[c.nextScheduled_]->layout.start != c.nextScheduledStart_) {
    return "nextScheduledStart " + Text(c.nextScheduledStart_) + " is not the start of its clip";
  }
  if (c.nextScheduled_ == -1 && c.nextScheduledStart_ != 0) return "no next clip but a next start";

  // One set serves all clips, so an effect ID must be unique across the compositor, not just
  // within its clip.
  std::set<int32_t> effectIds;
  for (const Clip* clip : owned) {
    if (clip->source == nullptr) return "clip " + Text(clip->id) + " without a source";
    for (const ClipEffect* effect : clip->effects) {
      if (effect == nullptr || effect->clip != clip) return "an effect filed under the wrong clip";
      if (!effectIds.insert(effect->id).second) return "effect ID " + Text(effect->id) + " twice";
    }
  }
  return "";
}

std::string ModelChecker::WaterMarkProblems(IVideoProc* proc) {
  auto* marks = static_cast<IVideoWaterMarkEffects*>(proc->GetInterface("IVideoWaterMarkEffects"));
  if (marks == nullptr) return "no IVideoWaterMarkEffects";
  CVideoWaterMarkEffects& w = *static_cast<CVideoWaterMarkEffects*>(marks);
  for (const IVideoProc* effect : w.effectProcs_) {
    if (effect == nullptr) return "a null clip-effect processor in the pipeline";
  }
  if (static_cast<size_t>(w.GetWaterMarkCount()) != w.waterMarks_.size()) return "watermark count";
  // Until the next frame rebuilds it, the pipeline is that of the old lists.
  if (!w.changed_ && w.effectProcs_.size() > w.clipEffects_.size()) return "more clip-effect processors than clip effects";
  if (w.composite_ != nullptr) {
    const std::string inner = CompositeProblems(w.composite_);
    if (!inner.empty()) return "inner compositor: " + inner;
  }
  return "";
}

}  // namespace Quendra
