// A stand-in for the inner "VideoComposite" that records what the watermark
// processor asks of it. It opens each clip's source and each effect's processor
// through the manager, as a compositor does, owns them and releases them with
// itself, so the host fixture sees whether everything ends exactly once.
#ifndef MONTARIX_TESTS_UNIT_WATERMARK_RECORDING_COMPOSITE_H
#define MONTARIX_TESTS_UNIT_WATERMARK_RECORDING_COMPOSITE_H

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_host.h"
#include "placement.h"
#include "quendra/media.h"
#include "quendra/montarix.h"

namespace wmtest {

// What the compositor offers and refuses; by default it accepts everything. It is copied into the
// compositor when that is made, so a later change affects only the next one.
struct CompositeScript {
  bool offerMontarix = true;
  bool offerClipEffect = true;
  std::set<std::string> refusedUrls;     // AddClip answers -1
  std::set<std::string> refusedEffects;  // AddEffect answers -1
  bool lendNoEffectProcs = false;        // GetEffectProc answers null
  std::function<void()> onProcess;       // called by each ProcessInPlace
};

// One AddClip call with copies of its arguments, so it stays readable whatever the caller does
// with its own url and layout afterwards.
struct AddClipCall {
  std::string url;
  Quendra::ClipLayout layout;
};

// One AddEffect call. The clip is the id that AddClip returned and not the index of the watermark:
// the two part ways once a clip has been refused.
struct AddEffectCall {
  int32_t clip;
  std::string name;
  int32_t start, duration;
};

// One ProcessInPlace call. The frame is only a borrowed pointer, good for telling which frame was
// passed but not kept alive by this record.
struct ProcessCall {
  Quendra::FramePlacement placement;
  int32_t time;
  Quendra::IVideoFrame* frame;
};

// Implements the three interfaces in one object, so GetInterface can hand out parts of itself
// without creating anything. The calls the processor is expected to make are defined in the source
// file; the others are stubs that fail the test through Unexpected.
class RecordingComposite : public Quendra::IVideoProc,
                           public Quendra::IMontarix,
                           public Quendra::IMontarixClipEffect,
                           public fakes::Counted {
 public:
  // The manager is kept and used later by AddClip and AddEffect, so it must outlive those calls.
  // The object is ended with Release.
  static RecordingComposite* Create(Quendra::IAVManager* manager, CompositeScript script = {});

  // IAVProc
  void* GetInterface(const char* name) override;
  void Release() override;
  int32_t GetKindCode() override { return 1; }
  int32_t GetProcessMode() override { return Quendra::ProcessMode::kCopyFirst; }
  const char* GetName() override { return "VideoComposite"; }
  bool SetProperty(const char*, const char*) override { return Unexpected("SetProperty"); }
  // The comma reports the call first and then yields null, since the 0 from Unexpected cannot be
  // returned as a pointer.
  const char* GetProperty(const char*, int32_t*) override { return Unexpected("GetProperty"), nullptr; }
  IStrings* GetPropertyNames() override { return Unexpected("GetPropertyNames"), nullptr; }
  // IVideoProc
  bool Seek(int32_t) override { return Unexpected("Seek"); }
  int32_t CanSeek() override { return Unexpected("CanSeek"); }
  Quendra::IVideoFrame* ProcessCopy(const Quendra::FramePlacement&, int32_t, Quendra::IVideoFrame*) override {
    return Unexpected("ProcessCopy"), nullptr;
  }
  void ProcessInPlace(const Quendra::FramePlacement& region, int32_t t, Quendra::IVideoFrame* frame) override;
  void ComposeOnto(const Quendra::FramePlacement&, int32_t, Quendra::IVideoFrame*, Quendra::IVideoFrame*) override {
    Unexpected("ComposeOnto");
  }
  // IMontarix
  int32_t AddClip(const char* url, const Quendra::ClipLayout* layout) override;
  bool RemoveClip(int32_t) override { return Unexpected("RemoveClip"); }
  bool RemoveClipAt(uint32_t) override { return Unexpected("RemoveClipAt"); }
  bool GetClipLayout(int32_t, Quendra::ClipLayout*) override { return Unexpected("GetClipLayout"); }
  bool GetClipLayoutAt(uint32_t, Quendra::ClipLayout*) override { return Unexpected("GetClipLayoutAt"); }
  bool SetClipLayout(int32_t, const Quendra::ClipLayout*) override { return Unexpected("SetClipLayout"); }
  bool SetClipLayoutAt(uint32_t, const Quendra::ClipLayout*) override { return Unexpected("SetClipLayoutAt"); }
  int32_t GetClipCount() override { return Unexpected("GetClipCount"); }
  int32_t GetClipId(uint32_t) override { return Unexpected("GetClipId"); }
  Quendra::IVideoSource* GetClipSource(int32_t id) override;
  bool ResetClip(int32_t) override { return Unexpected("ResetClip"); }
  // IMontarixClipEffect
  int32_t GetEffectCount(int32_t) override { return Unexpected("GetEffectCount"); }
  int32_t GetEffectId(int32_t, uint32_t) override { return Unexpected("GetEffectId"); }
  int32_t AddEffect(int32_t clip, const char* name, int32_t start, int32_t duration) override;
  Quendra::IVideoProc* GetEffectProc(int32_t clip, int32_t effect) override;
  bool SetEffectTiming(int32_t, int32_t, int32_t, int32_t) override { return Unexpected("SetEffectTiming"); }
  int32_t GetEffectIndex(int32_t, int32_t) override { return Unexpected("GetEffectIndex"); }
  bool MoveEffect(int32_t, int32_t, uint32_t) override { return Unexpected("MoveEffect"); }
  bool GetEffectTiming(int32_t, int32_t, int32_t*, int32_t*) override { return Unexpected("GetEffectTiming"); }
  bool RemoveEffect(int32_t, int32_t) override { return Unexpected("RemoveEffect"); }

  // Every call in order, e.g. "GetInterface IMontarix", "AddClip a.png",
  // "GetClipSource 0", "AddEffect 0 Blur", "GetEffectProc 0 0".
  const std::vector<std::string>& log() const { return log_; }
  // These three lists hold calls in the order they came. Refused clips and effects are included,
  // so their sizes can be larger than the number of things opened.
  const std::vector<AddClipCall>& addClips() const { return addClips_; }
  const std::vector<AddEffectCall>& addEffects() const { return addEffects_; }
  const std::vector<ProcessCall>& processCalls() const { return processCalls_; }
  // The source opened for a clip, the processor made for an effect (null if none).
  Quendra::IVideoSource* SourceOf(int32_t clip) const;
  // Takes the effect id alone, which is enough because ids are not reused between clips.
  Quendra::IVideoProc* ProcOf(int32_t effect) const;

 private:
  // The constructor is private, and this lets the helper used by Create reach it.
  template <typename T, typename... Args>
  friend T* fakes::MakeCounted(Args&&... args);
  RecordingComposite(Quendra::IAVManager* manager, CompositeScript script);
  int32_t Unexpected(const char* operation);
  void Log(std::string entry);

  Quendra::IAVManager* manager_;
  CompositeScript script_;
  // Owned objects by the id that was returned for them. An entry exists only after a successful
  // call and stays in the map after Release, when the pointer no longer belongs to this object.
  std::map<int32_t, Quendra::IVideoSource*> sources_;
  std::map<int32_t, Quendra::IVideoProc*> effectProcs_;
  // The next free ids, counted separately for clips and effects. They only grow, and a refused
  // call leaves them as they are.
  int32_t nextClip_ = 0;
  int32_t nextEffect_ = 0;
  std::vector<std::string> log_;
  std::vector<AddClipCall> addClips_;
  std::vector<AddEffectCall> addEffects_;
  std::vector<ProcessCall> processCalls_;
};

}  // namespace wmtest

#endif  // MONTARIX_TESTS_UNIT_WATERMARK_RECORDING_COMPOSITE_H
