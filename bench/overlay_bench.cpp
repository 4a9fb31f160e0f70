// BlendImage against FFmpeg's overlay filter on 1080p 4:2:0 targets, single
// thread, the same buffers every iteration, side by side in one run. A summary
// at the end gives the ratios ours / FFmpeg of the times per frame measured in
// this run. The full-frame cases touch about as much memory as an 8 MiB L3
// holds, ours a little more: our picture carries 4:4:4 chroma, of which the
// kernel reads every other row, where the filter reads 4:2:0 chroma.
//
//   overlay_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// Cases: a full-frame picture with random alpha, a 400x200 logo (soft ellipse)
// at a fixed position, and a full-frame text-like picture (about 90 % alpha 0
// in glyph-sized runs). Our side blends a format-60 picture (planar 4:4:4 +
// alpha) onto a format-0 target through BlendImage. FFmpeg's side runs one
// filter graph, buffer + buffer -> overlay=format=yuv420 -> buffersink, built
// once per benchmark; each iteration pushes the main frame and pulls the
// result. The main frame circulates: the frame the sink hands back is pushed
// again, so the filter holds the only reference, blends in place and never
// copies the frame to make it writable. The overlay picture is pushed once and
// its input closed; eof_action=repeat lays it on every main frame, as with a
// still logo. The graph runs with one thread (our kernels use one).
//
// What differs between the two sides:
// - Input: the filter's 4:2:0 mode takes its overlay only as yuva420p; given
//   yuva444p, the graph inserts a scaler before it (which, for a picture pushed
//   once, runs once). So the filter gets the same picture reduced to yuva420p
//   once, before timing: chroma as the top-left sample of each 2x2 block (the
//   samples our kernel reads), alpha kept at full size. The run checks that
//   the graph inserted no conversion.
// - Rounding: for straight alpha the filter computes
//   (t * (255 - a) + s * a + 128) * 257 >> 16, the same formula as ours, so
//   luma comes out identical.
// - Chroma alpha: ours takes the alpha of the top-left pixel of each 2x2
//   block; the filter averages the four alphas of the block, truncating
//   ((a00 + a01 + a10 + a11) >> 2), and in the picture's last chroma column or
//   row averages the pixel's alpha with the mean of it and its one neighbour.
//   Chroma differs wherever alpha varies within a block; the chroma samples
//   themselves are the same ones (top-left of the block) on both sides here.
// - The start of the run blends each case once on both sides from the same
//   target and prints the differing samples per plane, and how many of the
//   filter's chroma samples miss the model above (none, on FFmpeg 5.1).
// - Per frame the filter also pays the graph's scheduling (buffersrc checks,
//   frame sync, sink queue); "graph_overhead" times the same push and pull
//   through buffer -> null -> buffersink for scale. Ours does no per-frame work
//   besides reading the planes, and skips wholly transparent runs.
#include <benchmark/benchmark.h>

#include "bench_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "fakes/fake_host.h"
#include "quendra/media.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

using namespace bench;  // the shared picture geometry

enum class AlphaKind { kRandom, kLogo, kText };

struct Case {
  const char* name;
  int32_t width, height, x, y;
  AlphaKind alpha;
};

const Case kCases[] = {
    {"full_frame", kWidth, kHeight, 0, 0, AlphaKind::kRandom},
    {"logo_400x200", kLogoWidth, kLogoHeight, kLogoX, kLogoY, AlphaKind::kLogo},
    {"text_full_frame", kWidth, kHeight, 0, 0, AlphaKind::kText},
};

// ---------------------------------------------------------------- content

// One picture, 4:4:4 planes Y, U, V, A of width * height bytes each, top-down.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> planes[4];
  uint8_t* Row(int k, int32_t r) { return planes[k].data() + static_cast<size_t>(r) * width; }
  const uint8_t* Row(int k, int32_t r) const { return planes[k].data() + static_cast<size_t>(r) * width; }
};

void FillRandom(std::vector<uint8_t>& bytes, std::mt19937& random) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
}

Picture MakePicture(const Case& benchCase) {
  std::mt19937 random(1234);
  Picture p;
  p.width = benchCase.width;
  p.height = benchCase.height;
  for (auto& plane : p.planes) {
    plane.resize(static_cast<size_t>(benchCase.width) * benchCase.height);
    FillRandom(plane, random);
  }
  if (benchCase.alpha == AlphaKind::kLogo) bench::FillLogoAlpha(p.Row(3, 0), p.width, p.height, p.width);
  if (benchCase.alpha == AlphaKind::kText) bench::FillTextAlpha(p.Row(3, 0), p.width, p.height, p.width, random);
  return p;
}

// The target's first content: random 4:2:0 planes, the same on both sides.
struct Target {
  std::vector<uint8_t> planes[3];
};

