// BlendImage on fake frames: the format table, sub-sampled positions, clipping,
// row orders, byte orders and the alpha union, with the exact blend values.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "blend/blend.h"
#include "fake_host.h"

namespace {

using fakes::FakeFrame;
using fakes::FramePtr;
using fakes::MakeFrame;
namespace F = Quendra::PixelFormat;

constexpr int32_t kPadding = 5;  // every frame has row padding that must survive

// Picture sample of plane k at (c, r): never 0, so covered target pixels (all 0
// before) tell where they came from.
uint8_t Coded(int k, int c, int r) { return static_cast<uint8_t>(1 + (c * 7 + r * 13 + k * 50) % 251); }
// A translucent alpha that differs from pixel to pixel (never 0 or 255).
uint8_t CodedAlpha(int c, int r) { return static_cast<uint8_t>(1 + (c * 3 + r * 5) % 253); }

// Fills the three picture planes with position codes and the alpha plane with one value. An alpha
// of 255 lets a test expect the picture's own samples unchanged.
FramePtr CodedYuva(int32_t w, int32_t h, uint8_t alpha, bool topDown = true) {
  FramePtr p = MakeFrame(F::kYuva444, w, h, topDown, kPadding);
  for (int k = 0; k < 3; ++k) {
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) p->At(k, c, r) = Coded(k, c, r);
    }
  }
  p->Fill(3, alpha);
  return p;
}

// Repeats the same stored bytes in every pixel. The list should hold four values: k runs on from c
// * 4, so a fifth would land in the next pixel.
FramePtr Bgra(int32_t w, int32_t h, std::initializer_list<uint8_t> pixel, bool topDown = true) {
  FramePtr p = MakeFrame(F::kBgra32, w, h, topDown, kPadding);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      int k = 0;
      for (uint8_t v : pixel) p->At(0, c * 4 + k++, r) = v;
    }
  }
  return p;
}

class BlendImageTest : public fakes::HostFixture {};

// A shift of n means one chroma sample for every 1 << n luma samples in that direction.
struct Shifts {
  int32_t format, x, y;  // chroma shifts
};
// For example, {2, 0} keeps every 4th chroma column and all rows, while {1, 1} halves both
// directions.
const Shifts kPlanar[] = {{F::kYuv420, 1, 1}, {F::kYvu420, 1, 1}, {F::kYuva420, 1, 1}, {F::kYuv422, 1, 0},
                          {F::kYvu422, 1, 0}, {F::kYuv444, 0, 0}, {F::kYuva444, 0, 0}, {F::kYuv410, 2, 2},
                          {F::kYuv411, 2, 0}};

