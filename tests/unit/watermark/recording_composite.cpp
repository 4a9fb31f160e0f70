/*
 * Answers the calls of a watermark processor like a small compositor and writes each one down for
 * the tests. A call first checks that the object is still alive, then logs itself, records its
 * arguments and lets the script decide whether it succeeds. AddClip and AddEffect open real
 * objects through the manager and file them under the ids they return, which GetClipSource and
 * GetEffectProc look up later. Those objects stay owned here until Release passes the release on
 * to them.
 */
#include "recording_composite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace wmtest {

RecordingComposite::RecordingComposite(Quendra::IAVManager* manager, CompositeScript script)
    : Counted(fakes::Kind::kProc), manager_(manager), script_(std::move(script)) {}

RecordingComposite* RecordingComposite::Create(Quendra::IAVManager* manager, CompositeScript script) {
  fakes::HostAllocScope scope;
  return fakes::MakeCounted<RecordingComposite>(manager, std::move(script));
}

void RecordingComposite::Log(std::string entry) {
  fakes::HostAllocScope scope;
  log_.push_back(std::move(entry));
}

// Fails the test without stopping it. The 0 it returns becomes false or 0 in the stubs of the
// header, so the caller sees an ordinary refusal.
int32_t RecordingComposite::Unexpected(const char* operation) {
  fakes::HostAllocScope scope;
  ADD_FAILURE() << "the watermark processor called " << operation << " on its compositor";
  Log(std::string("unexpected ") + operation);
  return 0;
}

void* RecordingComposite::GetInterface(const char* name) {
  fakes::HostAllocScope scope;
  if (!CheckAlive("GetInterface")) return nullptr;
  Log(std::string("GetInterface ") + (name ? name : "<null>"));
  if (name == nullptr) return nullptr;
  // Each cast picks the matching base part of the object. Those parts lie at different addresses,
  // and the void pointer is only valid when cast back to the same interface.
  if (std::strcmp(name, "IVideoProc") == 0) return static_cast<Quendra::IVideoProc*>(this);
  if (std::strcmp(name, "IMontarix") == 0 && script_.offerMontarix) return static_cast<Quendra::IMontarix*>(this);
  if (std::strcmp(name, "IMontarixClipEffect") == 0 && script_.offerClipEffect) {
    return static_cast<Quendra::IMontarixClipEffect*>(this);
  }
  return nullptr;  // silently: the sink then shows whether the caller reported anything itself
}

void RecordingComposite::Release() {
  // A repeated release ends here, so the sources and processors below are released once.
  if (!MarkReleased()) return;
  for (auto& clip : sources_) clip.second->Release();
  for (auto& effect : effectProcs_) effect.second->Release();
}

void RecordingComposite::ProcessInPlace(const Quendra::FramePlacement& region, int32_t t,
                                        Quendra::IVideoFrame* frame) {
  fakes::HostAllocScope scope;
  if (!CheckAlive("ProcessInPlace")) return;
  Log("ProcessInPlace");
  processCalls_.push_back({region, t, frame});
  if (script_.onProcess) script_.onProcess();
}

int32_t RecordingComposite::AddClip(const char* url, const Quendra::ClipLayout* layout) {
  fakes::HostAllocScope scope;
  if (!CheckAlive("AddClip")) return -1;
  Log(std::string("AddClip ") + (url ? url : "<null>"));
  if (url == nullptr || layout == nullptr) {
    ADD_FAILURE() << "AddClip with a null argument";
    return -1;
  }
  // Recorded ahead of the refusal, so a test can also see the layout of a clip that was turned
  // down.
  addClips_.push_back({url, *layout});
  if (script_.refusedUrls.count(url) != 0) return -1;
  int32_t audio = 0, video = 0, subtitles = 0;
  Quendra::IVideoSource* source = manager_->CreateVideoSource(url, 0, &audio, &video, &subtitles, nullptr);
  if (source == nullptr) return -1;
  sources_[nextClip_] = source;
  // Only a success uses up an id: with W2 refused, W1 gets 0 and W3 gets 1.
  return nextClip_++;
}

Quendra::IVideoSource* RecordingComposite::GetClipSource(int32_t id) {
  fakes::HostAllocScope scope;
  if (!CheckAlive("GetClipSource")) return nullptr;
  Log("GetClipSource " + std::to_string(id));
  return SourceOf(id);
}

int32_t RecordingComposite::AddEffect(int32_t clip, const char* name, int32_t start, int32_t duration) {
  fakes::HostAllocScope scope;
  if (!CheckAlive("AddEffect")) return -1;
  Log("AddEffect " + std::to_string(clip) + " " + (name ? name : "<null>"));
  if (name == nullptr) {
    ADD_FAILURE() << "AddEffect with a null name";
    return -1;
  }
  addEffects_.push_back({clip, name, start, duration});
  // Only clips that were opened are in the map, so an effect on a refused clip fails the test.
  if (sources_.count(clip) == 0) {
    ADD_FAILURE() << "AddEffect on clip " << clip << ", which was never added";
    return -1;
  }
  if (script_.refusedEffects.count(name) != 0) return -1;
  Quendra::IVideoProc* processor = manager_->CreateVideoProc(name);
  if (processor == nullptr) return -1;
  effectProcs_[nextEffect_] = processor;
  // The ids run on across all clips. If clip 0 has effects 0 and 1, the first effect on clip 1
  // gets 2.
  return nextEffect_++;
}

Quendra::IVideoProc* RecordingComposite::GetEffectProc(int32_t clip, int32_t effect) {
  fakes::HostAllocScope scope;
  if (!CheckAlive("GetEffectProc")) return nullptr;
  Log("GetEffectProc " + std::to_string(clip) + " " + std::to_string(effect));
  // The clip is only logged, because the effect id alone is unique within the compositor.
  return script_.lendNoEffectProcs ? nullptr : ProcOf(effect);
}

Quendra::IVideoSource* RecordingComposite::SourceOf(int32_t clip) const {
  auto found = sources_.find(clip);
  return found == sources_.end() ? nullptr : found->second;
}

Quendra::IVideoProc* RecordingComposite::ProcOf(int32_t effect) const {
  auto found = effectProcs_.find(effect);
  return found == effectProcs_.end() ? nullptr : found->second;
}

}  // namespace wmtest
