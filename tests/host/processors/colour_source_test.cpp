// "color:" sources: one colour with alpha, at a size, as frames whose times and
// durations tile the source's length.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_frames.h"
#include "text/synthetic_source.h"

namespace {

using qtest::At;
using qtest::SourcePtr;
using Params = std::vector<std::pair<std::string, std::string>>;

// Builds colour sources straight from a body and a parameter list, without a URL or a host
// manager, and checks their pixels, timing, seeking and error texts. Tests go through Colour to
// create a source and mostly through ReadOne to take its next frame, so each read moves the source
// on and the order of reads and seeks matters. A refused source is null, with the reason in the
// message.
SourcePtr Colour(const std::string& body, const Params& params, std::string* error = nullptr) {
  std::string message;
  SourcePtr source(qhost::CreateSyntheticSource("color", body, params, nullptr, &message));
  if (error != nullptr) *error = message;
  return source;
}

struct Read {
  bool ok;
  int32_t time;
  int32_t duration;
};

// Success without a frame counts as failure, and times are then 0. The frame passed out still
// belongs to the source.
Read ReadOne(Quendra::IVideoSource* source, Quendra::IVideoFrame** out = nullptr) {
  int32_t a = 0, b = 0;
  Quendra::IVideoFrame* frame = nullptr;
  const bool ok = source->ReadFrame(&a, &frame, &b, 0);
  if (out != nullptr) *out = frame;
  if (!ok || frame == nullptr) return {false, 0, 0};
  return {true, frame->GetTime(), frame->GetDuration()};
}

TEST(ColourSource, DeliversFramesOfItsColourAndSize) {
  // Eight digits are red, green, blue, alpha, while the frame stores blue first.
  SourcePtr source = Colour("ff000080", {{"width", "5"}, {"height", "3"}});
  ASSERT_TRUE(source);
  Quendra::IVideoFrame* frame = nullptr;
  ASSERT_TRUE(ReadOne(source.get(), &frame).ok);
  EXPECT_EQ(frame->GetFormat(), Quendra::PixelFormat::kBgra32);
  int32_t w = 0, h = 0;
  frame->GetSize(&w, &h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      ASSERT_EQ(At(frame, 0, x, y, 4, 0), 0x00);  // B
      ASSERT_EQ(At(frame, 0, x, y, 4, 1), 0x00);  // G
      ASSERT_EQ(At(frame, 0, x, y, 4, 2), 0xFF);  // R
      ASSERT_EQ(At(frame, 0, x, y, 4, 3), 0x80);  // A
    }
  }
  // The leading # is optional, digit case is free, and six digits mean opaque. Without parameters
  // the size is 64 x 64.
  SourcePtr opaque = Colour("#10Ab3c", {});
  ASSERT_TRUE(ReadOne(opaque.get(), &frame).ok);
  frame->GetSize(&w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  EXPECT_EQ(At(frame, 0, 63, 63, 4, 0), 0x3C);
  EXPECT_EQ(At(frame, 0, 63, 63, 4, 1), 0xAB);
  EXPECT_EQ(At(frame, 0, 63, 63, 4, 3), 0xFF);
}

TEST(ColourSource, FramesTileTheDurationAndSeekFindsTheFrameShown) {
  SourcePtr source = Colour("000000", {{"duration", "100"}, {"frameduration", "40"}});
  ASSERT_TRUE(source);
  EXPECT_EQ(source->GetDuration(), 100);
  // 100 ms hold two full frames of 40 and a last one cut to 20.
  const Read expected[] = {{true, 0, 40}, {true, 40, 40}, {true, 80, 20}};
  for (const Read& e : expected) {
    EXPECT_FALSE(source->IsEnd());
    const Read got = ReadOne(source.get());
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.time, e.time);
    EXPECT_EQ(got.duration, e.duration);
  }
  EXPECT_TRUE(source->IsEnd());
  EXPECT_FALSE(ReadOne(source.get()).ok);

  // Seek lands on the frame that covers the time: 79 is still inside 40 to 80, while 80 already
  // starts the next.
  source->Seek(79);
  EXPECT_EQ(ReadOne(source.get()).time, 40);
  source->Seek(80);
  EXPECT_EQ(ReadOne(source.get()).time, 80);
  // Seeking to the length itself is the end; a negative time counts as 0.
  source->Seek(100);
  EXPECT_TRUE(source->IsEnd());
  source->Seek(-5);
  EXPECT_EQ(ReadOne(source.get()).time, 0);
}

TEST(ColourSource, FrameRateAndTheUnboundedDefault) {
  SourcePtr source = Colour("00ff00", {{"fps", "30"}});
  ASSERT_TRUE(source);
  EXPECT_EQ(source->GetDuration(), INT32_MAX);
  // 1000 / 30 is cut to whole milliseconds.
  EXPECT_EQ(ReadOne(source.get()).duration, 33);
  source->Seek(1000000000);
  EXPECT_FALSE(source->IsEnd());
  EXPECT_EQ(ReadOne(source.get()).time, 999999990);  // 30303030 frames of 33 ms
  EXPECT_EQ(source->GetInterface("ISimpleHTMLRender"), nullptr);
}

TEST(ColourSource, RefusesBadColoursAndParameters) {
  // Cases cover wrong digit counts, values out of range, trailing text, conflicting, unknown and
  // repeated parameters.
  struct Case {
    const char* body;
    Params params;
    const char* mention;  // a word the error must contain
  } const cases[] = {
      {"red", {}, "colour"},
      {"ff00001", {}, "colour"},
      {"#gg0000", {}, "colour"},
      {"ff0000", {{"width", "0"}}, "width"},
      {"ff0000", {{"height", "8193"}}, "height"},
      {"ff0000", {{"width", "12px"}}, "width"},
      {"ff0000", {{"duration", "0"}}, "duration"},
      {"ff0000", {{"fps", "0"}}, "fps"},
      {"ff0000", {{"fps", "25"}, {"frameduration", "40"}}, "both"},
      {"ff0000", {{"colour", "00ff00"}}, "colour"},
      {"ff0000", {{"width", "4"}, {"width", "8"}}, "twice"},
  };
  for (const Case& c : cases) {
    std::string error;
    SCOPED_TRACE(c.body);
    EXPECT_FALSE(Colour(c.body, c.params, &error));
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
  }
  std::string error;
  // The kind is spelled "color"; the other spelling is refused and named in the error.
  EXPECT_EQ(qhost::CreateSyntheticSource("colour", "ff0000", {}, nullptr, &error), nullptr);
  EXPECT_NE(error.find("colour"), std::string::npos);
}

}  // namespace
