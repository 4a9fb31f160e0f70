// Composition timelines: which source frame each composition time shows, and
// where a clip's picture lands.
#include <algorithm>

#include "composite_fixture.h"

namespace composite_test {
namespace {

using CompositionTest = CompositeTest;

struct Step {
  int32_t t;
  int shown;  // index of the source frame drawn, or kNothing
};

class TimelineTest : public CompositeTest {
 protected:
  void Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) EXPECT_EQ(ShownAt(step.t), step.shown) << "t = " << step.t;
  }
};

TEST_F(TimelineTest, FrameHeldToItsEndThenReadOn) {
  AddClip("a", EvenMarkedFrames(3, 40), Layout(100, -2));
  fakes::FakeSource* source = SourceOf("a");
  EXPECT_EQ(ShownAt(99), kNothing);
  EXPECT_EQ(ShownAt(100), 0);
  const long reads = source->reads();
  EXPECT_EQ(ShownAt(140), 0) << "end 140 is included";
  EXPECT_EQ(source->reads(), reads) << "the held picture is drawn again without a read";
  EXPECT_EQ(ShownAt(141), 1);
}

TEST_F(TimelineTest, FixedDurationShowsItsLastFrameToItsEnd) {
  AddClip("a", EvenMarkedFrames(10, 40), Layout(100, 100));
  Run({{100, 0}, {180, 1}, {181, 2}, {220, 2}, {221, kNothing}, {222, kNothing}});
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u) << "stopped: its scaler is gone";
}

TEST_F(TimelineTest, ToTheEndOfTheSourceStopsWhenItEnds) {
  AddClip("a", EvenMarkedFrames(3, 40), Layout(0, -2));
  Run({{0, 0}, {80, 1}, {120, 2}, {121, kNothing}, {160, kNothing}});
}

TEST_F(TimelineTest, ToTheEndOfTheSourceCountsFromTheSourceOffset) {
  // Start 100, offset 30, source length 120: the span ends at 100 - 30 + 120 = 190.
  AddClip("a", EvenMarkedFrames(3, 40), Layout(100, -2, 30), 120);
  struct SeekCase {
    int32_t t;
    bool live;
  };
  for (const SeekCase& c : std::vector<SeekCase>{{100, true}, {189, true}, {190, false}, {250, false}}) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t);
    ASSERT_TRUE(proc_->Seek(c.t));
    EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), c.live ? 2u : 0u) << "started by Seek";
    if (c.live) {
      // Local time t - start, sought from the in-point.
      EXPECT_EQ(SourceOf("a")->seeks().back(), 30 + c.t - 100);
      continue;
    }
    EXPECT_EQ(ShownAt(c.t), kNothing);
    EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u) << "nor by the catch-up";
  }
}

TEST_F(TimelineTest, UnboundedRepeatsAtTheSourceOffset) {
  AddClip("a", EvenMarkedFrames(3, 40), Layout(0, -1));
  Run({{0, 0}, {40, 0}, {80, 1}, {120, 2}});
  const long converts = fakes::Stats().converts;
  // The first read finds the end: one pass is read and dropped, then the second
  // repeat advances loopBase by a pass and the frame at 0 covers t.
  Run({{160, 0}});
  EXPECT_EQ(fakes::Stats().converts, converts + 1) << "dropped frames are not converted";
  EXPECT_EQ(SourceOf("a")->seeks(), (std::vector<int32_t>{0, 0, 0}));
  Run({{200, 1}, {240, 2}, {280, 0}, {320, 1}});
  EXPECT_EQ(SourceOf("a")->seeks().size(), 5u);
}

TEST_F(TimelineTest, FixedDurationWithoutLoopPlaysOnePass) {
  AddClip("a", EvenMarkedFrames(3, 40), Layout(0, 500, 0, 0, 0));
  Run({{0, 0}, {120, 2}, {160, kNothing}, {400, kNothing}});
}

