// The C API: the same compositions as the C++ API, errors as codes and
// messages owned by the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/cli_harness.h"
#include "montarix/montarix.h"
#include "montarix/montarix_c.h"

namespace {

// Gives the C functions and the C++ classes the same job and buffers that start equal, then asks
// both for the same bytes, with 8-bit, deep and colour-tagged frames. Other checks pass bad input
// and look at the code, the message and the null result, or render to a file under a progress
// callback. A failing call fills the error pointer whose address it is given, and the test frees
// that error before the pointer is used for another. This job draws a half-opaque red square that
// fades in over 200 ms.
const char* kJob = R"({"background": {"canvas": {"width": 64, "height": 48}},
  "watermarks": [{"url": "color:ff000080?width=16&height=16", "x": 4, "y": 4,
                  "effects": [{"name": "FadeIn", "duration": 200}]}]})";

TEST(CApiTest, ComposesAsTheCppApi) {
  montarix_error* error = nullptr;
  montarix_compositor* c = montarix_compositor_new(kJob, 64, 48, MONTARIX_BGRA, &error);
  ASSERT_NE(c, nullptr) << montarix_error_message(error);
  montarix::Compositor cpp(montarix::Job::FromJson(kJob), 64, 48, montarix::PixelFormat::kBGRA);
  // Neither buffer is reset between the times, so each pass draws over the last result and an
  // early difference would carry into the later ones.
  std::vector<uint8_t> a(64 * 48 * 4, 40), b = a;
  uint8_t* planes[1] = {a.data()};
  const int32_t strides[1] = {64 * 4};
  // The first three times fall within the 200 ms fade and 500 ms lies after it, so both partial
  // and full opacity are compared.
  for (int64_t t : {0, 60, 140, 500}) {
    ASSERT_EQ(montarix_compositor_process(c, planes, strides, t, &error), MONTARIX_OK);
    montarix::Frame frame;
    frame.data[0] = b.data();
    frame.stride[0] = 64 * 4;
    cpp.Process(frame, t);
    ASSERT_EQ(a, b) << "at " << t << " ms";
  }
  // Row 8 of 64 pixels plus column 8 is pixel 520; at four bytes each, plus 2 for red in B, G, R,
  // A order, that is byte 2082. The square covers 4 to 19 both ways, so the pixel is inside it.
  EXPECT_NE(a[(8 * 64 + 8) * 4 + 2], 40);  // red drawn at (8, 8)
  EXPECT_EQ(montarix_compositor_draws_at(c, 0), 1);
  EXPECT_EQ(montarix_compositor_draws_at(nullptr, 0), 0);

  EXPECT_EQ(montarix_compositor_process(c, nullptr, strides, 0, &error), MONTARIX_ERROR_ARGUMENT);
  EXPECT_STREQ(montarix_error_message(error), "planes or strides is NULL");
  montarix_error_free(error);
  uint8_t* missing[1] = {nullptr};
  EXPECT_EQ(montarix_compositor_process(c, missing, strides, 0, &error), MONTARIX_ERROR_ARGUMENT);
  EXPECT_STREQ(montarix_error_message(error), "frame plane 0 is missing (null)");
  montarix_error_free(error);
  // Without an error place the code alone tells.
  EXPECT_EQ(montarix_compositor_process(c, planes, strides, -5, nullptr), MONTARIX_ERROR_ARGUMENT);
  // A stride shorter than the row, as the header documents.
  const int32_t narrow[1] = {64 * 4 - 1};
  EXPECT_EQ(montarix_compositor_process(c, planes, narrow, 0, &error), MONTARIX_ERROR_ARGUMENT);
  montarix_error_free(error);
  montarix_compositor_free(c);
  montarix_compositor_free(nullptr);
}

