// The built-in transitions draw the clip's picture onto the target through
// ComposeOnto, placed as the compositor places pictures, blended with exact
// rounding and scaled by their progress.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processors/transition.h"
#include "quendra/frame.h"
#include "test_frames.h"

namespace {

using qtest::At;
using qtest::ClearSink;
using qtest::FramePtr;
using qtest::MakeBgra;
using qtest::MakeFrame;
using qtest::ProcPtr;
using qtest::SinkCode;
namespace PF = Quendra::PixelFormat;

// The arguments run x, y, horizontal anchor, vertical anchor, canvas width, canvas height. In the
// cases below, 0, 1 and 2 are left, centre and right, and 3, 4 and 5 are top, middle and bottom. A
// canvas size left at 0 stands for the target's own size, as 0xFFFF does.
Quendra::FramePlacement Place(int16_t x, int16_t y, int32_t h, int32_t v, uint16_t w = 0,
                              uint16_t hgt = 0) {
  return Quendra::FramePlacement{x, y, h, v, w, hgt};
}

// With the default duration of 100, the time passed to ComposeOnto reads as a percentage of
// progress. The checks are EXPECT because gtest's ASSERT macros need a function that returns void.
ProcPtr Transition(const char* name, const char* direction = nullptr, const char* duration = "100") {
  ProcPtr proc(qtest::Make(name));
  EXPECT_TRUE(proc->SetProperty("duration", duration));
  if (direction != nullptr) {
    EXPECT_TRUE(proc->SetProperty("direction", direction));
  }
  return proc;
}

// round((S A + T (255 - A)) / 255)
int Mix(int s, int t, int a) { return (s * a + t * (255 - a) + 127) / 255; }

// The offset is added after anchoring, whatever the anchor, so a picture at the right edge moves
// inwards with a negative x: 640 - 100 - 10 = 530. With a canvas of its own the edge is the
// canvas's, not the target's: 320 - 100 + 20 = 240.
TEST(PlaceImage, FollowsTheAnchorsOffsetsAndCanvas) {
  struct Case {
    Quendra::FramePlacement p;
    int32_t w, h;  // the picture's size
    int64_t x, y;
  } const cases[] = {
      {Place(0, 0, 1, 4), 100, 50, 270, 215},               // centred on 640 x 480
      {Place(-10, 0, 2, 3), 100, 50, 530, 0},               // right edge, 10 in
      {Place(5, -7, 0, 5), 100, 50, 5, 480 - 7 - 50},       // bottom
      {Place(20, 10, 0, 3, 320, 240), 100, 50, 20, 10},     // region offset
      {Place(20, 10, 2, 5, 320, 240), 100, 50, 240, 200},   // anchored in a 320 x 240 canvas
      {Place(0, 0, 1, 4, 0xFFFF, 240), 100, 50, 270, 215},  // 0xFFFF: the target's size
      {Place(0, 0, 1, 4, 100, 50), 51, 25, 25, 13},         // halves truncated apart: 50 - 25, 25 - 12
      {Place(-3, 0, 1, 4, 101, 51), 100, 50, -3, 0},        // 50 - 50 - 3, 25 - 25
      {Place(3, 4, 9, 0), 100, 50, 3, 4},                   // unknown anchors: left, top
  };
  for (const Case& c : cases) {
    // No case expects -1, so an output that PlaceImage left unwritten would fail the comparison.
    int64_t x = -1, y = -1;
    qhost::PlaceImage(c.p, 640, 480, c.w, c.h, &x, &y);
    EXPECT_EQ(x, c.x) << c.p.hAnchor << " " << c.p.x;
    EXPECT_EQ(y, c.y) << c.p.vAnchor << " " << c.p.y;
  }
}

// Progress scales the alpha with rounding, so 50 of 100 gives 255 / 2 = 127.5, which becomes 128.
// Times past the duration count as complete and negative ones as not begun.
TEST(Fade, BlendsWithExactRoundingScaledByProgress) {
  ProcPtr fade = Transition("Fade");
  struct Case {
    int32_t t;
    int alpha;  // effective alpha of the picture's alpha 255
  } const cases[] = {{0, 0}, {50, 128}, {100, 255}, {400, 255}, {-3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    FramePtr picture = MakeFrame(PF::kYuva444, 4, 4, 200, 50, 220, 255);
    // Each case needs a fresh target, since a blend left by the case before would change the T
    // that Mix starts from.
    FramePtr target = MakeFrame(PF::kYuv444, 8, 8, 10, 128, 128);
    fade->ComposeOnto(Place(2, 2, 0, 3), c.t, picture.get(), target.get());
    // The 4 x 4 picture at (2, 2) covers 2 to 5 both ways, so (2, 2) and (5, 5) are its extreme
    // corners, and (1, 1) and (6, 6) lie just outside. For luma at half way, Mix(200, 10, 128) =
    // 26997 / 255, truncated to 105.
    EXPECT_EQ(At(target.get(), 0, 2, 2), Mix(200, 10, c.alpha));
    EXPECT_EQ(At(target.get(), 1, 5, 5), Mix(50, 128, c.alpha));
    EXPECT_EQ(At(target.get(), 2, 3, 4), Mix(220, 128, c.alpha));
    EXPECT_EQ(At(target.get(), 0, 1, 1), 10);  // outside the picture
    EXPECT_EQ(At(target.get(), 0, 6, 6), 10);
  }
  // At full progress an opaque sample lands exactly (no off-by-one).
  FramePtr picture = MakeFrame(PF::kYuva444, 1, 1, 200, 0, 0, 255);
  FramePtr target = MakeFrame(PF::kYuv444, 1, 1, 10, 0, 0);
  fade->ComposeOnto(Place(0, 0, 0, 3), 100, picture.get(), target.get());
  // The exact division gives (200 * 255 + 127) / 255 = 200, where a cheaper division by 256 would
  // give 199.
  EXPECT_EQ(At(target.get(), 0, 0, 0), 200);
}

// A 16-bit picture onto 10-bit targets: blended at 16 bits and rounded to
// 10, chroma point-sampled, a target's alpha the union, the rest untouched.
TEST(Fade, DeepPicturesBlendAtTheTargetsDepth) {
  // Joins the two bytes of a sample, low byte first. The last two arguments of At are the bytes
  // per sample and the byte within it.
  const auto sample = [](Quendra::IVideoFrame* f, int plane, int x, int y) {
    return At(f, plane, x, y, 2, 0) | At(f, plane, x, y, 2, 1) << 8;
  };
  // Fills the plane by its own line length and row count, so subsampled planes need no special
  // case. Rows are stepped by pitch, which leaves any padding after a line alone.
  const auto fill = [](Quendra::IVideoFrame* f, int plane, int value) {
    int32_t line = 0, pitch = 0, rows = 0;
    uint8_t* data = f->GetPlane(plane, &line, &pitch, &rows);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < line / 2; ++x) {
        data[y * pitch + 2 * x] = static_cast<uint8_t>(value);
        data[y * pitch + 2 * x + 1] = static_cast<uint8_t>(value >> 8);
      }
    }
  };
  ProcPtr fade = Transition("Fade");
  FramePtr picture(qhost::Frame::Create(PF::kYuva444P16, 4, 4));
  // The colours are the 10-bit values times 64, as in 940 * 64 = 60160. Alpha is the full 65535
  // and not 1023 * 64 = 65472, which would be slightly less than opaque.
  const int colour[4] = {60160, 16384, 49152, 65535};  // 10-bit 940, 256, 768; opaque
  for (int p = 0; p < 4; ++p) fill(picture.get(), p, colour[p]);
  for (const int32_t code : {PF::kYuv420P10, PF::kYuva444P10}) {
    SCOPED_TRACE(code);
    FramePtr target(qhost::Frame::Create(code, 8, 8));
    const int before[4] = {64, 512, 512, 512};
    // Only the 4:4:4 target here has a fourth plane to fill.
    for (int p = 0; p < (code == PF::kYuva444P10 ? 4 : 3); ++p) fill(target.get(), p, before[p]);
    fade->ComposeOnto(Place(2, 2, 0, 3), 100, picture.get(), target.get());
    EXPECT_EQ(sample(target.get(), 0, 3, 3), 940);
    EXPECT_EQ(sample(target.get(), 0, 1, 1), 64) << "outside the picture";
    // In 4:2:0, chroma (1, 1) belongs to luma (2, 2), which the picture covers. In 4:4:4, (3, 1)
    // is in the row above the picture and keeps its 512.
    EXPECT_EQ(sample(target.get(), 1, code == PF::kYuv420P10 ? 1 : 3, 1), code == PF::kYuv420P10 ? 256 : 512);
    // This pass draws over the result of the first, so the target's luma is already 940 and its
    // alpha already full.
    fade->ComposeOnto(Place(2, 2, 0, 3), 50, picture.get(), target.get());  // half way: alpha 128 / 255
    const int a = (65535 * 128 + 127) / 255;
    const int t16 = 940 << 6;
    // The blend is done at 16 bits, then 32 is added before the shift by 6 to round to 10 bits.
    // The sum of the products can reach 60160 * 65535, which overflows a 32-bit int, hence the
    // int64_t.
    EXPECT_EQ(sample(target.get(), 0, 3, 3), ((int64_t{60160} * a + int64_t{t16} * (65535 - a) + 32767) / 65535 + 32) >> 6);
    if (code == PF::kYuva444P10) {
      EXPECT_EQ(sample(target.get(), 3, 3, 3), 1023) << "an opaque picture fills the alpha";
    }
  }
}