TEST_F(TimelineTest, FixedDurationWithLoopStopsAtTheFirstFrameBeyondIt) {
  AddClip("a", EvenMarkedFrames(3, 40), Layout(0, 500, 0, 0, 1));
  Run({{0, 0}, {120, 2}, {160, 0}, {200, 1}, {480, 2}, {520, 0}, {521, kNothing}, {600, kNothing}});
}

TEST_F(TimelineTest, StartWrapsTheLocalTimeIntoOnePass) {
  struct WrapCase {
    int32_t sourceLength, sourceOffset, localTime, seek;
    int shown;  // the frame (1 unit long each) that must cover the local time
  };
  const WrapCase cases[] = {
      {10, 2, 25, 3, 3},                             // playable 8: 25 mod 8 = 1, loopBase 24
      {10, 2, 8, 10, 9},                             // 8 is not wrapped: past the last frame, the source repeats
      {10, 2, 7, 9, 9},                              // within the first pass
      {10, 2, 9, 3, 3},                              // 1 into the second pass: from the in-point again
      {0, 0, 25, 0, 0},                              // length 0 counts as 1
      {10, 12, 25, 12, kNothing},                    // offset beyond the length: playable 1
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.sourceLength << " offset " << c.sourceOffset << " local "
                                    << c.localTime);
    const std::string url = "w" + std::to_string(c.sourceLength) + "_" + std::to_string(c.localTime);
    const int32_t id = AddClip(url, EvenMarkedFrames(10, 1), Layout(0, -1, c.sourceOffset), c.sourceLength);
    ASSERT_TRUE(proc_->Seek(c.localTime));
    EXPECT_EQ(SourceOf(url)->seeks().back(), c.seek);
    EXPECT_EQ(ShownAt(c.localTime), c.shown);
    clips_->RemoveClip(id);
  }
}

TEST_F(TimelineTest, SinglePictureIsConvertedOnceAndReused) {
  AddClip("still", MarkedFrames({{0, 40}}), Layout(0, -1));
  fakes::FakeSource* source = SourceOf("still");
  Run({{0, 0}, {40, 0}});
  EXPECT_EQ(fakes::Stats().duplicates, 0);
  Run({{80, 0}});
  EXPECT_EQ(fakes::Stats().duplicates, 1) << "duplicated once into the still picture";
  const long reads = source->reads();
  Run({{120, 0}, {161, 0}, {1000, 0}, {100000, 0}});
  EXPECT_EQ(source->reads(), reads) << "drawn without reads from then on";
  EXPECT_EQ(fakes::Stats().converts, 1) << "its first converted picture stays";
}

TEST_F(TimelineTest, SinglePictureCatchesUpOverManyPeriodsAtOnce) {
  // Period 1, fixed duration 1e8 with loop: shown up to local time 1e8 + 1,
  // gone after; reached from t = 2 in one composition.
  AddClip("still", MarkedFrames({{0, 1}}), Layout(0, 100000000, 0, 0, 1));
  Run({{0, 0}, {2, 0}, {100000001, 0}, {100000002, kNothing}});
  EXPECT_EQ(fakes::Stats().converts, 1);
}

TEST_F(TimelineTest, SinglePictureToTheEndOfTheSourceShowsOneFrame) {
  AddClip("still", MarkedFrames({{0, 40}}), Layout(0, -2));
  Run({{0, 0}, {40, 0}, {41, kNothing}});
}

