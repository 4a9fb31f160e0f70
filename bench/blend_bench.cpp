// Blend kernels against libyuv on 1080p data, single thread, with the frame in
// cache (the same buffers every iteration) and cold (a pool of buffers far larger
// than the last-level cache, one set per iteration). A summary at the end gives
// the ratios of times measured in this run.
//
//   blend_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include "bench_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "quendra/media.h"

#if defined(MONTARIX_HAVE_LIBYUV)
#include <libyuv.h>
#endif

namespace {

using namespace bench;  // the shared picture geometry
// PoolSets divides this by the size of one set, so the larger a case's buffers are, the fewer sets
// its cold pool holds.
constexpr size_t kColdPoolBytes = size_t{256} << 20;  // 32 times this machine's 8 MiB L3

// ---------------------------------------------------------------- buffers

struct FreeBytes {
  // Memory from std::aligned_alloc has to go back through std::free; the default deleter of
  // unique_ptr would call delete on it.
  void operator()(uint8_t* p) const { std::free(p); }
};

// A 64-byte aligned buffer filled with random bytes (so every page is resident).
class Bytes {
 public:
  explicit Bytes(size_t size, std::mt19937& random) : size_(size) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128. The
    // padding also lets the fill loop write whole 8-byte words without running past the end.
    const size_t rounded = (size + 63) / 64 * 64;
    data_.reset(static_cast<uint8_t*>(std::aligned_alloc(64, rounded)));
    if (!data_) std::abort();
    // Two 32-bit draws make the 64-bit seed. The final | 1 keeps it from being zero, a state
    // xorshift never leaves and that would fill the buffer with zeros.
    uint64_t state = (static_cast<uint64_t>(random()) << 32) | random() | 1;
    for (size_t i = 0; i < rounded; i += 8) {  // xorshift64: fast enough for pools of hundreds of MiB
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(data_.get() + i, &state, 8);
    }
  }
  uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t, FreeBytes> data_;
};

enum class AlphaKind { kRandom, kText, kLogo };

// Expects alpha to come from Bytes, since kRandom leaves the buffer as it is. kText draws from
// random, so the text differs between the sets of a pool, while kLogo gives the same mask each
// time.
void FillAlpha(AlphaKind kind, uint8_t* alpha, int32_t width, int32_t height, int32_t pitch, std::mt19937& random) {
  switch (kind) {
    case AlphaKind::kRandom: break;  // Bytes are random already
    case AlphaKind::kText: bench::FillTextAlpha(alpha, width, height, pitch, random); break;
    case AlphaKind::kLogo: bench::FillLogoAlpha(alpha, width, height, pitch); break;
  }
}

// A frame over plain buffers: the host side of BlendImage without any bookkeeping.
class BenchFrame : public Quendra::IVideoFrame {
 public:
  struct Plane {
    uint8_t* data;
    int32_t lineBytes, pitch, rows;
  };
  // The planes are borrowed: the buffers behind the pointers must outlive the frame.
  BenchFrame(int32_t format, std::vector<Plane> planes) : format_(format), planes_(std::move(planes)) {}
  int32_t GetFormat() override { return format_; }
  // Plane 0 gives the size; its lineBytes serves as the width because samples here are one byte
  // each. planes_ must not be empty.
  void GetSize(int32_t* w, int32_t* h) override {
    *w = planes_[0].lineBytes;
    *h = planes_[0].rows;
  }
  int32_t GetTime() override { return 0; }
  bool IsTopDown() override { return true; }
  uint8_t* GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) override {
    // An index past the last plane returns null and leaves the outputs untouched, for example
    // index 3 on the three-plane target.
    if (index < 0 || index >= static_cast<int32_t>(planes_.size())) return nullptr;
    const Plane& p = planes_[index];
    *lineBytes = p.lineBytes;
    *pitch = p.pitch;
    *rows = p.rows;
    return p.data;
  }
  // The unique_ptr in YuvCase::Set owns the frame, so there is no reference count to drop here.
  void Release() override {}
  int32_t GetDuration() override { return 0; }
  Quendra::IVideoFrame* Duplicate() override { return nullptr; }

 private:
  int32_t format_;
  std::vector<Plane> planes_;
};

// ---------------------------------------------------------------- cases

enum class Side { kOurs, kLibyuv };

