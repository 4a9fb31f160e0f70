#include "quendra/chroma_filter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// Samples of 1 or 2 bytes (little-endian), read and written alike.
template <typename T>
T LoadAt(const uint8_t* row, std::size_t x) {
  if constexpr (sizeof(T) == 1) {
    return row[x];
  } else {
    return static_cast<T>(row[2 * x] | row[2 * x + 1] << 8);
  }
}
template <typename T>
void StoreAt(uint8_t* row, std::size_t x, uint32_t v) {
  if constexpr (sizeof(T) == 1) {
    row[x] = static_cast<uint8_t>(v);
  } else {
    row[2 * x] = static_cast<uint8_t>(v);
    row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
  }
}

// Row y's horizontal sums: alpha, and alpha x U, x V, over the samples
// x .. x + taps - 1 (those in the picture).
template <typename T, typename Sum>
void HorizontalRow(const ChromaPlanes& p, int y, int taps, Sum* weight, Sum* sumU, Sum* sumV) {
  const uint8_t* a = p.a + static_cast<std::ptrdiff_t>(y) * p.aStride;
  const uint8_t* u = p.u + static_cast<std::ptrdiff_t>(y) * p.uStride;
  const uint8_t* v = p.v + static_cast<std::ptrdiff_t>(y) * p.vStride;
  const int width = p.width;
  std::fill(weight, weight + width, Sum{0});
  std::fill(sumU, sumU + width, Sum{0});
  std::fill(sumV, sumV + width, Sum{0});
  for (int d = 0; d < taps; ++d) {
    const int to = width - d;
    for (int x = 0; x < to; ++x) {
      const Sum w = LoadAt<T>(a, x + d);
      weight[x] += w;
      sumU[x] += w * LoadAt<T>(u, x + d);
      sumV[x] += w * LoadAt<T>(v, x + d);
    }
  }
}

// T the sample type; Sum holds sums of 16 weighted samples. 8-bit sums divide
// through the table of reciprocals, 16-bit ones (up to 2^36) by division.
template <typename T, typename Sum>
void FilterPlanes(const ChromaPlanes& p, int log2w, int log2h, std::vector<Sum>* sums) {
  const int tapsX = kTapCount[std::clamp(log2w, 0, 2)];
  const int rows = kTapCount[std::clamp(log2h, 0, 2)];
  const std::size_t width = static_cast<std::size_t>(p.width);
  // A ring of `rows` rows of the three horizontal sums, and one row of the
  // vertical totals. Row y is written once rows y .. y + rows - 1 are
  // summed, and no row is summed after a write reaches it.
  sums->resize(width * 3 * (rows + 1));
  Sum* ring = sums->data();
  Sum* total = ring + width * 3 * rows;
  const auto slot = [&](int y) { return ring + width * 3 * static_cast<std::size_t>(y % rows); };
  const uint64_t* reciprocal = Table().of.data();
  for (int y = 0; y < rows - 1 && y < p.height; ++y) {
    Sum* s = slot(y);
    HorizontalRow<T>(p, y, tapsX, s, s + width, s + 2 * width);
  }
  for (int y = 0; y < p.height; ++y) {
    const int last = y + rows - 1;
    if (last < p.height) {
      Sum* s = slot(last);
      HorizontalRow<T>(p, last, tapsX, s, s + width, s + 2 * width);
    }
    Sum* weight = total;
    Sum* sumU = total + width;
    Sum* sumV = total + 2 * width;
    std::fill(total, total + 3 * width, Sum{0});
    for (int row = y; row <= last && row < p.height; ++row) {
      const Sum* s = slot(row);
      for (std::size_t x = 0; x < width; ++x) {
        weight[x] += s[x];
        sumU[x] += s[width + x];
        sumV[x] += s[2 * width + x];
      }
    }
    uint8_t* u = p.u + static_cast<std::ptrdiff_t>(y) * p.uStride;
    uint8_t* v = p.v + static_cast<std::ptrdiff_t>(y) * p.vStride;
    for (std::size_t x = 0; x < width; ++x) {
      const Sum w = weight[x];
      if (w == 0) continue;  // keeps the sample
      const Sum half = w / 2;
      if constexpr (sizeof(T) == 1) {
        const uint64_t r = reciprocal[w];
        StoreAt<T>(u, x, static_cast<uint32_t>((uint64_t{sumU[x] + half} * r) >> kReciprocalShift));
        StoreAt<T>(v, x, static_cast<uint32_t>((uint64_t{sumV[x] + half} * r) >> kReciprocalShift));
      } else {
        StoreAt<T>(u, x, static_cast<uint32_t>((sumU[x] + half) / w));
        StoreAt<T>(v, x, static_cast<uint32_t>((sumV[x] + half) / w));
      }
    }
  }
}

}  // namespace

void FilterChroma(const ChromaPlanes& p, int log2w, int log2h, ChromaScratch* scratch) {
  if ((log2w == 0 && log2h == 0) || p.width <= 0 || p.height <= 0) return;
  if (p.sampleBytes == 2) {
    FilterPlanes<uint16_t>(p, log2w, log2h, &scratch->deepSums);
  } else {
    FilterPlanes<uint8_t>(p, log2w, log2h, &scratch->sums);
  }
}

void FilterChromaReference(const ChromaPlanes& p, int log2w, int log2h) {
  if ((log2w == 0 && log2h == 0) || p.width <= 0 || p.height <= 0) return;
  const int tapsX = kTapCount[std::clamp(log2w, 0, 2)];
  const int tapsY = kTapCount[std::clamp(log2h, 0, 2)];
  const bool deep = p.sampleBytes == 2;
  const auto load = [deep](const uint8_t* row, int x) -> uint64_t {
    return deep ? LoadAt<uint16_t>(row, static_cast<std::size_t>(x)) : row[x];
  };
  std::vector<uint64_t> u(static_cast<std::size_t>(p.width) * p.height);
  std::vector<uint64_t> v(u.size());
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      u[static_cast<std::size_t>(y) * p.width + x] = load(p.u + static_cast<std::ptrdiff_t>(y) * p.uStride, x);
      v[static_cast<std::size_t>(y) * p.width + x] = load(p.v + static_cast<std::ptrdiff_t>(y) * p.vStride, x);
    }
  }
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint64_t weight = 0, sumU = 0, sumV = 0;
      for (int sy = y; sy < y + tapsY && sy < p.height; ++sy) {
        for (int sx = x; sx < x + tapsX && sx < p.width; ++sx) {
          const uint64_t w = load(p.a + static_cast<std::ptrdiff_t>(sy) * p.aStride, sx);
          weight += w;
          sumU += w * u[static_cast<std::size_t>(sy) * p.width + sx];
          sumV += w * v[static_cast<std::size_t>(sy) * p.width + sx];
        }
      }
      if (weight == 0) continue;
      uint8_t* ur = p.u + static_cast<std::ptrdiff_t>(y) * p.uStride;
      uint8_t* vr = p.v + static_cast<std::ptrdiff_t>(y) * p.vStride;
      const uint32_t fu = static_cast<uint32_t>((sumU + weight / 2) / weight);
      const uint32_t fv = static_cast<uint32_t>((sumV + weight / 2) / weight);
      if (deep) {
        StoreAt<uint16_t>(ur, static_cast<std::size_t>(x), fu);
        StoreAt<uint16_t>(vr, static_cast<std::size_t>(x), fv);
      } else {
        ur[x] = static_cast<uint8_t>(fu);
        vr[x] = static_cast<uint8_t>(fv);
      }
    }
  }
}

}  // namespace qhost
