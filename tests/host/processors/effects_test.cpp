// Each built-in effect changes the pixels its name says, on clip pictures
// (formats 60 and 30) and on whole frames of the usual formats.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// Runs the built-in effects on small pictures of known values and compares single samples exactly,
// since no colour conversion lies between. Effect makes a processor and sets its properties,
// ProcessInPlace or ProcessCopy applies it, and At reads a byte by plane, position, bytes per
// pixel and byte offset. Several tests run effects one after another on the same picture, so later
// expected values build on earlier ones. Problems are reported through a shared sink code, where 0
// means none. The effects cover the whole picture, so they get this empty placement.
const Quendra::FramePlacement kNoPlace{0, 0, 0, 0, 0, 0};

// Properties not listed keep their defaults. Each call gives a new processor, so settings never
// carry over between cases.
ProcPtr Effect(const char* name, std::vector<std::pair<const char*, const char*>> props = {}) {
  ProcPtr proc(qtest::Make(name));
  for (const auto& prop : props) EXPECT_TRUE(proc->SetProperty(prop.first, prop.second)) << prop.first;
  return proc;
}

int Round255(int x) { return (x + 127) / 255; }  // x / 255 rounded, for x >= 0

TEST(Opacity, ScalesAlphaWhereThePictureHasIt) {
  ProcPtr opacity = Effect("Opacity", {{"alpha", "128"}});
  FramePtr yuva = MakeFrame(PF::kYuva444, 4, 2, 200, 90, 160, 200);
  opacity->ProcessInPlace(kNoPlace, 0, yuva.get());
  // 200 * 128 / 255 is 100.4, rounded to 100.
  EXPECT_EQ(At(yuva.get(), 3, 1, 1), Round255(200 * 128));
  EXPECT_EQ(At(yuva.get(), 0, 1, 1), 200);  // colour untouched
  EXPECT_EQ(At(yuva.get(), 1, 1, 1), 90);

  FramePtr bgra = MakeBgra(3, 3, 10, 20, 30, 255);
  opacity->ProcessInPlace(kNoPlace, 0, bgra.get());
  EXPECT_EQ(At(bgra.get(), 0, 2, 2, 4, 3), 128);
  EXPECT_EQ(At(bgra.get(), 0, 2, 2, 4, 0), 10);

  ProcPtr opaque = Effect("Opacity");  // default 255 changes nothing
  opaque->ProcessInPlace(kNoPlace, 0, bgra.get());
  // The picture comes from the step before, so its alpha is 128 already and must stay so.
  EXPECT_EQ(At(bgra.get(), 0, 2, 2, 4, 3), 128);
}

TEST(Opacity, FadesTheColourTowardBlackWithoutAlpha) {
  // 51 / 255 is exactly a fifth, which keeps the expected values whole: 250 becomes 50.
  ProcPtr opacity = Effect("Opacity", {{"alpha", "51"}});  // a fifth
  FramePtr bgr = MakeFrame(PF::kBgr24, 2, 2, 250, 0, 0);
  opacity->ProcessInPlace(kNoPlace, 0, bgr.get());
  EXPECT_EQ(At(bgr.get(), 0, 1, 1, 3, 0), 50);
  FramePtr yuv = MakeFrame(PF::kYuv420, 4, 4, 216, 28, 228);
  opacity->ProcessInPlace(kNoPlace, 0, yuv.get());
  // Without alpha the picture fades to video black, luma 16 and chroma 128, and not to zero. A
  // fifth of each distance remains: (216 - 16) / 5 = 40 for luma and 100 / 5 = 20 for chroma, down
  // for U and up for V.
  EXPECT_EQ(At(yuv.get(), 0, 3, 3), 16 + 40);   // luma toward 16
  EXPECT_EQ(At(yuv.get(), 1, 1, 1), 128 - 20);  // chroma toward 128
  EXPECT_EQ(At(yuv.get(), 2, 1, 1), 128 + 20);
}