// One set of buffers per frame; the cold pool holds enough sets to exceed the cache many times.
class Case {
 public:
  virtual ~Case() = default;
  // RunCase asks for this before any set exists, so it is worked out from the geometry alone.
  virtual size_t SetBytes() const = 0;
  virtual void AddSet(std::mt19937& random) = 0;
  // The index must be below the number of AddSet calls made so far. The blend writes into the
  // set's own target, so the next visit to a set starts from the blended result.
  virtual void Run(size_t set) = 0;
  virtual double PixelsPerFrame() const = 0;
};

// Rounds up so that the pool is never smaller than kColdPoolBytes. A PlaneCase set is 3 * 1920 *
// 1080 = 6,220,800 bytes, and 268,435,456 / 6,220,800 = 43.15 gives 44 sets. The floor of 4 keeps
// several sets in rotation even if a single one were huge.
size_t PoolSets(const Case& c, bool cold) {
  return cold ? std::max<size_t>(4, (kColdPoolBytes + c.SetBytes() - 1) / c.SetBytes()) : 1;
}

// One 8-bit plane blended in place: ours BlendPlane, libyuv BlendPlane.
class PlaneCase : public Case {
 public:
  PlaneCase(Side side, AlphaKind alpha) : side_(side), alpha_(alpha) {}
  size_t SetBytes() const override { return size_t{3} * kWidth * kHeight; }
  void AddSet(std::mt19937& random) override {
    // Braced initialisers run left to right, so src, alpha and dst take their seeds in a fixed
    // order. RunCase seeds the generator alike for both sides, and so both blend the same bytes.
    Set s{Bytes(size_t{kWidth} * kHeight, random), Bytes(size_t{kWidth} * kHeight, random),
          Bytes(size_t{kWidth} * kHeight, random)};
    FillAlpha(alpha_, s.alpha.data(), kWidth, kHeight, kWidth, random);
    sets_.push_back(std::move(s));
  }
  void Run(size_t i) override {
    Set& s = sets_[i];
    if (side_ == Side::kOurs) {
      const Quendra::PlaneRef src{s.src.data(), kWidth, kWidth, kHeight, true};
      const Quendra::PlaneRef dst{s.dst.data(), kWidth, kWidth, kHeight, true};
      Quendra::BlendPlane(src, s.alpha.data(), 1, 1, dst, 0, 0);
    } else {
#if defined(MONTARIX_HAVE_LIBYUV)
      // s.dst is both the second source and the destination, which makes the blend work in place.
      libyuv::BlendPlane(s.src.data(), kWidth, s.dst.data(), kWidth, s.alpha.data(), kWidth, s.dst.data(), kWidth,
                         kWidth, kHeight);
#endif
    }
  }
  double PixelsPerFrame() const override { return double{kWidth} * kHeight; }
  // The pointers stay owned by the sets and are valid only as long as this case lives.
  const std::vector<uint8_t*> Alphas() const {
    std::vector<uint8_t*> a;
    for (const Set& s : sets_) a.push_back(s.alpha.data());
    return a;
  }

 private:
  struct Set {
    Bytes src, alpha, dst;
  };
  Side side_;
  AlphaKind alpha_;
  std::vector<Set> sets_;
};

