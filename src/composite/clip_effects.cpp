// IMontarixClipEffect: timed effect processors on a clip, applied in list
// order during composition. One ID counter serves every clip.
#include <memory>
#include <string>

#include "base/errors.h"
#include "base/guard.h"
#include "base/text.h"
#include "composite/clip_time.h"
#include "composite/containers.h"
#include "composite/video_composite.h"

namespace Quendra {

namespace {

// SetEffectTiming leaves a field alone when it is given one of these two values, so neither can be
// set through it.
constexpr int32_t kKeepStart = INT32_MIN;
constexpr int32_t kKeepDuration = -1;

}  // namespace

// Scans only the given clip's list. An unknown clip or effect raises, so callers use the result
// unchecked. The index holds only until the list next changes.
CVideoComposite::EffectAt CVideoComposite::FindEffect(int32_t clipId, int32_t effectId) const {
  const std::vector<ClipEffect*>& effects = FindClip(clipId)->effects;
  for (size_t index = 0; index < effects.size(); ++index) {
    if (effects[index]->id == effectId) return {effects[index], index};
  }
  MONTARIX_RAISE(ZelkoError::kNotFound, "Clip effect with the ID not found");
}

int32_t CVideoComposite::GetEffectCount(int32_t clip) {
  return MethodGuard(
      [&] {
        const size_t count = FindClip(clip)->effects.size();
        // An empty clip returns 0, which is also the fallback value, so the sink is cleared here
        // to tell success from failure.
        ErrorSink()->Clear();
        return static_cast<int32_t>(count);
      },
      0);
}

int32_t CVideoComposite::GetEffectId(int32_t clip, uint32_t index) {
  return MethodGuard(
      [&] {
        const std::vector<ClipEffect*>& effects = FindClip(clip)->effects;
        if (index >= effects.size()) MONTARIX_RAISE(ZelkoError::kIndexOutOfRange, "Clip effect index is out of range");
        return effects[index]->id;
      },
      -1);
}

int32_t CVideoComposite::AddEffect(int32_t clipId, const char* name, int32_t start, int32_t duration) {
  return MethodGuard(
      [&] {
        MONTARIX_CHECK_POINTER(name);
        Clip* clip = FindClip(clipId);
        // Everything that can fail for want of memory comes before the processor is made.
        const std::string durationText = DecimalText(duration);
        auto effect = std::make_unique<ClipEffect>();
        // With the room reserved here, the push_back below cannot allocate, so it cannot fail once
        // the processor exists.
        ReserveOneMore(clip->effects);

        IVideoProc* processor = manager_->CreateVideoProc(name);
        if (processor == nullptr) {
          MONTARIX_RAISE_HOST_FAILURE(ZelkoError::kFailure, "Error when IAVManager->CreateVideoProc");
        }
        // IDs are never negative, which keeps -1 free to mean failure. After 2147483647 the
        // counter wraps to -2147483648, and the next effect gets 0.
        const int32_t id = nextEffectId_ < 0 ? 0 : nextEffectId_;
        *effect = ClipEffect{id, clip, processor, 0, start, duration};
        // A processor that refuses the property is still added.
        processor->SetProperty("duration", durationText.c_str());
        // The mode is read once and kept; ApplyEffects chooses between ProcessCopy and
        // ProcessInPlace from this stored value.
        effect->mode = processor->GetProcessMode();
        clip->effects.push_back(effect.release());
        nextEffectId_ = TimeAdd(id, 1);
        return id;
      },
      -1);
}

IVideoProc* CVideoComposite::GetEffectProc(int32_t clip, int32_t effect) {
  // Hands out the effect's own pointer without taking a reference here; RemoveEffect and
  // DestroyClip release the one the effect holds.
  return MethodGuard([&] { return FindEffect(clip, effect).effect->processor; }, static_cast<IVideoProc*>(nullptr));
}

bool CVideoComposite::SetEffectTiming(int32_t clip, int32_t effect, int32_t start, int32_t duration) {
  return MethodGuard(
      [&] {
        ClipEffect* found = FindEffect(clip, effect).effect;
        // The text is built before either field changes, so running out of memory here leaves the
        // old timing whole.
        const std::string durationText = duration == kKeepDuration ? std::string() : DecimalText(duration);
        if (start != kKeepStart) found->start = start;
        if (duration != kKeepDuration) {
          found->duration = duration;
          found->processor->SetProperty("duration", durationText.c_str());
        }
        return true;
      },
      false);
}

int32_t CVideoComposite::GetEffectIndex(int32_t clip, int32_t effect) {
  return MethodGuard([&] { return static_cast<int32_t>(FindEffect(clip, effect).index); }, -1);
}

bool CVideoComposite::MoveEffect(int32_t clip, int32_t effect, uint32_t index) {
  return MethodGuard(
      [&] {
        // A copy of the pointer and index, so it stays usable after the erase below.
        const EffectAt found = FindEffect(clip, effect);
        std::vector<ClipEffect*>& effects = found.effect->clip->effects;
        effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(found.index));
        // Back into the room it just left: no allocation.
        if (index < effects.size()) {
          // The index counts positions after the removal, so it is where the effect ends up:
          // moving A to 1 in A, B, C leaves B, C and then gives B, A, C. An index past the end
          // puts the effect last.
          effects.insert(effects.begin() + index, found.effect);
        } else {
          effects.push_back(found.effect);
        }
        return true;
      },
      false);
}

// Either pointer may be null to skip that value. The start is relative to the clip's start, and
// ApplyEffects treats a duration of -2 as having no end.
bool CVideoComposite::GetEffectTiming(int32_t clip, int32_t effect, int32_t* start, int32_t* duration) {
  return MethodGuard(
      [&] {
        const ClipEffect* found = FindEffect(clip, effect).effect;
        if (start != nullptr) *start = found->start;
        if (duration != nullptr) *duration = found->duration;
        return true;
      },
      false);
}

bool CVideoComposite::RemoveEffect(int32_t clip, int32_t effect) {
  return MethodGuard(
      [&] {
        const EffectAt found = FindEffect(clip, effect);
        std::vector<ClipEffect*>& effects = found.effect->clip->effects;
        // The effect leaves the list before it is released and deleted, so the list never holds a
        // dead pointer. Deleting the effect does not release its processor, hence the separate
        // Release.
        effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(found.index));
        if (found.effect->processor != nullptr) found.effect->processor->Release();
        delete found.effect;
        return true;
      },
      false);
}

}  // namespace Quendra
