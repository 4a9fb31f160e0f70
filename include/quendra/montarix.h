// Configuration interfaces of the compositor and of the watermark processor.
#ifndef QUENDRA_MONTARIX_H
#define QUENDRA_MONTARIX_H

#include <cstdint>

#include "quendra/av_proc.h"

namespace Quendra {

// Abstract interfaces through which a caller arranges timed media: a compositor's clips, a
// transition or effects on a clip, and the watermark processor's own lists. The first three name a
// clip by an int32_t id, while positions in a list or stack travel as uint32_t. Calls go by vtable
// slot, so the order of declaration is part of the contract and a method put in the middle would
// move all those after it.
class IVideoSource;

// Clip list of "VideoComposite". Slots 0-10.
class IMontarix {
 public:
  virtual int32_t AddClip(const char* url, const ClipLayout* layout) = 0;
  virtual bool RemoveClip(int32_t id) = 0;
  // Takes a stacking position where RemoveClip takes an id. The two integer types convert
  // silently, so a swapped argument still compiles.
  virtual bool RemoveClipAt(uint32_t z) = 0;
  virtual bool GetClipLayout(int32_t id, ClipLayout* out) = 0;
  virtual bool GetClipLayoutAt(uint32_t z, ClipLayout* out) = 0;
  virtual bool SetClipLayout(int32_t id, const ClipLayout* layout) = 0;
  virtual bool SetClipLayoutAt(uint32_t z, const ClipLayout* layout) = 0;
  virtual int32_t GetClipCount() = 0;
  virtual int32_t GetClipId(uint32_t z) = 0;
  virtual IVideoSource* GetClipSource(int32_t id) = 0;
  virtual bool ResetClip(int32_t id) = 0;

 protected:
  // Protected and not virtual: delete through the interface does not compile, and the destructor
  // takes no slot.
  ~IMontarix() = default;
};

// One transition per clip. Slots 0-4.
class IVideoCompositeTransition {
 public:
  virtual IVideoProc* SetTransition(int32_t id, int32_t start, int32_t duration, const char* name) = 0;
  virtual bool SetTransitionTiming(int32_t id, int32_t start, int32_t duration) = 0;
  virtual bool GetTransitionTiming(int32_t id, int32_t* start, int32_t* duration) = 0;
  virtual IVideoProc* GetTransition(int32_t id) = 0;
  virtual bool RemoveTransition(int32_t id) = 0;

 protected:
  ~IVideoCompositeTransition() = default;
};

// Timed effect processors on a clip. Slots 0-8.
class IMontarixClipEffect {
 public:
  virtual int32_t GetEffectCount(int32_t clip) = 0;
  virtual int32_t GetEffectId(int32_t clip, uint32_t index) = 0;
  // The name comes before the timing here, whereas SetTransition and InsertWaterMarkEffect take
  // start and duration first.
  virtual int32_t AddEffect(int32_t clip, const char* name, int32_t start, int32_t duration) = 0;
  virtual IVideoProc* GetEffectProc(int32_t clip, int32_t effect) = 0;
  virtual bool SetEffectTiming(int32_t clip, int32_t effect, int32_t start, int32_t duration) = 0;
  virtual int32_t GetEffectIndex(int32_t clip, int32_t effect) = 0;
  // The effect is given by id but its destination by index; GetEffectIndex and GetEffectId
  // translate between the two.
  virtual bool MoveEffect(int32_t clip, int32_t effect, uint32_t index) = 0;
  virtual bool GetEffectTiming(int32_t clip, int32_t effect, int32_t* start, int32_t* duration) = 0;
  virtual bool RemoveEffect(int32_t clip, int32_t effect) = 0;

 protected:
  ~IMontarixClipEffect() = default;
};

// Configuration of "VideoWaterMarkEffects". Slots 0-11.
class IVideoWaterMarkEffects {
 public:
  virtual bool SetDeinterlace(int32_t setting) = 0;
  virtual int32_t GetDeinterlace() = 0;
  virtual int32_t GetClipEffectCount() = 0;
  // No count goes with names and values, so their extent has to come from the arrays themselves.
  virtual int32_t InsertClipEffect(uint32_t index, const char* name, const char* const* names,
                                   const char* const* values) = 0;
  virtual bool RemoveClipEffect(uint32_t index) = 0;
  virtual int32_t GetWaterMarkCount() = 0;
  virtual int32_t InsertWaterMark(uint32_t index, const char* url, const char* html,
                                  const ClipLayout* layout) = 0;
  virtual bool RemoveWaterMark(uint32_t index) = 0;
  virtual int32_t GetWaterMarkEffectCount(uint32_t wm) = 0;
  virtual int32_t InsertWaterMarkEffect(uint32_t wm, uint32_t index, int32_t start, int32_t duration,
                                        const char* name, const char* const* names,
                                        const char* const* values) = 0;
  virtual bool RemoveWaterMarkEffect(uint32_t wm, uint32_t index) = 0;
  virtual int32_t IsPassThrough() = 0;

 protected:
  ~IVideoWaterMarkEffects() = default;
};

}  // namespace Quendra

#endif  // QUENDRA_MONTARIX_H