TEST_F(TimelineTest, SourcesWhosePassesAddNoTimeStop) {
  // Every frame at or before the source offset and of duration 0, or a single
  // picture of duration 0: repeating can never reach t.
  AddClip("flat", MarkedFrames({{5, 0}, {5, 0}}), Layout(0, -1, 5));
  AddClip("still0", MarkedFrames({{0, 0}}), Layout(0, -1, 0, 1, 0, fakes::Placement(kClipSide, 0, 0, 3, 16, 16)));
  EXPECT_EQ(ShownAt(0), 0);
  EXPECT_EQ(ShownAt(0, kClipSide), 0);
  EXPECT_EQ(ShownAt(1), kNothing);
  EXPECT_EQ(ShownAt(1, kClipSide), kNothing);
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u);
  // Single pictures whose period goes back in time: a negative duration, or an
  // end so far from the in-point that it wraps past the 32-bit limit (local
  // end INT32_MAX + 1). Repeated, they would step round the 32-bit range for ever.
  AddClip("backwards", MarkedFrames({{0, -40}}), Layout(0, -1, 0, 2));
  AddClip("wrapped", MarkedFrames({{-1, 1}}), Layout(850, -1, INT32_MIN, 3));
  ShownAt(2919);
  ShownAt(5000);
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u) << "both stopped";
}

TEST_F(TimelineTest, SourcesThatCanNeverReachTheTimeAreNotReadForEver) {
  // Each clip repeats its source for ever; read as written, each would be read
  // without end in one composition.
  // A converter that delivers nothing: nothing to draw, one read per composition.
  fakes::FailConverterCreationAfter(0);
  int32_t id = AddClip("unconverted", EvenMarkedFrames(3, 40), Layout(0, -1));
  fakes::FailConverterCreationAfter(-1);
  EXPECT_EQ(ShownAt(20), kNothing);
  EXPECT_EQ(ShownAt(100), kNothing);
  EXPECT_EQ(SourceOf("unconverted")->reads(), 3) << "frame 0 at 20; frames 1 and 2 at 100";
  clips_->RemoveClip(id);

  // An in-point so far before the frames that no time can say how far.
  id = AddClip("far", EvenMarkedFrames(3, 40), Layout(0, -1, INT32_MIN));
  EXPECT_EQ(ShownAt(120), kNothing);
  EXPECT_EQ(SourceOf("far")->reads(), 1);
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u) << "stopped";
  clips_->RemoveClip(id);

  // Frame ends that wrap past the limit while t is still ahead of them.
  constexpr int32_t kMax = INT32_MAX;
  AddClip("late", EvenMarkedFrames(3, 40), Layout(kMax - 50, -1));
  EXPECT_EQ(ShownAt(kMax - 50), 0);
  EXPECT_EQ(ShownAt(kMax), kNothing);
  EXPECT_EQ(SourceOf("late")->reads(), 2);
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u) << "stopped";
}

TEST_F(TimelineTest, SeekBeforeEveryStartStartsNothing) {
  AddClip("a", EvenMarkedFrames(3, 40), Layout(100, -1));
  AddClip("b", EvenMarkedFrames(3, 40), Layout(200, -1, 0, 1, 0, fakes::Placement(kClipSide, 0, 0, 3, 16, 16)));
  ASSERT_TRUE(proc_->Seek(50));
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u);
  Run({{99, kNothing}, {100, 0}});
  EXPECT_EQ(ShownAt(199, kClipSide), kNothing);
  EXPECT_EQ(ShownAt(200, kClipSide), 0);
}

TEST_F(TimelineTest, SeekStopsItsWalkAtAnEndedClip) {
  AddClip("ended", EvenMarkedFrames(3, 40), Layout(0, 10));
  AddClip("covering", EvenMarkedFrames(30, 5), Layout(5, -1));
  ASSERT_TRUE(proc_->Seek(20));
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u) << "the walk stopped at the ended clip";
  EXPECT_EQ(ShownAt(20), 3) << "the catch-up skips it and starts the covering clip";
}

TEST_F(TimelineTest, DurationZeroIsNeverLive) {
  AddClip("a", EvenMarkedFrames(3, 40), Layout(0, 0));
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u);
  ASSERT_TRUE(proc_->Seek(0));
  Run({{0, kNothing}, {1, kNothing}});
  EXPECT_EQ(fakes::ConverterRequests().size(), 0u);
}

