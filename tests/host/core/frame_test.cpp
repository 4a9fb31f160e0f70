// Host frames: plane layouts of every code, copies, ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "frame_helpers.h"
#include "quendra/frame.h"
#include "quendra/pixel_format.h"

namespace {

using hosttest::FramePtr;

// One row of the table: a host format code, the FFmpeg format it must map to, and the plane sizes
// expected for it.
struct Layout {
  int32_t code;
  AVPixelFormat av;
  // Line bytes and rows of planes 0-3 for a 30 x 18 frame; 0: no plane.
  int32_t line[4];
  int32_t rows[4];
};

TEST(FrameTest, EveryCodeHasThePlanesItsLayoutPromises) {
  // Neither 30 nor 18 divides by four, so the table also pins the rounding of chroma sizes. In
  // YUV410P, 30 / 4 goes up to 8 bytes and 18 / 4 up to 5 rows.
  const Layout layouts[] = {
      {0, AV_PIX_FMT_YUV420P, {30, 15, 15, 0}, {18, 9, 9, 0}},
      {12, AV_PIX_FMT_YUV420P, {30, 15, 15, 0}, {18, 9, 9, 0}},
      {35, AV_PIX_FMT_YUVA420P, {30, 15, 15, 30}, {18, 9, 9, 18}},
      {4, AV_PIX_FMT_YUV422P, {30, 15, 15, 0}, {18, 18, 18, 0}},
      {13, AV_PIX_FMT_YUV422P, {30, 15, 15, 0}, {18, 18, 18, 0}},
      {5, AV_PIX_FMT_YUV444P, {30, 30, 30, 0}, {18, 18, 18, 0}},
      {6, AV_PIX_FMT_YUV410P, {30, 8, 8, 0}, {18, 5, 5, 0}},
      {7, AV_PIX_FMT_YUV411P, {30, 8, 8, 0}, {18, 18, 18, 0}},
      {60, AV_PIX_FMT_YUVA444P, {30, 30, 30, 30}, {18, 18, 18, 18}},
      {30, AV_PIX_FMT_BGRA, {120, 0, 0, 0}, {18, 0, 0, 0}},
      {3, AV_PIX_FMT_BGR24, {90, 0, 0, 0}, {18, 0, 0, 0}},
      {2, AV_PIX_FMT_RGB24, {90, 0, 0, 0}, {18, 0, 0, 0}},
      {1, AV_PIX_FMT_YUYV422, {60, 0, 0, 0}, {18, 0, 0, 0}},
      {27, AV_PIX_FMT_RGB565LE, {60, 0, 0, 0}, {18, 0, 0, 0}},
      {28, AV_PIX_FMT_RGB555LE, {60, 0, 0, 0}, {18, 0, 0, 0}},
      {29, AV_PIX_FMT_BGR0, {120, 0, 0, 0}, {18, 0, 0, 0}},
      {43, AV_PIX_FMT_RGB48LE, {180, 0, 0, 0}, {18, 0, 0, 0}},
      {44, AV_PIX_FMT_BGR48LE, {180, 0, 0, 0}, {18, 0, 0, 0}},
      {45, AV_PIX_FMT_RGBA64LE, {240, 0, 0, 0}, {18, 0, 0, 0}},
      {46, AV_PIX_FMT_BGRA64LE, {240, 0, 0, 0}, {18, 0, 0, 0}},
      {47, AV_PIX_FMT_RGBA, {120, 0, 0, 0}, {18, 0, 0, 0}},
      {48, AV_PIX_FMT_ARGB, {120, 0, 0, 0}, {18, 0, 0, 0}},
      {49, AV_PIX_FMT_ABGR, {120, 0, 0, 0}, {18, 0, 0, 0}},
      {50, AV_PIX_FMT_RGB0, {120, 0, 0, 0}, {18, 0, 0, 0}},
  };
  for (const Layout& layout : layouts) {
    // Puts the format code into each failure message, since all codes run through the same checks.
    SCOPED_TRACE(layout.code);
    EXPECT_EQ(qhost::ToAvFormat(layout.code), layout.av);
    FramePtr frame(qhost::Frame::Create(layout.code, 30, 18));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetFormat(), layout.code);
    EXPECT_TRUE(frame->IsTopDown());
    EXPECT_EQ(frame->GetTime(), 0);
    EXPECT_EQ(frame->GetDuration(), 0);
    // The FFmpeg frame underneath serves to compare plane pointers, which shows that GetPlane
    // hands out the frame's own memory and not a copy.
    AVFrame* av = static_cast<qhost::Frame*>(frame.get())->av();
    for (int plane = 0; plane < 4; ++plane) {
      // Starting at -1 makes a GetPlane that leaves its outputs unwritten fail, even for absent
      // planes, where 0 is expected.
      int32_t line = -1, pitch = -1, rows = -1;
      uint8_t* data = frame->GetPlane(plane, &line, &pitch, &rows);
      EXPECT_EQ(line, layout.line[plane]) << "plane " << plane;
      EXPECT_EQ(rows, layout.rows[plane]) << "plane " << plane;
      if (layout.line[plane] == 0) {
        EXPECT_EQ(data, nullptr);
        continue;
      }
      // Codes 12 and 13 show FFmpeg's chroma planes the other way round.
      const int av_plane = (layout.code == 12 || layout.code == 13) && (plane == 1 || plane == 2) ? 3 - plane : plane;
      // For the swapped codes 3 - plane turns 1 into 2 and 2 into 1, while planes 0 and 3 keep
      // their index.
      EXPECT_EQ(data, av->data[av_plane]);
      EXPECT_GE(pitch, line);
      // A new frame must start zeroed. Only the line bytes of each row are checked, not the
      // padding up to the pitch.
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < line; ++x) ASSERT_EQ(data[y * pitch + x], 0);
    }
  }
  // The reverse lookup never gives the swapped-chroma codes.
  EXPECT_EQ(qhost::FromAvFormat(AV_PIX_FMT_YUV420P), 0);
  EXPECT_EQ(qhost::FromAvFormat(AV_PIX_FMT_YUV422P), 4);
  // Formats with no host code give -1, and codes with no FFmpeg format give AV_PIX_FMT_NONE.
  EXPECT_EQ(qhost::FromAvFormat(AV_PIX_FMT_NV12), -1);
  EXPECT_EQ(qhost::ToAvFormat(8), AV_PIX_FMT_NONE);
}

