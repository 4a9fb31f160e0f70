/*
 * Answers the plug-in's requests for sources and processors out of two maps that a test fills
 * beforehand. Each request is logged first and looked up second, so refused requests show in
 * calls_ too; then the entry either refuses with null or its factory builds the object. Only a
 * built object sets made on its logged call and joins the lists behind the Last and Made queries.
 * While a request is served, the manager's own strings and vectors grow under HostAllocScope,
 * because the failing allocator lets such allocations through.
 */
#include "fake_manager.h"

#include "alloc_gate.h"
#include "error_sink.h"

namespace fakes {
namespace {

// Reports a fixed line and file instead of this call's own position, so a test can compare both
// with constants.
void WriteError(int32_t code, const std::string& message) {
  Sink().SetError(code, message.c_str(), kManagerErrorLine, kManagerErrorFile);
}

}  // namespace

// Only the factory is replaced; a fail or noVideo flag set earlier for the same URL stays in
// force.
void FakeManager::AddSource(const std::string& url, SourceFactory factory) {
  sources_[url].factory = std::move(factory);
}

void FakeManager::AddSource(const std::string& url, std::vector<FrameSpec> frames,
                            std::function<void(FakeSource&)> setup) {
  // The captured list is const inside the lambda, so Create gets a copy and a second open plays
  // the whole script again.
  AddSource(url, [frames = std::move(frames), setup = std::move(setup)]() {
    FakeSource* source = FakeSource::Create(frames);
    if (setup) setup(*source);
    return source;
  });
}

void FakeManager::FailSource(const std::string& url, bool writeSinkError) {
  SourceEntry& entry = sources_[url];
  entry.fail = true;
  entry.writeError = writeSinkError;
}

void FakeManager::NoVideoSource(const std::string& url) { sources_[url].noVideo = true; }

void FakeManager::AddProc(const std::string& name, ProcFactory factory) {
  procs_[name].factory = std::move(factory);
}

void FakeManager::AddFakeProc(const std::string& name, int32_t processMode,
                              std::function<void(FakeProc&)> setup) {
  AddProc(name, [name, processMode, setup = std::move(setup)]() -> Quendra::IVideoProc* {
    FakeProc* proc = FakeProc::Create(name, processMode);
    // Create opens a scope of its own; this one covers setup, whose Declare calls allocate.
    HostAllocScope scope;
    if (setup) setup(*proc);
    return proc;
  });
}

void FakeManager::FailProc(const std::string& name, bool writeSinkError) {
  ProcEntry& entry = procs_[name];
  entry.fail = true;
  entry.writeError = writeSinkError;
}

Quendra::IVideoSource* FakeManager::CreateVideoSource(const char* url, int32_t flags,
                                                      int32_t* audioStream, int32_t* videoStream,
                                                      int32_t* subtitleStream, void* reserved) {
  Call call;
  std::string text;
  {
    HostAllocScope scope;
    text = url ? url : "<null>";
    call.kind = Call::kSource;
    call.text = text;
    call.flags = flags;
    call.streamPlaces = audioStream && videoStream && subtitleStream;
    call.reservedNull = reserved == nullptr;
    calls_.push_back(call);
  }
  auto entry = sources_.find(text);
  // The null test is separate because a source could be registered under the literal text
  // "<null>".
  if (url == nullptr || entry == sources_.end()) {
    if (unknownWritesError_) {
      HostAllocScope scope;
      WriteError(kUnknownErrorCode, "Unknown source " + text);
    }
    return nullptr;
  }
  if (entry->second.fail) {
    if (entry->second.writeError) {
      HostAllocScope scope;
      WriteError(kSourceErrorCode, "Cannot open source " + text);
    }
    return nullptr;
  }
  HostAllocScope scope;
  FakeSource* source = entry->second.factory ? entry->second.factory() : FakeSource::Create();
  if (source == nullptr) return nullptr;
  // The stream numbers are written only once a source exists, so a refused open leaves the
  // caller's values as they were.
  if (audioStream) *audioStream = -1;
  if (videoStream) *videoStream = entry->second.noVideo ? -1 : 0;
  if (subtitleStream) *subtitleStream = -1;
  calls_.back().made = true;
  sourcesMade_[text].push_back(source);
  return source;
}

Quendra::IVideoProc* FakeManager::CreateVideoProc(const char* name) {
  std::string text;
  {
    HostAllocScope scope;
    text = name ? name : "<null>";
    Call call;
    call.kind = Call::kProc;
    call.text = text;
    calls_.push_back(call);
  }
  // Remember the position: a factory that builds a plug-in processor may call
  // back into this manager and add calls of its own.
  std::size_t position = calls_.size() - 1;
  auto entry = procs_.find(text);
  if (name == nullptr || entry == procs_.end()) {
    if (unknownWritesError_) {
      HostAllocScope scope;
      WriteError(kUnknownErrorCode, "Unknown processor " + text);
    }
    return nullptr;
  }
  // There is no default processor: unlike a source, an entry without a factory is refused.
  if (entry->second.fail || !entry->second.factory) {
    if (entry->second.writeError) {
      HostAllocScope scope;
      WriteError(kProcErrorCode, "Cannot make processor " + text);
    }
    return nullptr;
  }
  // This method's scope opens only after the factory has run, so a real plug-in processor built
  // there still meets the failing allocator.
  Quendra::IVideoProc* proc = entry->second.factory();
  if (proc == nullptr) return nullptr;
  HostAllocScope scope;
  calls_[position].made = true;
  procsMade_[text].push_back(proc);
  return proc;
}

std::vector<std::string> FakeManager::TextsOf(Call::Kind kind) const {
  HostAllocScope scope;
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    if (call.kind == kind) texts.push_back(call.text);
  }
  return texts;
}

std::vector<FakeSource*> FakeManager::SourcesMade(const std::string& url) const {
  auto found = sourcesMade_.find(url);
  return found == sourcesMade_.end() ? std::vector<FakeSource*>() : found->second;
}

FakeSource* FakeManager::LastSource(const std::string& url) const {
  auto found = sourcesMade_.find(url);
  // A key enters the map together with its first push_back, so a list that is found has a last
  // element.
  return found == sourcesMade_.end() ? nullptr : found->second.back();
}

std::vector<Quendra::IVideoProc*> FakeManager::ProcsMade(const std::string& name) const {
  auto found = procsMade_.find(name);
  return found == procsMade_.end() ? std::vector<Quendra::IVideoProc*>() : found->second;
}

Quendra::IVideoProc* FakeManager::LastProc(const std::string& name) const {
  auto found = procsMade_.find(name);
  return found == procsMade_.end() ? nullptr : found->second.back();
}

FakeProc* FakeManager::LastFakeProc(const std::string& name) const {
  // dynamic_cast passes null through, so "nothing made" and "not a FakeProc" both give null.
  return dynamic_cast<FakeProc*>(LastProc(name));
}

}  // namespace fakes