TEST_F(TimelineTest, NegativeTimesComposeAtTButKeepCurrentTimeAtZero) {
  ASSERT_TRUE(proc_->Seek(500));
  EXPECT_EQ(ShownAt(-5), kNothing);
  // currentTime is 0 now, not -5 (which reads as huge unsigned and would start it).
  AddClip("a", EvenMarkedFrames(3, 40), Layout(10, -1));
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u);
  Run({{10, 0}});
}

TEST_F(TimelineTest, SmallestTimeMeansTheFramesOwnTime) {
  AddClip("a", EvenMarkedFrames(10, 40), Layout(100, -1));
  fakes::FramePtr target = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
  target->SetTime(180);
  proc_->ProcessInPlace(WholeFrame(), Quendra::kFrameTime, target.get());
  EXPECT_EQ(MarkIndex(target->At(0, 0, 0)), 2);
  // The frame's time is stored: a clip added now with start 150 is live at once.
  AddClip("b", EvenMarkedFrames(3, 40), Layout(150, -1));
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 4u);

  // A frame time that is itself negative composes at that time and stores 0:
  // a clip added now with start 10 waits (at -2147483647 read unsigned it would
  // start at once).
  target->SetTime(-2147483647);
  proc_->ProcessInPlace(WholeFrame(), Quendra::kFrameTime, target.get());
  EXPECT_EQ(fakes::SinkCode(), 0);
  const size_t live = fakes::LiveCount(fakes::Kind::kConverter);
  AddClip("c", EvenMarkedFrames(3, 40), Layout(10, -1));
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), live);
}

TEST_F(TimelineTest, TimesNearTheLimitsWrap) {
  // Sums of starts, offsets and frame ends pass the 32-bit limits; they wrap
  // and the comparisons read them as stated (run under the sanitizers).
  constexpr int32_t kMax = INT32_MAX;
  manager_.AddFakeProc("fx", Quendra::ProcessMode::kInPlace);
  const int32_t id = AddClip("a", EvenMarkedFrames(3, 40), Layout(kMax - 50, -2));
  ASSERT_EQ(effects_->AddEffect(id, "fx", 100, kMax), 0);
  ASSERT_NE(transitions_->SetTransition(id, kMax, kMax, "fx"), nullptr);
  // End kMax - 10: shown. Then frame ends wrap negative: dropped, the source ends.
  Run({{kMax - 50, 0}, {kMax - 10, 0}, {kMax, kNothing}});

  const int32_t unbounded = AddClip("b", EvenMarkedFrames(3, 40), Layout(0, -1, INT32_MIN));
  ASSERT_TRUE(proc_->Seek(-1));  // local time 0xFFFFFFFF, wrapped into the pass
  EXPECT_EQ(SourceOf("b")->seeks().size(), 2u);
  ASSERT_TRUE(proc_->Seek(INT32_MIN));
  clips_->RemoveClip(unbounded);
  ClipLayout layout = Layout(kMax, kMax, kMax, 0, 1);
  EXPECT_TRUE(clips_->SetClipLayout(id, &layout));
  Run({{INT32_MIN + 5, 0}, {kMax, kNothing}});  // end kMax + 40 wraps past INT32_MIN + 5
}

TEST_F(CompositionTest, HigherZIndexIsOnTop) {
  const int32_t low = AddClip("low", MarkedFrames({{0, 1000}}), Layout(0, -1, 0, 0));
  AddClip("high", MarkedFrames({{0, 1000}, {1000, 1000}}), Layout(0, -1, 0, 1));
  // Tell the two apart: "high" shows its second frame.
  ClipLayout layout{};
  ASSERT_TRUE(clips_->GetClipLayoutAt(1, &layout));
  layout.sourceOffset = 1000;
  ASSERT_TRUE(clips_->SetClipLayoutAt(1, &layout));
  EXPECT_EQ(ShownAt(0), 1) << "z-index 1 drawn last";
  ASSERT_TRUE(clips_->GetClipLayout(low, &layout));
  layout.zIndex = 1;
  ASSERT_TRUE(clips_->SetClipLayout(low, &layout));
  EXPECT_EQ(ShownAt(0), 0);
}