// Deep frames through the C API: the planes each format has (P010 two, the
// planar ones three), composed as the C++ API composes them.
TEST(CApiTest, DeepFramesComposeAsTheCppApi) {
  // Samples take two bytes. A P010 chroma row interleaves 32 pairs, 32 * 2 * 2 = 128 bytes; a
  // 4:4:4 plane keeps 64 samples, also 128 bytes; a planar 4:2:0 row has 32 samples, 64 bytes.
  // Both 4:2:0 formats halve the 48 rows to 24.
  const struct {
    int32_t c;
    montarix::PixelFormat cpp;
    int planes;
    int32_t chromaRowBytes;  // 64 x 48
    int32_t chromaRows;
  } formats[] = {{MONTARIX_P010, montarix::PixelFormat::kP010, 2, 128, 24},
                 {MONTARIX_I444_12, montarix::PixelFormat::kI444_12, 3, 128, 48},
                 {MONTARIX_I420_10, montarix::PixelFormat::kI420_10, 3, 64, 24}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.c);
    montarix_error* error = nullptr;
    montarix_compositor* c = montarix_compositor_new(kJob, 64, 48, f.c, &error);
    ASSERT_NE(c, nullptr) << montarix_error_message(error);
    montarix::Compositor cpp(montarix::Job::FromJson(kJob), 64, 48, f.cpp);
    // The middle of the sample range, which is neutral for chroma. P010 keeps its 10 bits at the
    // top of the 16-bit word, so 512 is stored as 512 << 6 = 32768; the planar formats keep the
    // value in the low bits.
    const uint16_t level = f.c == MONTARIX_P010 ? 512 << 6 : f.c == MONTARIX_I444_12 ? 2048 : 512;
    std::vector<uint16_t> a[3], b[3];
    uint8_t* planes[3] = {};
    int32_t strides[3] = {};
    montarix::Frame frame;
    for (int p = 0; p < f.planes; ++p) {
      const int32_t rowBytes = p == 0 ? 128 : f.chromaRowBytes;
      const int32_t rows = p == 0 ? 48 : f.chromaRows;
      // The vectors count 16-bit samples while the strides count bytes: luma has 128 / 2 * 48 =
      // 3072 samples. The storage is filled before its address is taken, since a later assign
      // could move it.
      a[p].assign(static_cast<size_t>(rowBytes / 2) * rows, level);
      b[p] = a[p];
      planes[p] = reinterpret_cast<uint8_t*>(a[p].data());
      strides[p] = rowBytes;
      frame.data[p] = reinterpret_cast<uint8_t*>(b[p].data());
      frame.stride[p] = rowBytes;
    }
    ASSERT_EQ(montarix_compositor_process(c, planes, strides, 300, &error), MONTARIX_OK) << montarix_error_message(error);
    cpp.Process(frame, 300);
    for (int p = 0; p < f.planes; ++p) EXPECT_EQ(a[p], b[p]) << "plane " << p;
    // The index counts 16-bit samples here, not bytes. At 300 ms the fade is over, so the square
    // must have changed this luma sample; without this check two APIs that both drew nothing would
    // pass.
    EXPECT_NE(a[0][8 * 64 + 8], level) << "the layer drawn at (8, 8)";
    montarix_compositor_free(c);
  }
}

TEST(CApiTest, RefusesBadJobsAndArguments) {
  struct Case {
    const char* job;
    int32_t format;
    int code;
    // Left empty where the text comes from the job parser; it is then compared below with what the
    // C++ API throws for the same job.
    std::string message;
  } cases[] = {
      {nullptr, MONTARIX_RGBA, MONTARIX_ERROR_ARGUMENT, "job_json is NULL"},
      {kJob, 15, MONTARIX_ERROR_ARGUMENT, "unknown pixel format 15"},
      {kJob, -1, MONTARIX_ERROR_ARGUMENT, "unknown pixel format -1"},
      {"{", MONTARIX_RGBA, MONTARIX_ERROR_FAILED, ""},
      {R"({"watermarks": 1})", MONTARIX_RGBA, MONTARIX_ERROR_FAILED, ""},
  };
  for (const Case& c : cases) {
    montarix_error* error = nullptr;
    EXPECT_EQ(montarix_compositor_new(c.job, 64, 48, c.format, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(montarix_error_code(error), c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(montarix_error_message(error), c.message);
    }
    if (c.job && c.code == MONTARIX_ERROR_FAILED) {
      // The message is the C++ API's, which is the tool's.
      try {
        montarix::Job::FromJson(c.job);
      } catch (const montarix::Error& e) {
        EXPECT_STREQ(montarix_error_message(error), e.what());
      }
    }
    montarix_error_free(error);
  }
}

// Colour, rate and timecode through the C API: what the C++ API composes
// for the same frame colour and clock.
TEST(CApiTest, FramesCarryTheirColourAndTheRateCountsTheFields) {
  const int w = 1280, h = 720, cw = w / 2, ch = h / 2;
  const std::string job = R"({"background": {"canvas": {"width": 1280, "height": 720}},
    "watermarks": [{"url": "color:ff0000?width=32&height=32", "x": 8, "y": 8},
                   {"url": "text:x?size=16&color=00ff00", "html": "{timecode}", "x": 60, "y": 8}]})";
  montarix_error* error = nullptr;
  montarix_compositor* c = montarix_compositor_new_with_rate(job.c_str(), w, h, MONTARIX_I420, 30000, 1001, &error);
  ASSERT_NE(c, nullptr) << montarix_error_message(error);
  // Both compositors get the same start before any frame. Frame 1800 at 30000/1001 then reads
  // 10:01:00;02, because drop-frame counting skips two numbers at that minute.
  ASSERT_EQ(montarix_compositor_set_timecode(c, "10:00:00;00", 0, &error), MONTARIX_OK);
  montarix::Compositor cpp(montarix::Job::FromJson(job), w, h, montarix::PixelFormat::kI420, 30000, 1001);
  cpp.SetTimecode("10:00:00;00");
  std::vector<std::vector<uint8_t>> drawn;
  // The order matters: the checks after the loop find the unspecified, BT.601 and BT.709 pictures
  // at indexes 0, 1 and 2 of drawn.
  for (int32_t matrix : {MONTARIX_MATRIX_UNSPECIFIED, MONTARIX_MATRIX_BT601, MONTARIX_MATRIX_BT709}) {
    SCOPED_TRACE("matrix " + std::to_string(matrix));
    std::vector<uint8_t> a(w * h + 2 * cw * ch, 100), b = a;
    // One allocation holds the three planes end to end: Y at 0, U at 1280 * 720 = 921600 and V 640
    // * 360 = 230400 bytes later. The fourth plane is unused in I420, so it is null with stride 0.
    montarix_frame frame{{a.data(), a.data() + w * h, a.data() + w * h + cw * ch, nullptr}, {w, cw, cw, 0},
                         matrix, MONTARIX_RANGE_LIMITED, MONTARIX_TRANSFER_UNSPECIFIED};
    ASSERT_EQ(montarix_compositor_process_frame_index(c, &frame, 1800, &error), MONTARIX_OK)
        << montarix_error_message(error);
    montarix::Frame f;
    f.data[0] = b.data(), f.data[1] = b.data() + w * h, f.data[2] = b.data() + w * h + cw * ch;
    f.stride[0] = w, f.stride[1] = f.stride[2] = cw;
    f.colour.matrix = static_cast<montarix::ColourMatrix>(matrix);
    f.colour.range = montarix::ColourRange::kLimited;
    cpp.ProcessFrameIndex(f, 1800);
    EXPECT_EQ(a, b);
    drawn.push_back(a);
  }
  EXPECT_EQ(drawn[0], drawn[2]);  // 1280x720 says nothing: BT.709
  EXPECT_NE(drawn[1], drawn[2]);
  montarix_frame bad{{drawn[0].data(), nullptr, nullptr, nullptr}, {w, cw, cw, 0}, 7, 0, 0};
  EXPECT_EQ(montarix_compositor_process_frame(c, &bad, 0, &error), MONTARIX_ERROR_ARGUMENT);
  montarix_error_free(error);
  EXPECT_EQ(montarix_compositor_set_timecode(c, "10:00", 0, &error), MONTARIX_ERROR_ARGUMENT);
  montarix_error_free(error);
  // A zero rate numerator is refused when the compositor is made, so there is nothing to free but
  // the error.
  EXPECT_EQ(montarix_compositor_new_with_rate(job.c_str(), w, h, MONTARIX_I420, 0, 1, &error), nullptr);
  EXPECT_EQ(montarix_error_code(error), MONTARIX_ERROR_ARGUMENT);
  montarix_error_free(error);
  EXPECT_EQ(montarix_set_log_level(9, &error), MONTARIX_ERROR_ARGUMENT);
  montarix_error_free(error);
  montarix_compositor_free(c);
}

