// The host's manager, lent to the plug-in (not counted; a test owns it, usually
// as a fixture member). It opens sources by exact URL text and makes processors
// by exact name from what the test registered, and records every call in order.
// Unregistered URLs and names give null (and, with SetUnknownWritesError, an
// error in the sink).
#ifndef MONTARIX_TESTS_FAKES_FAKE_MANAGER_H
#define MONTARIX_TESTS_FAKES_FAKE_MANAGER_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_proc.h"
#include "fake_source.h"
#include "quendra/media.h"

namespace fakes {

// What the manager writes into the sink when it fails on request.
constexpr int32_t kSourceErrorCode = 10990001;  // FailSource(url, true): "Cannot open source <url>"
constexpr int32_t kProcErrorCode = 10990002;    // FailProc(name, true): "Cannot make processor <name>"
constexpr int32_t kUnknownErrorCode = 10990003;  // "Unknown source <url>" / "Unknown processor <name>"
constexpr int32_t kManagerErrorLine = 4242;
constexpr const char* kManagerErrorFile = "fake_host/manager";

class FakeManager : public Quendra::IAVManager {
 public:
  struct Call {
    enum Kind { kSource, kProc };
    Kind kind;
    std::string text;  // URL or processor name as received
    bool made = false;
    // CreateVideoSource only: its flags, whether the three stream places were
    // given, and whether the last argument was null.
    int32_t flags = 0;
    bool streamPlaces = false;
    bool reservedNull = true;
  };
  using SourceFactory = std::function<FakeSource*()>;
  using ProcFactory = std::function<Quendra::IVideoProc*()>;

  FakeManager() = default;
  FakeManager(const FakeManager&) = delete;
  FakeManager& operator=(const FakeManager&) = delete;
  ~FakeManager() = default;

  // Sources: each open calls the factory (or makes a new FakeSource playing
  // frames, then calls setup on it).
  void AddSource(const std::string& url, SourceFactory factory);
  void AddSource(const std::string& url, std::vector<FrameSpec> frames,
                 std::function<void(FakeSource&)> setup = {});
  // Opening url fails; with writeSinkError the sink first gets kSourceErrorCode.
  void FailSource(const std::string& url, bool writeSinkError);
  // Opening url gives its source (an empty one when none was added) but writes
  // -1 as the video stream number.
  void NoVideoSource(const std::string& url);

  // Processors: each request calls the factory, which may hand out FakeProcs or
  // real plug-in processors.
  void AddProc(const std::string& name, ProcFactory factory);
  // Each request makes a new FakeProc of that name and mode, then calls setup.
  void AddFakeProc(const std::string& name, int32_t processMode = Quendra::ProcessMode::kCopyFirst,
                   std::function<void(FakeProc&)> setup = {});
  void FailProc(const std::string& name, bool writeSinkError);

  void SetUnknownWritesError(bool write) { unknownWritesError_ = write; }

  // IAVManager
  Quendra::IVideoSource* CreateVideoSource(const char* url, int32_t flags, int32_t* audioStream,
                                           int32_t* videoStream, int32_t* subtitleStream,
                                           void* reserved) override;
  Quendra::IVideoProc* CreateVideoProc(const char* name) override;

  // Recordings
  const std::vector<Call>& calls() const { return calls_; }
  // Texts of the calls of one kind, in order.
  std::vector<std::string> TextsOf(Call::Kind kind) const;
  std::vector<std::string> SourceUrls() const { return TextsOf(Call::kSource); }
  std::vector<std::string> ProcNames() const { return TextsOf(Call::kProc); }
  // Fakes made for a URL or name, in order; the last one or null.
  std::vector<FakeSource*> SourcesMade(const std::string& url) const;
  FakeSource* LastSource(const std::string& url) const;
  std::vector<Quendra::IVideoProc*> ProcsMade(const std::string& name) const;
  Quendra::IVideoProc* LastProc(const std::string& name) const;
  FakeProc* LastFakeProc(const std::string& name) const;  // null unless it is a FakeProc
  void ClearCalls() { calls_.clear(); }

 private:
  struct SourceEntry {
    SourceFactory factory;
    bool fail = false;
    bool writeError = false;
    bool noVideo = false;
  };
  struct ProcEntry {
    ProcFactory factory;
    bool fail = false;
    bool writeError = false;
  };

  std::map<std::string, SourceEntry> sources_;
  std::map<std::string, ProcEntry> procs_;
  bool unknownWritesError_ = false;
  std::vector<Call> calls_;
  std::map<std::string, std::vector<FakeSource*>> sourcesMade_;
  std::map<std::string, std::vector<Quendra::IVideoProc*>> procsMade_;
};

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_FAKE_MANAGER_H
