// A watermark processor made through the factory on the fake host, with a
// manager that hands out recording compositors (or real ones) by name.
#ifndef MONTARIX_TESTS_UNIT_WATERMARK_WATERMARK_FIXTURE_H
#define MONTARIX_TESTS_UNIT_WATERMARK_WATERMARK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_host.h"
#include "quendra/media.h"
#include "quendra/montarix.h"
#include "recording_composite.h"

namespace wmtest {

// 32 x 32 at the top left, shown from 0 for ever.
inline Quendra::ClipLayout PlainLayout() {
  Quendra::ClipLayout layout{};
  layout.duration = -1;
  layout.placement = fakes::Placement(0, 0, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 32, 32);
  return layout;
}

class WaterMarkTest : public fakes::HostFixture {
 public:  // the tests' tables drive the fixture through lambdas
  static constexpr uint32_t kEnd = 0xFFFFFFFFu;

  void SetUp() override {
    HostFixture::SetUp();
    manager_.AddProc("VideoComposite", [this]() -> Quendra::IVideoProc* {
      for (RecordingComposite* earlier : composites_) {
        EXPECT_TRUE(earlier->released()) << "a new compositor was made before the old one was released";
      }
      composites_.push_back(RecordingComposite::Create(&manager_, script_));
      return composites_.back();
    });
    for (const char* url : {"W1", "W2", "W3"}) manager_.AddSource(url, fakes::EvenFrames(1, 40, 30, 32, 32));
    frame_ = fakes::MakeFrame(Quendra::PixelFormat::kBgra32, 64, 48);
    Remake();
  }

  void TearDown() override {
    if (proc_ != nullptr) proc_->Release();
    proc_ = nullptr;
    frame_.reset();
    HostFixture::TearDown();
  }

  // A new processor in place of the current one.
  void Remake() {
    if (proc_ != nullptr) proc_->Release();
    proc_ = CreateVideoProc(&manager_, "VideoWaterMarkEffects");
    ASSERT_NE(proc_, nullptr);
    wm_ = static_cast<Quendra::IVideoWaterMarkEffects*>(proc_->GetInterface("IVideoWaterMarkEffects"));
    ASSERT_NE(wm_, nullptr);
  }

  int32_t AddMark(const char* url, const char* html = nullptr, uint32_t index = kEnd) {
    const Quendra::ClipLayout layout = PlainLayout();
    return wm_->InsertWaterMark(index, url, html, &layout);
  }

  void Frame(int32_t t = 0) { proc_->ProcessInPlace(callerPlacement_, t, frame_.get()); }

  // The compositor made last, or null.
  RecordingComposite* Composite() { return composites_.empty() ? nullptr : composites_.back(); }

  // URLs the last compositor was given, in order.
  std::vector<std::string> ClipUrls() {
    std::vector<std::string> urls;
    if (Composite() == nullptr) return urls;
    for (const AddClipCall& call : Composite()->addClips()) urls.push_back(call.url);
    return urls;
  }

  fakes::FakeManager manager_;
  CompositeScript script_;
  std::vector<RecordingComposite*> composites_;
  fakes::FramePtr frame_;
  // What the host passes as its own region; the processor must not use it.
  Quendra::FramePlacement callerPlacement_ = fakes::Placement(5, 6, 2, 5, 100, 50);
  Quendra::IVideoProc* proc_ = nullptr;
  Quendra::IVideoWaterMarkEffects* wm_ = nullptr;
};

}  // namespace wmtest

#endif  // MONTARIX_TESTS_UNIT_WATERMARK_WATERMARK_FIXTURE_H