// A picture onto a 4:2:0 target: ours a format-60 picture through BlendImage,
// libyuv an I420 picture with a full-size alpha plane through I420Blend.
class YuvCase : public Case {
 public:
  // Size and position should be even: chroma sizes and offsets are halved with integer division,
  // which would drop the remainder of an odd value.
  YuvCase(Side side, int32_t width, int32_t height, int32_t x, int32_t y, AlphaKind alpha)
      : side_(side), w_(width), h_(height), x_(x), y_(y), alpha_(alpha) {}
  size_t SetBytes() const override {
    const size_t target = size_t{kWidth} * kHeight * 3 / 2;
    const size_t picture = static_cast<size_t>(w_) * h_ * (side_ == Side::kOurs ? 4 : 2) + static_cast<size_t>(w_) * h_ / 2;
    return target + picture;
  }
  void AddSet(std::mt19937& random) override {
    Set s;
    const bool ours = side_ == Side::kOurs;
    // Our picture carries chroma at full size, libyuv's at half size both ways: for the logo 400 x
    // 200 against 200 x 100 samples.
    const int32_t cw = ours ? w_ : w_ / 2, ch = ours ? h_ : h_ / 2;
    // Each Bytes draws twice from random whatever its size, so the smaller chroma planes do not
    // shift later seeds: luma, alpha and target bytes are the same on both sides.
    s.picture[0] = std::make_unique<Bytes>(static_cast<size_t>(w_) * h_, random);
    s.picture[1] = std::make_unique<Bytes>(static_cast<size_t>(cw) * ch, random);
    s.picture[2] = std::make_unique<Bytes>(static_cast<size_t>(cw) * ch, random);
    s.picture[3] = std::make_unique<Bytes>(static_cast<size_t>(w_) * h_, random);
    FillAlpha(alpha_, s.picture[3]->data(), w_, h_, w_, random);
    s.target[0] = std::make_unique<Bytes>(size_t{kWidth} * kHeight, random);
    s.target[1] = std::make_unique<Bytes>(size_t{kWidth / 2} * (kHeight / 2), random);
    s.target[2] = std::make_unique<Bytes>(size_t{kWidth / 2} * (kHeight / 2), random);
    // The frame wrappers are built once here, so that Run times the blend and not their
    // construction.
    if (ours) {
      std::vector<BenchFrame::Plane> p;
      for (int k = 0; k < 4; ++k) p.push_back({s.picture[k]->data(), w_, w_, h_});
      s.pictureFrame = std::make_unique<BenchFrame>(Quendra::PixelFormat::kYuva444, p);
      s.targetFrame = std::make_unique<BenchFrame>(
          Quendra::PixelFormat::kYuv420,
          std::vector<BenchFrame::Plane>{{s.target[0]->data(), kWidth, kWidth, kHeight},
                                         {s.target[1]->data(), kWidth / 2, kWidth / 2, kHeight / 2},
                                         {s.target[2]->data(), kWidth / 2, kWidth / 2, kHeight / 2}});
    }
    // The frames hold raw pointers into the Bytes. These survive the move and any growth of the
    // vector, because the heap blocks change owner but not address.
    sets_.push_back(std::move(s));
  }
  void Run(size_t i) override {
    Set& s = sets_[i];
    if (side_ == Side::kOurs) {
      Quendra::BlendImage(s.targetFrame.get(), s.pictureFrame.get(), static_cast<int16_t>(x_),
                          static_cast<int16_t>(y_));
    } else {
#if defined(MONTARIX_HAVE_LIBYUV)
      constexpr int32_t cp = kWidth / 2;
      // Nothing on this side clips, so the picture must lie wholly inside the frame. For the logo
      // the luma offset is 840 * 1920 + 1480 = 1,614,280 and the chroma offset 420 * 960 + 740 =
      // 403,940.
      uint8_t* ty = s.target[0]->data() + y_ * kWidth + x_;
      uint8_t* tu = s.target[1]->data() + (y_ / 2) * cp + x_ / 2;
      uint8_t* tv = s.target[2]->data() + (y_ / 2) * cp + x_ / 2;
      libyuv::I420Blend(s.picture[0]->data(), w_, s.picture[1]->data(), w_ / 2, s.picture[2]->data(), w_ / 2, ty,
                        kWidth, tu, cp, tv, cp, s.picture[3]->data(), w_, ty, kWidth, tu, cp, tv, cp, w_, h_);
#endif
    }
  }
  double PixelsPerFrame() const override { return static_cast<double>(w_) * h_; }

 private:
  // Bytes has no default constructor, so the arrays hold pointers that AddSet fills. The frames
  // are declared last and are therefore destroyed before the buffers they point into.
  struct Set {
    std::unique_ptr<Bytes> picture[4];
    std::unique_ptr<Bytes> target[3];
    std::unique_ptr<BenchFrame> pictureFrame, targetFrame;
  };
  Side side_;
  int32_t w_, h_, x_, y_;
  AlphaKind alpha_;
  std::vector<Set> sets_;
};

