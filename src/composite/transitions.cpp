// IVideoCompositeTransition: one transition processor per clip, told its
// length through the property "duration".
#include <string>

#include "base/errors.h"
#include "base/guard.h"
#include "base/text.h"
#include "composite/video_composite.h"

namespace Quendra {

namespace {

// INT32_MIN rather than -1 means "leave the start alone", so that ordinary negative starts can
// still be set.
constexpr int32_t kKeepStart = INT32_MIN;
constexpr int32_t kKeepDuration = -1;

// Hands back the clip it was given, so lookup and check fit in one expression and callers can use
// the transition without a null test.
Clip* WithTransition(Clip* clip) {
  if (clip->transition == nullptr) MONTARIX_RAISE(ZelkoError::kNoTransition, "The clip has no transition on it");
  return clip;
}

}  // namespace

IVideoProc* CVideoComposite::SetTransition(int32_t id, int32_t start, int32_t duration, const char* name) {
  return MethodGuard(
      [&] {
        Clip* clip = FindClip(id);
        MONTARIX_CHECK_POINTER(name);
        // Made before the clip changes: building the text may allocate and fail, and the old
        // transition then stays in place.
        const std::string durationText = DecimalText(duration);
        IVideoProc* transition = manager_->CreateVideoProc(name);
        if (transition == nullptr) MONTARIX_RAISE(ZelkoError::kNotFound, "Bad transition name");
        // The old processor goes only once its replacement exists, so an unknown name leaves the
        // clip as it was.
        if (clip->transition != nullptr) clip->transition->Release();
        clip->transitionStart = start;
        clip->transition = transition;
        clip->transitionDuration = duration;
        // The clip already owns the processor here, so it is not lost if setting the property
        // fails.
        transition->SetProperty("duration", durationText.c_str());
        return transition;
      },
      static_cast<IVideoProc*>(nullptr));
}

bool CVideoComposite::SetTransitionTiming(int32_t id, int32_t start, int32_t duration) {
  return MethodGuard(
      [&] {
        Clip* clip = WithTransition(FindClip(id));
        const std::string durationText = duration == kKeepDuration ? std::string() : DecimalText(duration);
        if (start != kKeepStart) clip->transitionStart = start;
        // With start 500 and duration -1 only the start moves, and the processor is not told
        // anything.
        if (duration == kKeepDuration) return true;
        clip->transitionDuration = duration;
        clip->transition->SetProperty("duration", durationText.c_str());
        return true;
      },
      false);
}

bool CVideoComposite::GetTransitionTiming(int32_t id, int32_t* start, int32_t* duration) {
  return MethodGuard(
      [&] {
        Clip* clip = WithTransition(FindClip(id));
        if (start != nullptr) *start = clip->transitionStart;
        if (duration != nullptr) *duration = clip->transitionDuration;
        return true;
      },
      false);
}

IVideoProc* CVideoComposite::GetTransition(int32_t id) {
  // No reference is added: the clip still owns the processor, and SetTransition or
  // RemoveTransition releases it.
  return MethodGuard([&] { return WithTransition(FindClip(id))->transition; }, static_cast<IVideoProc*>(nullptr));
}

bool CVideoComposite::RemoveTransition(int32_t id) {
  return MethodGuard(
      [&] {
        Clip* clip = WithTransition(FindClip(id));
        IVideoProc* transition = clip->transition;
        // Detached first, so the clip does not point at the processor while it is being released.
        clip->transition = nullptr;
        transition->Release();
        clip->transitionStart = 0;
        clip->transitionDuration = 0;
        return true;
      },
      false);
}

}  // namespace Quendra
