// IVideoCompositeTransition and the transition's part in composition.
#include "composite_fixture.h"

namespace composite_test {
namespace {

using fakes::ProcCall;

// One clip starts at 1000 and its single frame lasts 100000, so the picture covers each
// composition time from 1000 on that these tests use. A missing picture therefore comes from the
// transition, not from the source running out.
class TransitionTest : public CompositeTest {
 protected:
  void SetUp() override {
    CompositeTest::SetUp();
    manager_.AddFakeProc("wipe", Quendra::ProcessMode::kCopyFirst, [](fakes::FakeProc& p) { p.Declare("duration"); });
    manager_.AddFakeProc("fade", Quendra::ProcessMode::kCopyFirst, [](fakes::FakeProc& p) { p.Declare("duration"); });
    clip_ = AddClip("a", MarkedFrames({{0, 100000}}), Layout(1000, -1));
  }
  // Returns the values in the order they were written. A write to another property fails the test
  // here, so callers need to compare values alone.
  std::vector<std::string> DurationTexts(fakes::FakeProc* proc) {
    std::vector<std::string> texts;
    for (const ProcCall& call : proc->CallsOf(ProcCall::kSetProperty)) {
      EXPECT_EQ(call.name, "duration");
      texts.push_back(call.value);
    }
    return texts;
  }
  // The ASSERT leaves this helper only; the calling test runs on after a failed read.
  void ExpectTiming(int32_t start, int32_t duration) {
    int32_t s = 0;
    int32_t d = 0;
    ASSERT_TRUE(transitions_->GetTransitionTiming(clip_, &s, &d));
    EXPECT_EQ(s, start);
    EXPECT_EQ(d, duration);
  }
  int32_t clip_ = -1;
};

// A failed SetTransition must change nothing: the processor, its timing and its ownership stay as
// they were. The old processor is released only once a replacement exists.
TEST_F(TransitionTest, SetKeepsTheOldTransitionWhenTheNameIsBad) {
  Quendra::IVideoProc* wipe = transitions_->SetTransition(clip_, 500, 1000, "wipe");
  ASSERT_NE(wipe, nullptr);
  EXPECT_EQ(wipe, manager_.LastProc("wipe"));
  EXPECT_EQ(DurationTexts(manager_.LastFakeProc("wipe")), (std::vector<std::string>{"1000"}));

  EXPECT_EQ(transitions_->SetTransition(clip_, 7, 8, "nope"), nullptr);
  ExpectSink(ZelkoError::kNotFound, "Bad transition name");
  EXPECT_EQ(transitions_->GetTransition(clip_), wipe);
  EXPECT_FALSE(manager_.LastFakeProc("wipe")->released());
  // The rejected call's 7 and 8 were not stored.
  ExpectTiming(500, 1000);

  // Replacing releases the old processor.
  Quendra::IVideoProc* fade = transitions_->SetTransition(clip_, 0, -250, "fade");
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(manager_.LastFakeProc("wipe")->released());
  // A negative duration is neither clamped nor refused: -250 reaches both the property and the
  // stored timing.
  EXPECT_EQ(DurationTexts(manager_.LastFakeProc("fade")), (std::vector<std::string>{"-250"}));
  ExpectTiming(0, -250);
}

// The clip is looked up before the name is checked, so an unknown clip with a null name reports
// the missing clip, not the bad pointer.
TEST_F(TransitionTest, UnknownClipOrNullNameAsksTheManagerForNothing) {
  EXPECT_EQ(transitions_->SetTransition(clip_ + 1, 0, 10, "wipe"), nullptr);
  ExpectSink(ZelkoError::kNotFound, "Clip with the ID does not exist");
  EXPECT_EQ(transitions_->SetTransition(clip_ + 1, 0, 10, nullptr), nullptr);
  ExpectSink(ZelkoError::kNotFound, "Clip with the ID does not exist");
  EXPECT_EQ(transitions_->SetTransition(clip_, 0, 10, nullptr), nullptr);
  ExpectSink(ZelkoError::kBadPointer, "Bad pointer");
  EXPECT_TRUE(manager_.ProcNames().empty());
}

TEST_F(TransitionTest, TimingSetterKeepsReservedValues) {
  ASSERT_NE(transitions_->SetTransition(clip_, 500, 1000, "wipe"), nullptr);
  fakes::FakeProc* wipe = manager_.LastFakeProc("wipe");
  // INT32_MIN as start and -1 as duration each mean "keep the present value", independently of
  // each other.
  EXPECT_TRUE(transitions_->SetTransitionTiming(clip_, INT32_MIN, -1));
  ExpectTiming(500, 1000);
  EXPECT_TRUE(transitions_->SetTransitionTiming(clip_, 200, -1));
  ExpectTiming(200, 1000);
  EXPECT_EQ(DurationTexts(wipe).size(), 1u) << "-1 leaves the property alone";
  EXPECT_TRUE(transitions_->SetTransitionTiming(clip_, INT32_MIN, -2));
  // Of the negative durations used here just -1 is reserved; -2 is stored and written like an
  // ordinary value.
  ExpectTiming(200, -2);
  EXPECT_TRUE(transitions_->SetTransitionTiming(clip_, 0, 1500));
  // Three writes in all: 1000 from SetTransition, then -2 and 1500. The two calls with -1 added
  // none.
  EXPECT_EQ(DurationTexts(wipe), (std::vector<std::string>{"1000", "-2", "1500"}));
  EXPECT_TRUE(transitions_->GetTransitionTiming(clip_, nullptr, nullptr));
}

TEST_F(TransitionTest, OperationsOnAClipWithoutTransition) {
  const char* kNone = "The clip has no transition on it";
  // The sink is reset between calls because the same error is expected again; a leftover one would
  // let a call that reports nothing pass.
  int32_t start = 0;
  EXPECT_FALSE(transitions_->SetTransitionTiming(clip_, 0, 0));
  ExpectSink(ZelkoError::kNoTransition, kNone);
  fakes::ResetSink();
  EXPECT_FALSE(transitions_->GetTransitionTiming(clip_, &start, nullptr));
  ExpectSink(ZelkoError::kNoTransition, kNone);
  fakes::ResetSink();
  EXPECT_EQ(transitions_->GetTransition(clip_), nullptr);
  ExpectSink(ZelkoError::kNoTransition, kNone);
  fakes::ResetSink();
  EXPECT_FALSE(transitions_->GetTransition(clip_ + 1));
  ExpectSink(ZelkoError::kNotFound, "Clip with the ID does not exist");

  ASSERT_NE(transitions_->SetTransition(clip_, 3, 4, "wipe"), nullptr);
  EXPECT_TRUE(transitions_->RemoveTransition(clip_));
  EXPECT_TRUE(manager_.LastFakeProc("wipe")->released());
  fakes::ResetSink();
  EXPECT_FALSE(transitions_->RemoveTransition(clip_));
  ExpectSink(ZelkoError::kNoTransition, kNone);
}

// The span includes both ends: with start 0 and duration 500 on a clip at 1000 it runs from 1000
// to 1500, and 1501 is blended again.
TEST_F(TransitionTest, LiveTransitionDrawsInsteadOfTheBlend) {
  ASSERT_NE(transitions_->SetTransition(clip_, 0, 500, "wipe"), nullptr);
  fakes::FakeProc* wipe = manager_.LastFakeProc("wipe");
  struct Step {
    int32_t t;
    bool transition;
    int32_t localTime;
  };
  const Step steps[] = {{1000, true, 0}, {1250, true, 250}, {1500, true, 500}, {1501, false, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.t);
    // The processor's call log grows over the steps, so each step compares with the count taken
    // just before it.
    const size_t before = wipe->CountOf(ProcCall::kComposeOnto);
    fakes::FramePtr target = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
    proc_->ProcessInPlace(fakes::Placement(3, 0, 0, 0, 0, 0), step.t, target.get());
    if (step.transition) {
      ASSERT_EQ(wipe->CountOf(ProcCall::kComposeOnto), before + 1);
      const ProcCall call = wipe->CallsOf(ProcCall::kComposeOnto).back();
      EXPECT_EQ(call.time, step.localTime);
      EXPECT_EQ(call.target, static_cast<Quendra::IVideoFrame*>(target.get()));
      // The region's x offset of 3 is kept, its zero canvas arrives as the target's 32 x 32, and
      // the fourth value 0 arrives as 3.
      EXPECT_EQ(call.placement, fakes::Placement(3, 0, 0, 3, 32, 32));
      // The processor gets the clip's picture in the working format with alpha, not in the
      // target's kYuv420.
      EXPECT_EQ(fakes::AsFake(call.frame)->format(), Quendra::PixelFormat::kYuva444);
      EXPECT_EQ(target->At(0, 3, 0), 0) << "the compositor drew nothing itself";
    } else {
      EXPECT_EQ(wipe->CountOf(ProcCall::kComposeOnto), before);
      EXPECT_EQ(MarkIndex(target->At(0, 3, 0)), 0) << "blended normally";
    }
  }
}

// Start and end are both 1000 + 200 = 1200, and since the end is included the transition is live
// at exactly that time, not at 1199 or 1201.
TEST_F(TransitionTest, ZeroDurationTransitionIsLiveAtOneTime) {
  ASSERT_NE(transitions_->SetTransition(clip_, 200, 0, "wipe"), nullptr);
  fakes::FakeProc* wipe = manager_.LastFakeProc("wipe");
  for (int32_t t : {1199, 1200, 1201}) ShownAt(t);
  ASSERT_EQ(wipe->CountOf(ProcCall::kComposeOnto), 1u);
  // Time is counted from the transition's start: at 1200 the clip's local time is 200, yet the
  // processor receives 0.
  EXPECT_EQ(wipe->CallsOf(ProcCall::kComposeOnto)[0].time, 0);
}

}  // namespace
}  // namespace composite_test