// 32-bit pixels with alpha: ours BlendRgba32, libyuv ARGBBlend (premultiplied source).
class ArgbCase : public Case {
 public:
  explicit ArgbCase(Side side) : side_(side) {}
  size_t SetBytes() const override { return size_t{8} * kWidth * kHeight; }
  void AddSet(std::mt19937& random) override {
    // No alpha pattern is drawn here: the alpha bytes stay as random as the colour.
    sets_.push_back(Set{Bytes(size_t{4} * kWidth * kHeight, random), Bytes(size_t{4} * kWidth * kHeight, random)});
  }
  void Run(size_t i) override {
    Set& s = sets_[i];
    if (side_ == Side::kOurs) {
      // The second field counts bytes, 1920 * 4 = 7680 per row, while the third stays in pixels.
      const Quendra::PlaneRef src{s.src.data(), kWidth * 4, kWidth, kHeight, true};
      const Quendra::PlaneRef dst{s.dst.data(), kWidth * 4, kWidth, kHeight, true};
      Quendra::BlendRgba32(src, dst, 0, 0);
    } else {
#if defined(MONTARIX_HAVE_LIBYUV)
      libyuv::ARGBBlend(s.src.data(), kWidth * 4, s.dst.data(), kWidth * 4, s.dst.data(), kWidth * 4, kWidth, kHeight);
#endif
    }
  }
  double PixelsPerFrame() const override { return double{kWidth} * kHeight; }

 private:
  struct Set {
    Bytes src, dst;
  };
  Side side_;
  std::vector<Set> sets_;
};

// ---------------------------------------------------------------- registration

using CaseMaker = std::unique_ptr<Case> (*)(Side);

struct Entry {
  const char* name;
  CaseMaker make;
  bool hasPeer;
};

// Registration keeps pointers to these elements, so the array needs static storage. The names are
// repeated in the targets table in main; a rename here must be made there too, or the ratio
// silently drops out of the summary.
const Entry kEntries[] = {
    {"plane_random", [](Side s) -> std::unique_ptr<Case> { return std::make_unique<PlaneCase>(s, AlphaKind::kRandom); }, true},
    {"plane_text", [](Side s) -> std::unique_ptr<Case> { return std::make_unique<PlaneCase>(s, AlphaKind::kText); }, true},
    {"yuva_onto_i420", [](Side s) -> std::unique_ptr<Case> {
       return std::make_unique<YuvCase>(s, kWidth, kHeight, 0, 0, AlphaKind::kRandom); }, true},
    {"logo_onto_i420", [](Side s) -> std::unique_ptr<Case> {
       return std::make_unique<YuvCase>(s, kLogoWidth, kLogoHeight, kLogoX, kLogoY, AlphaKind::kLogo); }, true},
    {"rgba32", [](Side s) -> std::unique_ptr<Case> { return std::make_unique<ArgbCase>(s); }, true},
};