// A translucent coded picture at each position onto each planar target: every
// target sample is either blended once from the picture sample and alpha at the
// point-sampled position (chroma at (x >> shift, y >> shift), every 2nd or 4th
// sample) or untouched.
TEST_F(BlendImageTest, PlanarTargetsTakePointSampledPlanesAtShiftedPositions) {
  struct Placement {
    int32_t pw, ph, tw, th, x, y;
  } const placements[] = {
      {100, 50, 64, 32, -10, -4},  // luma from column 10, row 4; chroma (x >> 1 = -5) likewise
      {20, 4, 16, 4, -3, 0},       // half-width chroma from column 4, luma from 3
      {9, 7, 30, 20, 5, 3},  {9, 7, 30, 20, 25, 17}, {33, 9, 16, 8, -7, -5}, {5, 5, 8, 8, -1, 6},
      {40, 37, 40, 36, 1, -3}, {40, 37, 40, 36, -2, 5},
  };
  for (const Shifts& t : kPlanar) {
    for (const Placement& p : placements) {
      SCOPED_TRACE("format " + std::to_string(t.format) + " at (" + std::to_string(p.x) + ", " +
                   std::to_string(p.y) + ")");
      // The uniform alpha is overwritten at once with one that varies by position, so reading
      // alpha from the wrong sample changes the result even where the colour is right.
      FramePtr picture = CodedYuva(p.pw, p.ph, 255);
      for (int r = 0; r < p.ph; ++r) {
        for (int c = 0; c < p.pw; ++c) picture->At(3, c, r) = CodedAlpha(c, r);
      }
      FramePtr target = MakeFrame(t.format, p.tw, p.th, true, kPadding);
      Quendra::BlendImage(target.get(), picture.get(), static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
      // Only the picture planes are compared here; the target's alpha plane has its own test
      // below.
      for (int k = 0; k < 3; ++k) {
        const int sx = k ? t.x : 0, sy = k ? t.y : 0;
        // The right shift rounds a negative position down: -3 >> 1 is -2, so target chroma column
        // 0 reads picture column (0 + 2) * 2 = 4, while luma starts at column 3.
        const int px = p.x >> sx, py = p.y >> sy, stepX = 1 << sx, stepY = 1 << sy;
        for (int r = 0; r < target->Rows(k); ++r) {
          for (int c = 0; c < target->LineBytes(k); ++c) {
            const int sc = (c - px) * stepX, sr = (r - py) * stepY;
            // A chroma sample is drawn only if its whole step fits in the picture. With a width of
            // 9 and a step of 2, source columns 0, 2, 4 and 6 qualify, but 8 does not, because 8 +
            // 2 exceeds 9.
            const bool covered = sc >= 0 && sr >= 0 && sc + stepX <= p.pw && sr + stepY <= p.ph;
            // The target starts at 0, so one blend over 0 is expected. This test settles which
            // samples meet; the tests with literal values below settle the arithmetic.
            const uint8_t expected = covered ? Quendra::BlendSample(Coded(k, sc, sr), CodedAlpha(sc, sr), 0) : 0;
            ASSERT_EQ(target->At(k, c, r), expected) << "plane " << k << " (" << c << ", " << r << ")";
          }
        }
      }
      EXPECT_TRUE(target->PaddingIntact()) << target->PaddingDamage();
    }
  }
}

// Literal positions, worked out by hand. At (-10, -4) the last luma sample (63, 31) reads (73,
// 35). Chroma is placed at (-5, -2), so its last sample (31, 15) reads ((31 + 5) * 2, (15 + 2) *
// 2) = (72, 34).
TEST_F(BlendImageTest, NamedEdgeCasesOfThePlacement) {
  FramePtr picture = CodedYuva(100, 50, 255);
  FramePtr target = MakeFrame(F::kYuv420, 64, 32, true, kPadding);
  Quendra::BlendImage(target.get(), picture.get(), -10, -4);
  EXPECT_EQ(target->At(0, 0, 0), Coded(0, 10, 4));
  EXPECT_EQ(target->At(0, 63, 31), Coded(0, 73, 35));
  EXPECT_EQ(target->At(1, 0, 0), Coded(1, 10, 4));
  EXPECT_EQ(target->At(2, 31, 15), Coded(2, 72, 34));

  // Halved in width only: the chroma position is -2, so columns 0 and 1 read picture columns 4 and
  // 6, and the rows are not shifted.
  FramePtr small = CodedYuva(20, 4, 255);
  FramePtr half = MakeFrame(F::kYuv422, 16, 4, true, kPadding);
  Quendra::BlendImage(half.get(), small.get(), -3, 0);
  EXPECT_EQ(half->At(0, 0, 0), Coded(0, 3, 0));
  EXPECT_EQ(half->At(1, 0, 0), Coded(1, 4, 0));
  EXPECT_EQ(half->At(1, 1, 0), Coded(1, 6, 0));
}

// The picture is 20 by 10 and the target 32 by 16, so 32, -20, 16 and -10 are the first positions
// with no overlap. In the last rows 32767 + 20 exceeds int16_t, which would expose an edge
// computed in 16 bits.
TEST_F(BlendImageTest, PicturesWhollyOutsideChangeNothing) {
  struct Where {
    int16_t x, y;
  } const outside[] = {{32, 0}, {-20, 0}, {-21, 0}, {0, 16}, {0, -10}, {0, -11}, {-32768, 32767}, {32767, -32768}};
  FramePtr yuva = CodedYuva(20, 10, 255);
  FramePtr bgra = Bgra(20, 10, {1, 2, 3, 255});
  for (int32_t format : {F::kYuv420, F::kYuva420, F::kYuv410, F::kYuva444, F::kBgra32, F::kRgb24, F::kBgr24}) {
    FramePtr target = MakeFrame(format, 32, 16, true, kPadding);
    target->Paint({9, 9, 9, 9});
    FramePtr before(target->Copy());
    for (const Where& w : outside) {
      // The picture kind has to suit the target format. A pair that is not drawn at all would
      // leave the target unchanged for the wrong reason.
      Quendra::BlendImage(target.get(), format == F::kBgra32 || format == F::kRgb24 || format == F::kBgr24 ? bgra.get() : yuva.get(), w.x, w.y);
      EXPECT_TRUE(target->SamePixels(*before)) << "format " << format << " at (" << w.x << ", " << w.y << ")";
    }
    EXPECT_TRUE(target->PaddingIntact());
  }
}

// Format-30 pixels onto 32- and 24-bit targets (bytes as stored, byte 3 alpha).
TEST_F(BlendImageTest, PackedPixelValuesAndByteOrders) {
  using fakes::Sample4;
  // The fourth value of before and after counts only for 32-bit targets. Pixel 200 at alpha 128
  // over 10 gives (200 * 128 + 10 * 127) / 255 = 105.4, stored as 105. For kRgb24 the byte order
  // is reversed, so 255 meets 10 and gives 133. Alpha 128 over 128 becomes 192.
  struct Case {
    int32_t targetFormat;
    Sample4 pixel, before, after;
  } const cases[] = {
      {F::kRgb24, {10, 20, 30, 255}, {0, 0, 0, 0}, {30, 20, 10, 0}},
      {F::kBgr24, {10, 20, 30, 255}, {0, 0, 0, 0}, {10, 20, 30, 0}},
      {F::kBgr24, {10, 20, 30, 0}, {10, 50, 200, 0}, {10, 50, 200, 0}},
      {F::kBgr24, {200, 0, 255, 128}, {10, 255, 0, 0}, {105, 127, 128, 0}},
      {F::kRgb24, {200, 0, 255, 128}, {10, 255, 0, 0}, {133, 127, 100, 0}},
      {F::kBgra32, {200, 0, 255, 128}, {10, 255, 0, 128}, {105, 127, 128, 192}},
      {F::kBgra32, {10, 20, 30, 255}, {1, 2, 3, 0}, {10, 20, 30, 255}},
      {F::kBgra32, {10, 20, 30, 0}, {1, 2, 3, 77}, {1, 2, 3, 77}},
  };
  for (const Case& c : cases) {
    const int bytes = c.targetFormat == F::kBgra32 ? 4 : 3;
    FramePtr picture = Bgra(1, 1, {c.pixel[0], c.pixel[1], c.pixel[2], c.pixel[3]});
    // The target has a second pixel, set to 99, to catch a write past the single picture pixel.
    FramePtr target = MakeFrame(c.targetFormat, 2, 1, true, kPadding);
    for (int k = 0; k < bytes; ++k) {
      target->At(0, k, 0) = c.before[k];
      target->At(0, bytes + k, 0) = 99;
    }
    Quendra::BlendImage(target.get(), picture.get(), 0, 0);
    for (int k = 0; k < bytes; ++k) {
      EXPECT_EQ(target->At(0, k, 0), c.after[k]) << "format " << c.targetFormat << " byte " << k;
      EXPECT_EQ(target->At(0, bytes + k, 0), 99) << "second pixel touched";
    }
    EXPECT_TRUE(target->PaddingIntact());
  }
}

// Picture row 0 lands on target row y whatever either frame's row order.
TEST_F(BlendImageTest, EitherRowOrderIsDrawnUpright) {
  // Covers all four combinations of row order for a planar, a 32-bit and a 24-bit target.
  for (int32_t format : {F::kYuv420, F::kBgra32, F::kBgr24}) {
    for (bool pictureDown : {true, false}) {
      for (bool targetDown : {true, false}) {
        SCOPED_TRACE("format " + std::to_string(format) + (pictureDown ? " top-down" : " bottom-up") +
                     " picture onto" + (targetDown ? " top-down" : " bottom-up"));
        const bool packed = format != F::kYuv420;
        FramePtr picture = packed ? Bgra(4, 3, {0, 0, 0, 255}, pictureDown) : CodedYuva(4, 3, 255, pictureDown);
        for (int r = 0; r < 3; ++r) {
          // Rows carry 10, 20 and 30 in plane 0, or in the first byte of each packed pixel. Drawn
          // at y = 2, they must appear in target rows 2, 3 and 4, hence 10 * (r - 1) below.
          for (int c = 0; c < 4; ++c) picture->At(0, packed ? c * 4 : c, r) = static_cast<uint8_t>(10 * (r + 1));
        }
        FramePtr target = MakeFrame(format, 4, 6, targetDown, kPadding);
        Quendra::BlendImage(target.get(), picture.get(), 0, 2);
        for (int r = 0; r < 6; ++r) {
          const uint8_t expected = r >= 2 && r < 5 ? static_cast<uint8_t>(10 * (r - 1)) : 0;
          EXPECT_EQ(target->At(0, 0, r), expected) << "target row " << r;
        }
        EXPECT_TRUE(target->PaddingIntact());
      }
    }
  }
}

// kBgra32, kRgb24 and kYuv420 are drawn in other tests, so it is the pairing that is refused here,
// not the target format alone.
TEST_F(BlendImageTest, FormatPairsWithoutAKernelLeaveTheTarget) {
  struct Pair {
    int32_t picture, target;
  } const pairs[] = {
      {F::kBgra32, F::kRgb565}, {F::kBgra32, F::kBgr0},   {F::kBgra32, F::kRgba32}, {F::kBgra32, F::kYuv420},
      {F::kYuva444, F::kYuyv422}, {F::kYuva444, F::kBgra32}, {F::kYuva444, F::kRgb24}, {F::kYuv420, F::kYuv420},
      {F::kRgba32, F::kBgra32},
  };
  for (const Pair& p : pairs) {
    FramePtr picture = MakeFrame(p.picture, 8, 8, true, kPadding);
    // The picture is opaque and its values differ from the target's, so any drawing would show in
    // the comparison.
    picture->Paint({200, 100, 50, 255});
    for (int k = 0; k < picture->PlaneCount(); ++k) {
      if (p.picture == F::kYuva444 && k == 3) picture->Fill(k, 255);
    }
    FramePtr target = MakeFrame(p.target, 8, 8, true, kPadding);
    target->Paint({1, 2, 3, 4});
    FramePtr before(target->Copy());
    Quendra::BlendImage(target.get(), picture.get(), 0, 0);
    EXPECT_TRUE(target->SamePixels(*before)) << p.picture << " onto " << p.target;
    EXPECT_TRUE(target->PaddingIntact());
  }
}

// The target's alpha ends as the union; it never weighs the colour blend.
TEST_F(BlendImageTest, TargetAlphaPlaneTakesTheUnion) {
  // Columns 0 and 1 have picture alpha 128, columns 2 and 3 have 255. The union of 128 with 128 is
  // 128 + 128 * 127 / 255 = 191.75, stored as 192; with 255 it is 255, even over a target alpha of
  // 0.
  for (int32_t format : {F::kYuva420, F::kYuva444}) {
    FramePtr picture = MakeFrame(F::kYuva444, 4, 4, true, kPadding);
    picture->Paint({200, 90, 50, 0});
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) picture->At(3, c, r) = c < 2 ? 128 : 255;
    }
    FramePtr target = MakeFrame(format, 4, 4, true, kPadding);
    target->Fill(3, 128);
    for (int r = 0; r < 4; ++r) target->At(3, 3, r) = 0;
    Quendra::BlendImage(target.get(), picture.get(), 0, 0);
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(target->At(3, 0, r), 192) << "format " << format;
      EXPECT_EQ(target->At(3, 2, r), 255);
      EXPECT_EQ(target->At(3, 3, r), 255);
      EXPECT_EQ(target->At(0, 0, r), 100) << "alpha 128 of 200 over 0, whatever the target alpha";
      EXPECT_EQ(target->At(0, 3, r), 200) << "opaque over transparent target";
    }
    // Chroma follows the same weighting: 90 * 128 / 255 = 45.2, stored as 45.
    EXPECT_EQ(target->At(1, 0, 0), 45);
    EXPECT_TRUE(target->PaddingIntact());
  }
}