// t runs from 0 at the effect's start; the ends are exact.
TEST(Fades, RiseAndFallOverTheirDurationWithExactEnds) {
  // Pictures start with alpha 200, so FadeIn at 500 of 1000 ms gives 100 and FadeOut at 250 gives
  // 200 * 750 / 1000 = 150. Times before the start or after the end must hold the end value
  // instead of running past it.
  struct Case {
    const char* name;
    int32_t t;
    int alpha;
  } const cases[] = {
      {"FadeIn", 0, 0},      {"FadeIn", 500, 100},  {"FadeIn", 1000, 200},
      {"FadeIn", -50, 0},    {"FadeIn", 4000, 200}, {"FadeOut", 0, 200},
      {"FadeOut", 250, 150}, {"FadeOut", 1000, 0},  {"FadeOut", 1001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " t=" + std::to_string(c.t));
    ProcPtr fade = Effect(c.name, {{"duration", "1000"}});
    FramePtr picture = MakeFrame(PF::kYuva444, 2, 2, 100, 100, 100, 200);
    fade->ProcessInPlace(kNoPlace, c.t, picture.get());
    EXPECT_EQ(At(picture.get(), 3, 0, 0), c.alpha);
  }
}

TEST(Fades, TakeTheFrameTimeForTheMarkerAndLeaveAnUnknownLengthAlone) {
  ProcPtr fade = Effect("FadeIn", {{"duration", "100"}});
  FramePtr frame = MakeFrame(PF::kRgb24, 2, 2, 200, 200, 200);
  // SetTime is called on the host's own frame class, hence the cast.
  static_cast<qhost::Frame*>(frame.get())->SetTime(25);
  // The marker makes the effect use the frame's time, 25 of 100 ms. RGB has no alpha, so the
  // colour itself drops to a quarter, 200 to 50.
  fade->ProcessInPlace(kNoPlace, Quendra::kFrameTime, frame.get());
  EXPECT_EQ(At(frame.get(), 0, 0, 0, 3, 0), 50);

  // With length -2 there is no known end to fade towards, so the picture must come through
  // unchanged.
  ProcPtr open_ended = Effect("FadeOut", {{"duration", "-2"}});
  FramePtr picture = MakeBgra(2, 2, 1, 2, 3, 250);
  open_ended->ProcessInPlace(kNoPlace, 10, picture.get());
  EXPECT_EQ(At(picture.get(), 0, 1, 1, 4, 3), 250);
}

TEST(Grayscale, RemovesTheColour) {
  ProcPtr gray = Effect("Grayscale");
  // The grey level expected for pure red and the alpha are both 77 here, but they are unrelated
  // numbers; alpha has its own check.
  FramePtr bgra = MakeBgra(2, 2, 0, 0, 255, 77);  // pure red
  gray->ProcessInPlace(kNoPlace, 0, bgra.get());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(At(bgra.get(), 0, 1, 0, 4, k), 77) << k;
  EXPECT_EQ(At(bgra.get(), 0, 1, 0, 4, 3), 77);  // alpha kept

  FramePtr white = MakeFrame(PF::kRgb24, 2, 2, 255, 255, 255);
  gray->ProcessInPlace(kNoPlace, 0, white.get());
  // White must stay at 255: the weights of the three channels may not lose a step when added up.
  EXPECT_EQ(At(white.get(), 0, 1, 1, 3, 1), 255);

  FramePtr yuva = MakeFrame(PF::kYuva444, 2, 2, 81, 90, 240, 9);
  gray->ProcessInPlace(kNoPlace, 0, yuva.get());
  // With separate luma the effect needs no weights: it keeps luma and alpha and sets both chroma
  // planes to the neutral 128.
  EXPECT_EQ(At(yuva.get(), 0, 1, 1), 81);
  EXPECT_EQ(At(yuva.get(), 1, 1, 1), 128);
  EXPECT_EQ(At(yuva.get(), 2, 1, 1), 128);
  EXPECT_EQ(At(yuva.get(), 3, 1, 1), 9);
}