// The library may call this several times per benchmark while it settles on an iteration count.
// Each call builds a fresh pool from the same seed, before the timed loop starts.
void RunCase(benchmark::State& state, const Entry* entry, Side side, bool cold) {
  std::unique_ptr<Case> c = entry->make(side);
  std::mt19937 random(1234);
  const size_t sets = PoolSets(*c, cold);
  for (size_t i = 0; i < sets; ++i) c->AddSet(random);
  size_t next = 0;
  for (auto _ : state) {
    c->Run(next);
    // Makes the compiler treat the blended bytes as read, so it cannot drop or defer the writes.
    benchmark::ClobberMemory();
    // Walks the pool in a ring: with 44 sets, a set is touched again only after the other 43. With
    // one set the index stays 0.
    if (++next == sets) next = 0;
  }
  // kIsRate divides the total by the elapsed time, which is wall time because main asks for
  // UseRealTime.
  state.counters["Mpix/s"] = benchmark::Counter(c->PixelsPerFrame() * static_cast<double>(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
  state.counters["pool_MiB"] = static_cast<double>(sets * c->SetBytes()) / (1 << 20);
  // Only PlaneCase exposes its alpha. The first set stands for the pool, and the count runs after
  // the loop so it costs no measured time.
  if (auto* plane = dynamic_cast<PlaneCase*>(c.get())) {
    // Share of alpha 0 and of 32-sample blocks that are wholly transparent.
    const uint8_t* a = plane->Alphas()[0];
    size_t zero = 0, blocks = 0, clear = 0;
    for (int32_t r = 0; r < kHeight; ++r) {
      const uint8_t* row = a + size_t{kWidth} * r;
      // 1920 / 32 = 60 whole blocks per row, 64,800 per frame. A width that is not a multiple of
      // 32 would make the count read past the row.
      for (int32_t b = 0; b < kWidth; b += 32, ++blocks) {
        const size_t z = static_cast<size_t>(std::count(row + b, row + b + 32, 0));
        zero += z;
        clear += z == 32;
      }
    }
    state.counters["alpha0_%"] = 100.0 * static_cast<double>(zero) / (double{kWidth} * kHeight);
    state.counters["clear_blocks_%"] = 100.0 * static_cast<double>(clear) / static_cast<double>(blocks);
  }
}

// Gives names such as plane_text/cold/ours, which main rebuilds from its patterns to look up the
// times.
std::string Name(const Entry& e, Side side, bool cold) {
  return std::string(e.name) + (cold ? "/cold/" : "/cache/") + (side == Side::kOurs ? "ours" : "libyuv");
}

// Keeps each run's time per frame for the summary: the best of the repetitions,
// which is the least disturbed by other work on the machine.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions the library also reports aggregates such as mean and median; these are
      // not single runs and must not enter the minimum.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // function_name is the bare registered name, without suffixes such as /real_time, so it
      // matches what Name returns. The time is per iteration, in milliseconds as registered.
      auto [it, added] = best_.emplace(run.run_name.function_name, run.GetAdjustedRealTime());
      if (!added) it->second = std::min(it->second, run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a benchmark that did not run, for instance one filtered out on the command line;
  // PrintRatio then prints nothing.
  double Time(const std::string& name) const {
    auto it = best_.find(name);
    return it == best_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> best_;
};

// Below 1 means the first time is the shorter: 0.45 ms against 0.50 ms gives 0.90, which meets a
// target of 1.0 but not one of 0.4.
void PrintRatio(const SummaryReporter& r, const std::string& label, const std::string& ours,
                const std::string& peer, double target) {
  const double a = r.Time(ours), b = r.Time(peer);
  if (a <= 0 || b <= 0) return;
  const double ratio = a / b;
  std::printf("  %-44s %8.3f ms / %8.3f ms = %5.2f  (target <= %.2f: %s)\n", label.c_str(), a, b, ratio, target,
              ratio <= target ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  for (const Entry& e : kEntries) {
    for (bool cold : {false, true}) {
      for (Side side : {Side::kOurs, Side::kLibyuv}) {
#if !defined(MONTARIX_HAVE_LIBYUV)
        // Without libyuv the peer branch of Run is empty, and timing it would put a meaningless
        // figure in the summary.
        if (side == Side::kLibyuv) continue;
#endif
        benchmark::RegisterBenchmark(Name(e, side, cold).c_str(), RunCase, &e, side, cold)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  // The reporter prints the usual table and collects the best times, so the summary has to come
  // after this call.
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRatios of time per frame measured in this run (best of the repetitions):\n");
  // ours and peer are printf patterns with exactly one %s, which takes the temperature. One row
  // sets our text time against our random time, so peer need not be libyuv.
  struct Target {
    const char* label;
    const char* ours;
    const char* peer;
    double target;
  } const targets[] = {
      {"BlendPlane random alpha / libyuv BlendPlane", "plane_random/%s/ours", "plane_random/%s/libyuv", 1.0},
      {"format 60 onto 4:2:0 / libyuv I420Blend", "yuva_onto_i420/%s/ours", "yuva_onto_i420/%s/libyuv", 1.0},
      {"BlendRgba32 / libyuv ARGBBlend", "rgba32/%s/ours", "rgba32/%s/libyuv", 0.9},
      {"400x200 logo onto 4:2:0 / libyuv I420Blend", "logo_onto_i420/%s/ours", "logo_onto_i420/%s/libyuv", 1.0},
      {"text-like alpha / random alpha (ours)", "plane_text/%s/ours", "plane_random/%s/ours", 0.4},
      {"text-like alpha, ours / libyuv BlendPlane", "plane_text/%s/ours", "plane_text/%s/libyuv", 1.0},
  };
  // These words must equal the middle part that Name writes.
  for (const char* temperature : {"cache", "cold"}) {
    std::printf(" %s:\n", temperature);
    for (const Target& t : targets) {
      char ours[96], peer[96];
      std::snprintf(ours, sizeof ours, t.ours, temperature);
      std::snprintf(peer, sizeof peer, t.peer, temperature);
      PrintRatio(reporter, t.label, ours, peer, t.target);
    }
  }
  return 0;
}
