// A compositor made through the module's factory on the fake host, with helpers
// to add scripted clips and to see which source frame a composition drew.
#ifndef MONTARIX_TESTS_UNIT_COMPOSITE_COMPOSITE_FIXTURE_H
#define MONTARIX_TESTS_UNIT_COMPOSITE_COMPOSITE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/fake_host.h"
#include "quendra/media.h"
#include "quendra/montarix.h"

namespace composite_test {

using Quendra::ClipLayout;
using Quendra::FramePlacement;

constexpr uint16_t kClipSide = 16;
constexpr int32_t kNothing = -1;  // no clip pixel at the probe

// The luma that marks frame i of a scripted source: 10, 20, 30, ...
inline uint8_t MarkOf(size_t i) { return static_cast<uint8_t>(10 * (i + 1)); }

// Opaque 16 x 16 format-60 frames at the given times, each lasting its duration.
struct Timed {
  int32_t time, duration;
};
inline std::vector<fakes::FrameSpec> MarkedFrames(const std::vector<Timed>& timed) {
  std::vector<fakes::FrameSpec> frames;
  for (size_t i = 0; i < timed.size(); ++i) {
    frames.push_back({timed[i].time,
                      timed[i].duration,
                      Quendra::PixelFormat::kYuva444,
                      kClipSide,
                      kClipSide,
                      {MarkOf(i), 128, 128, 255}});
  }
  return frames;
}
// n frames at 0, step, 2 step, ..., each lasting step.
inline std::vector<fakes::FrameSpec> EvenMarkedFrames(int n, int32_t step) {
  std::vector<Timed> timed;
  for (int i = 0; i < n; ++i) timed.push_back({i * step, step});
  return MarkedFrames(timed);
}

inline ClipLayout Layout(int32_t start, int32_t duration, int32_t sourceOffset = 0, uint32_t zIndex = 0,
                         int32_t loop = 0,
                         FramePlacement placement = fakes::Placement(0, 0, Quendra::Anchor::kLeft,
                                                                     Quendra::Anchor::kTop, kClipSide, kClipSide)) {
  ClipLayout layout{};
  layout.start = start;
  layout.duration = duration;
  layout.sourceOffset = sourceOffset;
  layout.zIndex = zIndex;
  layout.loop = loop;
  layout.placement = placement;
  return layout;
}

inline FramePlacement WholeFrame() { return fakes::Placement(0, 0, 0, 0, 0, 0); }

class CompositeTest : public fakes::HostFixture {
 protected:
  void SetUp() override {
    fakes::HostFixture::SetUp();
    proc_ = CreateVideoProc(&manager_, "VideoComposite");
    ASSERT_NE(proc_, nullptr);
    clips_ = static_cast<Quendra::IMontarix*>(proc_->GetInterface("IMontarix"));
    effects_ = static_cast<Quendra::IMontarixClipEffect*>(proc_->GetInterface("IMontarixClipEffect"));
    transitions_ = static_cast<Quendra::IVideoCompositeTransition*>(proc_->GetInterface("IVideoCompositeTransition"));
    ASSERT_TRUE(clips_ && effects_ && transitions_);
  }
  void TearDown() override {
    ReleaseCompositor();
    fakes::HostFixture::TearDown();
  }
  void ReleaseCompositor() {
    if (proc_ != nullptr) proc_->Release();
    proc_ = nullptr;
  }

  // Registers a source under the text the manager receives for `url` and adds a clip.
  int32_t AddClip(const std::string& url, std::vector<fakes::FrameSpec> frames, const ClipLayout& layout,
                  int32_t sourceDuration = -1) {
    manager_.AddSource(url + "?astreamid=-1", std::move(frames), [sourceDuration](fakes::FakeSource& source) {
      if (sourceDuration >= 0) source.SetDuration(sourceDuration);
    });
    return clips_->AddClip(url.c_str(), &layout);
  }
  fakes::FakeSource* SourceOf(const std::string& url) { return manager_.LastSource(url + "?astreamid=-1"); }

  // Composes onto a fresh black frame and reports which frame's mark lies at (x, y).
  int ShownAt(int32_t t, int x = 0, int y = 0) {
    fakes::FramePtr target = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 2 * kClipSide, 2 * kClipSide);
    proc_->ProcessInPlace(WholeFrame(), t, target.get());
    return MarkIndex(target->At(0, x, y));
  }
  static int MarkIndex(uint8_t luma) { return luma == 0 ? kNothing : luma / 10 - 1; }

  void ExpectSink(int32_t code, const std::string& message) {
    EXPECT_EQ(fakes::SinkCode(), code);
    EXPECT_EQ(fakes::SinkMessage(), message);
  }

  fakes::FakeManager manager_;
  Quendra::IVideoProc* proc_ = nullptr;
  Quendra::IMontarix* clips_ = nullptr;
  Quendra::IMontarixClipEffect* effects_ = nullptr;
  Quendra::IVideoCompositeTransition* transitions_ = nullptr;
};

}  // namespace composite_test

#endif  // MONTARIX_TESTS_UNIT_COMPOSITE_COMPOSITE_FIXTURE_H