TEST(Fade, WeighsThePicturesOwnAlphaAndMergesTargetAlpha) {
  ProcPtr fade = Transition("Fade");
  FramePtr picture = MakeBgra(2, 2, 10, 20, 30, 128);
  FramePtr target = MakeBgra(4, 4, 200, 200, 200, 128);
  fade->ComposeOnto(Place(0, 0, 0, 3), 100, picture.get(), target.get());
  // The target's own alpha of 128 has no part in the colour blend; only the picture's alpha weighs
  // it. Bytes 0, 2 and 3 of a pixel are blue, red and alpha.
  EXPECT_EQ(At(target.get(), 0, 1, 1, 4, 0), Mix(10, 200, 128));
  EXPECT_EQ(At(target.get(), 0, 1, 1, 4, 2), Mix(30, 200, 128));
  // The picture adds its share of what the target leaves uncovered: 128 + 64 = 192.
  EXPECT_EQ(At(target.get(), 0, 1, 1, 4, 3), 128 + (128 * 127 + 127) / 255);  // union
  EXPECT_EQ(At(target.get(), 0, 2, 2, 4, 0), 200);

  FramePtr half = MakeBgra(1, 1, 0, 0, 0, 200);
  FramePtr white = MakeBgra(1, 1, 255, 255, 255, 255);
  fade->ComposeOnto(Place(0, 0, 0, 3), 50, half.get(), white.get());
  // The product is rounded to a whole alpha before it is used: 25727 / 255 gives 100, so white
  // under black becomes 155.
  const int a = (200 * 128 + 127) / 255;  // alpha times progress
  EXPECT_EQ(At(white.get(), 0, 0, 0, 4, 1), Mix(0, 255, a));
}

