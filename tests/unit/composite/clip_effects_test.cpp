// IMontarixClipEffect and the effects' part in composition.
#include "composite_fixture.h"

namespace composite_test {
namespace {

using fakes::ProcCall;
using Quendra::ProcessMode::kCopy;
using Quendra::ProcessMode::kCopyFirst;
using Quendra::ProcessMode::kInPlace;

// Checks how effects are attached to a clip, ordered, timed and released, and how they change the
// clip's picture during composition. SetUp registers fake processors under names such as mode2,
// AddEffect has the manager make one by name, and the tests then read the calls that fake
// recorded. Order reads the list back through the effect interface, while ProcMade reaches a
// processor by its order of creation, even after its release. Both fixture clips start at 100, so
// composing at t hands an effect the time t - 100 less the effect's own start.
class ClipEffectTest : public CompositeTest {
 protected:
  void SetUp() override {
    CompositeTest::SetUp();
    for (int32_t mode : {kInPlace, kCopyFirst, 3, kCopy}) {
      // The mode number becomes part of the name, so 3, which has no constant here, gives "mode3".
      // Declaring "duration" lets the processor accept the property that AddEffect sets.
      manager_.AddFakeProc("mode" + std::to_string(mode), mode, [](fakes::FakeProc& p) { p.Declare("duration"); });
    }
    manager_.AddFakeProc("bare", kCopyFirst);  // declares no "duration"
    clip0_ = AddClip("a", MarkedFrames({{0, 100000}}), Layout(100, -1));
    // Inserted at z-index 0 after the first clip, this one goes beneath it. The two cover the same
    // 16 x 16 area, so a probe there sees clip0_.
    clip1_ = AddClip("b", MarkedFrames({{0, 100000}}), Layout(100, -1));
  }
  std::vector<int32_t> Order(int32_t clip) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < effects_->GetEffectCount(clip); ++i) ids.push_back(effects_->GetEffectId(clip, i));
    return ids;
  }
  // An index past the end fails the test and yields nullptr instead of reading outside the vector.
  fakes::FakeProc* ProcMade(const std::string& name, size_t i) {
    const std::vector<Quendra::IVideoProc*> made = manager_.ProcsMade(name);
    EXPECT_LT(i, made.size()) << name;
    return i < made.size() ? static_cast<fakes::FakeProc*>(made[i]) : nullptr;
  }
  int32_t clip0_ = -1;
  int32_t clip1_ = -1;
};

TEST_F(ClipEffectTest, IdsComeFromOneCounterAcrossClips) {
  EXPECT_EQ(effects_->AddEffect(clip0_, "mode2", 0, 10), 0);
  EXPECT_EQ(effects_->AddEffect(clip0_, "mode2", 0, 10), 1);
  EXPECT_EQ(effects_->AddEffect(clip1_, "mode2", 0, 10), 2);
  EXPECT_TRUE(effects_->RemoveEffect(clip0_, 1));
  EXPECT_EQ(effects_->AddEffect(clip0_, "mode2", 0, 10), 3);
  // ID 1 was freed by the removal but is not given out again, and ID 2 belongs to the other clip.
  EXPECT_EQ(Order(clip0_), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(manager_.ProcsMade("mode2").size(), 4u);
  EXPECT_TRUE(ProcMade("mode2", 1)->released());
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kProc), 3u);
}

