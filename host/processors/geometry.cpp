#include "processors/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "processors/builtin_proc.h"
#include "processors/pixel_layout.h"
#include "processors/proc_error.h"
#include "processors/property_text.h"
#include "quendra/frame.h"

namespace qhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Picture {
  FrameView view;
  PixelLayout layout;
};

Picture Describe(Quendra::IVideoFrame* frame, const char* effect) {
  Picture p;
  std::string error;
  if (!ViewFrame(frame, &p.view, &error)) QHOST_RAISE(ZelkoError::kNotSupported, error);
  if (!DescribeLayout(p.view.format, &p.layout, true) || !p.layout.hasAlpha) {
    QHOST_RAISE(ZelkoError::kNotSupported,
                std::string(effect) + " needs a picture with alpha, not pixel format " + std::to_string(p.view.code));
  }
  return p;
}

Frame* NewPicture(int32_t code, int32_t width, int32_t height) {
  Frame* frame = Frame::Create(code, width, height);
  if (frame == nullptr) QHOST_RAISE(ZelkoError::kNoMemory, "No enough memory");
  return frame;
}

// FNV-1a over every sample row: the picture's content, to know when it changed.
uint64_t ContentHash(const Picture& p) {
  uint64_t h = 1469598103934665603ull;
  for (int c = 0; c < 4; ++c) {
    const Component& comp = p.layout.comp[c];
    if (c > 0 && comp.plane == p.layout.comp[c - 1].plane && p.layout.comp[0].step > 1) continue;  // packed: once
    const int rows = p.layout.Height(c, p.view.height);
    const int bytes = p.layout.Width(c, p.view.width) * comp.step;
    for (int y = 0; y < rows; ++y) {
      const uint8_t* row = p.view.data[comp.plane] + static_cast<ptrdiff_t>(y) * p.view.stride[comp.plane];
      for (int x = 0; x < bytes; ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
  }
  return h ^ (static_cast<uint64_t>(p.view.width) << 32) ^ static_cast<uint64_t>(p.view.height) ^
         (static_cast<uint64_t>(p.view.code) << 48);
}

// The size of the box that holds a w x h picture turned by `degrees`.
void TurnedSize(int32_t w, int32_t h, double degrees, int32_t* outW, int32_t* outH) {
  const double a = degrees * kPi / 180;
  const double c = std::fabs(std::cos(a));
  const double s = std::fabs(std::sin(a));
  // Even sides, so that sub-sampled chroma stays whole.
  *outW = std::max(2, static_cast<int32_t>(std::ceil(w * c + h * s - 1e-9) + 1) & ~1);
  *outH = std::max(2, static_cast<int32_t>(std::ceil(w * s + h * c - 1e-9) + 1) & ~1);
}

// The samples [*first, *last) of a row whose source position p0 + step * x
// lies within (lo, hi), widened by one on each side, within [0, count).
void RowSpan(double p0, double step, double lo, double hi, int count, int* first, int* last) {
  if (std::fabs(step) < 1e-12) {
    const bool inside = p0 > lo && p0 < hi;
    *first = inside ? 0 : count;
    *last = inside ? count : count;
    return;
  }
  double a = (lo - p0) / step;
  double b = (hi - p0) / step;
  if (a > b) std::swap(a, b);
  *first = static_cast<int>(std::clamp(std::floor(a) - 1, 0.0, static_cast<double>(count)));
  *last = static_cast<int>(std::clamp(std::ceil(b) + 2, 0.0, static_cast<double>(count)));
}

// dst (already sized by TurnedSize) := src turned about its centre,
// sampled bilinearly; colour clamped at the edges, alpha 0 outside. Only
// the samples that reach into the picture are worked out; the rest of the
// box (most of it, for a long line of text turned) is transparent black,
// so a turn costs what the picture covers, not the whole box.
void Turn(const Picture& src, const Picture& dst, double degrees) {
  const double a = degrees * kPi / 180;
  const double cs = std::cos(a);
  const double sn = std::sin(a);
  for (int c = 0; c < 4; ++c) {
    const Component& sc = src.layout.comp[c];
    const Component& dc = dst.layout.comp[c];
    const int sw = src.layout.Width(c, src.view.width);
    const int sh = src.layout.Height(c, src.view.height);
    const int dw = dst.layout.Width(c, dst.view.width);
    const int dh = dst.layout.Height(c, dst.view.height);
    const double scaleX = 1 << sc.shiftW;
    const double scaleY = 1 << sc.shiftH;
    const bool alpha = c == 3;
    for (int y = 0; y < dh; ++y) {
      // Where the row's samples come from: linear in x.
      const double oy = (y + 0.5) * scaleY - dst.view.height / 2.0;
      const double ox0 = 0.5 * scaleX - dst.view.width / 2.0;
      const double px0 = (cs * ox0 + sn * oy + src.view.width / 2.0) / scaleX - 0.5;
      const double py0 = (-sn * ox0 + cs * oy + src.view.height / 2.0) / scaleY - 0.5;
      int firstX = 0, lastX = 0, firstY = 0, lastY = 0;
      RowSpan(px0, cs, -1, sw, dw, &firstX, &lastX);
      RowSpan(py0, -sn * scaleX / scaleY, -1, sh, dw, &firstY, &lastY);
      const int first = std::max(firstX, firstY);
      const int last = std::max(first, std::min(lastX, lastY));
      for (int x = 0; x < first; ++x) *Sample(dst.view, dc, x, y) = 0;
      for (int x = last; x < dw; ++x) *Sample(dst.view, dc, x, y) = 0;
      for (int x = first; x < last; ++x) {
        // Centre of this sample in picture pixels, from the box's centre.
        const double ox = (x + 0.5) * scaleX - dst.view.width / 2.0;
        const double px = (cs * ox + sn * oy + src.view.width / 2.0) / scaleX - 0.5;
        const double py = (-sn * ox + cs * oy + src.view.height / 2.0) / scaleY - 0.5;
        const int x0 = static_cast<int>(std::floor(px));
        const int y0 = static_cast<int>(std::floor(py));
        const int fx = static_cast<int>((px - x0) * 256);
        const int fy = static_cast<int>((py - y0) * 256);
        int64_t sum = 0;
        for (int k = 0; k < 4; ++k) {
          int sx = x0 + (k & 1);
          int sy = y0 + (k >> 1);
          const int wx = (k & 1) ? fx : 256 - fx;
          const int wy = (k >> 1) ? fy : 256 - fy;
          int value = 0;
          if (sx >= 0 && sy >= 0 && sx < sw && sy < sh) {
            value = src.layout.Load(Sample(src.view, sc, sx, sy));
          } else if (!alpha) {
            sx = std::clamp(sx, 0, sw - 1);
            sy = std::clamp(sy, 0, sh - 1);
            value = src.layout.Load(Sample(src.view, sc, sx, sy));
          }
          sum += int64_t{value} * wx * wy;
        }
        dst.layout.Store(Sample(dst.view, dc, x, y), static_cast<int>((sum + 32768) >> 16));
      }
    }
  }
}

// Lays src onto dst with its top-left at (left, top) (even), keeping
// whichever of the two is more opaque at each pixel.
void Stamp(const Picture& src, const Picture& dst, int left, int top) {
  const Component& sa = src.layout.comp[3];
  const Component& da = dst.layout.comp[3];
  for (int c = 0; c < 4; ++c) {
    const Component& sc = src.layout.comp[c];
    const Component& dc = dst.layout.comp[c];
    const int sw = src.layout.Width(c, src.view.width);
    const int sh = src.layout.Height(c, src.view.height);
    const int dw = dst.layout.Width(c, dst.view.width);
    const int dh = dst.layout.Height(c, dst.view.height);
    const int ox = left >> sc.shiftW;
    const int oy = top >> sc.shiftH;
    const int x0 = std::max(0, -ox), x1 = std::min(sw, dw - ox);
    const int y0 = std::max(0, -oy), y1 = std::min(sh, dh - oy);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        // Alpha is compared at the sample's top-left picture pixel; it is
        // written last, so colour sees the alpha from before.
        const int ax = (x << sc.shiftW), ay = (y << sc.shiftH);
        const int s = src.layout.Load(Sample(src.view, sa, ax, ay));
        const int d = dst.layout.Load(Sample(dst.view, da, ax + left, ay + top));
        const int value = src.layout.Load(Sample(src.view, sc, x, y));
        if (c == 3 ? value > dst.layout.Load(Sample(dst.view, dc, x + ox, y + oy)) : s > d) {
          dst.layout.Store(Sample(dst.view, dc, x + ox, y + oy), value);
        }
      }
    }
  }
}

