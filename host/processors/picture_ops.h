// The pixel work of the built-in effects, on any picture DescribeLayout knows,
// deep ones included (levels and amounts scaled to the picture's depth).
// Integer arithmetic only; a factor of 255 and an amount of 0 change nothing.
#ifndef QHOST_PROCESSORS_PICTURE_OPS_H
#define QHOST_PROCESSORS_PICTURE_OPS_H

#include <cstdint>
#include <vector>

#include "processors/pixel_layout.h"

namespace qhost {

// Black in the host's YUV pictures (limited range, as the converters make them).
constexpr int kYuvBlack = 16;
constexpr int kYuvNeutralChroma = 128;

// factor 0..255. With alpha: alpha := alpha * factor / 255. Without: the
// colour moves toward black by the same measure (RGB toward 0; Y toward 16 and
// chroma toward 128).
void ScaleOpacity(const FrameView& view, const PixelLayout& layout, int factor);

// Chroma to neutral (YUV) or R = G = B = (77 R + 150 G + 29 B + 128) >> 8.
void MakeGray(const FrameView& view, const PixelLayout& layout);

// amount -255..255 (in 8-bit steps) added to luma (YUV) or to each of R, G, B,
// clamped to the picture's range.
void AddBrightness(const FrameView& view, const PixelLayout& layout, int amount);

// Separable box blur with edges repeated, radius in luma pixels (chroma planes
// use it shifted by their subsampling). Where every component shares one
// resolution and the picture has alpha, colours are weighed by alpha, so
// transparent pixels lend no colour to their neighbours; the alpha itself is
// blurred plainly. Keeps its work buffers between calls.
class BoxBlur {
 public:
  static constexpr int kMaxRadius = 64;
  void Apply(const FrameView& view, const PixelLayout& layout, int radius);

 private:
  void Load(const FrameView& view, const PixelLayout& layout, const Component& c, int w, int h,
            std::vector<uint64_t>* out);
  void Blur(std::vector<uint64_t>* values, int w, int h, int rx, int ry);
  std::vector<uint64_t> alpha_, weights_, values_, line_;
};

}  // namespace qhost

#endif  // QHOST_PROCESSORS_PICTURE_OPS_H