// A frame that hides some of another frame's planes: GetPlane gives null for them.
class HiddenPlanes : public Quendra::IVideoFrame {
 public:
  // The wrapped frame is borrowed and must outlive this object. The format is reported as given,
  // whatever the inner frame says, and hidden indices must lie in 0 to 3.
  HiddenPlanes(Quendra::IVideoFrame* inner, int32_t format, std::initializer_list<int> hidden)
      : inner_(inner), format_(format) {
    for (int k : hidden) hidden_[k] = true;
  }
  int32_t GetFormat() override { return format_; }
  void GetSize(int32_t* w, int32_t* h) override { inner_->GetSize(w, h); }
  int32_t GetTime() override { return 0; }
  bool IsTopDown() override { return inner_->IsTopDown(); }
  uint8_t* GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) override {
    // The hidden check comes first, so a hidden plane 3 stays hidden even after TakeAlphaFrom. The
    // outputs are zeroed along with the null result; other indices go to the wrapped frames.
    if (index >= 0 && index < 4 && hidden_[index]) {
      *lineBytes = *pitch = *rows = 0;
      return nullptr;
    }
    if (index == 3 && alphaFrom_ != nullptr) return alphaFrom_->GetPlane(index, lineBytes, pitch, rows);
    return inner_->GetPlane(index, lineBytes, pitch, rows);
  }
  // Plane 3 from another frame, e.g. one laid out with another pitch.
  void TakeAlphaFrom(Quendra::IVideoFrame* other) { alphaFrom_ = other; }
  // Nothing is owned here, and the tests keep these wrappers on the stack.
  void Release() override {}
  int32_t GetDuration() override { return 0; }
  Quendra::IVideoFrame* Duplicate() override { return nullptr; }

 private:
  Quendra::IVideoFrame* inner_;
  // While this is null, plane 3 comes from the inner frame. Size and row order come from the inner
  // frame in either case.
  Quendra::IVideoFrame* alphaFrom_ = nullptr;
  int32_t format_;
  bool hidden_[4] = {};
};