Target MakeTarget() {
  std::mt19937 random(99);
  Target t;
  t.planes[0].resize(size_t{kWidth} * kHeight);
  t.planes[1].resize(size_t{kWidth / 2} * (kHeight / 2));
  t.planes[2].resize(size_t{kWidth / 2} * (kHeight / 2));
  for (auto& plane : t.planes) FillRandom(plane, random);
  return t;
}

int32_t PlaneWidth(int k) { return k == 0 ? kWidth : kWidth / 2; }
int32_t PlaneRows(int k) { return k == 0 ? kHeight : kHeight / 2; }

// ---------------------------------------------------------------- our side

fakes::FramePtr MakeOurPicture(const Picture& p) {
  fakes::FramePtr f = fakes::MakeFrame(Quendra::PixelFormat::kYuva444, p.width, p.height);
  for (int k = 0; k < 4; ++k) {
    for (int32_t r = 0; r < p.height; ++r) std::memcpy(f->Row(k, r), p.Row(k, r), static_cast<size_t>(p.width));
  }
  return f;
}

fakes::FramePtr MakeOurTarget(const Target& t) {
  fakes::FramePtr f = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, kWidth, kHeight);
  for (int k = 0; k < 3; ++k) {
    for (int32_t r = 0; r < PlaneRows(k); ++r) {
      std::memcpy(f->Row(k, r), t.planes[k].data() + static_cast<size_t>(r) * PlaneWidth(k),
                  static_cast<size_t>(PlaneWidth(k)));
    }
  }
  return f;
}

// ---------------------------------------------------------------- FFmpeg's side

struct FreeFrame {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using AvFramePtr = std::unique_ptr<AVFrame, FreeFrame>;

AvFramePtr NewFrame(AVPixelFormat format, int32_t width, int32_t height) {
  AvFramePtr f(av_frame_alloc());
  if (!f) return nullptr;
  f->format = format;
  f->width = width;
  f->height = height;
  if (av_frame_get_buffer(f.get(), 64) < 0) return nullptr;
  return f;
}

void CopyRows(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int32_t bytes, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) std::memcpy(dst + r * dstPitch, src + r * srcPitch, static_cast<size_t>(bytes));
}

AvFramePtr MakeAvTarget(const Target& t) {
  AvFramePtr f = NewFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  if (!f) return nullptr;
  for (int k = 0; k < 3; ++k) {
    CopyRows(f->data[k], f->linesize[k], t.planes[k].data(), PlaneWidth(k), PlaneWidth(k), PlaneRows(k));
  }
  return f;
}

// The picture as yuva420p: chroma taken at the top-left of each 2x2 block, alpha at full size.
AvFramePtr MakeAvPicture(const Picture& p) {
  AvFramePtr f = NewFrame(AV_PIX_FMT_YUVA420P, p.width, p.height);
  if (!f) return nullptr;
  for (int k : {0, 3}) CopyRows(f->data[k], f->linesize[k], p.Row(k, 0), p.width, p.width, p.height);
  for (int k : {1, 2}) {
    for (int32_t r = 0; r < p.height / 2; ++r) {
      const uint8_t* src = p.Row(k, 2 * r);
      uint8_t* dst = f->data[k] + r * f->linesize[k];
      for (int32_t c = 0; c < p.width / 2; ++c) dst[c] = src[2 * c];
    }
  }
  return f;
}

// One filter graph, set up outside the timed loop. With a case: main + picture
// (yuva420p) -> overlay filter -> sink; without: main -> null -> sink.
class OverlayGraph {
 public:
  ~OverlayGraph() { avfilter_graph_free(&graph_); }

