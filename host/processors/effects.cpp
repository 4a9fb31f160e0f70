/*
 * Defines the concrete effects as thin classes over the shared picture operations. Their property
 * readers check text and store a number, and Apply passes that number with the frame's view and
 * layout to the operation. Declaring a property in a constructor runs its reader at once, so the
 * fields hold their defaults before the first frame.
 */
#include "processors/effects.h"

#include <cmath>

#include "processors/effect.h"
#include "processors/picture_ops.h"
#include "processors/proc_error.h"
#include "processors/progress.h"
#include "processors/property_text.h"

namespace qhost {
namespace {

class Opacity final : public Effect {
 public:
  Opacity() : Effect("Opacity") {
    DeclareProperty("alpha", PropertyType::kDouble, "255", [this](const std::string& text) {
      double value = 0;
      if (!ParseDecimal(text, &value) || value < 0 || value > 255) {
        QHOST_RAISE(ZelkoError::kValueOutOfRange,
                    "Property alpha takes a number from 0 to 255, not \"" + text + "\"");
      }
      // The range is tested before rounding, so 255.3 is refused although it would round to 255,
      // while 127.5 is stored as 128. GetProperty still returns the text as given.
      alpha_ = static_cast<int>(std::lround(value));
    });
  }

 private:
  void Apply(const FrameView& view, const PixelLayout& layout, int32_t) override {
    ScaleOpacity(view, layout, alpha_);
  }
  int alpha_ = 255;
};

class Fade final : public Effect {
 public:
  Fade(const char* name, bool in) : Effect(name), in_(in) {}

 private:
  void Apply(const FrameView& view, const PixelLayout& layout, int32_t t) override {
    if (duration() < 0) return;
    const int progress = ProgressFactor(t, duration());
    // The two fades mirror each other: at a progress of 64, FadeIn scales by 64 and FadeOut by 255
    // - 64 = 191.
    ScaleOpacity(view, layout, in_ ? progress : 255 - progress);
  }
  bool in_;
};

class Grayscale final : public Effect {
 public:
  Grayscale() : Effect("Grayscale") {}

 private:
  void Apply(const FrameView& view, const PixelLayout& layout, int32_t) override {
    MakeGray(view, layout);
  }
};

class Blur final : public Effect {
 public:
  Blur() : Effect("Blur") {
    DeclareProperty("radius", PropertyType::kInt32, "2", [this](const std::string& text) {
      // The upper limit comes from BoxBlur itself, so the accepted radius follows the blur if its
      // limit changes.
      ReadInt("radius", text, 0, BoxBlur::kMaxRadius, &radius_);
    });
  }

 private:
  void Apply(const FrameView& view, const PixelLayout& layout, int32_t) override {
    blur_.Apply(view, layout, radius_);
  }
  int32_t radius_ = 2;
  // Kept with the effect and used again for each frame; two Blur effects do not share one.
  BoxBlur blur_;
};

class Brightness final : public Effect {
 public:
  Brightness() : Effect("Brightness") {
    DeclareProperty("amount", PropertyType::kInt32, "0", [this](const std::string& text) {
      ReadInt("amount", text, -255, 255, &amount_);
    });
  }

 private:
  void Apply(const FrameView& view, const PixelLayout& layout, int32_t) override {
    AddBrightness(view, layout, amount_);
  }
  int32_t amount_ = 0;
};

}  // namespace

// The caller owns what a maker returns and ends it with Release.
Quendra::IVideoProc* MakeOpacity() { return new Opacity(); }
Quendra::IVideoProc* MakeFadeIn() { return new Fade("FadeIn", true); }
Quendra::IVideoProc* MakeFadeOut() { return new Fade("FadeOut", false); }
Quendra::IVideoProc* MakeGrayscale() { return new Grayscale(); }
Quendra::IVideoProc* MakeBlur() { return new Blur(); }
Quendra::IVideoProc* MakeBrightness() { return new Brightness(); }

}  // namespace qhost