// Byte order of the 24-bit targets; each uses its own order of R, G, B.
TEST(Fade, DrawsRgbPicturesOnto24BitTargets) {
  ProcPtr fade = Transition("Fade");
  // The three colours differ and the picture is opaque, so each byte arrives unchanged and swapped
  // channels would show.
  FramePtr picture = MakeBgra(1, 1, 10, 20, 30, 255);  // B 10, G 20, R 30
  FramePtr rgb = MakeFrame(PF::kRgb24, 1, 1, 0, 0, 0);
  FramePtr bgr = MakeFrame(PF::kBgr24, 1, 1, 0, 0, 0);
  fade->ComposeOnto(Place(0, 0, 0, 3), 100, picture.get(), rgb.get());
  fade->ComposeOnto(Place(0, 0, 0, 3), 100, picture.get(), bgr.get());
  EXPECT_EQ(At(rgb.get(), 0, 0, 0, 3, 0), 30);
  EXPECT_EQ(At(rgb.get(), 0, 0, 0, 3, 2), 10);
  EXPECT_EQ(At(bgr.get(), 0, 0, 0, 3, 0), 10);
  EXPECT_EQ(At(bgr.get(), 0, 0, 0, 3, 2), 30);
}

// A 4:2:0 chroma sample takes the picture at the first pixel of its 2 x 2
// block that the picture covers.
TEST(Fade, PointSamplesChromaOfSubsampledTargets) {
  ProcPtr fade = Transition("Fade");
  FramePtr picture = MakeFrame(PF::kYuva444, 4, 4, 200, 0, 0, 255);
  for (int y = 0; y < 4; ++y) {
    // Each U sample encodes its own position as 10 x + y, so a value read from the target tells
    // which picture pixel it came from: 32 is (3, 2).
    for (int x = 0; x < 4; ++x) At(picture.get(), 1, x, y) = static_cast<uint8_t>(10 * x + y);
  }
  for (int32_t code : {PF::kYuv420, PF::kYvu420, PF::kYuva420}) {
    SCOPED_TRACE(code);
    FramePtr target = MakeFrame(code, 8, 8, 0, 128, 128, 0);
    // The odd x offset is what matters here: chroma column 0 spans luma columns 0 and 1, and the
    // picture covers only the second.
    fade->ComposeOnto(Place(1, 2, 0, 3), 100, picture.get(), target.get());
    const int u = code == PF::kYvu420 ? 2 : 1;  // planes Y, V, U
    EXPECT_EQ(At(target.get(), u, 0, 1), 0);    // luma (1, 2) -> picture (0, 0)
    EXPECT_EQ(At(target.get(), u, 1, 1), 10);   // luma (2, 2) -> picture (1, 0)
    EXPECT_EQ(At(target.get(), u, 2, 2), 32);   // luma (4, 4) -> picture (3, 2)
    EXPECT_EQ(At(target.get(), u, 3, 3), 128);  // not covered
    // With U in plane 1 or 2, 3 - u is the V plane, where the picture is 0 throughout.
    EXPECT_EQ(At(target.get(), 3 - u, 1, 1), 0);
    EXPECT_EQ(At(target.get(), 0, 4, 5), 200);
    if (code == PF::kYuva420) {
      EXPECT_EQ(At(target.get(), 3, 4, 5), 255);
    }
  }
}