TEST_F(ClipEffectTest, AddEffectPassesTheDurationAndReadsTheModeOnce) {
  const int32_t id = effects_->AddEffect(clip0_, "mode4", 5, 1500);
  fakes::FakeProc* proc = manager_.LastFakeProc("mode4");
  ASSERT_NE(proc, nullptr);
  ASSERT_EQ(proc->CountOf(ProcCall::kSetProperty), 1u);
  EXPECT_EQ(proc->CallsOf(ProcCall::kSetProperty)[0].value, "1500");
  EXPECT_EQ(proc->processModeCalls(), 1);
  EXPECT_EQ(effects_->GetEffectProc(clip0_, id), static_cast<Quendra::IVideoProc*>(proc));

  // INT32_MIN as the start and -1 as the duration mean "keep the current value", so 5 and 1500
  // must survive this call.
  EXPECT_TRUE(effects_->SetEffectTiming(clip0_, id, INT32_MIN, -1));
  EXPECT_EQ(proc->CountOf(ProcCall::kSetProperty), 1u) << "reserved values call no SetProperty";
  int32_t start = 0;
  int32_t duration = 0;
  ASSERT_TRUE(effects_->GetEffectTiming(clip0_, id, &start, &duration));
  EXPECT_EQ(start, 5);
  EXPECT_EQ(duration, 1500);
  // Unlike -1, a duration of -2 is a real value: it is stored and handed on to the processor as
  // text.
  EXPECT_TRUE(effects_->SetEffectTiming(clip0_, id, 7, -2));
  EXPECT_EQ(proc->CallsOf(ProcCall::kSetProperty).back().value, "-2");
  ASSERT_TRUE(effects_->GetEffectTiming(clip0_, id, &start, nullptr));
  EXPECT_EQ(start, 7);
  EXPECT_TRUE(effects_->GetEffectTiming(clip0_, id, nullptr, nullptr));

  // A processor that refuses the property is still added; its report stays.
  fakes::ResetSink();
  EXPECT_EQ(effects_->AddEffect(clip0_, "bare", 0, 10), id + 1);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kNotFound);
}

TEST_F(ClipEffectTest, AddEffectFailures) {
  // Both arguments are wrong here, and the null name must be reported first. The next call has a
  // good name, so the clip lookup is what fails.
  EXPECT_EQ(effects_->AddEffect(clip0_ + 10, nullptr, 0, 0), -1);
  ExpectSink(ZelkoError::kBadPointer, "Bad pointer");
  EXPECT_EQ(effects_->AddEffect(clip0_ + 10, "mode1", 0, 0), -1);
  ExpectSink(ZelkoError::kNotFound, "Clip with the ID does not exist");
  EXPECT_TRUE(manager_.ProcNames().empty()) << "no processor for an unknown clip";

  // With true the manager writes its own report, which must come through unchanged. With false it
  // fails silently, and the compositor has to supply the error itself.
  manager_.FailProc("loud", true);
  EXPECT_EQ(effects_->AddEffect(clip0_, "loud", 0, 0), -1);
  EXPECT_EQ(fakes::SinkCode(), fakes::kProcErrorCode);
  EXPECT_EQ(fakes::SinkMessage(), "Cannot make processor loud");
  EXPECT_EQ(fakes::SinkLine(), fakes::kManagerErrorLine);

  fakes::ResetSink();
  manager_.FailProc("quiet", false);
  EXPECT_EQ(effects_->AddEffect(clip0_, "quiet", 0, 0), -1);
  ExpectSink(ZelkoError::kFailure, "Error when IAVManager->CreateVideoProc");
  EXPECT_EQ(effects_->GetEffectCount(clip0_), 0);
  EXPECT_EQ(effects_->AddEffect(clip0_, "mode1", 0, 0), 0) << "failures used up no ID";
}

