// Text fields of a Compositor on the caller's clock: {timecode}, {frame}
// and {date} draw what the same words drawn as plain text draw, at the
// compositor's frame rate (drop-frame at 29.97 and 59.94).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "montarix/montarix.h"

namespace {

// Draws a text job holding clock fields and another holding the expected words, then compares the
// pixels, so a field is checked by its picture alone. A helper builds the job, and a second one
// composes it once on a plain frame with a new compositor, which keeps cases apart. The last test
// checks that refused timecodes and frame indexes throw and leave the frame as it was. The canvas
// size is repeated as text inside the job, so the two must change together.
constexpr int kWidth = 360, kHeight = 64;

// An empty clock leaves the member out of the job altogether. The words go into the JSON
// unescaped, so they must not contain quotes or backslashes.
std::string TextJob(const std::string& words, const std::string& clock) {
  return R"({"background": {"canvas": {"width": 360, "height": 64, "format": "yuv420p", "color": "#203040"}},)" +
         (clock.empty() ? std::string() : R"( "clock": ")" + clock + "\",") +
         R"( "watermarks": [{"url": "text:x?size=20&color=ffffff", "html": ")" + words + R"(", "x": 4, "y": 8}]})";
}

// The picture the job draws on a plain frame: by time, or by frame index
// (time -1).
std::vector<uint8_t> Draw(const std::string& job, int32_t fpsNum, int32_t fpsDen, int64_t timeMs, int64_t index,
                          const std::string& timecode = "") {
  montarix::Compositor compositor(montarix::Job::FromJson(job), kWidth, kHeight, montarix::PixelFormat::kBGRA,
                                  fpsNum, fpsDen);
  // The start must be set before the one frame is composed, or it would not show in the picture.
  if (!timecode.empty()) compositor.SetTimecode(timecode);
  std::vector<uint8_t> pixels(kWidth * kHeight * 4, 40);
  montarix::Frame frame;
  frame.data[0] = pixels.data();
  frame.stride[0] = kWidth * 4;
  if (timeMs >= 0) {
    compositor.Process(frame, timeMs);
  } else {
    compositor.ProcessFrameIndex(frame, index);
  }
  return pixels;
}

TEST(TextClockTest, FieldsCountOnTheCompositorsRate) {
  struct Case {
    const char* name;
    const char* fields;
    int32_t num, den;
    int64_t timeMs;  // -1: by index
    int64_t index;
    const char* start;  // SetTimecode at 0, or empty
    const char* clock;
    const char* words;
  };
  // At 25 fps, 2360 ms is frame 59, two seconds and 9 frames. At 29.97, 1968 ms is 58.98 frames,
  // so the count must go to the nearest frame to give 59. Drop-frame skips two numbers at 29.97
  // and four at 59.94 when minute one begins, hence ;02 and ;04.
  const Case cases[] = {
      {"25 fps", "{timecode} {frame}", 25, 1, 2360, 0, "", "", "00:00:02:09 59"},
      // 59 * 1001 / 30 = 1968.63 ms: rounded down, to the nearest, by index.
      {"29.97 rounded down", "{timecode} {frame}", 30000, 1001, 1968, 0, "", "", "00:00:01;29 59"},
      {"29.97 rounded", "{timecode} {frame}", 30000, 1001, 1969, 0, "", "", "00:00:01;29 59"},
      {"29.97 by index", "{timecode} {frame}", 30000, 1001, -1, 59, "", "", "00:00:01;29 59"},
      {"29.97 a minute on", "{timecode}", 30000, 1001, 60060, 0, "", "", "00:01:00;02"},
      {"59.94 a minute on", "{timecode} {frame}", 60000, 1001, -1, 3600, "", "", "00:01:00;04 3600"},
      {"29.97 from a start", "{timecode}", 30000, 1001, -1, 1800, "01:00:00;00", "", "01:01:00;02"},
      {"date from the clock", "{date}", 25, 1, 100, 0, "", "2026-05-04 10:20:30", "2026-05-04 10:20:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> fields = Draw(TextJob(c.fields, c.clock), c.num, c.den, c.timeMs, c.index, c.start);
    // The plain words get neither clock nor start, so only the fields can depend on them.
    const std::vector<uint8_t> plain = Draw(TextJob(c.words, ""), c.num, c.den, c.timeMs, c.index);
    EXPECT_EQ(fields, plain) << "the fields do not read \"" << c.words << "\"";
    // Guards against both pictures being equal only because no text was drawn.
    EXPECT_NE(fields, std::vector<uint8_t>(kWidth * kHeight * 4, 40));
  }
  // A near miss is told apart.
  EXPECT_NE(Draw(TextJob("{timecode}", ""), 30000, 1001, 1968, 0), Draw(TextJob("00:00:01:29", ""), 30000, 1001, 1968, 0));
}

TEST(TextClockTest, BadTimecodesAndIndexesAreRefused) {
  montarix::Compositor compositor(montarix::Job::FromJson(TextJob("{timecode}", "")), kWidth, kHeight,
                                  montarix::PixelFormat::kBGRA, 25, 1);
  // Frames at 25 fps run from 0 to 24, so 25 is one too many; the others are empty, short of
  // parts, past 59 minutes or not digits.
  for (const char* bad : {"", "1:2", "00:00:00:25", "00:61:00:00", "aa:bb:cc:dd"}) {
    EXPECT_THROW(compositor.SetTimecode(bad), montarix::Error) << bad;
  }
  EXPECT_THROW(compositor.SetTimecode("00:00:00:00", -1), montarix::Error);
  std::vector<uint8_t> pixels(kWidth * kHeight * 4, 40);
  montarix::Frame frame;
  frame.data[0] = pixels.data();
  frame.stride[0] = kWidth * 4;
  EXPECT_THROW(compositor.ProcessFrameIndex(frame, -1), montarix::Error);
  EXPECT_THROW(compositor.ProcessFrameIndex(frame, int64_t{1} << 40), montarix::Error);
  // Both refusals must come before anything is drawn, so the pixels still hold their fill value.
  EXPECT_EQ(pixels, std::vector<uint8_t>(kWidth * kHeight * 4, 40));
}

}  // namespace