  // Empty on success, otherwise what failed.
  std::string Build(const Case* benchCase) {
    graph_ = avfilter_graph_alloc();
    if (!graph_) return "avfilter_graph_alloc";
    graph_->nb_threads = 1;
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kWidth, kHeight,
                  AV_PIX_FMT_YUV420P);
    if (avfilter_graph_create_filter(&main_, avfilter_get_by_name("buffer"), "main", args, nullptr, graph_) < 0) {
      return "main buffer";
    }
    if (avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) < 0) {
      return "buffersink";
    }
    AVFilterContext* middle = nullptr;
    if (benchCase != nullptr) {
      std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", benchCase->width,
                    benchCase->height, AV_PIX_FMT_YUVA420P);
      if (avfilter_graph_create_filter(&picture_, avfilter_get_by_name("buffer"), "picture", args, nullptr, graph_) <
          0) {
        return "picture buffer";
      }
      std::snprintf(args, sizeof args, "x=%d:y=%d:format=yuv420:eof_action=repeat:eval=init", benchCase->x, benchCase->y);
      if (avfilter_graph_create_filter(&middle, avfilter_get_by_name("overlay"), "overlay", args, nullptr, graph_) <
          0) {
        return "overlay filter";
      }
      if (avfilter_link(picture_, 0, middle, 1) < 0) return "link picture";
    } else if (avfilter_graph_create_filter(&middle, avfilter_get_by_name("null"), "null", nullptr, nullptr, graph_) <
               0) {
      return "null filter";
    }
    if (avfilter_link(main_, 0, middle, 0) < 0 || avfilter_link(middle, 0, sink_, 0) < 0) return "link";
    if (avfilter_graph_config(graph_, nullptr) < 0) return "avfilter_graph_config";
    return "";
  }

  // Names of the filters the graph inserted itself (format conversions).
  std::string Inserted() const {
    std::string names;
    for (unsigned i = 0; i < graph_->nb_filters; ++i) {
      const std::string name = graph_->filters[i]->filter->name;
      if (name == "scale" || name == "format") names += (names.empty() ? "" : ",") + name;
    }
    return names;
  }

  // Pushes the picture once and closes its input; it then stands on every main frame.
  bool SetPicture(const AVFrame* picture) {
    AvFramePtr copy(av_frame_clone(picture));
    if (!copy) return false;
    copy->pts = 0;
    if (av_buffersrc_add_frame_flags(picture_, copy.get(), 0) < 0) return false;
    return av_buffersrc_close(picture_, 1, 0) >= 0;
  }

  // Pushes `frame` (handing over its reference) and takes the result back into it.
  int Run(AVFrame* frame) {
    frame->pts = pts_++;
    int ret = av_buffersrc_add_frame_flags(main_, frame, 0);
    if (ret < 0) return ret;
    return av_buffersink_get_frame(sink_, frame);
  }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* main_ = nullptr;
  AVFilterContext* picture_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int64_t pts_ = 0;
};

// ---------------------------------------------------------------- one blend compared

// The alpha the filter applies to the chroma sample of the 2x2 block at (px, py):
// the truncated mean of the block, and in the last chroma column or row the mean
// of the pixel and its neighbour across, averaged with the pixel alone.
uint32_t FilterChromaAlpha(const Picture& p, int32_t px, int32_t py) {
  const uint8_t* a = p.Row(3, py) + px;
  const bool right = px / 2 + 1 < p.width / 2, below = py / 2 + 1 < p.height / 2;
  if (right && below) return (uint32_t{a[0]} + a[1] + a[p.width] + a[p.width + 1]) >> 2;
  const uint32_t across = right ? (uint32_t{a[0]} + a[1]) >> 1 : a[0];
  const uint32_t down = below ? (uint32_t{a[0]} + a[p.width]) >> 1 : a[0];
  return (across + down) >> 1;
}

// Blends each case once on both sides from the same target and prints where the
// outputs differ, and whether FFmpeg's chroma matches the model of averaged alpha.
void CompareOutputs() {
  std::printf("One blend from the same target, ours vs the overlay filter (yuva420p input):\n");
  const Target start = MakeTarget();
  for (const Case& benchCase : kCases) {
    const Picture p = MakePicture(benchCase);
    fakes::FramePtr picture = MakeOurPicture(p);
    fakes::FramePtr ours = MakeOurTarget(start);
    Quendra::BlendImage(ours.get(), picture.get(), static_cast<int16_t>(benchCase.x), static_cast<int16_t>(benchCase.y));

    OverlayGraph graph;
    AvFramePtr theirs = MakeAvTarget(start);
    AvFramePtr avPicture = MakeAvPicture(p);
    if (!theirs || !avPicture || !graph.Build(&benchCase).empty() || !graph.SetPicture(avPicture.get()) ||
        graph.Run(theirs.get()) < 0) {
      std::printf("  %s: the filter graph failed\n", benchCase.name);
      continue;
    }
    size_t differ[3] = {0, 0, 0}, offModel = 0;
    int worst[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      for (int32_t r = 0; r < PlaneRows(k); ++r) {
        const uint8_t* a = ours->Row(k, r);
        const uint8_t* b = theirs->data[k] + r * theirs->linesize[k];
        const uint8_t* before = start.planes[k].data() + static_cast<size_t>(r) * PlaneWidth(k);
        for (int32_t c = 0; c < PlaneWidth(k); ++c) {
          const int d = std::abs(int{a[c]} - int{b[c]});
          differ[k] += d != 0;
          worst[k] = std::max(worst[k], d);
          if (k == 0) continue;
          const int32_t px = 2 * c - benchCase.x, py = 2 * r - benchCase.y;
          uint32_t model = before[c];
          if (px >= 0 && py >= 0 && px < benchCase.width && py < benchCase.height) {
            model = Quendra::BlendSample(p.Row(k, py)[px], FilterChromaAlpha(p, px, py), before[c]);
          }
          offModel += model != b[c];
        }
      }
    }
    std::printf("  %-16s samples differing: Y %zu (max %d), U %zu (max %d), V %zu (max %d); "
                "filter chroma off the mean-alpha model: %zu\n",
                benchCase.name, differ[0], worst[0], differ[1], worst[1], differ[2], worst[2], offModel);
  }
  std::printf("\n");
}

