// "VideoWaterMarkEffects": deinterlaces each frame, runs whole-frame effects
// on it and has an inner "VideoComposite" draw the watermarks. Configuration
// only edits the lists; the next frame rebuilds the pipeline from them.
#ifndef MONTARIX_WATERMARK_VIDEO_WATERMARK_EFFECTS_H
#define MONTARIX_WATERMARK_VIDEO_WATERMARK_EFFECTS_H

#include <cstdint>
#include <vector>

#include "base/base_av_proc.h"
#include "quendra/media.h"
#include "quendra/montarix.h"
#include "watermark/watermark_records.h"

namespace Quendra {

class ModelChecker;  // tests only: reads the pipeline to check its invariants

// Edits set changed_, and ProcessInPlace acts on it before touching the frame. ProcessCopy goes
// through ProcessInPlace, so both routes see the same configuration.
class CVideoWaterMarkEffects : public IVideoWaterMarkEffects, public CBaseVideoProc {
 public:
  explicit CVideoWaterMarkEffects(IAVManager* manager);
  ~CVideoWaterMarkEffects() override;
  // Not copyable: the destructor releases the raw pointers below, and a copy would release them a
  // second time.
  CVideoWaterMarkEffects(const CVideoWaterMarkEffects&) = delete;
  CVideoWaterMarkEffects& operator=(const CVideoWaterMarkEffects&) = delete;

  // IVideoWaterMarkEffects
  bool SetDeinterlace(int32_t setting) override;
  int32_t GetDeinterlace() override;
  int32_t GetClipEffectCount() override;
  int32_t InsertClipEffect(uint32_t index, const char* name, const char* const* names,
                           const char* const* values) override;
  bool RemoveClipEffect(uint32_t index) override;
  int32_t GetWaterMarkCount() override;
  int32_t InsertWaterMark(uint32_t index, const char* url, const char* html, const ClipLayout* layout) override;
  bool RemoveWaterMark(uint32_t index) override;
  int32_t GetWaterMarkEffectCount(uint32_t wm) override;
  int32_t InsertWaterMarkEffect(uint32_t wm, uint32_t index, int32_t start, int32_t duration, const char* name,
                                const char* const* names, const char* const* values) override;
  bool RemoveWaterMarkEffect(uint32_t wm, uint32_t index) override;
  int32_t IsPassThrough() override;

  // IVideoProc slots 8-12
  bool Seek(int32_t t) override;
  int32_t CanSeek() override;
  // The returned frame belongs to this object and is released by the next ProcessCopy or the
  // destructor.
  IVideoFrame* ProcessCopy(const FramePlacement& region, int32_t t, IVideoFrame* frame) override;
  void ProcessInPlace(const FramePlacement& region, int32_t t, IVideoFrame* frame) override;
  void ComposeOnto(const FramePlacement& placement, int32_t t, IVideoFrame* picture, IVideoFrame* target) override;

 private:
  friend class ModelChecker;

  // Raises on a bad index, so call it inside a MethodGuard.
  WaterMark& WaterMarkAt(uint32_t wm);
  // Copes with an empty or half-built pipeline. It must run before BuildPipeline, which overwrites
  // the pointers without releasing them.
  void ReleasePipeline();
  void BuildPipeline();
  void BuildWaterMarks();
  void BuildClipEffects();

  std::vector<ClipEffectEntry> clipEffects_;
  std::vector<WaterMark> waterMarks_;
  // Owned, in the order applied. Processors that could not be made or have another process mode
  // are left out, so positions need not match clipEffects_.
  std::vector<IVideoProc*> effectProcs_;
  // Owned; null without watermarks or when no usable compositor could be made.
  IVideoProc* composite_ = nullptr;
  // Owned, but ended with Destroy rather than Release.
  IImageDeinterlace* deinterlacer_ = nullptr;
  // Starts false because an empty configuration has nothing to build.
  bool changed_ = false;
  // 0 is off; any other value makes a deinterlacer.
  int32_t deinterlace_ = 0;
  IVideoFrame* outputFrame_ = nullptr;
  IAVManager* manager_ = nullptr;  // lent
};

}  // namespace Quendra

#endif  // MONTARIX_WATERMARK_VIDEO_WATERMARK_EFFECTS_H