// The ranges are half open and in picture coordinates, so {6, 8} means columns 6 and 7.
struct WipeCase {
  const char* direction;
  int shownX0, shownX1, shownY0, shownY1;  // picture pixels drawn at t = 25 of 100
};

// The direction is the way the edge travels, so "right" uncovers the left columns first. A quarter
// of 8 pixels is 2.
TEST(Wipe, RevealsThePictureFromTheSideItsEdgeLeaves) {
  const WipeCase cases[] = {
      {"right", 0, 2, 0, 8}, {"left", 6, 8, 0, 8}, {"down", 0, 8, 0, 2}, {"up", 0, 8, 6, 8}};
  for (const WipeCase& c : cases) {
    SCOPED_TRACE(c.direction);
    ProcPtr wipe = Transition("Wipe", c.direction);
    FramePtr picture = MakeBgra(8, 8, 255, 255, 255, 255);
    FramePtr target = MakeBgra(12, 12, 0, 0, 0, 255);
    wipe->ComposeOnto(Place(2, 3, 0, 3), 25, picture.get(), target.get());
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool shown = x >= c.shownX0 && x < c.shownX1 && y >= c.shownY0 && y < c.shownY1;
        ASSERT_EQ(At(target.get(), 0, x + 2, y + 3, 4, 0), shown ? 255 : 0) << x << "," << y;
      }
    }
    FramePtr full = MakeBgra(12, 12, 0, 0, 0, 255);
    wipe->ComposeOnto(Place(2, 3, 0, 3), 100, picture.get(), full.get());
    EXPECT_EQ(At(full.get(), 0, 2, 3, 4, 0), 255);
    // The picture's last pixel, (7, 7), lands at (2 + 7, 3 + 7).
    EXPECT_EQ(At(full.get(), 0, 9, 10, 4, 0), 255);
    FramePtr none = MakeBgra(12, 12, 0, 0, 0, 255);
    wipe->ComposeOnto(Place(2, 3, 0, 3), 0, picture.get(), none.get());
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) ASSERT_EQ(At(none.get(), 0, x, y, 4, 0), 0);
    }
  }
}