TEST(Brightness, AddsToLumaOrRgbAndClamps) {
  ProcPtr up = Effect("Brightness", {{"amount", "50"}});
  FramePtr bgr = MakeFrame(PF::kBgr24, 1, 1, 0, 0, 0);
  // One pixel tests three cases at once: 10 + 50 = 60, 230 + 50 held at 255, and the untouched
  // third byte going from 0 to 50.
  At(bgr.get(), 0, 0, 0, 3, 0) = 10;
  At(bgr.get(), 0, 0, 0, 3, 1) = 230;
  up->ProcessInPlace(kNoPlace, 0, bgr.get());
  EXPECT_EQ(At(bgr.get(), 0, 0, 0, 3, 0), 60);
  EXPECT_EQ(At(bgr.get(), 0, 0, 0, 3, 1), 255);
  EXPECT_EQ(At(bgr.get(), 0, 0, 0, 3, 2), 50);

  ProcPtr down = Effect("Brightness", {{"amount", "-30"}});
  FramePtr yuv = MakeFrame(PF::kYuv422, 4, 2, 20, 100, 150);
  down->ProcessInPlace(kNoPlace, 0, yuv.get());
  // 20 - 30 is held at 0, not at video black 16. Chroma is left alone, so hue does not shift by
  // the amount.
  EXPECT_EQ(At(yuv.get(), 0, 3, 1), 0);
  EXPECT_EQ(At(yuv.get(), 1, 1, 1), 100);
  EXPECT_EQ(At(yuv.get(), 2, 1, 1), 150);
}

TEST(Blur, AveragesABoxAroundEachPixel) {
  // Radius 1 means a box of 3 x 3.
  ProcPtr blur = Effect("Blur", {{"radius", "1"}});
  FramePtr picture = MakeBgra(7, 7, 0, 0, 0, 255);
  At(picture.get(), 0, 3, 3, 4, 1) = 255;  // one green pixel on black
  blur->ProcessInPlace(kNoPlace, 0, picture.get());
  EXPECT_EQ(At(picture.get(), 0, 3, 3, 4, 1), 28);  // 255 / 9 rounded
  EXPECT_EQ(At(picture.get(), 0, 2, 2, 4, 1), 28);
  EXPECT_EQ(At(picture.get(), 0, 4, 4, 4, 1), 28);
  // Two columns from the green pixel, the box covers columns 0 to 2 and must not reach it.
  EXPECT_EQ(At(picture.get(), 0, 1, 3, 4, 1), 0);
  EXPECT_EQ(At(picture.get(), 0, 3, 3, 4, 3), 255);

  // Edges repeat: a uniform picture stays uniform, corners included.
  FramePtr plain = MakeFrame(PF::kYuv420, 6, 6, 90, 60, 200);
  // The box of 11 x 11 is larger than the picture, and much larger than its 3 x 3 chroma planes,
  // so most samples are repeated edges.
  ProcPtr wide = Effect("Blur", {{"radius", "5"}});
  wide->ProcessInPlace(kNoPlace, 0, plain.get());
  EXPECT_EQ(At(plain.get(), 0, 0, 0), 90);
  EXPECT_EQ(At(plain.get(), 0, 5, 5), 90);
  EXPECT_EQ(At(plain.get(), 2, 2, 2), 200);
}

// Colour is weighed by alpha: invisible pixels lend no colour to the edge.
TEST(Blur, KeepsTransparentColourOutOfTheEdge) {
  ProcPtr blur = Effect("Blur", {{"radius", "2"}});
  // The left half is red but invisible, the right half opaque white. Rows are equal, so only the
  // horizontal average matters.
  FramePtr picture = MakeBgra(8, 4, 0, 0, 255, 0);  // transparent red
  for (int y = 0; y < 4; ++y) {
    for (int x = 4; x < 8; ++x) {
      for (int k = 0; k < 4; ++k) At(picture.get(), 0, x, y, 4, k) = 255;  // opaque white
    }
  }
  blur->ProcessInPlace(kNoPlace, 0, picture.get());
  // At x = 3 the box spans columns 1 to 5, two of which are opaque: 255 * 2 / 5 = 102.
  EXPECT_EQ(At(picture.get(), 0, 3, 1, 4, 3), Round255(255 * 2 * 255 / 5) );
  // Averaged without weights, green and blue would fall to 102 and leave a red fringe; weighed by
  // alpha, only the white counts.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(At(picture.get(), 0, 3, 1, 4, k), 255) << k;
  // Columns past the left edge repeat column 0, which is transparent too, so alpha stays 0.
  EXPECT_EQ(At(picture.get(), 0, 1, 1, 4, 3), 0);
}

