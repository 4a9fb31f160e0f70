// "Rotate" and "Tile": pictures of another size, made again only when
// what they are made from changes.
#include <gtest/gtest.h>

#include "quendra/frame.h"
#include "test_frames.h"

namespace {

using qtest::At;
using qtest::FramePtr;
using qtest::MakeBgra;
using qtest::ProcPtr;

// Makes the named processor and applies the properties in the order given. A refused property or a
// mode other than copy fails the test here, with the property's name, instead of showing up later
// as a wrong picture. The checks do not stop the test, so the processor is returned either way.
ProcPtr Geometry(const char* name, std::vector<std::pair<const char*, const char*>> props) {
  ProcPtr proc(qtest::Make(name));
  for (const auto& prop : props) EXPECT_TRUE(proc->SetProperty(prop.first, prop.second)) << prop.first;
  EXPECT_EQ(proc->GetProcessMode(), Quendra::ProcessMode::kCopy);
  return proc;
}

TEST(Rotate, TurnsClockwiseIntoABoxThatHoldsItAll) {
  // 6x2, its left column marked: a quarter turn clockwise puts it on top.
  FramePtr bar = MakeBgra(6, 2, 255, 255, 255, 255);
  // Only the blue byte is cleared. The mark is therefore blue 0 against 255 elsewhere, and alpha
  // stays 255 over the whole bar.
  for (int y = 0; y < 2; ++y) At(bar.get(), 0, 0, y, 4, 0) = 0;
  const Quendra::FramePlacement place{0, 0, 0, 3, 0, 0};
  const struct {
    const char* angle;
    // At 45 degrees each side of the box is (6 + 2) * 0.707 = 5.66, which has to be rounded up to
    // 6 to hold the whole bar.
    int width, height;
  } cases[] = {{"0", 6, 2}, {"90", 2, 6}, {"-90", 2, 6}, {"180", 6, 2}, {"45", 6, 6}};
  for (const auto& c : cases) {
    ProcPtr rotate = Geometry("Rotate", {{"angle", c.angle}});
    Quendra::IVideoFrame* out = rotate->ProcessCopy(place, 0, bar.get());
    ASSERT_NE(out, nullptr) << c.angle;
    int32_t w = 0, h = 0;
    out->GetSize(&w, &h);
    EXPECT_EQ(w, c.width) << c.angle;
    EXPECT_EQ(h, c.height) << c.angle;
    if (std::string(c.angle) == "90") {
      // The marked left column becomes the top row. Pixel (1, 5) at the bottom right comes from
      // the unmarked right end, so it keeps blue 255 and full alpha.
      EXPECT_EQ(At(out, 0, 0, 0, 4, 0), 0);
      EXPECT_EQ(At(out, 0, 1, 5, 4, 0), 255);
      EXPECT_EQ(At(out, 0, 1, 5, 4, 3), 255);
    }
    if (std::string(c.angle) == "45") {
      EXPECT_EQ(At(out, 0, 0, 0, 4, 3), 0);  // the corners of the box are transparent
      EXPECT_EQ(At(out, 0, 3, 3, 4, 3), 255);
    }
  }
}

// A deep picture turns at its depth: 16-bit samples kept, not cut to 8 bits.
TEST(Rotate, TurnsDeepPicturesAtTheirDepth) {
  FramePtr bar(qhost::Frame::Create(Quendra::PixelFormat::kYuva444P16, 6, 2));
  for (int p = 0; p < 4; ++p) {
    int32_t line = 0, pitch = 0, rows = 0;
    uint8_t* data = bar->GetPlane(p, &line, &pitch, &rows);
    // 40001 is 0x9C41, and its low byte is not zero. A trip through 8 bits would keep only 0x9C
    // and could not give 40001 back.
    const int value = p == 0 ? 40001 : p == 3 ? 65535 : 32768;
    for (int y = 0; y < rows; ++y) {
      // The line length is in bytes and a sample takes two, stored low byte first.
      for (int x = 0; x < line / 2; ++x) {
        data[y * pitch + 2 * x] = static_cast<uint8_t>(value);
        data[y * pitch + 2 * x + 1] = static_cast<uint8_t>(value >> 8);
      }
    }
  }
  ProcPtr rotate = Geometry("Rotate", {{"angle", "90"}});
  const Quendra::FramePlacement place{0, 0, 0, 3, 0, 0};
  Quendra::IVideoFrame* out = rotate->ProcessCopy(place, 0, bar.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetFormat(), Quendra::PixelFormat::kYuva444P16);
  int32_t w = 0, h = 0, line = 0, pitch = 0, rows = 0;
  out->GetSize(&w, &h);
  const uint8_t* luma = out->GetPlane(0, &line, &pitch, &rows);
  // The turned picture is 2x6, so this is sample 1 of row 3. All luma samples are equal, so the
  // row order of the frame does not matter.
  const uint8_t* centre = luma + (h / 2) * pitch + 2 * (w / 2);
  EXPECT_EQ(centre[0] | centre[1] << 8, 40001);
}

TEST(Tile, CoversTheCanvasAndIsMadeOncePerPicture) {
  FramePtr dot = MakeBgra(10, 10, 0, 0, 255, 255);
  ProcPtr tile = Geometry("Tile", {{"spacingX", "100"}, {"spacingY", "60"}});
  const Quendra::FramePlacement canvas{0, 0, 0, 3, 400, 240};
  Quendra::IVideoFrame* first = tile->ProcessCopy(canvas, 0, dot.get());
  ASSERT_NE(first, nullptr);
  int32_t w = 0, h = 0;
  first->GetSize(&w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 240);
  // Copies centred on (200 + 100 i, 120 + 60 j), corners made even: 194..203.
  for (int x = 0; x < 400; ++x) {
    for (int y = 0; y < 240; ++y) {
      // Adding 6 moves each copy's first column to a multiple of 100: 194 gives remainder 0, 203
      // gives 9 and 204 gives 10, which is outside. Column 0 gives 6, so copies cut off by the
      // canvas edge are expected too.
      const bool inside = (x + 6) % 100 < 10 && (y + 6) % 60 < 10;
      ASSERT_EQ(At(first, 0, x, y, 4, 3), inside ? 255 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(tile->ProcessCopy(canvas, 0, dot.get()), first);  // same picture: kept
  // The source is changed in place. Its address and size stay the same, so a check on those alone
  // would hand back the old tiling.
  At(dot.get(), 0, 0, 0, 4, 2) = 1;
  EXPECT_NE(tile->ProcessCopy(canvas, 0, dot.get()), nullptr);
  EXPECT_EQ(At(tile->ProcessCopy(canvas, 0, dot.get()), 0, 194, 114, 4, 2), 1);  // changed: made again
  // Rotate works with a canvas of 0x0, but Tile has to return null and report an error, since the
  // canvas gives its picture the size.
  const Quendra::FramePlacement noCanvas{0, 0, 0, 3, 0, 0};
  qtest::ClearSink();
  EXPECT_EQ(tile->ProcessCopy(noCanvas, 0, dot.get()), nullptr);
  EXPECT_NE(qtest::SinkCode(), 0);
  EXPECT_FALSE(tile->SetProperty("spacingX", "8"));
  EXPECT_FALSE(tile->SetProperty("angle", "400"));
}

}  // namespace
