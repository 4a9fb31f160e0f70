// Whole-frame effects, the effects of each watermark, and their parameters.
#include "base/errors.h"
#include "base/guard.h"
#include "watermark/video_watermark_effects.h"

namespace Quendra {

// A null array means no parameters. With names {"a", "b", null} and values {"1", null} the result
// holds just a = 1.
EffectParams ReadEffectParams(const char* const* names, const char* const* values) {
  EffectParams params;
  if (names == nullptr || values == nullptr) return params;
  // The lists are parallel; a null in either ends both, so no read goes past it.
  for (size_t i = 0; names[i] != nullptr && values[i] != nullptr; ++i) params.emplace(names[i], values[i]);
  return params;
}

int32_t CVideoWaterMarkEffects::GetClipEffectCount() { return static_cast<int32_t>(clipEffects_.size()); }

int32_t CVideoWaterMarkEffects::InsertClipEffect(uint32_t index, const char* name, const char* const* names,
                                                 const char* const* values) {
  return MethodGuard(
      [&] {
        MONTARIX_CHECK_POINTER(name);
        // The position really used is returned, so the caller learns where the entry went if index
        // lay beyond the end.
        size_t at = ClampToEnd(index, clipEffects_.size());
        // The entry and its parameters are complete before insert runs, so a failure while reading
        // them leaves the list untouched.
        clipEffects_.insert(clipEffects_.begin() + at, ClipEffectEntry{name, ReadEffectParams(names, values)});
        changed_ = true;
        return static_cast<int32_t>(at);
      },
      -1);
}

bool CVideoWaterMarkEffects::RemoveClipEffect(uint32_t index) {
  return MethodGuard(
      [&] {
        // Unlike insertion, removal does not clamp: index must name an existing entry, and an
        // empty list refuses every index.
        CheckIndex(index, clipEffects_.size(), "Clip effect index is out of range");
        clipEffects_.erase(clipEffects_.begin() + index);
        changed_ = true;
        return true;
      },
      false);
}

int32_t CVideoWaterMarkEffects::GetWaterMarkEffectCount(uint32_t wm) {
  // A bad watermark index yields 0, the same answer as a watermark without effects.
  return MethodGuard([&] { return static_cast<int32_t>(WaterMarkAt(wm).effects.size()); }, 0);
}

int32_t CVideoWaterMarkEffects::InsertWaterMarkEffect(uint32_t wm, uint32_t index, int32_t start, int32_t duration,
                                                      const char* name, const char* const* names,
                                                      const char* const* values) {
  return MethodGuard(
      [&] {
        // The reference points into waterMarks_, so it must not be kept past a change to that
        // list.
        std::vector<WaterMarkEffect>& effects = WaterMarkAt(wm).effects;
        MONTARIX_CHECK_POINTER(name);
        size_t at = ClampToEnd(index, effects.size());
        // start and duration are stored as given; they are first used when the pipeline is built
        // and AddEffect receives them.
        effects.insert(effects.begin() + at, WaterMarkEffect{name, ReadEffectParams(names, values), start, duration});
        // One flag covers the whole pipeline, so editing a single watermark's effects also remakes
        // the deinterlacer and the whole-frame effects.
        changed_ = true;
        return static_cast<int32_t>(at);
      },
      -1);
}

bool CVideoWaterMarkEffects::RemoveWaterMarkEffect(uint32_t wm, uint32_t index) {
  return MethodGuard(
      [&] {
        std::vector<WaterMarkEffect>& effects = WaterMarkAt(wm).effects;
        // Both indexes are checked before the erase, since erasing at or past the end is
        // undefined.
        CheckIndex(index, effects.size(), "WaterMark effect index is out of range");
        effects.erase(effects.begin() + index);
        changed_ = true;
        return true;
      },
      false);
}

}  // namespace Quendra