TEST(FrameTest, RefusesUnknownCodesAndSizesOutOfRange) {
  // Each row is code, width, height. The side limit is tested from just above, at 16385, in both
  // directions.
  const int32_t bad[][3] = {{99, 8, 8}, {-1, 8, 8}, {0, 0, 8}, {0, 8, 0}, {0, -4, 8}, {30, 16385, 1}, {30, 1, 16385},
                            // Sides in range, but more than FFmpeg's frame buffers hold.
                            {0, 16384, 16384}, {30, 16384, 16200}};
  for (const auto& c : bad) EXPECT_EQ(qhost::Frame::Create(c[0], c[1], c[2]), nullptr) << c[0] << " " << c[1] << "x" << c[2];
  // The limit itself is allowed: 16384 is accepted as a width. The next frame, at 16384 * 4 * 1000
  // = 65,536,000 bytes of pixels, shows that a large but reasonable size passes too.
  FramePtr largest(qhost::Frame::Create(0, 16384, 2));
  EXPECT_TRUE(largest);
  FramePtr large(qhost::Frame::Create(30, 16384, 1000));
  EXPECT_TRUE(large);
  FramePtr frame(qhost::Frame::Create(0, 4, 4));
  // The sevens make sure the zero sum below comes from GetPlane clearing the outputs.
  int32_t line = 7, pitch = 7, rows = 7;
  EXPECT_EQ(frame->GetPlane(4, &line, &pitch, &rows), nullptr);
  EXPECT_EQ(line + pitch + rows, 0);
  EXPECT_EQ(frame->GetPlane(-1, &line, &pitch, &rows), nullptr);
}