// Every whole-frame format of the host takes the effects.
TEST(Effects, WorkOnEveryUsualFrameFormat) {
  struct Format {
    int32_t code;
    bool rgb;
    int bytes;  // per pixel of plane 0
  } const formats[] = {
      {PF::kYuv420, false, 1}, {PF::kYvu420, false, 1}, {PF::kYuv422, false, 1},
      {PF::kYvu422, false, 1}, {PF::kYuv444, false, 1}, {PF::kYuva420, false, 1},
      {PF::kYuva444, false, 1}, {PF::kBgra32, true, 4}, {PF::kBgr24, true, 3},
      {PF::kRgb24, true, 3},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.code);
    // Even sides keep the halved chroma planes at 3 x 2, so sample (1, 1) exists in each format
    // listed.
    FramePtr frame = MakeFrame(f.code, 6, 4, 100, 40, 40, 255);
    // Both effects run on the same frame, brightness first, so the 107 and the untouched chroma
    // are read before Grayscale changes them.
    ProcPtr brighter = Effect("Brightness", {{"amount", "7"}});
    brighter->ProcessInPlace(kNoPlace, 0, frame.get());
    EXPECT_EQ(SinkCode(), 0);
    EXPECT_EQ(At(frame.get(), 0, 5, 3, f.bytes, 0), 107);
    if (!f.rgb) {
      EXPECT_EQ(At(frame.get(), 1, 1, 1), 40);
    }
    ProcPtr gray = Effect("Grayscale");
    gray->ProcessInPlace(kNoPlace, 0, frame.get());
    if (!f.rgb) {
      EXPECT_EQ(At(frame.get(), 2, 1, 1), 128);
    }
    if (f.rgb) {
      EXPECT_EQ(At(frame.get(), 0, 5, 3, f.bytes, 1), At(frame.get(), 0, 5, 3, f.bytes, 2));
    }
  }
}

