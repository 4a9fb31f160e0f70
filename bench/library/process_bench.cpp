// Cost of montarix::Compositor::Process per 1080p frame, through the render
// library's public API as a program of its own calls it: the job of
// bench/library/cost.py (a 400x200 logo at the bottom right, a 48 px text at
// the top left), on I420, BGRA, RGBA and RGB24 frames the program owns (RGBA
// is lent as BGRA with the pictures made R G B A, so it should cost what
// BGRA costs).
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
  const int bytes = format == montarix::PixelFormat::kRGBA || format == montarix::PixelFormat::kBGRA ? 4
                    : format == montarix::PixelFormat::kRGB24                                        ? 3
                                                                                                     : 1;
  std::vector<uint8_t> y(static_cast<std::size_t>(w) * h * bytes, 90), u(w * h / 4, 128), v(w * h / 4, 128);
  montarix::Frame frame;
  frame.data[0] = y.data(), frame.data[1] = u.data(), frame.data[2] = v.data();
  frame.stride[0] = w * bytes, frame.stride[1] = frame.stride[2] = w / 2;
  int64_t t = 0;
  for (auto _ : state) {
    compositor.Process(frame, t);
    t += 40;  // 25 fps
    benchmark::DoNotOptimize(y.data());
  }
  state.SetLabel(format == montarix::PixelFormat::kI420    ? "yuv420p"
                 : format == montarix::PixelFormat::kRGBA  ? "rgba"
                 : format == montarix::PixelFormat::kRGB24 ? "rgb24"
                                                           : "bgra");
}
BENCHMARK(BM_Process)
    ->Arg(static_cast<int>(montarix::PixelFormat::kI420))
    ->Arg(static_cast<int>(montarix::PixelFormat::kBGRA))
    ->Arg(static_cast<int>(montarix::PixelFormat::kRGBA))
    ->Arg(static_cast<int>(montarix::PixelFormat::kRGB24))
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