// Rows are in picture order on a bottom-up target too.
class BottomUp final : public Quendra::IVideoFrame {
 public:
  // The wrapped frame is borrowed and must outlive this object.
  explicit BottomUp(Quendra::IVideoFrame* inner) : inner_(inner) {}
  int32_t GetFormat() override { return inner_->GetFormat(); }
  void GetSize(int32_t* w, int32_t* h) override { inner_->GetSize(w, h); }
  int32_t GetTime() override { return 0; }
  // Only the reported row order differs from the inner frame. GetPlane still hands out the same
  // memory, so a drawer has to act on this flag to find picture row 0.
  bool IsTopDown() override { return false; }
  uint8_t* GetPlane(int32_t i, int32_t* l, int32_t* p, int32_t* r) override {
    return inner_->GetPlane(i, l, p, r);
  }
  // The object lives on the test's stack, so there is nothing to free.
  void Release() override {}
  int32_t GetDuration() override { return 0; }
  Quendra::IVideoFrame* Duplicate() override { return nullptr; }

 private:
  Quendra::IVideoFrame* inner_;
};

TEST(Wipe, DownRevealsTheTopRowsOfABottomUpTarget) {
  ProcPtr wipe = Transition("Wipe", "down");
  FramePtr picture = MakeFrame(PF::kYuva444, 4, 4, 250, 128, 128, 255);
  FramePtr memory = MakeFrame(PF::kYuv444, 4, 4, 0, 128, 128);
  BottomUp target(memory.get());
  wipe->ComposeOnto(Place(0, 0, 0, 3), 50, picture.get(), &target);
  EXPECT_EQ(At(&target, 0, 0, 0), 250);
  EXPECT_EQ(At(&target, 0, 0, 1), 250);
  EXPECT_EQ(At(&target, 0, 0, 2), 0);
  EXPECT_EQ(At(memory.get(), 0, 0, 3), 250);  // picture row 0 is the last memory row
}

