// BlendImage of a 16-bit picture (format 125) onto every deep target on fake
// frames: the depth each format holds, sub-sampled chroma positions, the
// interleaved chroma of P010 and P016, the alpha union, and every sample a
// picture does not cover (or covers with alpha 0) left bit for bit.
#include <gtest/gtest.h>

#include <string>

#include "blend/blend.h"
#include "blend/clip_scaler.h"
#include "fake_host.h"

namespace {

using fakes::FakeFrame;
using fakes::FramePtr;
using fakes::MakeFrame;
using Quendra::DeepDepth;
namespace F = Quendra::PixelFormat;

constexpr int32_t kPadding = 5;  // odd: every other row's samples sit at odd addresses

// shiftX and shiftY are the chroma sub-sampling as powers of two, alpha says that there is a plane
// 3, and pairs that U and V alternate in plane 1. In depth, shift is the number of low bits
// dropped from a 16-bit value, and highBits means that the result is stored shifted back up: 60160
// becomes 940 with {6, false} but stays 60160 with {6, true}.
struct DeepLayout {
  int32_t format, shiftX, shiftY;
  bool alpha, pairs;
  DeepDepth depth;
};
// The shift is 16 minus the format's bits. P016 can share k16 with the planar formats, because
// with a shift of 0 high and low storage are the same.
constexpr DeepDepth k10{6, false}, k12{4, false}, k16{0, false};
const DeepLayout kTargets[] = {
    {F::kYuv420P10, 1, 1, false, false, k10}, {F::kYuv422P10, 1, 0, false, false, k10},
    {F::kYuv444P10, 0, 0, false, false, k10}, {F::kYuva420P10, 1, 1, true, false, k10},
    {F::kYuva422P10, 1, 0, true, false, k10}, {F::kYuva444P10, 0, 0, true, false, k10},
    {F::kYuv420P12, 1, 1, false, false, k12}, {F::kYuv422P12, 1, 0, false, false, k12},
    {F::kYuv444P12, 0, 0, false, false, k12}, {F::kYuva422P12, 1, 0, true, false, k12},
    {F::kYuva444P12, 0, 0, true, false, k12}, {F::kYuv420P16, 1, 1, false, false, k16},
    {F::kYuv422P16, 1, 0, false, false, k16}, {F::kYuv444P16, 0, 0, false, false, k16},
    {F::kYuva420P16, 1, 1, true, false, k16}, {F::kYuva422P16, 1, 0, true, false, k16},
    {F::kYuva444P16, 0, 0, true, false, k16}, {F::kP010, 1, 1, false, true, {6, true}},
    {F::kP016, 1, 1, false, true, k16},
};

// Samples are put together from two bytes, low byte first, so that they can be read at odd
// addresses.
uint32_t Sample(const FakeFrame& f, int plane, int i, int r) {
  return static_cast<uint32_t>(f.At(plane, 2 * i, r)) | static_cast<uint32_t>(f.At(plane, 2 * i + 1, r)) << 8;
}
void SetSample(FakeFrame& f, int plane, int i, int r, uint32_t v) {
  f.At(plane, 2 * i, r) = static_cast<uint8_t>(v);
  f.At(plane, 2 * i + 1, r) = static_cast<uint8_t>(v >> 8);
}
// In an interleaved chroma plane this counts U and V separately: 8 pairs are 16 samples.
int Samples(const FakeFrame& f, int plane) { return f.LineBytes(plane) / 2; }

// Picture samples that differ everywhere, and alphas with 0, 65535 and
// everything between.
uint32_t Coded(int k, int c, int r) { return static_cast<uint32_t>((c * 4099 + r * 7919 + k * 20011) % 65536); }
// Both extremes turn up within any five neighbouring columns, and also when every second column is
// read: in row 0, columns 0, 2, 4, 6 and 8 give kinds 0, 2, 4, 1 and 3. Sub-sampled chroma
// therefore meets alpha 0 and 65535 as well.
uint32_t CodedAlpha(int c, int r) {
  const int kind = (c + 2 * r) % 5;
  return kind == 0 ? 0 : kind == 1 ? 65535 : static_cast<uint32_t>((c * 997 + r * 331) % 65536);
}
// Target samples before the blend: any 16-bit pattern.
uint32_t Before(int k, int c, int r) { return static_cast<uint32_t>((c * 6007 + r * 4513 + k * 101 + 17) % 65536); }

FramePtr CodedPicture(int32_t w, int32_t h) {
  FramePtr p = MakeFrame(F::kYuva444P16, w, h, true, kPadding);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      for (int k = 0; k < 3; ++k) SetSample(*p, k, c, r, Coded(k, c, r));
      SetSample(*p, 3, c, r, CodedAlpha(c, r));
    }
  }
  return p;
}