// Deep pictures (the 16-bit working format and 10-bit frames): the same
// effects with their levels at the picture's depth.
TEST(Effects, WorkAtTheDepthOfDeepPictures) {
  // Samples are two bytes, low byte first; x counts samples, which is why 2 is passed as the pixel
  // size.
  const auto sample = [](Quendra::IVideoFrame* frame, int plane, int x, int y) {
    return At(frame, plane, x, y, 2, 0) | At(frame, plane, x, y, 2, 1) << 8;
  };
  const auto fill = [](Quendra::IVideoFrame* frame, int plane, int value) {
    int32_t line = 0, pitch = 0, rows = 0;
    // line is the used bytes of a row and pitch the distance between rows. Filling stops at line /
    // 2 samples, so padding is not written.
    uint8_t* data = frame->GetPlane(plane, &line, &pitch, &rows);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < line / 2; ++x) {
        data[y * pitch + 2 * x] = static_cast<uint8_t>(value);
        data[y * pitch + 2 * x + 1] = static_cast<uint8_t>(value >> 8);
      }
    }
  };
  FramePtr picture(qhost::Frame::Create(PF::kYuva444P16, 6, 4));
  // One distinct value per plane, so an effect on the wrong plane would show.
  const int values[4] = {40000, 20000, 50000, 60000};
  for (int p = 0; p < 4; ++p) fill(picture.get(), p, values[p]);
  Effect("Opacity", {{"alpha", "128"}})->ProcessInPlace(kNoPlace, 0, picture.get());
  EXPECT_EQ(SinkCode(), 0);
  // Alpha keeps its 8-bit scale while the sample is 16-bit: 60000 * 128 / 255 gives 30118.
  EXPECT_EQ(sample(picture.get(), 3, 5, 3), Round255(60000 * 128));
  EXPECT_EQ(sample(picture.get(), 0, 5, 3), 40000);
  Effect("Brightness", {{"amount", "7"}})->ProcessInPlace(kNoPlace, 0, picture.get());
  // The amount is given in 8-bit steps and scaled to the depth: 7 becomes 1792 and luma 41792.
  EXPECT_EQ(sample(picture.get(), 0, 2, 1), 40000 + (7 << 8));
  Effect("Grayscale")->ProcessInPlace(kNoPlace, 0, picture.get());
  // 32768 is 128 << 8, neutral chroma at 16 bits.
  EXPECT_EQ(sample(picture.get(), 1, 2, 1), 32768);
  EXPECT_EQ(sample(picture.get(), 2, 2, 1), 32768);
  Effect("Blur", {{"radius", "2"}})->ProcessInPlace(kNoPlace, 0, picture.get());
  EXPECT_EQ(sample(picture.get(), 0, 2, 1), 40000 + (7 << 8)) << "a flat picture stays flat";

  FramePtr frame(qhost::Frame::Create(PF::kYuv420P10, 8, 4));
  fill(frame.get(), 0, 940);
  fill(frame.get(), 1, 512);
  fill(frame.get(), 2, 512);
  Effect("Opacity", {{"alpha", "51"}})->ProcessInPlace(kNoPlace, 0, frame.get());
  // Black is 16 * 4 = 64 at 10 bits. A fifth of the 876 above it rounds to 175, which leaves 239.
  EXPECT_EQ(sample(frame.get(), 0, 7, 3), 64 + Round255((940 - 64) * 51));  // toward 10-bit black
  Effect("Brightness", {{"amount", "255"}})->ProcessInPlace(kNoPlace, 0, frame.get());
  // Unscaled, 239 + 255 would be 494 and stay below the top; the clamp is reached only because the
  // amount is scaled to 10 bits as well.
  EXPECT_EQ(sample(frame.get(), 0, 7, 3), 1023) << "clamped at the 10-bit top";
}

TEST(Effects, ProcessCopyLeavesTheInputAndOwnsItsResult) {
  ProcPtr bright = Effect("Brightness", {{"amount", "5"}});
  FramePtr input = MakeBgra(4, 4, 10, 10, 10, 255);
  // The result belongs to the processor, so it is held as a plain pointer and not in a FramePtr.
  Quendra::IVideoFrame* first = bright->ProcessCopy(kNoPlace, 0, input.get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, input.get());
  EXPECT_EQ(At(input.get(), 0, 0, 0, 4, 0), 10);
  EXPECT_EQ(At(first, 0, 0, 0, 4, 0), 15);
  // The previous result may be handed back in; it is released only afterwards.
  Quendra::IVideoFrame* second = bright->ProcessCopy(kNoPlace, 0, first);
  ASSERT_NE(second, nullptr);
  // 10 + 5 + 5: the second copy was made from the first result's pixels, so these had to be read
  // before being released. From here on first must not be used.
  EXPECT_EQ(At(second, 0, 3, 3, 4, 0), 20);
}

TEST(Effects, ReportNullFramesAndFormatsWithoutWholeBytes) {
  ProcPtr gray = Effect("Grayscale");
  ClearSink();
  EXPECT_EQ(gray->ProcessCopy(kNoPlace, 0, nullptr), nullptr);
  EXPECT_EQ(SinkCode(), 10021003);
  // Cleared again, or the code left by ProcessCopy would hide a silent ProcessInPlace.
  ClearSink();
  gray->ProcessInPlace(kNoPlace, 0, nullptr);
  EXPECT_EQ(SinkCode(), 10021003);

  // This format packs three channels into two bytes, so the effect cannot treat a channel as a
  // byte. It must report that with a code of its own and leave the pixel bytes as they were.
  FramePtr packed = MakeFrame(PF::kRgb565, 2, 2, 0x1F, 0, 0);
  ASSERT_TRUE(packed);
  ClearSink();
  gray->ProcessInPlace(kNoPlace, 0, packed.get());
  EXPECT_EQ(SinkCode(), 10021009);
  EXPECT_EQ(At(packed.get(), 0, 0, 0), 0x1F);
}

}  // namespace
