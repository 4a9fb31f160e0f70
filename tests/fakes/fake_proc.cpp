/*
 * Plays a host processor whose behaviour a test scripts through properties and callbacks. The
 * processing calls and SetProperty go through Record before their arguments are judged, so a call
 * with bad arguments is still found in calls_. Null pointers and undeclared names end as codes in
 * the error sink, while calls on a released processor are caught by CheckAlive. ProcessCopy keeps
 * its result in output_, the one frame the processor owns; the next copy of a usable frame, or
 * Release, gives it up.
 */
#include "fake_proc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "alloc_gate.h"
#include "error_sink.h"

namespace fakes {
namespace {

// The errors the plug-in's own processors report for the same faults.
void ProcError(int32_t code, const char* message) { Sink().SetError(code, message, __LINE__, __FILE__); }

void BadPointer() { ProcError(ZelkoError::kBadPointer, "Bad pointer"); }

void NoSuchProperty(const char* name) {
  std::string message = std::string("Property with name(") + name + ") does not exist";
  ProcError(ZelkoError::kNotFound, message.c_str());
}

}  // namespace

FakeProc::FakeProc(const std::string& name, int32_t processMode)
    : Counted(Kind::kProc), name_(name), processMode_(processMode) {}

FakeProc* FakeProc::Create(const std::string& name, int32_t processMode) {
  HostAllocScope scope;
  return MakeCounted<FakeProc>(name, processMode);
}

void* FakeProc::GetInterface(const char* name) {
  HostAllocScope scope;
  if (!CheckAlive("GetInterface")) return nullptr;
  interfaceRequests_.push_back(name ? name : "<null>");
  if (name == nullptr) {
    BadPointer();
    return nullptr;
  }
  // The class has two bases and the result loses its type, so the cast fixes which base the
  // address belongs to.
  if (std::strcmp(name, "IVideoProc") == 0) return static_cast<Quendra::IVideoProc*>(this);
  ProcError(ZelkoError::kNotSupported, name);
  return nullptr;
}

void FakeProc::Release() {
  // A second Release stops here, before output_ could be given up twice.
  if (!MarkReleased()) return;
  if (output_ != nullptr) output_->ReleaseByOwner();
  output_ = nullptr;
}

int32_t FakeProc::GetProcessMode() {
  // The result is not used: even after release the call is counted and the mode returned.
  CheckAlive("GetProcessMode");
  ++processModeCalls_;
  return processMode_;
}

void FakeProc::Declare(const std::string& property, const std::string& initial) {
  properties_[property] = initial;
}

bool FakeProc::SetProperty(const char* name, const char* value) {
  HostAllocScope scope;
  if (!CheckAlive("SetProperty")) return false;
  ProcCall& call = Record(ProcCall::kSetProperty, nullptr, 0, nullptr);
  call.name = name ? name : "<null>";
  call.value = value ? value : "<null>";
  // Stays false through the early returns; only a stored value turns it true.
  call.ok = false;
  if (name == nullptr || value == nullptr) {
    BadPointer();
    return false;
  }
  auto entry = properties_.find(name);
  if (entry == properties_.end()) {
    NoSuchProperty(name);
    return false;
  }
  entry->second = value;
  call.ok = true;
  return true;
}

const char* FakeProc::GetProperty(const char* name, int32_t* type) {
  HostAllocScope scope;
  if (!CheckAlive("GetProperty")) return nullptr;
  if (name == nullptr) {
    BadPointer();
    return nullptr;
  }
  auto entry = properties_.find(name);
  if (entry == properties_.end()) {
    NoSuchProperty(name);
    return nullptr;
  }
  if (type) *type = 0;
  // This points into the stored string, so a later SetProperty of the same name can make it stale.
  return entry->second.c_str();
}

IStrings* FakeProc::GetPropertyNames() {
  CheckAlive("GetPropertyNames");
  ProcError(ZelkoError::kNotSupported, "GetPropertyNames");
  return nullptr;
}

bool FakeProc::Seek(int32_t t) {
  HostAllocScope scope;
  if (!CheckAlive("Seek")) return false;
  Record(ProcCall::kSeek, nullptr, t, nullptr);
  return true;
}

void FakeProc::SetAction(Action action) {
  // An empty action must not be wrapped: the lambda would count as set, and calling it would throw
  // std::bad_function_call.
  if (!action) {
    action_ = nullptr;
    return;
  }
  action_ = [action](Quendra::IVideoFrame* frame, int32_t, const Quendra::FramePlacement&) {
    action(frame);
  };
}

Quendra::IVideoFrame* FakeProc::ProcessCopy(const Quendra::FramePlacement& region, int32_t t,
                                            Quendra::IVideoFrame* frame) {
  HostAllocScope scope;
  if (!CheckAlive("ProcessCopy")) return nullptr;
  Record(ProcCall::kProcessCopy, &region, t, frame);
  FakeFrame* source = AsFake(frame);
  if (source == nullptr || !source->CheckUsable("ProcessCopy")) {
    if (source == nullptr) BadPointer();
    return nullptr;
  }
  // The former copy is given up only after the new frame has passed its checks, so a rejected call
  // leaves it lent.
  if (output_ != nullptr) output_->ReleaseByOwner();
  output_ = source->Copy();
  output_->LendFrom(this);
  if (action_) action_(output_, t, region);
  return output_;
}

void FakeProc::ProcessInPlace(const Quendra::FramePlacement& region, int32_t t,
                              Quendra::IVideoFrame* frame) {
  HostAllocScope scope;
  if (!CheckAlive("ProcessInPlace")) return;
  Record(ProcCall::kProcessInPlace, &region, t, frame);
  FakeFrame* fake = AsFake(frame);
  if (fake == nullptr) {
    BadPointer();
    return;
  }
  if (fake->CheckUsable("ProcessInPlace") && action_) action_(frame, t, region);
}

void FakeProc::ComposeOnto(const Quendra::FramePlacement& placement, int32_t t,
                           Quendra::IVideoFrame* picture, Quendra::IVideoFrame* target) {
  HostAllocScope scope;
  if (!CheckAlive("ComposeOnto")) return;
  // Record takes a single frame, so the target is added through the returned reference.
  Record(ProcCall::kComposeOnto, &placement, t, picture).target = target;
  if (compose_) compose_(placement, t, picture, target);
}

// The reference points into calls_ and holds only until the next push_back. Frames are logged as
// bare pointers, good for comparing identity but not for keeping the pixels of that moment.
ProcCall& FakeProc::Record(ProcCall::Kind kind, const Quendra::FramePlacement* placement,
                           int32_t t, Quendra::IVideoFrame* frame) {
  ProcCall call;
  call.kind = kind;
  if (placement) call.placement = *placement;
  call.time = t;
  call.frame = frame;
  calls_.push_back(call);
  return calls_.back();
}

std::vector<ProcCall> FakeProc::CallsOf(ProcCall::Kind kind) const {
  HostAllocScope scope;
  std::vector<ProcCall> matching;
  for (const ProcCall& call : calls_) {
    if (call.kind == kind) matching.push_back(call);
  }
  return matching;
}

std::string FakeProc::Property(const std::string& name) const {
  auto entry = properties_.find(name);
  // Undeclared and declared-but-empty look alike here; Declared tells them apart.
  return entry == properties_.end() ? std::string() : entry->second;
}

}  // namespace fakes