class DeepBlendImageTest : public fakes::HostFixture {};

TEST_F(DeepBlendImageTest, EveryDeepTargetTakesThePictureAtItsOwnDepth) {
  struct Placement {
    // The placements hang over the left and top edges, lie wholly inside, or stop short of the
    // target. Odd offsets and odd sizes matter for sub-sampled chroma: the 31-wide picture at 0
    // covers chroma samples 0 to 14, and sample 15 would need columns 30 and 31, of which the last
    // does not exist.
    int32_t pw, ph, tw, th, x, y;
  } const placements[] = {{100, 50, 64, 32, -10, -4}, {20, 4, 16, 4, -3, 0}, {9, 7, 30, 20, 5, 3},
                          {33, 9, 16, 8, -7, -5},     {40, 37, 40, 36, 1, -3}, {31, 5, 33, 9, 0, 0}};
  for (const DeepLayout& t : kTargets) {
    for (const Placement& p : placements) {
      SCOPED_TRACE("format " + std::to_string(t.format) + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                   ")");
      FramePtr picture = CodedPicture(p.pw, p.ph);
      FramePtr target = MakeFrame(t.format, p.tw, p.th, (p.x & 1) == 0, kPadding);
      // The target starts from a known pattern in each plane, so that a sample outside the picture
      // can be checked to the bit and not just for looking unchanged.
      for (int k = 0; k < target->PlaneCount(); ++k) {
        for (int r = 0; r < target->Rows(k); ++r) {
          for (int i = 0; i < Samples(*target, k); ++i) SetSample(*target, k, i, r, Before(k, i, r));
        }
      }
      Quendra::BlendImage(target.get(), picture.get(), static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
      for (int k = 0; k < target->PlaneCount(); ++k) {
        const bool chroma = k == 1 || k == 2;
        const int sx = chroma ? t.shiftX : 0, sy = chroma ? t.shiftY : 0;
        // The shift rounds negative positions down: x = -3 gives px = -2 at half width, so chroma
        // sample 0 reads picture column 4. Division would give -1 and column 2.
        const int px = p.x >> sx, py = p.y >> sy, stepX = 1 << sx, stepY = 1 << sy;
        for (int r = 0; r < target->Rows(k); ++r) {
          for (int i = 0; i < Samples(*target, k); ++i) {
            // Interleaved chroma: sample i is pair i / 2, U for even i.
            const int c = t.pairs && k == 1 ? i / 2 : i;
            const int component = t.pairs && k == 1 ? 1 + (i & 1) : k;
            const int sc = (c - px) * stepX, sr = (r - py) * stepY;
            // A target sample is drawn only if its whole block of picture samples exists. With the
            // 9-wide picture at x = 5, px is 2: chroma sample 5 starts at column 6 and fits,
            // sample 6 starts at column 8 and would need a tenth column.
            const bool covered = sc >= 0 && sr >= 0 && sc + stepX <= p.pw && sr + stepY <= p.ph;
            uint32_t expected = Before(k, i, r);
            if (covered && k == 3) {
              expected = Quendra::DeepUnionSample(CodedAlpha(sc, sr), expected, t.depth);
            } else if (covered) {
              // Colour and alpha are both taken from the top left sample of the block, without
              // averaging. The arithmetic comes from the same per-sample functions the library
              // offers, so this test settles placement, planes and depth; the row tests check the
              // rounding.
              expected = Quendra::DeepBlendSample(Coded(component, sc, sr), CodedAlpha(sc, sr), expected, t.depth);
            }
            ASSERT_EQ(Sample(*target, k, i, r), expected) << "plane " << k << " sample " << i << " row " << r;
          }
        }
      }
      EXPECT_TRUE(target->PaddingIntact()) << target->PaddingDamage();
    }
  }
}

// A whole picture of one colour: alpha 0 leaves every target sample as it was,
// full alpha writes the colour at the target's depth.
TEST_F(DeepBlendImageTest, AlphaZeroAndFullAlphaAreExact) {
  // Each colour is a multiple of 64, so dropping 4 or 6 bits loses nothing: 60160 is 3760 at 12
  // bits and 940 at 10.
  const uint32_t colour[3] = {60160, 16384, 49152};  // 10-bit 940, 256, 768
  for (const DeepLayout& t : kTargets) {
    for (const uint32_t alpha : {0u, 65535u}) {
      FramePtr picture = MakeFrame(F::kYuva444P16, 24, 10, true, kPadding);
      for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 24; ++c) {
          for (int k = 0; k < 3; ++k) SetSample(*picture, k, c, r, colour[k]);
          SetSample(*picture, 3, c, r, alpha);
        }
      }
      FramePtr target = MakeFrame(t.format, 24, 10, true, kPadding);
      for (int k = 0; k < target->PlaneCount(); ++k) {
        for (int r = 0; r < target->Rows(k); ++r) {
          for (int i = 0; i < Samples(*target, k); ++i) SetSample(*target, k, i, r, Before(k, i, r));
        }
      }
      FramePtr before(target->Copy());
      Quendra::BlendImage(target.get(), picture.get(), 0, 0);
      // This holds for the alpha plane too, since a union with 0 gives the target's own alpha, and
      // for patterns beyond the format's range, which must not be clamped on the way.
      if (alpha == 0) {
        EXPECT_TRUE(target->SamePixels(*before)) << "format " << t.format;
        continue;
      }
      const uint32_t bits = 16 - t.depth.shift;
      const auto stored = [&](uint32_t v16) {
        const uint32_t v = v16 >> t.depth.shift;  // these colours need no rounding
        return t.depth.highBits ? v << t.depth.shift : v;
      };
      EXPECT_EQ(Sample(*target, 0, 5, 3), stored(colour[0])) << "format " << t.format << " at " << bits << " bits";
      // In an interleaved plane sample 1 is the V of the first pair, hence colour[2]; in a planar
      // one it is simply the second U.
      EXPECT_EQ(Sample(*target, 1, 1, 2), stored(colour[t.pairs ? 2 : 1])) << "format " << t.format;
      if (!t.pairs) {
        EXPECT_EQ(Sample(*target, 2, 3, 4), stored(colour[2])) << "format " << t.format;
      }
      // Full alpha brings the union to the top of the format's range: 1023 at 10 bits, 4095 at 12,
      // 65535 at 16.
      if (t.alpha) {
        EXPECT_EQ(Sample(*target, 3, 7, 7), 0xFFFFu >> t.depth.shift) << "format " << t.format;
      }
    }
  }
}

