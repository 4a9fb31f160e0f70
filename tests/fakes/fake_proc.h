// A host processor (effect or transition) made by FakeManager::CreateVideoProc.
// It has a settable process mode and declared text properties (SetProperty on
// an undeclared name fails with 10021005 in the sink, as the plug-in's own
// processors do), records every call, and applies an optional action to the
// pixels: ProcessInPlace applies it to the frame given; ProcessCopy to a copy
// that the proc owns until its next ProcessCopy or its Release.
#ifndef MONTARIX_TESTS_FAKES_FAKE_PROC_H
#define MONTARIX_TESTS_FAKES_FAKE_PROC_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_frame.h"
#include "placement.h"
#include "quendra/av_proc.h"
#include "quendra/media.h"
#include "registry.h"

namespace fakes {

struct ProcCall {
  enum Kind { kSetProperty, kProcessCopy, kProcessInPlace, kComposeOnto, kSeek };
  Kind kind;
  Quendra::FramePlacement placement{};  // the processing calls
  int32_t time = 0;                     // processing calls and Seek
  Quendra::IVideoFrame* frame = nullptr;   // the picture given
  Quendra::IVideoFrame* target = nullptr;  // ComposeOnto's target
  std::string name, value;                 // SetProperty
  bool ok = true;                          // SetProperty's result
};

class FakeProc : public Quendra::IVideoProc, public Counted {
 public:
  using Action = std::function<void(Quendra::IVideoFrame*)>;
  using TimedAction =
      std::function<void(Quendra::IVideoFrame*, int32_t t, const Quendra::FramePlacement&)>;
  using Compose = std::function<void(const Quendra::FramePlacement&, int32_t t,
                                     Quendra::IVideoFrame* picture, Quendra::IVideoFrame* target)>;

  static FakeProc* Create(const std::string& name, int32_t processMode = Quendra::ProcessMode::kCopyFirst);

  // IAVProc
  void* GetInterface(const char* name) override;  // "IVideoProc" only
  void Release() override;
  int32_t GetKindCode() override { return kindCode_; }
  int32_t GetProcessMode() override;
  const char* GetName() override { return name_.c_str(); }
  bool SetProperty(const char* name, const char* value) override;
  const char* GetProperty(const char* name, int32_t* type) override;
  IStrings* GetPropertyNames() override;  // not offered: null with 10021009 in the sink
  // IVideoProc
  bool Seek(int32_t t) override;
  int32_t CanSeek() override { return 1; }
  Quendra::IVideoFrame* ProcessCopy(const Quendra::FramePlacement& region, int32_t t,
                                    Quendra::IVideoFrame* frame) override;
  void ProcessInPlace(const Quendra::FramePlacement& region, int32_t t,
                      Quendra::IVideoFrame* frame) override;
  void ComposeOnto(const Quendra::FramePlacement& placement, int32_t t, Quendra::IVideoFrame* picture,
                   Quendra::IVideoFrame* target) override;

  // Set-up
  void SetProcessMode(int32_t mode) { processMode_ = mode; }
  void SetKindCode(int32_t code) { kindCode_ = code; }
  void Declare(const std::string& property, const std::string& initial = "");
  void SetAction(Action action);
  void SetTimedAction(TimedAction action) { action_ = std::move(action); }
  void SetCompose(Compose compose) { compose_ = std::move(compose); }

  // Recordings
  const std::vector<ProcCall>& calls() const { return calls_; }
  std::vector<ProcCall> CallsOf(ProcCall::Kind kind) const;
  std::size_t CountOf(ProcCall::Kind kind) const { return CallsOf(kind).size(); }
  // The text last set for a declared property ("" when undeclared).
  std::string Property(const std::string& name) const;
  bool Declared(const std::string& name) const { return properties_.count(name) != 0; }
  long processModeCalls() const { return processModeCalls_; }
  const std::vector<std::string>& interfaceRequests() const { return interfaceRequests_; }
  // The frame that the last ProcessCopy returned (owned by the proc), or null.
  FakeFrame* output() const { return output_; }

 private:
  template <typename T, typename... Args>
  friend T* MakeCounted(Args&&... args);
  FakeProc(const std::string& name, int32_t processMode);
  ProcCall& Record(ProcCall::Kind kind, const Quendra::FramePlacement* placement, int32_t t,
                   Quendra::IVideoFrame* frame);

  std::string name_;
  int32_t processMode_;
  int32_t kindCode_ = 1;
  std::map<std::string, std::string> properties_;
  TimedAction action_;
  Compose compose_;
  FakeFrame* output_ = nullptr;
  std::vector<ProcCall> calls_;
  long processModeCalls_ = 0;
  std::vector<std::string> interfaceRequests_;
};

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_FAKE_PROC_H
