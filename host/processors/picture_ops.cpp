/*
 * Edits pictures in place, reaching samples through PixelLayout so that one-byte and deep formats
 * share the same arithmetic. The simple effects run a small function over one component at a time,
 * except the RGB case of MakeGray, which needs three samples together. BoxBlur copies a component
 * into a packed buffer, turns it into window sums by rows and then columns, and divides only when
 * writing back.
 */
#include "processors/picture_ops.h"

#include <algorithm>

namespace qhost {
namespace {

// Calls op on every sample of component c.
template <typename Op>
void ForEachSample(const FrameView& view, const PixelLayout& layout, int c, Op op) {
  const Component& comp = layout.comp[c];
  // Sizes are in the component's own samples, so subsampled chroma is visited once per stored
  // sample.
  const int w = layout.Width(c, view.width);
  const int h = layout.Height(c, view.height);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = Sample(view, comp, 0, y);
    if (layout.bytes == 1) {
      for (int x = 0; x < w; ++x, p += comp.step) *p = static_cast<uint8_t>(op(*p));
    } else {
      for (int x = 0; x < w; ++x, p += comp.step) layout.Store(p, op(layout.Load(p)));
    }
  }
}

// v * factor / 255 rounded to nearest, for 0 <= v <= 65535.
int Scale255(int v, int factor) { return v <= 255 ? Div255(v * factor) : (v * factor + 127) / 255; }

// v * factor / 255 rounded half away from zero.
int ScaleSigned(int v, int factor) { return v >= 0 ? Scale255(v, factor) : -Scale255(-v, factor); }

int Clamp(int v, int top) { return std::min(top, std::max(0, v)); }

}  // namespace

void ScaleOpacity(const FrameView& view, const PixelLayout& layout, int factor) {
  if (factor >= 255) return;
  factor = std::max(0, factor);
  auto scale = [factor](int v) { return Scale255(v, factor); };
  // With alpha, only alpha is scaled; the colours keep their values.
  if (layout.hasAlpha) {
    ForEachSample(view, layout, 3, scale);
  } else if (layout.rgb) {
    for (int c = 0; c < 3; ++c) ForEachSample(view, layout, c, scale);
  } else {
    // Scaling works on the distance from black or neutral. In 8 bits with factor 128, Y 235
    // becomes 16 + 110 = 126 and chroma 28 becomes 128 - 50 = 78.
    const int black = layout.Level(kYuvBlack), neutral = layout.Level(kYuvNeutralChroma);
    ForEachSample(view, layout, 0, [factor, black](int v) { return black + ScaleSigned(v - black, factor); });
    for (int c = 1; c < 3; ++c) {
      ForEachSample(view, layout, c,
                    [factor, neutral](int v) { return neutral + ScaleSigned(v - neutral, factor); });
    }
  }
}

void MakeGray(const FrameView& view, const PixelLayout& layout) {
  if (!layout.rgb) {
    const int neutral = layout.Level(kYuvNeutralChroma);
    for (int c = 1; c < 3; ++c) ForEachSample(view, layout, c, [neutral](int) { return neutral; });
    return;
  }
  const Component* comp = layout.comp;
  for (int y = 0; y < view.height; ++y) {
    uint8_t* r = Sample(view, comp[0], 0, y);
    uint8_t* g = Sample(view, comp[1], 0, y);
    uint8_t* b = Sample(view, comp[2], 0, y);
    for (int x = 0; x < view.width; ++x) {
      // The weights add up to 256, so equal R, G and B keep their value and the result cannot pass
      // the maximum. Pure 8-bit red of 255 gives (19635 + 128) >> 8 = 77.
      const int64_t weighted =
          77 * int64_t{layout.Load(r)} + 150 * int64_t{layout.Load(g)} + 29 * int64_t{layout.Load(b)};
      const int luma = static_cast<int>((weighted + 128) >> 8);
      layout.Store(r, luma);
      layout.Store(g, luma);
      layout.Store(b, luma);
      r += comp[0].step;
      g += comp[1].step;
      b += comp[2].step;
    }
  }
}

void AddBrightness(const FrameView& view, const PixelLayout& layout, int amount) {
  if (amount == 0) return;
  // At 10 bits an amount of 20 becomes 80, and a sample of 1000 stops at 1023. The clamp uses the
  // full range of the depth, not the limited YUV range.
  const int scaled = layout.Level(amount), top = layout.Max();
  auto add = [scaled, top](int v) { return Clamp(v + scaled, top); };
  const int last = layout.rgb ? 3 : 1;
  for (int c = 0; c < last; ++c) ForEachSample(view, layout, c, add);
}

void BoxBlur::Load(const FrameView& view, const PixelLayout& layout, const Component& c, int w, int h,
                   std::vector<uint64_t>* out) {
  // Rows are packed without stride padding. The values are 64-bit because deep colour times alpha,
  // summed over a window, outgrows 32 bits.
  out->resize(static_cast<size_t>(w) * h);
  uint64_t* dst = out->data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = Sample(view, c, 0, y);
    for (int x = 0; x < w; ++x, p += c.step) *dst++ = static_cast<uint64_t>(layout.Load(p));
  }
}

