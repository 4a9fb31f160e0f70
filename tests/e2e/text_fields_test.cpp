// Text fields: the timecode arithmetic against libavutil's own, and the
// template reader.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include "job/text_template.h"

namespace {

using mxtool::Rational;

// The reference the tool's timecodes are held against. Drop-frame counting is switched on for
// 30000/1001 and 60000/1001 only; 24000/1001 counts every number. The 24-hour flag makes the hours
// wrap after a day, so the tool has to wrap as well.
std::string FfmpegTimecode(int64_t frame, Rational rate, int64_t start = 0) {
  AVTimecode tc;
  const bool drop = rate.den == 1001 && (rate.num == 30000 || rate.num == 60000);
  const int flags = AV_TIMECODE_FLAG_24HOURSMAX | (drop ? AV_TIMECODE_FLAG_DROPFRAME : 0);
  EXPECT_EQ(av_timecode_init(&tc, AVRational{rate.num, rate.den}, flags, static_cast<int>(start), nullptr), 0);
  char text[AV_TIMECODE_STR_SIZE];
  return av_timecode_make_string(&tc, text, static_cast<int>(frame));
}

TEST(Timecode, CountsAsFfmpegDoes) {
  const Rational rates[] = {{30000, 1001}, {60000, 1001}, {25, 1}, {24, 1}, {30, 1}, {24000, 1001}, {50, 1}};
  // Every frame of the first 11 minutes (each minute boundary, the tenth
  // minute's kept frames), then samples past an hour and a day.
  for (const Rational rate : rates) {
    for (int64_t frame = 0; frame < 11 * 60 * 60; ++frame) {
      ASSERT_EQ(mxtool::Timecode(frame, rate), FfmpegTimecode(frame, rate)) << rate.num << "/" << rate.den << " frame " << frame;
    }
    // Six million frames pass a day at every rate here: at 60 a second they last 100000 s, and a
    // day has 86400. The odd step lands on changing frame numbers within the second.
    for (int64_t frame = 107000; frame < 6000000; frame += 997) {
      ASSERT_EQ(mxtool::Timecode(frame, rate), FfmpegTimecode(frame, rate)) << rate.num << "/" << rate.den << " frame " << frame;
    }
  }
  // Drop-frame skips the numbers ;00 and ;01 at each minute but every tenth. An hour thus skips 54
  // * 2 = 108 numbers, and 108000 - 108 = 107892.
  EXPECT_EQ(mxtool::Timecode(1800, {30000, 1001}), "00:01:00;02");
  EXPECT_EQ(mxtool::Timecode(107892, {30000, 1001}), "01:00:00;00");
}

TEST(Timecode, ReadsTheSourcesStartAsFfmpegDoes) {
  const struct {
    const char* text;
    Rational rate;
  } cases[] = {{"00:59:59;28", {30000, 1001}}, {"01:00:00:00", {25, 1}}, {"10:11:12;13", {60000, 1001}},
               {"00:09:00;02", {30000, 1001}}, {"23:59:59:23", {24, 1}}};
  for (const auto& c : cases) {
    // Starts at -1 so that a success that leaves the result unwritten fails the comparison below.
    int64_t frames = -1;
    ASSERT_TRUE(mxtool::TimecodeFrames(c.text, c.rate, &frames)) << c.text;
    AVTimecode tc;
    ASSERT_EQ(av_timecode_init_from_string(&tc, AVRational{c.rate.num, c.rate.den}, c.text, nullptr), 0) << c.text;
    EXPECT_EQ(frames, tc.start) << c.text;
    EXPECT_EQ(mxtool::Timecode(frames, c.rate), c.text);
  }
  int64_t frames = 0;
  // Empty, too few parts, trailing text, minute 61, and frame 25 at a rate whose frames are
  // numbered 0 to 24.
  for (const char* bad : {"", "1:2", "00:00:00:25x", "00:61:00:00", "00:00:00:25"}) {
    EXPECT_FALSE(mxtool::TimecodeFrames(bad, {25, 1}, &frames)) << bad;
  }
}

TEST(TextTemplate, ExpandsEveryField) {
  std::vector<mxtool::TextPiece> pieces;
  std::string error;
  ASSERT_TRUE(mxtool::ParseTextTemplate(
      "<b>{frame}</b> {timecode} {time} {pts} {date} {date:%H.%M} {file} {{x}", &pieces, &error))
      << error;
  mxtool::TextContext context;
  context.rate = {25, 1};
  context.dateSeconds = 86400 + 3600 + 120;
  context.dateUtc = true;
  context.file = "a&amp;b.mp4";
  // Frame number, time in the output and source time, the last two in ms. They feed separate
  // fields: 90001 at 25 fps is 3600 s and one frame, hence 01:00:00:01, while {pts} takes 3601440.
  mxtool::FrameClock clock{90001, 3600040, 3601440};
  EXPECT_EQ(mxtool::ExpandText(pieces, context, clock),
            "<b>90001</b> 01:00:00:01 01:00:00.040 3601.440 1970-01-02 01:02:00 01.02 a&amp;b.mp4 {x}");
  // A date longer than any fixed buffer: as strftime makes it, whole.
  std::string format;
  for (int i = 0; i < 40; ++i) format += "%Y-%m-%d %H:%M:%S|";
  ASSERT_TRUE(mxtool::ParseTextTemplate("{date:" + format + "}", &pieces, &error)) << error;
  const std::string date = mxtool::ExpandText(pieces, context, clock);
  // Each repeat expands to 19 characters and the bar, so 40 repeats give 800.
  EXPECT_EQ(date.size(), 40u * 20);
  EXPECT_EQ(date.substr(0, 40), "1970-01-02 01:02:00|1970-01-02 01:02:00|");
  // A source timecode counts on from the source's first frame.
  ASSERT_TRUE(mxtool::ParseTextTemplate("{timecode}", &pieces, &error));
  context.sourceTimecode = "00:59:59:20";
  context.sourceStartMs = 1400;
  // The count follows the source time, not the frame number: 1560 - 1400 = 160 ms is 4 frames, and
  // 20 + 4 = 24. Counting from frame number 5 would already reach 01:00:00:00.
  EXPECT_EQ(mxtool::ExpandText(pieces, context, mxtool::FrameClock{5, 200, 1560}), "00:59:59:24");
  EXPECT_EQ(mxtool::ExpandText(pieces, context, mxtool::FrameClock{6, 240, 1600}), "01:00:00:00");
}

TEST(TextTemplate, RefusesUnknownAndOpenFields) {
  std::vector<mxtool::TextPiece> pieces;
  for (const char* bad : {"{frames}", "{frame", "x {time:%H}", "{date:}", "{}"}) {
    // Declared inside the loop, so a message left by the previous template cannot pass for this
    // one's.
    std::string error;
    EXPECT_FALSE(mxtool::ParseTextTemplate(bad, &pieces, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