// ---------------------------------------------------------------- benchmarks

enum class Side { kOurs, kFfmpeg };

void RunOurs(benchmark::State& state, const Case* benchCase) {
  const Picture p = MakePicture(*benchCase);
  fakes::FramePtr picture = MakeOurPicture(p);
  fakes::FramePtr target = MakeOurTarget(MakeTarget());
  const int16_t x = static_cast<int16_t>(benchCase->x), y = static_cast<int16_t>(benchCase->y);
  for (auto _ : state) {
    Quendra::BlendImage(target.get(), picture.get(), x, y);
    benchmark::ClobberMemory();
  }
}

void RunFfmpeg(benchmark::State& state, const Case* benchCase) {
  OverlayGraph graph;
  AvFramePtr frame = MakeAvTarget(MakeTarget());
  AvFramePtr picture;
  if (benchCase != nullptr) picture = MakeAvPicture(MakePicture(*benchCase));
  if (!frame || (benchCase != nullptr && !picture)) return state.SkipWithError("frame allocation failed");
  const std::string failed = graph.Build(benchCase);
  if (!failed.empty()) return state.SkipWithError(("filter graph: " + failed).c_str());
  const std::string inserted = graph.Inserted();
  if (!inserted.empty()) return state.SkipWithError(("graph converts: " + inserted).c_str());
  if (picture && !graph.SetPicture(picture.get())) return state.SkipWithError("pushing the picture failed");
  // The first frames through set up the filter's state (the first may be copied while the
  // picture's end is not yet known); later ones must come back in the same buffer.
  for (int i = 0; i < 2; ++i) {
    if (graph.Run(frame.get()) < 0) return state.SkipWithError("the graph gave no frame");
  }
  const uint8_t* buffer = frame->data[0];
  for (auto _ : state) {
    if (graph.Run(frame.get()) < 0) {
      state.SkipWithError("the graph gave no frame");
      break;
    }
    benchmark::ClobberMemory();
  }
  if (frame->data[0] != buffer) state.SkipWithError("the filter copied the main frame");
}

void RunCase(benchmark::State& state, const Case* benchCase, Side side) {
  if (side == Side::kOurs) {
    RunOurs(state, benchCase);
  } else {
    RunFfmpeg(state, benchCase);
  }
  if (benchCase != nullptr) {
    state.counters["Mpix/s"] = benchmark::Counter(
        static_cast<double>(benchCase->width) * benchCase->height * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
  }
}

const char* SideName(Side side) {
  switch (side) {
    case Side::kOurs: return "ours";
    case Side::kFfmpeg: return "ffmpeg";
  }
  return "";
}

// Keeps every repetition's time per frame for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Best (least disturbed) and median of the repetitions; 0 when absent.
  double Best(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : *std::min_element(it->second.begin(), it->second.end());
  }
  double Median(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end()) return 0;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

void PrintRatio(const SummaryReporter& r, const std::string& label, const std::string& ours,
                const std::string& peer) {
  const double a = r.Best(ours), b = r.Best(peer);
  if (a <= 0 || b <= 0) return;
  std::printf("  %-36s best %8.4f ms / %8.4f ms = %5.2f   median ratio %5.2f\n", label.c_str(), a, b, a / b,
              r.Median(ours) / r.Median(peer));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  av_log_set_level(AV_LOG_ERROR);
  CompareOutputs();

  for (const Case& benchCase : kCases) {
    for (Side side : {Side::kOurs, Side::kFfmpeg}) {
      const std::string name = std::string(benchCase.name) + "/" + SideName(side);
      benchmark::RegisterBenchmark(name.c_str(), RunCase, &benchCase, side)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  benchmark::RegisterBenchmark("graph_overhead/ffmpeg", RunCase, nullptr, Side::kFfmpeg)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRatios ours / FFmpeg of time per frame measured in this run (best of the repetitions):\n");
  for (const Case& benchCase : kCases) {
    const std::string base = benchCase.name;
    PrintRatio(reporter, base + " / overlay", base + "/ours", base + "/ffmpeg");
  }
  const double overhead = reporter.Best("graph_overhead/ffmpeg");
  if (overhead > 0) std::printf("  graph push and pull alone: %.4f ms per frame\n", overhead);
  return 0;
}