TEST_F(BlendImageTest, MissingPlanesDrawNothingThere) {
  FramePtr picture = CodedYuva(8, 8, 255);
  FramePtr target = MakeFrame(F::kYuva420, 8, 8, true, kPadding);
  target->Fill(3, 7);

  // Without the picture's alpha nothing can be weighed, so neither the colour planes nor the
  // target's alpha of 7 may change.
  HiddenPlanes noAlpha(picture.get(), F::kYuva444, {3});
  Quendra::BlendImage(target.get(), &noAlpha, 0, 0);
  EXPECT_EQ(target->At(0, 0, 0), 0);
  EXPECT_EQ(target->At(3, 0, 0), 7);

  // The first call left the target's colours at 0, so it can be used again. One missing chroma
  // plane is skipped by itself: luma and plane 2 are still drawn, with chroma (1, 1) read from
  // picture sample (2, 2).
  HiddenPlanes noChroma(picture.get(), F::kYuva444, {1});
  Quendra::BlendImage(target.get(), &noChroma, 0, 0);
  EXPECT_EQ(target->At(0, 1, 1), Coded(0, 1, 1));
  EXPECT_EQ(target->At(1, 1, 1), 0);
  EXPECT_EQ(target->At(2, 1, 1), Coded(2, 2, 2));

  // Now the target lacks planes 2 and 3. Plane 1 must still be drawn, and the hidden alpha plane
  // in the underlying frame must keep its 0.
  FramePtr fresh = MakeFrame(F::kYuva420, 8, 8, true, kPadding);
  HiddenPlanes targetWithoutAlpha(fresh.get(), F::kYuva420, {3, 2});
  Quendra::BlendImage(&targetWithoutAlpha, picture.get(), 0, 0);
  EXPECT_EQ(fresh->At(1, 1, 1), Coded(1, 2, 2));
  EXPECT_EQ(fresh->At(3, 0, 0), 0);

  // An alpha plane laid out unlike the colour planes (fewer rows, another pitch)
  // cannot address them: nothing is drawn rather than reading past it.
  FramePtr fewerRows = CodedYuva(8, 4, 255);
  // Same size as the picture but padded by 1 byte instead of 5, so only the pitch differs. Its
  // alpha is opaque, so any drawing would be visible.
  FramePtr otherPitch = MakeFrame(F::kYuva444, 8, 8, true, 1);
  otherPitch->Fill(3, 255);
  for (FakeFrame* alphaFrame : {fewerRows.get(), otherPitch.get()}) {
    FramePtr untouched = MakeFrame(F::kYuv444, 8, 8, true, kPadding);
    HiddenPlanes mixed(picture.get(), F::kYuva444, {});
    mixed.TakeAlphaFrom(alphaFrame);
    Quendra::BlendImage(untouched.get(), &mixed, 0, 0);
    EXPECT_EQ(untouched->At(0, 0, 0), 0);
    EXPECT_EQ(untouched->At(1, 7, 7), 0);
    EXPECT_TRUE(untouched->PaddingIntact());
  }

  FramePtr bgra = Bgra(4, 4, {1, 2, 3, 255});
  // A packed target without its one plane, and a null target or picture, must simply return. The
  // padding checks after the calls cover both frames used in this test.
  HiddenPlanes emptyTarget(fresh.get(), F::kBgra32, {0});
  Quendra::BlendImage(&emptyTarget, bgra.get(), 0, 0);
  Quendra::BlendImage(nullptr, bgra.get(), 0, 0);
  Quendra::BlendImage(fresh.get(), nullptr, 0, 0);
  EXPECT_TRUE(target->PaddingIntact());
  EXPECT_TRUE(fresh->PaddingIntact());
}

}  // namespace
