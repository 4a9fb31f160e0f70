// The processor object, the deinterlace setting and the watermark list.
#include "base/errors.h"
#include "base/guard.h"
#include "makers.h"
#include "watermark/video_watermark_effects.h"

namespace Quendra {

IVideoProc* MakeVideoWaterMarkEffects(IAVManager* manager) {
  return (new CVideoWaterMarkEffects(manager))->AsVideoProc();
}

CVideoWaterMarkEffects::CVideoWaterMarkEffects(IAVManager* manager) : CBaseVideoProc("VideoWaterMarkEffects") {
  // Raising here means the destructor does not run, which is fine as nothing is held yet.
  MONTARIX_CHECK_POINTER(manager);
  manager_ = manager;
  // With two base classes the casts choose which base's address is registered. A caller casts the
  // result of GetInterface back to exactly the type named, so name and cast must agree.
  RegisterInterface("IVideoWaterMarkEffects", static_cast<IVideoWaterMarkEffects*>(this));
  RegisterInterface("IVideoProc", static_cast<IVideoProc*>(this));
}

// The members then go in reverse order: effectProcs_ (empty by now),
// waterMarks_ with their effects, clipEffects_.
CVideoWaterMarkEffects::~CVideoWaterMarkEffects() {
  // The pipeline is held through raw pointers, which the members' own destructors would not
  // release.
  ReleasePipeline();
  if (outputFrame_ != nullptr) {
    outputFrame_->Release();
    outputFrame_ = nullptr;
  }
}

// The index is unsigned, so one comparison is enough: a caller's -1 arrives as a huge value and is
// refused, and a count of 0 refuses everything.
void CheckIndex(uint32_t index, size_t count, const char* message) {
  if (index >= count) MONTARIX_RAISE(ZelkoError::kIndexOutOfRange, message);
}

// url must not be null, which InsertWaterMark checks first. A null html leaves the text empty, and
// BuildWaterMarks then hands none over.
WaterMark WaterMark::FromLayout(const char* url, const char* html, const ClipLayout& layout) {
  WaterMark mark;
  mark.url = url;
  mark.sourceOffset = layout.sourceOffset;
  mark.duration = layout.duration;
  mark.start = layout.start;
  // Any nonzero loop becomes true, and Layout writes it back as 1, so a 5 does not survive the
  // round trip.
  mark.loop = layout.loop != 0;
  if (html != nullptr) mark.html = html;
  mark.x = layout.placement.x;
  mark.y = layout.placement.y;
  mark.hAnchor = layout.placement.hAnchor;
  mark.vAnchor = layout.placement.vAnchor;
  mark.width = layout.placement.width;
  mark.height = layout.placement.height;
  mark.zIndex = layout.zIndex;
  return mark;
}

ClipLayout WaterMark::Layout() const {
  ClipLayout layout{};
  layout.start = start;
  layout.duration = duration;
  layout.sourceOffset = sourceOffset;
  layout.zIndex = zIndex;
  layout.loop = loop ? 1 : 0;
  // The casts narrow to 16 bits; values in range, such as x = -20 or width = 640, come through
  // unchanged.
  layout.placement.x = static_cast<int16_t>(x);
  layout.placement.y = static_cast<int16_t>(y);
  layout.placement.hAnchor = hAnchor;
  layout.placement.vAnchor = vAnchor;
  layout.placement.width = static_cast<uint16_t>(width);
  layout.placement.height = static_cast<uint16_t>(height);
  return layout;
}

bool CVideoWaterMarkEffects::SetDeinterlace(int32_t setting) {
  deinterlace_ = setting;
  // Set even if the setting is the same as before, so each call costs a rebuild at the next frame.
  changed_ = true;
  return true;
}

int32_t CVideoWaterMarkEffects::GetDeinterlace() { return deinterlace_; }

int32_t CVideoWaterMarkEffects::GetWaterMarkCount() { return static_cast<int32_t>(waterMarks_.size()); }

int32_t CVideoWaterMarkEffects::InsertWaterMark(uint32_t index, const char* url, const char* html,
                                                const ClipLayout* layout) {
  return MethodGuard(
      [&] {
        MONTARIX_CHECK_POINTER(url);
        MONTARIX_CHECK_POINTER(layout);
        size_t at = ClampToEnd(index, waterMarks_.size());
        // The record is built from url, html and layout before the list is touched, so a failure
        // there changes nothing.
        waterMarks_.insert(waterMarks_.begin() + at, WaterMark::FromLayout(url, html, *layout));
        changed_ = true;
        return static_cast<int32_t>(at);
      },
      -1);
}

WaterMark& CVideoWaterMarkEffects::WaterMarkAt(uint32_t wm) {
  CheckIndex(wm, waterMarks_.size(), "Watermark index is out of range");
  return waterMarks_[wm];
}

bool CVideoWaterMarkEffects::RemoveWaterMark(uint32_t index) {
  return MethodGuard(
      [&] {
        // Called for its range check alone, which must come before the iterator is formed.
        WaterMarkAt(index);
        waterMarks_.erase(waterMarks_.begin() + index);
        changed_ = true;
        return true;
      },
      false);
}

int32_t CVideoWaterMarkEffects::IsPassThrough() {
  // Looks at the configuration, not the pipeline, so the answer is current even before the next
  // frame rebuilds. A watermark whose source cannot be opened still counts.
  return deinterlace_ == 0 && waterMarks_.empty() && clipEffects_.empty() ? 1 : 0;
}

}  // namespace Quendra