TEST_F(ClipEffectTest, LookupErrors) {
  // A leftover error is planted so that a code of 0 afterwards proves the count cleared it, first
  // for an empty list and later for one with an effect.
  fakes::Sink().SetError(123, "stale", 1, "f");
  EXPECT_EQ(effects_->GetEffectCount(clip0_), 0);
  EXPECT_EQ(fakes::SinkCode(), 0) << "the count clears the sink";
  const int32_t own = effects_->AddEffect(clip0_, "mode1", 0, 10);
  const int32_t other = effects_->AddEffect(clip1_, "mode1", 0, 10);
  fakes::Sink().SetError(123, "stale", 1, "f");
  EXPECT_EQ(effects_->GetEffectCount(clip0_), 1);
  EXPECT_EQ(fakes::SinkCode(), 0) << "the count clears the sink";

  EXPECT_EQ(effects_->GetEffectId(clip0_, 1), -1);
  ExpectSink(ZelkoError::kIndexOutOfRange, "Clip effect index is out of range");
  // The index is unsigned, so -1 arrives as 4294967295 and is simply past the end.
  EXPECT_EQ(effects_->GetEffectId(clip0_, static_cast<uint32_t>(-1)), -1);

  // The effect exists, but under clip1_: an ID is looked up only in the list of the clip that is
  // named.
  EXPECT_EQ(effects_->GetEffectProc(clip0_, other), nullptr);
  ExpectSink(ZelkoError::kNotFound, "Clip effect with the ID not found");
  EXPECT_EQ(effects_->GetEffectIndex(clip0_, other), -1);
  EXPECT_FALSE(effects_->MoveEffect(clip0_, other, 0));
  EXPECT_FALSE(effects_->RemoveEffect(clip0_, other));
  EXPECT_FALSE(effects_->SetEffectTiming(clip0_, other, 0, 0));
  EXPECT_FALSE(effects_->GetEffectTiming(clip0_, other, nullptr, nullptr));
  ExpectSink(ZelkoError::kNotFound, "Clip effect with the ID not found");
  EXPECT_EQ(effects_->GetEffectIndex(clip0_, own), 0);

  // An unknown clip gives the same 0 as a clip without effects, so only the sink tells them apart.
  EXPECT_EQ(effects_->GetEffectCount(clip0_ + 10), 0);
  ExpectSink(ZelkoError::kNotFound, "Clip with the ID does not exist");

  // Removing the clip removes its effects: the clip is looked up first.
  EXPECT_TRUE(clips_->RemoveClip(clip1_));
  EXPECT_EQ(effects_->GetEffectProc(clip1_, other), nullptr);
  ExpectSink(ZelkoError::kNotFound, "Clip with the ID does not exist");
  // Processor 1 was made for clip1_ and goes with it, while processor 0 still serves clip0_.
  EXPECT_TRUE(ProcMade("mode1", 1)->released());
  EXPECT_FALSE(ProcMade("mode1", 0)->released());
}

TEST_F(ClipEffectTest, MoveEffectClampsToTheEnd) {
  struct MoveCase {
    int moved;  // 0 P, 1 Q, 2 R
    uint32_t index;
    std::vector<int> order;
  };
  const MoveCase cases[] = {
      {2, 0, {2, 0, 1}}, {0, 1, {1, 0, 2}}, {0, 3, {1, 2, 0}}, {0, 1000, {1, 2, 0}}, {1, 1, {0, 1, 2}},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.moved << " to " << c.index);
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(effects_->AddEffect(clip0_, "mode1", 0, 10));
    EXPECT_TRUE(effects_->MoveEffect(clip0_, ids[c.moved], c.index));
    std::vector<int32_t> expected;
    for (int i : c.order) expected.push_back(ids[i]);
    EXPECT_EQ(Order(clip0_), expected);
    // Emptying the list lets the next case start with just its own three effects. Their IDs keep
    // rising, which is why the expected order is built from ids.
    for (int32_t id : ids) effects_->RemoveEffect(clip0_, id);
  }
  const int32_t single = effects_->AddEffect(clip0_, "mode1", 0, 10);
  for (uint32_t index : {0u, 1u, 1000u}) {
    EXPECT_TRUE(effects_->MoveEffect(clip0_, single, index));
    EXPECT_EQ(Order(clip0_), (std::vector<int32_t>{single}));
  }
}