// A sample's depth is the format's: an 8-bit picture never lands on a deep
// target, nor a 16-bit one on an 8-bit target.
TEST_F(DeepBlendImageTest, PicturesOfTheOtherDepthDrawNothing) {
  FramePtr deep = CodedPicture(8, 8);
  FramePtr eight = MakeFrame(F::kYuva444, 8, 8, true, kPadding);
  // The picture is opaque, so a blend that did take place would overwrite the target's samples and
  // not leave them nearly as they were.
  eight->Paint({200, 100, 50, 255});
  for (const int32_t format : {F::kYuv420, F::kYuva444, F::kBgra32}) {
    FramePtr target = MakeFrame(format, 8, 8, true, kPadding);
    FramePtr before(target->Copy());
    Quendra::BlendImage(target.get(), deep.get(), 0, 0);
    EXPECT_TRUE(target->SamePixels(*before)) << "format " << format;
  }
  for (const DeepLayout& t : kTargets) {
    FramePtr target = MakeFrame(t.format, 8, 8, true, kPadding);
    FramePtr before(target->Copy());
    Quendra::BlendImage(target.get(), eight.get(), 0, 0);
    EXPECT_TRUE(target->SamePixels(*before)) << "format " << t.format;
    EXPECT_TRUE(Quendra::IsDeepYuv(t.format));
    EXPECT_EQ(Quendra::WorkingFormatFor(t.format), F::kYuva444P16);
  }
  // The three working formats are those of the clip scaler's converters, so a picture chosen
  // through WorkingFormatFor has the depth that BlendImage accepts for that target.
  EXPECT_FALSE(Quendra::IsDeepYuv(F::kYuva444));
  EXPECT_EQ(Quendra::WorkingFormatFor(F::kYuv420), F::kYuva444);
  EXPECT_EQ(Quendra::WorkingFormatFor(F::kRgb24), F::kBgra32);
}

}  // namespace