// Reports the rectangle of non-black luma on a target.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;  // right/bottom exclusive
  bool operator==(const Box& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.left << ", " << b.top << ") - (" << b.right << ", " << b.bottom << ")";
}
Box DrawnBox(const fakes::FakeFrame& frame) {
  Box box;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      if (frame.At(0, x, y) == 0) continue;
      if (box.left < 0 || x < box.left) box.left = x;
      if (box.top < 0) box.top = y;
      box.right = std::max(box.right, x + 1);
      box.bottom = y + 1;
    }
  }
  return box;
}

TEST_F(CompositionTest, AnchorsRegionOffsetAndCanvas) {
  struct PlaceCase {
    const char* what;
    FramePlacement clip;
    FramePlacement region;
    Box expected;
  };
  const PlaceCase cases[] = {
      {"centre, middle", fakes::Placement(0, 0, 1, 4, 100, 50), WholeFrame(), {270, 215, 370, 265}},
      {"right, x -10", fakes::Placement(-10, 0, 2, 3, 100, 50), WholeFrame(), {530, 0, 630, 50}},
      {"bottom", fakes::Placement(0, -5, 0, 5, 100, 50), WholeFrame(), {0, 425, 100, 475}},
      {"region offset, frame canvas",
       fakes::Placement(0, 0, 0, 3, 100, 50),
       fakes::Placement(20, 10, 0, 0, 0, 0),
       {20, 10, 120, 60}},
      {"region offset, 0xFFFF canvas",
       fakes::Placement(0, 0, 2, 5, 100, 50),
       fakes::Placement(20, 10, 0, 0, 0xFFFF, 240),
       {560, 440, 640, 480}},
      {"region width 320, height 0xFFFF: frame canvas, middle",
       fakes::Placement(0, 0, 1, 4, 100, 50),
       fakes::Placement(20, 10, 0, 0, 320, 0xFFFF),
       {290, 225, 390, 275}},
      {"region width 320, height 0xFFFF: frame canvas, bottom",
       fakes::Placement(0, 0, 0, 5, 100, 50),
       fakes::Placement(20, 10, 0, 0, 320, 0xFFFF),
       {20, 440, 120, 480}},  // 480 + 10 - 50, cut off at the frame's bottom
      {"odd picture centred on an even canvas: each half truncated",
       fakes::Placement(0, 0, 1, 4, 101, 51),
       WholeFrame(),
       {270, 215, 371, 266}},
      {"region canvas 320 x 240",
       fakes::Placement(0, 0, 1, 4, 100, 50),
       fakes::Placement(20, 10, 2, 5, 320, 240),
       {130, 105, 230, 155}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    ClipLayout layout = Layout(0, -1);
    layout.placement = c.clip;
    const int32_t id = AddClip(c.what, MarkedFrames({{0, 1000}}), layout);
    fakes::FramePtr target = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 640, 480);
    proc_->ProcessInPlace(c.region, 0, target.get());
    EXPECT_EQ(DrawnBox(*target), c.expected);
    clips_->RemoveClip(id);
  }
}

TEST_F(CompositionTest, EmptyCompositorCopiesTheFrame) {
  fakes::FramePtr frame = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
  frame->Paint({50, 60, 70, 0});
  Quendra::IVideoFrame* out = proc_->ProcessCopy(WholeFrame(), 0, frame.get());
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out, static_cast<Quendra::IVideoFrame*>(frame.get()));
  EXPECT_TRUE(fakes::AsFake(out)->SamePixels(*frame));
}