TEST_F(ClipEffectTest, EffectsRunInListOrderByMode) {
  // Two mode-2 effects: a copy of the clip's picture, then in place on that copy.
  effects_->AddEffect(clip0_, "mode2", 0, -2);
  fakes::FakeProc* first = manager_.LastFakeProc("mode2");
  effects_->AddEffect(clip0_, "mode2", 0, -2);
  fakes::FakeProc* second = manager_.LastFakeProc("mode2");
  effects_->AddEffect(clip0_, "mode3", 0, -2);
  fakes::FakeProc* skipped = manager_.LastFakeProc("mode3");
  // At t = 150 the clip's time is 50, so this effect's start is reached, but its end lies at 50 -
  // 1 = 49.
  effects_->AddEffect(clip0_, "mode1", 50, -1);  // its span ends before it begins
  fakes::FakeProc* never = manager_.LastFakeProc("mode1");

  fakes::FramePtr target = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
  proc_->ProcessInPlace(fakes::Placement(2, 1, 0, 0, 0, 0), 150, target.get());

  ASSERT_EQ(first->calls().size(), 2u);  // SetProperty, then the copy
  const ProcCall& copy = first->calls()[1];
  EXPECT_EQ(copy.kind, ProcCall::kProcessCopy);
  EXPECT_EQ(copy.time, 50);
  // The caller's offset (2, 1) is kept, while its zero width and height arrive as 32 x 32, the
  // target's size and not the clip's 16 x 16.
  EXPECT_EQ(copy.placement, fakes::Placement(2, 1, 0, 3, 32, 32));
  // The effect works on the clip's picture with alpha, although the target is kYuv420.
  EXPECT_EQ(fakes::AsFake(copy.frame)->format(), Quendra::PixelFormat::kYuva444);
  ASSERT_EQ(second->CountOf(ProcCall::kProcessInPlace), 1u);
  EXPECT_EQ(second->CountOf(ProcCall::kProcessCopy), 0u);
  // The copy is made once: the second effect edits the first one's output instead of making
  // another.
  EXPECT_EQ(second->CallsOf(ProcCall::kProcessInPlace)[0].frame, static_cast<Quendra::IVideoFrame*>(first->output()));
  // The single call is the SetProperty made when the effect was added.
  EXPECT_EQ(skipped->calls().size(), 1u) << "mode 3 is kept but never called";
  EXPECT_EQ(never->calls().size(), 1u) << "duration -1 is never applied";
  EXPECT_EQ(effects_->GetEffectCount(clip0_), 4);
  // The mode-3 effect can be moved and removed like any other.
  EXPECT_TRUE(effects_->MoveEffect(clip0_, 2, 0));
  EXPECT_EQ(Order(clip0_), (std::vector<int32_t>{2, 0, 1, 3}));
  EXPECT_TRUE(effects_->RemoveEffect(clip0_, 2));
  EXPECT_TRUE(skipped->released());
}

TEST_F(ClipEffectTest, SpanIncludesBothEnds) {
  effects_->AddEffect(clip0_, "mode1", 10, 20);
  fakes::FakeProc* proc = manager_.LastFakeProc("mode1");
  // The effect covers clip times 10 to 30, which is 110 to 130 here. The times just outside, 109
  // and 131, must cause no call.
  for (int32_t t : {109, 110, 130, 131}) ShownAt(t);
  std::vector<int32_t> times;
  for (const ProcCall& call : proc->CallsOf(ProcCall::kProcessInPlace)) times.push_back(call.time);
  EXPECT_EQ(times, (std::vector<int32_t>{0, 20}));
}

TEST_F(ClipEffectTest, ToTheClipsEndLastsUntilTheClipStops) {
  // Shown from 100 to 220 (three frames of 40), gone from 221.
  const int32_t clip = AddClip("short", EvenMarkedFrames(3, 40), Layout(100, -2));
  // With -2 the effect has no end of its own: it starts at 110, and at the clip's last moment,
  // 220, its time is 220 - 100 - 10 = 110.
  effects_->AddEffect(clip, "mode1", 10, -2);
  fakes::FakeProc* proc = manager_.LastFakeProc("mode1");
  // This clip lies beneath the two fixture clips, so the probed pixel says nothing about it and
  // the recorded calls are compared instead.
  for (int32_t t : {109, 110, 150, 220, 221, 300}) ShownAt(t);
  std::vector<int32_t> times;
  for (const ProcCall& call : proc->CallsOf(ProcCall::kProcessInPlace)) times.push_back(call.time);
  EXPECT_EQ(times, (std::vector<int32_t>{0, 40, 110}));
}

TEST_F(ClipEffectTest, CopyResultReplacesTheBlendedPicture) {
  // This processor declares no "duration", so the property is refused, yet the effect is added and
  // runs.
  manager_.AddFakeProc("paint", kCopy, [](fakes::FakeProc& p) {
    p.SetAction([](Quendra::IVideoFrame* frame) { fakes::AsFake(frame)->Paint({200, 128, 128, 255}); });
  });
  effects_->AddEffect(clip0_, "paint", 0, -2);
  fakes::FramePtr target = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
  proc_->ProcessInPlace(WholeFrame(), 100, target.get());
  EXPECT_EQ(target->At(0, 0, 0), 200);
  // The input must still hold mark 10, which shows that the value 200 was painted into a separate
  // output frame.
  EXPECT_EQ(fakes::AsFake(manager_.LastFakeProc("paint")->CallsOf(ProcCall::kProcessCopy)[0].frame)->At(0, 0, 0),
            MarkOf(0))
      << "the clip's own picture is left as converted";
}

}  // namespace
}  // namespace composite_test