// A nonzero return cancels the render. The count is stored first so that the test can see at which
// frame it stopped.
int StopAtFirst(int64_t frames, int64_t, int64_t, void* user) {
  *static_cast<int64_t*>(user) = frames;
  return 1;
}

// Packs both counts into one number, frames * 100 + total, and returns 0 to let the render go on.
// Each call overwrites the last, so the final report is what remains.
int CountFrames(int64_t frames, int64_t total, int64_t, void* user) {
  *static_cast<int64_t*>(user) = frames * 100 + total;
  return 0;
}

TEST(CApiTest, RendersWithProgressAndStops) {
  e2e::TempDir dir;
  // 400 ms at 25 fps makes 10 frames, so the last progress report is 10 of 10, stored as 1010.
  const std::string job = R"({"background": {"canvas": {"width": 64, "height": 48}},
    "output": {"fps": 25, "duration": 400}, "watermarks": [{"url": "color:ff0000?width=8&height=8"}]})";
  int64_t seen = 0;
  montarix_error* error = nullptr;
  ASSERT_EQ(montarix_render(job.c_str(), dir.File("a.y4m").c_str(), CountFrames, &seen, &error), MONTARIX_OK)
      << montarix_error_message(error);
  EXPECT_EQ(seen, 10 * 100 + 10);
  EXPECT_TRUE(e2e::FileExists(dir.File("a.y4m")));

  EXPECT_EQ(montarix_render(job.c_str(), dir.File("b.y4m").c_str(), StopAtFirst, &seen, &error),
            MONTARIX_ERROR_CANCELLED);
  EXPECT_EQ(seen, 1);
  EXPECT_STREQ(montarix_error_message(error), "cancelled");
  montarix_error_free(error);
  // A cancelled render must leave no partial output behind.
  EXPECT_FALSE(e2e::FileExists(dir.File("b.y4m")));

  // The callback and its user pointer may both be null. The render fails here because the output's
  // extension names no format it can write.
  EXPECT_EQ(montarix_render(job.c_str(), dir.File("c.avi2").c_str(), nullptr, nullptr, &error),
            MONTARIX_ERROR_FAILED);
  EXPECT_NE(std::string(montarix_error_message(error)).find("cannot tell what to write"), std::string::npos);
  montarix_error_free(error);
  EXPECT_STREQ(montarix_version(), "0.2.0");
}

}  // namespace
