// Per-frame cost of the compositor on the fake host: live clips of 320 x 180
// composed onto a 1920 x 1080 4:2:0 frame. The cost should follow the live
// clips and their covered pixels, not the number of clips filed. Each clip's
// picture is converted once before timing starts (a single long source frame),
// so the loop times the per-frame work: bookkeeping plus the blend.
//
//   compose_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <string>

#include "fakes/fake_host.h"
#include "makers.h"
#include "quendra/montarix.h"

namespace {

constexpr int32_t kFrameWidth = 1920;
constexpr int32_t kFrameHeight = 1080;
constexpr uint16_t kClipWidth = 320;
constexpr uint16_t kClipHeight = 180;
constexpr int32_t kForever = 1 << 30;

// One compositor with `live` clips of width x height spread over the frame and
// `waiting` clips filed with a start far ahead.
class ComposeScene {
 public:
  ComposeScene(int live, int waiting, uint16_t width, uint16_t height, bool offCanvas = false) {
    fakes::ResetHost();
    proc_ = Quendra::MakeVideoComposite(&manager_);
    auto* clips = static_cast<Quendra::IMontarix*>(proc_->GetInterface("IMontarix"));
    for (int i = 0; i < live + waiting; ++i) {
      const std::string url = "clip" + std::to_string(i);
      // A single long frame: converted once, then reused by every composition.
      manager_.AddSource(url + "?astreamid=-1", {{0,
                                                  kForever,
                                                  Quendra::PixelFormat::kYuva444,
                                                  width,
                                                  height,
                                                  {static_cast<uint8_t>(40 + i), 100, 150, 200}}});
      Quendra::ClipLayout layout{};
      layout.start = i < live ? 0 : kForever;
      layout.duration = -1;
      layout.zIndex = static_cast<uint32_t>(i);
      const int cell = i % 36;  // a 6 x 6 grid of 320 x 180 cells covers the frame
      layout.placement = fakes::Placement(static_cast<int16_t>(cell % 6 * kClipWidth - (offCanvas ? 4000 : 0)),
                                          static_cast<int16_t>(cell / 6 * kClipHeight), Quendra::Anchor::kLeft,
                                          Quendra::Anchor::kTop, width, height);
      clips->AddClip(url.c_str(), &layout);
    }
    target_ = fakes::FakeFrame::Create(Quendra::PixelFormat::kYuv420, kFrameWidth, kFrameHeight);
    region_ = fakes::Placement(0, 0, 0, 0, 0, 0);
  }
  ~ComposeScene() {
    proc_->Release();
    target_->Release();
    fakes::ResetHost();
  }
  void Compose() { proc_->ProcessInPlace(region_, time_++, target_); }

 private:
  fakes::FakeManager manager_;
  Quendra::IVideoProc* proc_ = nullptr;
  fakes::FakeFrame* target_ = nullptr;
  Quendra::FramePlacement region_{};
  int32_t time_ = 0;
};

void BM_Compose(benchmark::State& state) {
  const int live = static_cast<int>(state.range(0));
  const int waiting = static_cast<int>(state.range(1));
  const auto width = static_cast<uint16_t>(state.range(2));
  const auto height = static_cast<uint16_t>(width * 9 / 16);
  ComposeScene scene(live, waiting, width, height);
  scene.Compose();  // the first composition converts each clip's picture
  for (auto _ : state) scene.Compose();
  const int64_t pixels = int64_t{live} * width * height;
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["live"] = live;
  state.counters["filed"] = live + waiting;
}

BENCHMARK(BM_Compose)
    ->ArgNames({"live", "waiting", "width"})
    ->Args({1, 0, kClipWidth})
    ->Args({8, 0, kClipWidth})
    ->Args({64, 0, kClipWidth})
    ->Args({1, 63, kClipWidth})
    // 64 clips covering about as many pixels as one 320 x 180 clip.
    ->Args({64, 0, 40})
    ->Unit(benchmark::kMicrosecond);

// Live clips placed wholly outside the frame: the per-clip work without pixels.
void BM_ComposeOffCanvas(benchmark::State& state) {
  const int live = static_cast<int>(state.range(0));
  ComposeScene scene(live, 0, kClipWidth, kClipHeight, true);
  scene.Compose();
  for (auto _ : state) scene.Compose();
  state.counters["live"] = live;
}

BENCHMARK(BM_ComposeOffCanvas)->ArgName("live")->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
