// Cost of montarix::Compositor::Process per 1080p frame, through the render
// library's public API as a program of its own calls it: the job of
// bench/library/cost.py (a 400x200 logo at the bottom right, a 48 px text at
// the top left), on I420, BGRA and RGBA frames the program owns (RGBA: red
// and blue swapped over the whole frame before and after composing).
//
//   process_bench LOGO.png [--benchmark_...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "montarix/montarix.h"

namespace {

std::string logo;

std::string Job() {
  return R"({"background": {"canvas": {"width": 1920, "height": 1080}}, "watermarks": [
    {"url": ")" + logo + R"(", "hAnchor": "right", "vAnchor": "bottom", "x": -20, "y": -20},
    {"url": "text:t?size=48&color=ffffff", "html": "<b>Live</b> sample", "x": 20, "y": 20}]})";
}

void BM_Process(benchmark::State& state) {
  const auto format = static_cast<montarix::PixelFormat>(state.range(0));
  const int w = 1920, h = 1080;
  montarix::Compositor compositor(montarix::Job::FromJson(Job()), w, h, format);
  const bool packed = format == montarix::PixelFormat::kRGBA || format == montarix::PixelFormat::kBGRA;
  std::vector<uint8_t> y(packed ? w * h * 4 : w * h, 90), u(w * h / 4, 128), v(w * h / 4, 128);
  montarix::Frame frame;
  frame.data[0] = y.data(), frame.data[1] = u.data(), frame.data[2] = v.data();
  frame.stride[0] = packed ? w * 4 : w, frame.stride[1] = frame.stride[2] = w / 2;
  int64_t t = 0;
  for (auto _ : state) {
    compositor.Process(frame, t);
    t += 40;  // 25 fps
    benchmark::DoNotOptimize(y.data());
  }
  state.SetLabel(!packed ? "yuv420p" : format == montarix::PixelFormat::kRGBA ? "rgba" : "bgra");
}
BENCHMARK(BM_Process)
    ->Arg(static_cast<int>(montarix::PixelFormat::kI420))
    ->Arg(static_cast<int>(montarix::PixelFormat::kBGRA))
    ->Arg(static_cast<int>(montarix::PixelFormat::kRGBA))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: process_bench LOGO.png [--benchmark_...]\n");
    return 2;
  }
  logo = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