TEST_F(CompositionTest, NullFrameIsRefused) {
  EXPECT_EQ(proc_->ProcessCopy(WholeFrame(), 0, nullptr), nullptr);
  ExpectSink(ZelkoError::kBadPointer, "Bad pointer");
  fakes::ResetSink();
  proc_->ProcessInPlace(WholeFrame(), 0, nullptr);
  ExpectSink(ZelkoError::kBadPointer, "Bad pointer");
  EXPECT_EQ(proc_->CanSeek(), 1);
  fakes::FramePtr picture = fakes::MakeFrame(Quendra::PixelFormat::kYuva444, 16, 16);
  fakes::FramePtr target = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 16, 16);
  picture->Paint({200, 128, 128, 255});
  proc_->ComposeOnto(WholeFrame(), 0, picture.get(), target.get());
  EXPECT_EQ(target->At(0, 0, 0), 0) << "the compositor's own ComposeOnto draws nothing";
}

TEST_F(CompositionTest, EachSourceFrameIsConvertedAtMostOnce) {
  AddClip("a", EvenMarkedFrames(20, 10), Layout(0, -2));
  // Frames of 10 units, compositions every 25: frames that end before t are dropped.
  for (int32_t t = 0; t <= 190; t += 25) EXPECT_EQ(ShownAt(t), t == 0 ? 0 : (t + 9) / 10 - 1) << t;
  EXPECT_EQ(fakes::Stats().converts, 8);
  EXPECT_EQ(SourceOf("a")->reads(), 18);
  // Switching the target between families converts each picture once per family.
  AddClip("b", MarkedFrames({{0, 1000}}), Layout(0, -1, 0, 1, 0, fakes::Placement(16, 0, 0, 3, 16, 16)));
  fakes::FramePtr rgb = fakes::MakeFrame(Quendra::PixelFormat::kBgra32, 32, 32);
  fakes::FramePtr yuv = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
  const long before = fakes::Stats().converts;
  for (int i = 0; i < 3; ++i) {
    proc_->ProcessInPlace(WholeFrame(), 500, rgb.get());
    proc_->ProcessInPlace(WholeFrame(), 500, yuv.get());
  }
  EXPECT_EQ(fakes::Stats().converts, before + 2);
}

// A deep target is drawn from 16-bit pictures: the clip's picture lands at the
// target's depth (marks 10 and 20 as 10-bit 40 and 80), the rest of the frame
// keeps its samples, and alternating with an 8-bit target converts each
// picture once per working format.
TEST_F(CompositionTest, DeepTargetsAreDrawnFromSixteenBitPictures) {
  AddClip("a", MarkedFrames({{0, 1000}}), Layout(0, -1));
  fakes::FramePtr deep = fakes::MakeFrame(Quendra::PixelFormat::kYuv420P10, 32, 32);
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 64; c += 2) deep->At(0, c, r) = 7;  // luma 7 everywhere
  }
  proc_->ProcessInPlace(WholeFrame(), 0, deep.get());
  const auto luma = [&](int x, int y) { return deep->At(0, 2 * x, y) | deep->At(0, 2 * x + 1, y) << 8; };
  EXPECT_EQ(luma(0, 0), 40) << "mark 10 (10 * 257 at 16 bits) at 10 bits";
  EXPECT_EQ(luma(15, 15), 40);
  EXPECT_EQ(luma(16, 0), 7) << "outside the clip: untouched";
  EXPECT_EQ(luma(0, 16), 7);
  const auto requests = fakes::ConverterRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].format, Quendra::PixelFormat::kYuva444P16);

  fakes::FramePtr eight = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
  const long before = fakes::Stats().converts;
  for (int i = 0; i < 3; ++i) {
    proc_->ProcessInPlace(WholeFrame(), 500, eight.get());
    proc_->ProcessInPlace(WholeFrame(), 500, deep.get());
  }
  EXPECT_EQ(fakes::Stats().converts, before + 1) << "the 8-bit picture made once from the deep one";
  EXPECT_EQ(eight->At(0, 0, 0), 10);
}

}  // namespace
}  // namespace composite_test
