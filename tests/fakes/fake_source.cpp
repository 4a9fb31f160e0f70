/*
 * Serves scripted frames by moving one cursor over a list. ReadFrame first ends the loan of the
 * former frame, then uses up any queued miss, and only then builds the entry under the cursor and
 * steps on. Seek moves the cursor without touching the lent frame, and IsEnd looks at the cursor
 * alone, so pending misses do not count as the end.
 */
#include "fake_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "alloc_gate.h"
#include "stats.h"

namespace fakes {

std::vector<FrameSpec> EvenFrames(int n, int32_t step, int32_t format, int32_t width,
                                  int32_t height, Sample4 fill) {
  HostAllocScope scope;
  std::vector<FrameSpec> frames;
  for (int i = 0; i < n; ++i) {
    frames.push_back({i * step, step, format, width, height, {fill[0], fill[1], fill[2], fill[3]}});
  }
  return frames;
}

FakeSource::FakeSource(std::vector<FrameSpec> frames)
    : Counted(Kind::kSource), frames_(std::move(frames)) {}

FakeSource* FakeSource::Create(std::vector<FrameSpec> frames) {
  HostAllocScope scope;
  return MakeCounted<FakeSource>(std::move(frames));
}

void FakeSource::SetFrames(std::vector<FrameSpec> frames) {
  frames_ = std::move(frames);
  // The old cursor could lie past the end of a shorter list.
  cursor_ = 0;
}

void* FakeSource::GetInterface(const char* name) {
  HostAllocScope scope;
  if (!CheckAlive("GetInterface")) return nullptr;
  interfaceRequests_.push_back(name ? name : "<null>");
  if (html_ && name != nullptr && std::strcmp(name, "ISimpleHTMLRender") == 0) {
    // The caller casts the void pointer back to ISimpleHTMLRender, so it must hold that base's
    // address.
    return static_cast<Quendra::ISimpleHTMLRender*>(this);
  }
  return nullptr;
}

bool FakeSource::Seek(int32_t t) {
  HostAllocScope scope;
  if (!CheckAlive("Seek")) return false;
  seeks_.push_back(t);
  // When no entry is late enough, find_if returns end() and the cursor becomes frames_.size(),
  // which IsEnd reports as the end.
  cursor_ = static_cast<std::size_t>(
      std::find_if(frames_.begin(), frames_.end(), [t](const FrameSpec& f) { return f.time >= t; }) -
      frames_.begin());
  return true;
}

int32_t FakeSource::GetDuration() {
  if (!CheckAlive("GetDuration")) return 0;
  ++durationCalls_;
  if (durationSet_) return duration_;
  int32_t end = 0;
  // The maximum is taken because nothing sorts the list; the last entry need not end last.
  for (const FrameSpec& f : frames_) end = std::max(end, f.time + f.duration);
  return end;
}

bool FakeSource::ReadFrame(int32_t*, Quendra::IVideoFrame** frame, int32_t*, int32_t) {
  HostAllocScope scope;
  if (!CheckAlive("ReadFrame")) return false;
  ++reads_;
  ++Stats().reads;
  // Done before the misses and the end test, so a read that gives no frame still ends the previous
  // loan.
  DropCurrent();
  if (frame) *frame = nullptr;
  if (missesLeft_ > 0) {
    --missesLeft_;
    return missHow_ == Miss::kTrueWithoutFrame;
  }
  if (cursor_ >= frames_.size()) return false;
  const FrameSpec& entry = frames_[cursor_];
  current_ = FakeFrame::Create(entry.format, entry.width, entry.height, entry.topDown, padding_);
  if (current_ == nullptr) return false;
  current_->LendFrom(this);
  current_->SetTime(entry.time);
  current_->SetDuration(entry.duration);
  current_->Paint({entry.fill[0], entry.fill[1], entry.fill[2], entry.fill[3]});
  // The painter runs before the cursor moves, so it gets the index of this entry.
  if (painter_) painter_(*current_, cursor_);
  delivered_.push_back(cursor_);
  ++cursor_;
  if (frame) *frame = current_;
  return true;
}

bool FakeSource::IsEnd() {
  if (!CheckAlive("IsEnd")) return true;
  ++isEndCalls_;
  return cursor_ >= frames_.size();
}

void FakeSource::Release() {
  if (!MarkReleased()) return;
  DropCurrent();
}

bool FakeSource::SetHTMLText(const char* html) {
  HostAllocScope scope;
  if (!CheckAlive("SetHTMLText")) return false;
  htmlTexts_.push_back(html ? html : "<null>");
  return true;
}

void FakeSource::DropCurrent() {
  if (current_ != nullptr) current_->ReleaseByOwner();
  current_ = nullptr;
}

}  // namespace fakes