// Replaces every value by the sum over its (2 rx + 1) x (2 ry + 1) window,
// samples beyond the edges repeating the edge.
void BoxBlur::Blur(std::vector<uint64_t>* values, int w, int h, int rx, int ry) {
  uint64_t* v = values->data();
  line_.resize(static_cast<size_t>(std::max(w, h)));
  uint64_t* line = line_.data();
  auto sum_line = [line](uint64_t* out, ptrdiff_t stride, int n, int r) {
    // The line is copied first because its sums overwrite it while later steps still need the
    // original values.
    for (int i = 0; i < n; ++i) line[i] = out[i * stride];
    // The window at the first sample holds it r + 1 times, once for itself and r times for the
    // repeated edge. For 10, 20, 30 with r = 1 the sum starts at 40, then slides to 60 and 80.
    uint64_t sum = line[0] * static_cast<uint64_t>(r + 1);
    for (int k = 1; k <= r; ++k) sum += line[std::min(k, n - 1)];
    for (int i = 0; i < n; ++i) {
      out[i * stride] = sum;
      sum -= line[std::max(i - r, 0)];
      sum += line[std::min(i + r + 1, n - 1)];
    }
  };
  if (rx > 0) {
    for (int y = 0; y < h; ++y) sum_line(v + static_cast<ptrdiff_t>(y) * w, 1, w, rx);
  }
  // Summing the row sums down each column gives the whole rectangle. Nothing is divided here, so
  // the caller rounds only once.
  if (ry > 0) {
    for (int x = 0; x < w; ++x) sum_line(v + x, w, h, ry);
  }
}

void BoxBlur::Apply(const FrameView& view, const PixelLayout& layout, int radius) {
  radius = std::min(radius, kMaxRadius);
  if (radius <= 0) return;
  const int colours = 3;
  bool weighted = layout.hasAlpha;
  for (int c = 0; c < colours; ++c) {
    // Colour and alpha are multiplied index by index, which needs colour planes at full
    // resolution.
    weighted = weighted && layout.comp[c].shiftW == 0 && layout.comp[c].shiftH == 0;
  }
  if (weighted) {
    const int w = view.width, h = view.height;
    const uint64_t n = static_cast<uint64_t>((2 * radius + 1) * (2 * radius + 1));
    Load(view, layout, layout.comp[3], w, h, &alpha_);
    // alpha_ must stay unblurred, as it multiplies each colour below; weights_ becomes its window
    // sums.
    weights_ = alpha_;
    Blur(&weights_, w, h, radius, radius);
    for (int c = 0; c < colours; ++c) {
      Load(view, layout, layout.comp[c], w, h, &values_);
      for (size_t i = 0; i < values_.size(); ++i) values_[i] *= alpha_[i];
      Blur(&values_, w, h, radius, radius);
      const uint64_t* sum = values_.data();
      const uint64_t* weight = weights_.data();
      for (int y = 0; y < h; ++y) {
        uint8_t* p = Sample(view, layout.comp[c], 0, y);
        for (int x = 0; x < w; ++x, p += layout.comp[c].step, ++sum, ++weight) {
          // A zero weight means the whole window is transparent: the colour stays and no division
          // by zero occurs. An opaque 200 beside transparent pixels stays 200 instead of
          // darkening.
          if (*weight != 0) layout.Store(p, static_cast<int>((*sum + *weight / 2) / *weight));
        }
      }
    }
    // The alpha sums serve again, now divided by the window's n samples: 3 opaque of 9 give 765 /
    // 9 = 85.
    const uint64_t* weight = weights_.data();
    for (int y = 0; y < h; ++y) {
      uint8_t* p = Sample(view, layout.comp[3], 0, y);
      for (int x = 0; x < w; ++x, p += layout.comp[3].step) layout.Store(p, static_cast<int>((*weight++ + n / 2) / n));
    }
    return;
  }
  const int count = layout.hasAlpha ? 4 : 3;
  for (int c = 0; c < count; ++c) {
    const Component& comp = layout.comp[c];
    const int rx = radius >> comp.shiftW, ry = radius >> comp.shiftH;
    // A small radius can vanish on subsampled chroma: radius 1 with both shifts 1 leaves chroma
    // untouched and blurs only luma and any alpha.
    if (rx == 0 && ry == 0) continue;
    const int w = layout.Width(c, view.width), h = layout.Height(c, view.height);
    const uint64_t n = static_cast<uint64_t>((2 * rx + 1) * (2 * ry + 1));
    Load(view, layout, comp, w, h, &values_);
    Blur(&values_, w, h, rx, ry);
    const uint64_t* sum = values_.data();
    for (int y = 0; y < h; ++y) {
      uint8_t* p = Sample(view, comp, 0, y);
      for (int x = 0; x < w; ++x, p += comp.step) layout.Store(p, static_cast<int>((*sum++ + n / 2) / n));
    }
  }
}

}  // namespace qhost