// Shared by both effects: a picture made again only when what it is made
// from changes.
class GeometryEffect : public BuiltinProc {
 public:
  int32_t GetProcessMode() override { return Quendra::ProcessMode::kCopy; }

  Quendra::IVideoFrame* ProcessCopy(const Quendra::FramePlacement& region, int32_t, Quendra::IVideoFrame* frame) override {
    return Guarded<Quendra::IVideoFrame*>(nullptr, [&]() -> Quendra::IVideoFrame* {
      if (frame == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
      const Picture src = Describe(frame, GetName());
      const uint64_t key = ContentHash(src) ^ (static_cast<uint64_t>(region.width) << 20) ^
                           (static_cast<uint64_t>(region.height) << 40) ^ (generation_ * 0x9E3779B97F4A7C15ull);
      if (output_ != nullptr && key == key_) return output_;
      Frame* made = Make(src, region);
      made->SetColour(ColourOf(frame));
      made->SetRedBlueSwapped(RedBlueSwapped(frame));
      if (output_ != nullptr) output_->Release();
      output_ = made;
      key_ = key;
      return output_;
    });
  }
  void ProcessInPlace(const Quendra::FramePlacement&, int32_t, Quendra::IVideoFrame*) override {
    GuardedVoid([&] { QHOST_RAISE(ZelkoError::kNotSupported, std::string(GetName()) + " makes a new picture"); });
  }
  void ComposeOnto(const Quendra::FramePlacement&, int32_t, Quendra::IVideoFrame*, Quendra::IVideoFrame*) override {}

 protected:
  explicit GeometryEffect(const char* name) : BuiltinProc(name) {
    DeclareProperty("duration", PropertyType::kInt32, "1000", [](const std::string&) {});
    DeclareAngle();
  }
  ~GeometryEffect() override {
    if (output_ != nullptr) output_->Release();
  }
  virtual Frame* Make(const Picture& src, const Quendra::FramePlacement& region) = 0;

  void Changed() { ++generation_; }
  double angle() const { return angle_; }

  // The picture turned by the angle (a plain copy at 0), as a new frame.
  Frame* Turned(const Picture& src) {
    int32_t w = 0, h = 0;
    TurnedSize(src.view.width, src.view.height, angle_, &w, &h);
    Frame* frame = NewPicture(src.view.code, w, h);
    Picture dst;
    std::string error;
    ViewFrame(frame, &dst.view, &error);
    dst.layout = src.layout;
    Turn(src, dst, angle_);
    return frame;
  }

 private:
  void DeclareAngle() {
    DeclareProperty("angle", PropertyType::kDouble, "0", [this](const std::string& text) {
      double value = 0;
      if (!ParseDecimal(text, &value) || !(value >= -360 && value <= 360)) {
        QHOST_RAISE(ZelkoError::kValueOutOfRange, "Property angle takes degrees from -360 to 360, not \"" + text + "\"");
      }
      angle_ = value;
      Changed();
    });
  }

  double angle_ = 0;
  uint64_t generation_ = 0;
  uint64_t key_ = 0;
  Frame* output_ = nullptr;
};

class Rotate final : public GeometryEffect {
 public:
  Rotate() : GeometryEffect("Rotate") {}