// The picture starts just beyond the edge it enters by: at the target's width or height for "left"
// and "up", at minus its own size for "right" and "down".
TEST(Slide, MovesThePictureFromOutsideTheTargetIntoItsPlace) {
  struct Case {
    const char* direction;
    int32_t t;
    int x, y;  // where the 4 x 4 picture's corner lands on the 20 x 10 target
  } const cases[] = {
      {"left", 50, 12, 3},   // from x 20 halfway to 4
      {"left", 100, 4, 3},   {"right", 50, 0, 3},  // from -4 halfway to 4
      {"up", 60, 4, 6},      // from y 10: 10 - 7 * 6 / 10, truncated
      {"down", 75, 4, 1},    // from -4: -4 + 7 * 3 / 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.direction) + " " + std::to_string(c.t));
    ProcPtr slide = Transition("Slide", c.direction);
    FramePtr picture = MakeBgra(4, 4, 255, 255, 255, 255);
    FramePtr target = MakeBgra(20, 10, 0, 0, 0, 255);
    slide->ComposeOnto(Place(4, 3, 0, 3), c.t, picture.get(), target.get());
    int count = 0;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x) count += At(target.get(), 0, x, y, 4, 0) == 255;
    }
    // Every case keeps the whole picture in view, so all 16 pixels must appear. The count shows
    // clipped or stray pixels, and the two corners fix the position.
    EXPECT_EQ(count, 16);
    EXPECT_EQ(At(target.get(), 0, c.x, c.y, 4, 0), 255);
    EXPECT_EQ(At(target.get(), 0, c.x + 3, c.y + 3, 4, 0), 255);
  }
  for (const char* direction : {"left", "right", "up", "down"}) {
    ProcPtr slide = Transition("Slide", direction);
    FramePtr picture = MakeBgra(4, 4, 255, 255, 255, 255);
    FramePtr target = MakeBgra(20, 10, 0, 0, 0, 255);
    // At time 0 "left" puts the picture at x 20, one past the last column, and "right" at -4, so
    // its last column is -1.
    slide->ComposeOnto(Place(4, 3, 0, 3), 0, picture.get(), target.get());
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x) ASSERT_EQ(At(target.get(), 0, x, y, 4, 0), 0) << direction;
    }
  }
}

TEST(Transitions, LeaveFramesAloneOutsideComposeOnto) {
  for (const char* name : {"Fade", "Wipe", "Slide"}) {
    SCOPED_TRACE(name);
    ProcPtr proc(qtest::Make(name));
    FramePtr frame = MakeBgra(3, 3, 1, 2, 3, 4);
    proc->ProcessInPlace(Place(0, 0, 0, 3), 50, frame.get());
    EXPECT_EQ(At(frame.get(), 0, 1, 1, 4, 2), 3);
    Quendra::IVideoFrame* copy = proc->ProcessCopy(Place(0, 0, 0, 3), 50, frame.get());
    // A null result has to end the test here, because At reads from the frame below.
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, frame.get());
    EXPECT_EQ(At(copy, 0, 2, 2, 4, 3), 4);
  }
}

TEST(Transitions, DrawNothingForPairsWithoutABlendAndReportNullFrames) {
  ProcPtr fade = Transition("Fade");
  FramePtr yuva = MakeFrame(PF::kYuva444, 2, 2, 200, 128, 128, 255);
  FramePtr bgra = MakeBgra(2, 2, 9, 9, 9, 255);
  // Cleared first so that a zero code below speaks for the two mismatched calls alone. Mixing YUV
  // with BGRA is skipped silently, in both directions.
  ClearSink();
  fade->ComposeOnto(Place(0, 0, 0, 3), 100, yuva.get(), bgra.get());
  fade->ComposeOnto(Place(0, 0, 0, 3), 100, bgra.get(), yuva.get());
  EXPECT_EQ(SinkCode(), 0);
  EXPECT_EQ(At(bgra.get(), 0, 0, 0, 4, 0), 9);
  EXPECT_EQ(At(yuva.get(), 0, 0, 0), 200);
  // A picture far outside the target.
  fade->ComposeOnto(Place(-30000, 30000, 0, 3), 100, yuva.get(), yuva.get());
  EXPECT_EQ(At(yuva.get(), 0, 1, 1), 200);
  // Unlike an unsupported pair, a null picture is reported as an error. This call has to follow
  // the check for code 0.
  fade->ComposeOnto(Place(0, 0, 0, 3), 100, nullptr, bgra.get());
  EXPECT_EQ(SinkCode(), 10021003);
}

}  // namespace
