// Per-frame cost of watermarks that change between frames against ones that
// stay put, through the real host and plug-in on a 1920 x 1080 4:2:0 frame:
// a 400x200 logo static, keyed across the frame and keyed 100,000 times, a
// line of text static and with {timecode} (drawn again at every frame,
// since its frame count changes each frame), and a long one turned. Each benchmark composes frame after frame, the
// layers brought to each frame's clock first, as a render does; the time
// per iteration is the cost of one frame (CPU time: it all runs on the
// calling thread).
//
//   motion_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/host_objects.h"
#include "job/job.h"
#include "output/media_file.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"
#include "pipeline/configure.h"
#include "pipeline/frame_composer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

const std::string& LogoPath() {
  static const std::string path = [] {
    const std::string file = "/tmp/montarix-motion-bench-" + std::to_string(getpid()) + ".png";
    std::vector<uint8_t> rgba(400 * 200 * 4);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 400; ++x) {
        uint8_t* p = &rgba[(y * 400 + x) * 4];
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 200;
        p[3] = static_cast<uint8_t>((x + y) % 256);  // alpha everywhere in between
      }
    }
    mxtool::WriteFileBytes(file, mxtool::EncodePng(rgba.data(), 400 * 4, 400, 200, true));
    return file;
  }();
  return path;
}

qhost::Manager& Host() {
  static qhost::Manager* manager = [] {
    auto* m = new qhost::Manager();
    if (!m->LoadPlugin(MONTARIX_PLUGIN_PATH)) std::fprintf(stderr, "motion_bench: no plug-in: %s\n", mxtool::SinkText().c_str());
    return m;
  }();
  return *manager;
}

void ComposeJob(benchmark::State& state, const std::string& layer) {
  const std::string text = "{\"background\": {\"canvas\": {\"width\": 1920, \"height\": 1080}}, \"output\": {\"fps\": 25},"
                           " \"watermarks\": [" + layer + "]}";
  const mxtool::Job job = mxtool::ParseJob(text, "/tmp");
  mxtool::TextContext fields;
  fields.rate = {25, 1};
  mxtool::Processor proc = mxtool::BuildProcessor(job, &Host(), kWidth, kHeight, fields);
  mxtool::FrameComposer composer(job, &proc);
  mxtool::FramePtr frame(qhost::Frame::Create(0, kWidth, kHeight));
  int64_t i = 0;
  for (auto _ : state) {
    const mxtool::FrameClock clock{i, i * 40, i * 40};
    composer.Compose(frame.get(), static_cast<int32_t>(i * 40 + 20), false, clock);
    ++i;
  }
}

const std::string kLogo = "\"url\": \"" + LogoPath() + "\", \"x\": 100, \"y\": 100";
const std::string kText = "\"url\": \"text:x?size=48\", \"x\": 20, \"y\": 20, \"html\": ";

void StaticLogo(benchmark::State& state) { ComposeJob(state, "{" + kLogo + "}"); }
void KeyedLogo(benchmark::State& state) {
  ComposeJob(state, "{" + kLogo + ", \"keyframes\": [{\"time\": 0, \"x\": 0}, {\"time\": 10000, \"x\": 1500}]}");
}
// Keyed 100,000 times (every 10 ms): a frame finds its keys' segment, so it
// should cost what KeyedLogo costs.
void ManyKeysLogo(benchmark::State& state) {
  std::string keys;
  for (int i = 0; i < 100000; ++i) {
    keys += (i ? ", " : "") + std::string("{\"time\": ") + std::to_string(10 * i) + ", \"x\": " + std::to_string(i % 1500) + "}";
  }
  ComposeJob(state, "{" + kLogo + ", \"keyframes\": [" + keys + "]}");
}
void BouncingLogo(benchmark::State& state) { ComposeJob(state, "{" + kLogo + ", \"bounce\": 300}"); }
void StaticText(benchmark::State& state) { ComposeJob(state, "{" + kText + "\"TC 00:00:00:00\"}"); }
void TimecodeText(benchmark::State& state) { ComposeJob(state, "{" + kText + "\"TC {timecode}\"}"); }
// A long line with {timecode}, turned: turned again on every frame, at the
// cost of the samples it covers rather than its whole box.
void TurnedTimecodeText(benchmark::State& state) {
  ComposeJob(state, "{" + kText + "\"" + std::string(60, 'W') + " {timecode}\", \"angle\": 30}");
}

}  // namespace

BENCHMARK(StaticLogo)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeyedLogo)->Unit(benchmark::kMicrosecond);
BENCHMARK(ManyKeysLogo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BouncingLogo)->Unit(benchmark::kMicrosecond);
BENCHMARK(StaticText)->Unit(benchmark::kMicrosecond);
BENCHMARK(TimecodeText)->Unit(benchmark::kMicrosecond);
BENCHMARK(TurnedTimecodeText)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
