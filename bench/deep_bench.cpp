// Deep colour per 1080p frame, side by side in one run, single thread: the
// 10-bit path (a format-125 picture onto a 10-bit 4:2:0 target) against the
// 8-bit one (format 60 onto 4:2:0), and against FFmpeg's overlay filter in
// its 10-bit mode (overlay=format=yuv420p10, the picture given once as
// yuva420p10, the main frame circulating so that it blends in place).
//
//   deep_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// Cases: the 400x200 logo (soft ellipse) of the other benchmarks, and a
// full-frame clip with random alpha. The summary gives the ratios of the
// best times per frame measured in this run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "blend/blend.h"
#include "fakes/fake_host.h"
#include "quendra/media.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

namespace {

using namespace bench;
namespace F = Quendra::PixelFormat;

// The position and size are in pixels of the 1920 x 1080 target, and even, since the 4:2:0 planes
// halve them. The name forms the first half of the benchmark name.
struct Case {
  const char* name;
  int32_t width, height, x, y;
  bool logo;  // else random alpha
};
const Case kCases[] = {
    {"logo_400x200", kLogoWidth, kLogoHeight, kLogoX, kLogoY, true},
    {"full_frame_clip", kWidth, kHeight, 0, 0, false},
};

enum class Side { kEight, kTen, kFfmpegTen };
// main looks the results up by these same strings, so a change here must be repeated in its
// summary.
const char* SideName(Side side) {
  switch (side) {
    case Side::kEight: return "ours_8bit";
    case Side::kTen: return "ours_10bit";
    case Side::kFfmpegTen: return "ffmpeg_10bit";
  }
  // Reached only by a value outside the enum; each named side returns above.
  return "";
}

// Alpha of the case, 8 bits, width * height.
std::vector<uint8_t> CaseAlpha(const Case& c) {
  // The seed is fixed and separate from the colour generators, so our pictures and FFmpeg's get
  // the same coverage for a case. Rows are packed, with no padding between them.
  std::vector<uint8_t> alpha(static_cast<size_t>(c.width) * c.height);
  std::mt19937 random(37);
  if (c.logo) {
    FillLogoAlpha(alpha.data(), c.width, c.height, c.width);
  } else {
    for (uint8_t& a : alpha) a = static_cast<uint8_t>(random());
  }
  return alpha;
}

// Stores the low byte first, one byte at a time, so p needs no alignment and the result does not
// depend on the host's byte order.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Our picture in format 60 or 125: random colour, the case's alpha (at 16 bits: a * 257).
fakes::FramePtr OurPicture(const Case& c, bool deep) {
  fakes::FramePtr p = fakes::MakeFrame(deep ? F::kYuva444P16 : F::kYuva444, c.width, c.height);
  const std::vector<uint8_t> alpha = CaseAlpha(c);
  std::mt19937 random(1234);
  for (int k = 0; k < 4; ++k) {
    for (int32_t r = 0; r < c.height; ++r) {
      uint8_t* row = p->Row(k, r);
      for (int32_t x = 0; x < c.width; ++x) {
        const uint32_t a = alpha[static_cast<size_t>(r) * c.width + x];
        // Only the colour planes draw from random; plane 3 takes the case's alpha.
        const uint32_t v = k == 3 ? a : static_cast<uint8_t>(random());
        if (deep) {
          // Alpha 255 becomes 255 * 257 = 65535 and 128 becomes 32896, so both ends of the range
          // are kept. Colour puts v in the high byte and a second draw in the low one, so the deep
          // picture's colours differ from the 8-bit picture's while the alpha matches.
          Put16(row + 2 * x, k == 3 ? v * 257 : (v << 8) | (random() & 0xFF));
        } else {
          row[x] = static_cast<uint8_t>(v);
        }
      }
    }
  }
  return p;
}

fakes::FramePtr OurTarget(bool deep) {
  fakes::FramePtr t = fakes::MakeFrame(deep ? F::kYuv420P10 : F::kYuv420, kWidth, kHeight);
  std::mt19937 random(99);
  for (int k = 0; k < 3; ++k) {
    for (int32_t r = 0; r < t->Rows(k); ++r) {
      uint8_t* row = t->Row(k, r);
      // LineBytes counts bytes, and a deep sample takes two: 3840 bytes of luma are 1920 samples.
      const int32_t samples = t->LineBytes(k) / (deep ? 2 : 1);
      for (int32_t x = 0; x < samples; ++x) {
        if (deep) {
          // Values run from 64 to 940 here, and from 16 to 235 in the 8-bit branch.
          Put16(row + 2 * x, 64 + random() % 877);
        } else {
          row[x] = static_cast<uint8_t>(16 + random() % 220);
        }
      }
    }
  }
  return t;
}

// Picture and target are built before the loop, so only BlendImage is timed. Each iteration blends
// onto the result of the one before.
void RunOurs(benchmark::State& state, const Case& c, bool deep) {
  fakes::FramePtr picture = OurPicture(c, deep);
  fakes::FramePtr target = OurTarget(deep);
  for (auto _ : state) {
    Quendra::BlendImage(target.get(), picture.get(), static_cast<int16_t>(c.x), static_cast<int16_t>(c.y));
    benchmark::ClobberMemory();
  }
}

struct AvFrameFree {
  // av_frame_free wants the address of the pointer so it can null it; here that clears only the
  // local copy.
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;

// Returns null if either allocation fails. Format and size must be set before av_frame_get_buffer,
// which derives the planes from them. Rows may be padded, so callers step by linesize.
AvFramePtr NewFrame(AVPixelFormat format, int w, int h) {
  AvFramePtr f(av_frame_alloc());
  if (!f) return nullptr;
  f->format = format;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  return f;
}

// buffer (yuv420p10le) + buffer (yuva420p10le, pushed once) -> overlay=format=yuv420p10 -> sink.
void RunFfmpeg(benchmark::State& state, const Case& c) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  if (!graph) return state.SkipWithError("graph");
  // Set before any filter is added, so that the graph runs on one thread like our side.
  graph->nb_threads = 1;
  AVFilterContext *main = nullptr, *over = nullptr, *overlay = nullptr, *sink = nullptr;
  char args[256];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kWidth, kHeight,
                AV_PIX_FMT_YUV420P10LE);
  // From here on ok short-circuits: after the first failure no later call runs, and none gets a
  // null context.
  bool ok = avfilter_graph_create_filter(&main, avfilter_get_by_name("buffer"), "main", args, nullptr, graph) >= 0;
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", c.width, c.height,
                AV_PIX_FMT_YUVA420P10LE);
  ok = ok && avfilter_graph_create_filter(&over, avfilter_get_by_name("buffer"), "picture", args, nullptr, graph) >= 0;
  // eof_action=repeat keeps the single picture on screen after its input ends, and eval=init works
  // out x and y once instead of per frame.
  std::snprintf(args, sizeof args, "x=%d:y=%d:format=yuv420p10:eof_action=repeat:eval=init", c.x, c.y);
  ok = ok && avfilter_graph_create_filter(&overlay, avfilter_get_by_name("overlay"), "overlay", args, nullptr, graph) >= 0;
  ok = ok && avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) >= 0;
  // Input 0 of overlay is the main frame and input 1 the picture laid over it. The graph can be
  // configured only once the links are in place.
  ok = ok && avfilter_link(main, 0, overlay, 0) >= 0 && avfilter_link(over, 0, overlay, 1) >= 0 &&
       avfilter_link(overlay, 0, sink, 0) >= 0 && avfilter_graph_config(graph, nullptr) >= 0;
  AvFramePtr frame = NewFrame(AV_PIX_FMT_YUV420P10LE, kWidth, kHeight);
  AvFramePtr picture = NewFrame(AV_PIX_FMT_YUVA420P10LE, c.width, c.height);
  if (!ok || !frame || !picture) {
    avfilter_graph_free(&graph);
    return state.SkipWithError("filter graph");
  }
  std::mt19937 random(7);
  const std::vector<uint8_t> alpha = CaseAlpha(c);
  for (int k = 0; k < 4; ++k) {
    // Planes 1 and 2 are halved both ways; luma and alpha keep the full size.
    const int w = k == 1 || k == 2 ? c.width / 2 : c.width, h = k == 1 || k == 2 ? c.height / 2 : c.height;
    for (int r = 0; r < h; ++r) {
      auto* row = reinterpret_cast<uint16_t*>(picture->data[k] + r * picture->linesize[k]);
      for (int x = 0; x < w; ++x) {
        // Scales alpha to 10 bits: 255 gives 1023, and 128 gives 128 * 1023 / 255 = 513 after
        // truncation.
        row[x] = static_cast<uint16_t>(k == 3 ? alpha[static_cast<size_t>(r) * c.width + x] * 1023 / 255
                                              : 64 + random() % 877);
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    const int w = k ? kWidth / 2 : kWidth, h = k ? kHeight / 2 : kHeight;
    for (int r = 0; r < h; ++r) {
      auto* row = reinterpret_cast<uint16_t*>(frame->data[k] + r * frame->linesize[k]);
      for (int x = 0; x < w; ++x) row[x] = static_cast<uint16_t>(64 + random() % 877);
    }
  }
  picture->pts = 0;
  // Without a keep-reference flag the source takes over the frame's buffers, leaving picture
  // empty. Closing the input then tells overlay that no further picture will come, so it need not
  // wait for one.
  ok = av_buffersrc_add_frame_flags(over, picture.get(), 0) >= 0 && av_buffersrc_close(over, 1, 0) >= 0;
  int64_t pts = 0;
  // Pushes the frame into the graph and takes the blended result back into the same AVFrame, which
  // becomes the next input. The timestamp rises by one each time, so overlay sees frames in order.
  const auto run = [&] {
    frame->pts = pts++;
    return av_buffersrc_add_frame_flags(main, frame.get(), 0) >= 0 && av_buffersink_get_frame(sink, frame.get()) >= 0;
  };
  // Two untimed frames show that the graph delivers and keep its first-frame work out of the
  // measurement.
  for (int i = 0; ok && i < 2; ++i) ok = run();
  if (!ok) {
    avfilter_graph_free(&graph);
    return state.SkipWithError("the graph gave no frame");
  }
  for (auto _ : state) {
    if (!run()) {
      state.SkipWithError("the graph gave no frame");
      // SkipWithError does not leave the loop by itself. The break leads on to the graph's release
      // below.
      break;
    }
    benchmark::ClobberMemory();
  }
  // Frees the filter contexts along with the graph; the two frames go with their AvFramePtr.
  avfilter_graph_free(&graph);
}

void RunCase(benchmark::State& state, const Case* c, Side side) {
  switch (side) {
    case Side::kEight: RunOurs(state, *c, false); break;
    case Side::kTen: RunOurs(state, *c, true); break;
    case Side::kFfmpegTen: RunFfmpeg(state, *c); break;
  }
  // Counts the picture's pixels, not the target's: 80,000 per iteration for the logo.
  state.counters["Mpix/s"] = benchmark::Counter(
      static_cast<double>(c->width) * c->height * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
}

class BestReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Leaves out failed runs, whose times mean nothing, and the aggregates that repetitions add.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // A new key starts at 0, which the test below takes as no time yet.
      double& best = best_[run.run_name.function_name];
      const double t = run.GetAdjustedRealTime();
      if (best == 0 || t < best) best = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Best(const std::string& name) const {
    auto it = best_.find(name);
    return it == best_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  av_log_set_level(AV_LOG_ERROR);
  // The registered pointer &c refers to an element of kCases, which lives until the program ends.
  for (const Case& c : kCases) {
    for (Side side : {Side::kEight, Side::kTen, Side::kFfmpegTen}) {
      const std::string name = std::string(c.name) + "/" + SideName(side);
      benchmark::RegisterBenchmark(name.c_str(), RunCase, &c, side)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  BestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios of the best times per 1080p frame in this run:\n");
  for (const Case& c : kCases) {
    const std::string base = c.name;
    const double eight = reporter.Best(base + "/ours_8bit"), ten = reporter.Best(base + "/ours_10bit"),
                 ffmpeg = reporter.Best(base + "/ffmpeg_10bit");
    // A ratio is printed only if both times exist, so a filtered run gives a shorter summary and
    // no division by zero. 3 ms against 2 ms prints 1.50.
    if (eight > 0 && ten > 0) std::printf("  %-16s 10-bit / 8-bit       %.2f\n", c.name, ten / eight);
    if (ffmpeg > 0 && ten > 0) std::printf("  %-16s 10-bit / FFmpeg 10-bit %.2f\n", c.name, ten / ffmpeg);
  }
  return 0;
}