TEST(FrameTest, DuplicateIsADeepCopyWithTimeAndDuration) {
  // Code 35 has four planes, so the copy is tested on alpha as well as on chroma planes smaller
  // than the luma. The raw pointer is kept for SetTime and SetDuration, while owner releases the
  // frame.
  qhost::Frame* original = qhost::Frame::Create(35, 6, 4);
  FramePtr owner(original);
  original->SetTime(120);
  original->SetDuration(40);
  int32_t line = 0, pitch = 0, rows = 0;
  for (int plane = 0; plane < 4; ++plane) {
    uint8_t* data = original->GetPlane(plane, &line, &pitch, &rows);
    // Each plane gets its own value, 10 to 13, so planes mixed up in the copy would show. Filling
    // row by row leaves the padding alone.
    for (int32_t y = 0; y < rows; ++y) std::memset(data + y * pitch, 10 + plane, line);
  }
  FramePtr copy(original->Duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetFormat(), 35);
  EXPECT_EQ(copy->GetTime(), 120);
  EXPECT_EQ(copy->GetDuration(), 40);
  for (int plane = 0; plane < 4; ++plane) {
    uint8_t* data = copy->GetPlane(plane, &line, &pitch, &rows);
    // GetPlane accepts null for sizes the caller does not need.
    EXPECT_NE(data, original->GetPlane(plane, nullptr, nullptr, nullptr));
    // The last byte of the last row proves the whole plane was copied. For a 3 x 2 chroma plane
    // that is data[pitch + 2].
    EXPECT_EQ(data[(rows - 1) * pitch + line - 1], 10 + plane);
    data[0] = 200;  // writing into the copy leaves the original alone
    EXPECT_EQ(original->GetPlane(plane, nullptr, nullptr, nullptr)[0], 10 + plane);
  }
}

TEST(FrameTest, AdoptTakesOwnershipAndChecksTheFormat) {
  // Builds a reference-counted FFmpeg frame whose ownership goes to the caller. The check inside
  // is an EXPECT because the ASSERT macros need a function that returns void.
  auto make = [](AVPixelFormat format, int width, int height) {
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame, 0), 0);
    return frame;
  };
  // Code 12 shares its FFmpeg format with code 0, so the caller's code must be kept and cannot be
  // worked out from the frame.
  FramePtr adopted(qhost::Frame::Adopt(make(AV_PIX_FMT_YUV420P, 8, 8), 12));
  ASSERT_TRUE(adopted);
  EXPECT_EQ(adopted->GetFormat(), 12);
  // A shared buffer is copied, so writing into the adopted frame leaves the other reference alone.
  AVFrame* shared = make(AV_PIX_FMT_BGRA, 2, 2);
  std::memset(shared->data[0], 7, 4);
  // av_frame_clone adds a second reference to the same buffer and copies no pixels, so a write in
  // place would show through other.
  AVFrame* other = av_frame_clone(shared);
  FramePtr writable(qhost::Frame::Adopt(shared, 30));
  ASSERT_TRUE(writable);
  writable->GetPlane(0, nullptr, nullptr, nullptr)[0] = 99;
  EXPECT_EQ(other->data[0][0], 7);
  // This reference was never handed to Adopt, so the test frees it itself.
  av_frame_free(&other);
  // Refused frames are freed (the leak checker sees to that).
  EXPECT_EQ(qhost::Frame::Adopt(make(AV_PIX_FMT_YUV420P, 8, 8), 30), nullptr);
  // NV12 has no host code, so no code given could match it. The null frame below must also be
  // answered with null.
  EXPECT_EQ(qhost::Frame::Adopt(make(AV_PIX_FMT_NV12, 8, 8), 0), nullptr);
  EXPECT_EQ(qhost::Frame::Adopt(nullptr, 0), nullptr);
}

}  // namespace
