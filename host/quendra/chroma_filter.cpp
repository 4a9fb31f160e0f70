#include "quendra/chroma_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qhost {
namespace {

// The filter on a side subsampled by 1, 2 and 4: the samples from the one
// filtered on, as many as the factor, each weighing its alpha. Its centre is
// where the target's chroma sample of a block starting at that sample lies.
constexpr int kTapCount[3] = {1, 2, 4};

// Weights sum to at most 16 * 255 (4:1:0); a table of reciprocals replaces
// the division.
constexpr uint32_t kMaxTableWeight = 16 * 255;
constexpr int kReciprocalShift = 40;

// ceil(2^40 / d): floor(x * r / 2^40) == floor(x / d) for every x below
// 2^21 and d up to kMaxTableWeight, since x * (r * d - 2^40) < x * d < 2^40.
struct Reciprocals {
  std::array<uint64_t, kMaxTableWeight + 1> of{};
  Reciprocals() {
    for (uint32_t d = 1; d <= kMaxTableWeight; ++d) of[d] = ((uint64_t{1} << kReciprocalShift) + d - 1) / d;
  }
};
const Reciprocals& Table() {
  static const Reciprocals table;
  return table;
}

// Row y's horizontal sums: alpha, and alpha x U, x V, over the samples
// x .. x + taps - 1 (those in the picture).
void HorizontalRow(const ChromaPlanes& p, int y, int taps, uint32_t* weight, uint32_t* sumU, uint32_t* sumV) {
  const uint8_t* a = p.a + static_cast<std::ptrdiff_t>(y) * p.aStride;
  const uint8_t* u = p.u + static_cast<std::ptrdiff_t>(y) * p.uStride;
  const uint8_t* v = p.v + static_cast<std::ptrdiff_t>(y) * p.vStride;
  const int width = p.width;
  std::fill(weight, weight + width, 0u);
  std::fill(sumU, sumU + width, 0u);
  std::fill(sumV, sumV + width, 0u);
  for (int d = 0; d < taps; ++d) {
    const int to = width - d;
    for (int x = 0; x < to; ++x) {
      const uint32_t w = a[x + d];
      weight[x] += w;
      sumU[x] += w * u[x + d];
      sumV[x] += w * v[x + d];
    }
  }
}

}  // namespace

void FilterChroma(const ChromaPlanes& p, int log2w, int log2h, ChromaScratch* scratch) {
  if ((log2w == 0 && log2h == 0) || p.width <= 0 || p.height <= 0) return;
  const int tapsX = kTapCount[std::clamp(log2w, 0, 2)];
  const int rows = kTapCount[std::clamp(log2h, 0, 2)];
  const std::size_t width = static_cast<std::size_t>(p.width);
  // A ring of `rows` rows of the three horizontal sums, and one row of the
  // vertical totals. Row y is written once rows y .. y + rows - 1 are
  // summed, and no row is summed after a write reaches it.
  scratch->sums.resize(width * 3 * (rows + 1));
  uint32_t* ring = scratch->sums.data();
  uint32_t* total = ring + width * 3 * rows;
  const auto slot = [&](int y) { return ring + width * 3 * static_cast<std::size_t>(y % rows); };
  const uint64_t* reciprocal = Table().of.data();
  for (int y = 0; y < rows - 1 && y < p.height; ++y) {
    uint32_t* s = slot(y);
    HorizontalRow(p, y, tapsX, s, s + width, s + 2 * width);
  }
  for (int y = 0; y < p.height; ++y) {
    const int last = y + rows - 1;
    if (last < p.height) {
      uint32_t* s = slot(last);
      HorizontalRow(p, last, tapsX, s, s + width, s + 2 * width);
    }
    uint32_t* weight = total;
    uint32_t* sumU = total + width;
    uint32_t* sumV = total + 2 * width;
    std::fill(total, total + 3 * width, 0u);
    for (int row = y; row <= last && row < p.height; ++row) {
      const uint32_t* s = slot(row);
      for (std::size_t x = 0; x < width; ++x) {
        weight[x] += s[x];
        sumU[x] += s[width + x];
        sumV[x] += s[2 * width + x];
      }
    }
    uint8_t* u = p.u + static_cast<std::ptrdiff_t>(y) * p.uStride;
    uint8_t* v = p.v + static_cast<std::ptrdiff_t>(y) * p.vStride;
    for (std::size_t x = 0; x < width; ++x) {
      const uint32_t w = weight[x];
      const uint64_t r = reciprocal[w];  // entry 0 unused: w 0 keeps the sample
      const uint32_t half = w / 2;
      const uint8_t fu = static_cast<uint8_t>((uint64_t{sumU[x] + half} * r) >> kReciprocalShift);
      const uint8_t fv = static_cast<uint8_t>((uint64_t{sumV[x] + half} * r) >> kReciprocalShift);
      u[x] = w != 0 ? fu : u[x];
      v[x] = w != 0 ? fv : v[x];
    }
  }
}

void FilterChromaReference(const ChromaPlanes& p, int log2w, int log2h) {
  if ((log2w == 0 && log2h == 0) || p.width <= 0 || p.height <= 0) return;
  const int tapsX = kTapCount[std::clamp(log2w, 0, 2)];
  const int tapsY = kTapCount[std::clamp(log2h, 0, 2)];
  std::vector<uint8_t> u(static_cast<std::size_t>(p.width) * p.height);
  std::vector<uint8_t> v(u.size());
  for (int y = 0; y < p.height; ++y) {
    std::memcpy(&u[static_cast<std::size_t>(y) * p.width], p.u + static_cast<std::ptrdiff_t>(y) * p.uStride, p.width);
    std::memcpy(&v[static_cast<std::size_t>(y) * p.width], p.v + static_cast<std::ptrdiff_t>(y) * p.vStride, p.width);
  }
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint32_t weight = 0, sumU = 0, sumV = 0;
      for (int sy = y; sy < y + tapsY && sy < p.height; ++sy) {
        for (int sx = x; sx < x + tapsX && sx < p.width; ++sx) {
          const uint32_t w = p.a[static_cast<std::ptrdiff_t>(sy) * p.aStride + sx];
          weight += w;
          sumU += w * u[static_cast<std::size_t>(sy) * p.width + sx];
          sumV += w * v[static_cast<std::size_t>(sy) * p.width + sx];
        }
      }
      if (weight == 0) continue;
      p.u[static_cast<std::ptrdiff_t>(y) * p.uStride + x] = static_cast<uint8_t>((sumU + weight / 2) / weight);
      p.v[static_cast<std::ptrdiff_t>(y) * p.vStride + x] = static_cast<uint8_t>((sumV + weight / 2) / weight);
    }
  }
}

}  // namespace qhost
