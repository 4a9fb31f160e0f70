// A scripted host source. It plays a list of FrameSpec in order: ReadFrame makes
// a new FakeFrame for the next entry (painted with its fill, or by the painter),
// lent until the next ReadFrame or the source's Release. Seek(t) moves to the
// first entry with time >= t; IsEnd is true when no entry is left. Every call is
// recorded. With EnableHtmlRender the source offers "ISimpleHTMLRender".
#ifndef MONTARIX_TESTS_FAKES_FAKE_SOURCE_H
#define MONTARIX_TESTS_FAKES_FAKE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_frame.h"
#include "quendra/media.h"
#include "registry.h"

namespace fakes {

struct FrameSpec {
  int32_t time, duration, format, width, height;
  uint8_t fill[4];  // FakeFrame::Paint components (planes or pixel bytes)
  bool topDown = true;
};

// n frames of one format and size at times 0, step, 2 step, ... each lasting step.
std::vector<FrameSpec> EvenFrames(int n, int32_t step, int32_t format, int32_t width,
                                  int32_t height, Sample4 fill = {0, 0, 0, 0});

class FakeSource : public Quendra::IVideoSource, public Quendra::ISimpleHTMLRender, public Counted {
 public:
  static FakeSource* Create(std::vector<FrameSpec> frames = {});

  // What ReadFrame does when it gives no frame (see FailNextReads).
  enum class Miss { kFalse, kTrueWithoutFrame };

  // IVideoSource
  void* GetInterface(const char* name) override;
  bool Seek(int32_t t) override;
  int32_t GetDuration() override;
  bool ReadFrame(int32_t* a, Quendra::IVideoFrame** frame, int32_t* b, int32_t flags) override;
  bool IsEnd() override;
  void Release() override;
  // ISimpleHTMLRender
  bool SetHTMLText(const char* html) override;

  // Script
  void SetFrames(std::vector<FrameSpec> frames);
  void AddFrame(const FrameSpec& entry) { frames_.push_back(entry); }
  // What GetDuration answers; by default the end of the last frame.
  void SetDuration(int32_t duration) {
    duration_ = duration;
    durationSet_ = true;
  }
  // The next n ReadFrame calls deliver nothing (and do not advance).
  void FailNextReads(int n, Miss how = Miss::kFalse) {
    missesLeft_ = n;
    missHow_ = how;
  }
  // Paints each delivered frame after its fill: (frame, index of its entry).
  void SetPainter(std::function<void(FakeFrame&, std::size_t)> painter) { painter_ = std::move(painter); }
  // Row padding of the delivered frames.
  void SetFramePadding(int32_t padding) { padding_ = padding; }
  void EnableHtmlRender(bool enable = true) { html_ = enable; }

  // Recordings
  const std::vector<int32_t>& seeks() const { return seeks_; }
  long reads() const { return reads_; }
  long isEndCalls() const { return isEndCalls_; }
  long durationCalls() const { return durationCalls_; }
  const std::vector<std::string>& interfaceRequests() const { return interfaceRequests_; }
  const std::vector<std::string>& htmlTexts() const { return htmlTexts_; }
  // Index of each entry delivered, in order (an entry appears again after a Seek back).
  const std::vector<std::size_t>& delivered() const { return delivered_; }
  // The frame lent now, or null.
  FakeFrame* current() const { return current_; }
  // Index of the entry the next ReadFrame delivers.
  std::size_t cursor() const { return cursor_; }
  const std::vector<FrameSpec>& frames() const { return frames_; }

 private:
  template <typename T, typename... Args>
  friend T* MakeCounted(Args&&... args);
  explicit FakeSource(std::vector<FrameSpec> frames);
  void DropCurrent();

  std::vector<FrameSpec> frames_;
  std::size_t cursor_ = 0;
  int32_t duration_ = 0;
  bool durationSet_ = false;
  int missesLeft_ = 0;
  Miss missHow_ = Miss::kFalse;
  std::function<void(FakeFrame&, std::size_t)> painter_;
  int32_t padding_ = 0;
  bool html_ = false;
  FakeFrame* current_ = nullptr;

  std::vector<int32_t> seeks_;
  long reads_ = 0;
  long isEndCalls_ = 0;
  long durationCalls_ = 0;
  std::vector<std::string> interfaceRequests_;
  std::vector<std::string> htmlTexts_;
  std::vector<std::size_t> delivered_;
};

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_FAKE_SOURCE_H
