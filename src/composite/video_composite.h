// "VideoComposite": lays timed, stacked, scaled clips from video sources over
// the host's frames. This header holds the clip model; the operations live in
// one file per concern:
//   composite_object.cpp   construction, destruction, the containers and their upkeep
//   clip_operations.cpp    IMontarix
//   source_url.cpp         the URL rewriting that AddClip does before opening a source
//   composition.cpp        IVideoProc: which clip shows which picture where, per frame
//   transitions.cpp        IVideoCompositeTransition
//   clip_effects.cpp       IMontarixClipEffect
// Pixels are never touched here: the blend room converts and draws.
#ifndef MONTARIX_COMPOSITE_VIDEO_COMPOSITE_H
#define MONTARIX_COMPOSITE_VIDEO_COMPOSITE_H

#include <cstdint>
#include <map>
#include <vector>

#include "base/base_av_proc.h"
#include "blend/clip_scaler.h"
#include "quendra/media.h"
#include "quendra/montarix.h"

namespace Quendra {

struct Clip;
class ModelChecker;  // tests only: reads the model to check its invariants

struct ClipEffect {
  int32_t id;
  Clip* clip;
  IVideoProc* processor;  // owned
  int32_t mode;           // GetProcessMode, read once; 1, 2 or 4 are applied
  int32_t start;          // relative to the clip's start
  int32_t duration;       // -2: to the end of the clip
};

struct Clip {
  int32_t id = 0;
  ClipLayout layout{};               // layout.zIndex is always the clip's position in zOrder
  IVideoSource* source = nullptr;    // owned
  IVideoProc* transition = nullptr;  // owned
  int32_t transitionStart = 0;
  int32_t transitionDuration = 0;
  std::vector<ClipEffect*> effects;  // owned, in application order
  ClipScaler* scaler = nullptr;      // owned; present exactly while the clip is live
  int32_t loopBase = 0;              // local time added to source frame times
  int32_t frameEnd = -1;             // composition time the held picture is valid up to
  bool isStill = false;
  IVideoFrame* stillFrame = nullptr;  // owned
};

// Drops the scaler's pictures (they belong to its converters), so that the next
// composition converts a fresh source frame.
inline void ForgetClipPictures(ClipScaler* scaler) { ForgetPictures(scaler); }

class CVideoComposite final : public CBaseVideoProc,
                              public IMontarix,
                              public IMontarixClipEffect,
                              public IVideoCompositeTransition {
 public:
  explicit CVideoComposite(IAVManager* manager);
  ~CVideoComposite() override;

  // IVideoProc, slots 8-12.
  bool Seek(int32_t t) override;
  int32_t CanSeek() override;
  IVideoFrame* ProcessCopy(const FramePlacement& region, int32_t t, IVideoFrame* frame) override;
  void ProcessInPlace(const FramePlacement& region, int32_t t, IVideoFrame* frame) override;
  void ComposeOnto(const FramePlacement& placement, int32_t t, IVideoFrame* picture, IVideoFrame* target) override;

  // IMontarix.
  int32_t AddClip(const char* url, const ClipLayout* layout) override;
  bool RemoveClip(int32_t id) override;
  bool RemoveClipAt(uint32_t z) override;
  bool GetClipLayout(int32_t id, ClipLayout* out) override;
  bool GetClipLayoutAt(uint32_t z, ClipLayout* out) override;
  bool SetClipLayout(int32_t id, const ClipLayout* layout) override;
  bool SetClipLayoutAt(uint32_t z, const ClipLayout* layout) override;
  int32_t GetClipCount() override;
  int32_t GetClipId(uint32_t z) override;
  IVideoSource* GetClipSource(int32_t id) override;
  bool ResetClip(int32_t id) override;

  // IVideoCompositeTransition.
  IVideoProc* SetTransition(int32_t id, int32_t start, int32_t duration, const char* name) override;
  bool SetTransitionTiming(int32_t id, int32_t start, int32_t duration) override;
  bool GetTransitionTiming(int32_t id, int32_t* start, int32_t* duration) override;
  IVideoProc* GetTransition(int32_t id) override;
  bool RemoveTransition(int32_t id) override;

  // IMontarixClipEffect.
  int32_t GetEffectCount(int32_t clip) override;
  int32_t GetEffectId(int32_t clip, uint32_t index) override;
  int32_t AddEffect(int32_t clip, const char* name, int32_t start, int32_t duration) override;
  IVideoProc* GetEffectProc(int32_t clip, int32_t effect) override;
  bool SetEffectTiming(int32_t clip, int32_t effect, int32_t start, int32_t duration) override;
  int32_t GetEffectIndex(int32_t clip, int32_t effect) override;
  bool MoveEffect(int32_t clip, int32_t effect, uint32_t index) override;
  bool GetEffectTiming(int32_t clip, int32_t effect, int32_t* start, int32_t* duration) override;
  bool RemoveEffect(int32_t clip, int32_t effect) override;

 private:
  friend class ModelChecker;

  struct EffectAt {
    ClipEffect* effect;
    size_t index;
  };

  // Model upkeep (composite_object.cpp).
  void Reorder();
  bool IsClipLiveAt(Clip* clip, int32_t t) const { return IsLayoutLiveAt(clip->layout, clip->source, t); }
  static bool IsLayoutLiveAt(const ClipLayout& layout, IVideoSource* source, int32_t t);
  void FindNextScheduled();
  // Keeping nextScheduled on its clip while clips are added, removed or re-timed:
  // the clip the catch-up looks at next (leaving: a clip about to go) ...
  Clip* ScheduleAnchor(const Clip* leaving) const;
  // ... and, after the change, that clip's new position, or an earlier one
  // where `changed` now waits for its start.
  void Reanchor(Clip* anchor, Clip* changed);
  void DestroyClip(Clip* clip);
  Clip* FindClip(int32_t id) const;
  Clip* ClipAtZ(uint32_t z) const;
  void RemoveFromActive(Clip* clip);
  void EndScaler(Clip* clip);

  // Clip operations (clip_operations.cpp).
  Clip* FileNewClip(IVideoSource* source, const ClipLayout& layout);
  void ApplyLayout(Clip* clip, const ClipLayout* layout);
  void EraseAndDestroy(Clip* clip);

  // Composition (composition.cpp).
  // Makes the clip's scaler, or takes `scaler` (owned) when one was made ahead.
  void StartClip(Clip* clip, int32_t localTime, ClipScaler* scaler = nullptr);
  void StopClip(Clip* clip);
  IVideoFrame* ReadClipFrame(Clip* clip, bool& wrap);
  void ComposeFrame(const FramePlacement& region, int32_t t, IVideoFrame* target);
  void CatchUp(int32_t t);
  void DrawClip(Clip* clip, const FramePlacement& canvas, int32_t t, IVideoFrame* target);
  bool BringToTime(Clip* clip, int32_t t);
  IVideoFrame* ApplyEffects(Clip* clip, const FramePlacement& placement, int32_t t, IVideoFrame* picture);

  // Effects (clip_effects.cpp).
  EffectAt FindEffect(int32_t clipId, int32_t effectId) const;

  IAVManager* manager_ = nullptr;
  int32_t nextClipId_ = 0;
  int32_t nextEffectId_ = 0;
  std::map<int32_t, Clip*> clipsById_;  // owner of every clip
  std::vector<Clip*> zOrder_;           // bottom first; position == layout.zIndex
  std::vector<Clip*> activeClips_;      // live clips, ascending zIndex
  std::vector<Clip*> schedule_;         // every clip, ascending start
  int32_t nextScheduled_ = -1;
  int32_t nextScheduledStart_ = 0;
  int32_t currentTime_ = 0;
  IVideoFrame* outputFrame_ = nullptr;  // owned
  int32_t targetFormat_ = -1;
  int32_t targetWorking_ = PixelFormat::kYuva444;  // the working format the last target is drawn from
};

}  // namespace Quendra

#endif  // MONTARIX_COMPOSITE_VIDEO_COMPOSITE_H