 private:
  Frame* Make(const Picture& src, const Quendra::FramePlacement&) override { return Turned(src); }
};

class Tile final : public GeometryEffect {
 public:
  Tile() : GeometryEffect("Tile") {
    for (auto [name, out] : {std::pair<const char*, int32_t*>{"spacingX", &spacingX_}, {"spacingY", &spacingY_}}) {
      DeclareProperty(name, PropertyType::kInt32, name[7] == 'X' ? "200" : "150", [this, name = std::string(name), out = out](const std::string& text) {
        ReadInt(name, text, 16, 16384, out);
        Changed();
      });
    }
  }

 private:
  Frame* Make(const Picture& src, const Quendra::FramePlacement& region) override {
    if (region.width == 0 || region.height == 0 || region.width == 0xFFFF || region.height == 0xFFFF) {
      QHOST_RAISE(ZelkoError::kValueOutOfRange, "Tile needs the canvas size in its placement");
    }
    Frame* turned = Turned(src);
    Picture logo;
    std::string error;
    ViewFrame(turned, &logo.view, &error);
    logo.layout = src.layout;
    Frame* canvas = Frame::Create(src.view.code, region.width, region.height);
    if (canvas == nullptr) {
      turned->Release();
      QHOST_RAISE(ZelkoError::kNoMemory, "No enough memory");
    }
    Picture dst;
    ViewFrame(canvas, &dst.view, &error);
    dst.layout = src.layout;
    // Grid points about the canvas's centre, turned with the copies; enough
    // of them that every corner of the canvas is covered.
    const double a = angle() * kPi / 180;
    const double cs = std::cos(a), sn = std::sin(a);
    const double cx = region.width / 2.0, cy = region.height / 2.0;
    const double reach = std::hypot(region.width, region.height) / 2 + std::max(logo.view.width, logo.view.height);
    const int ni = static_cast<int>(reach / spacingX_) + 1;
    const int nj = static_cast<int>(reach / spacingY_) + 1;
    for (int j = -nj; j <= nj; ++j) {
      for (int i = -ni; i <= ni; ++i) {
        const double gx = i * spacingX_, gy = j * spacingY_;
        const double px = cx + cs * gx - sn * gy, py = cy + sn * gx + cs * gy;
        const int left = static_cast<int>(std::lround(px - logo.view.width / 2.0)) & ~1;
        const int top = static_cast<int>(std::lround(py - logo.view.height / 2.0)) & ~1;
        if (left >= region.width || top >= region.height || left + logo.view.width <= 0 || top + logo.view.height <= 0) continue;
        Stamp(logo, dst, left, top);
      }
    }
    turned->Release();
    return canvas;
  }

  int32_t spacingX_ = 200;
  int32_t spacingY_ = 150;
};

}  // namespace

Quendra::IVideoProc* MakeRotate() { return new Rotate(); }
Quendra::IVideoProc* MakeTile() { return new Tile(); }

}  // namespace qhost
