// What the compositor owns is released exactly once, also when an operation
// fails for want of memory; the frame a ProcessCopy returned can be passed back.
#include "composite_fixture.h"
#include "fakes/failing_alloc.h"

namespace composite_test {
namespace {

using LifetimeTest = CompositeTest;

TEST_F(LifetimeTest, DestructionReleasesEverythingOnce) {
  manager_.AddFakeProc("fx", Quendra::ProcessMode::kCopyFirst);
  const int32_t live = AddClip("live", EvenMarkedFrames(3, 40), Layout(0, -1));
  const int32_t still = AddClip("still", MarkedFrames({{0, 40}}), Layout(0, -1, 0, 1));
  AddClip("later", EvenMarkedFrames(3, 40), Layout(5000, -1));
  ASSERT_NE(transitions_->SetTransition(live, 0, 10, "fx"), nullptr);
  ASSERT_GE(effects_->AddEffect(live, "fx", 0, -2), 0);
  ASSERT_GE(effects_->AddEffect(still, "fx", 0, -2), 0);
  ASSERT_GE(effects_->AddEffect(still, "fx", 0, -2), 0);

  fakes::FramePtr frame = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
  for (int32_t t : {0, 80, 120}) ASSERT_NE(proc_->ProcessCopy(WholeFrame(), t, frame.get()), nullptr);
  EXPECT_EQ(fakes::Stats().duplicates, 4) << "three outputs and one still picture";
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 4u);
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kProc), 4u);
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kSource), 3u);

  ReleaseCompositor();
  frame.reset();
  // Every fake made is released (a second Release would have failed the test).
  EXPECT_EQ(fakes::LiveObjects(), "");
}

TEST_F(LifetimeTest, PreviousCopyResultCanBePassedBackIn) {
  AddClip("a", MarkedFrames({{0, 1000}}), Layout(0, -1));
  ClipLayout second = Layout(0, -1, 0, 1, 0, fakes::Placement(kClipSide, 0, 0, 3, 16, 16));
  AddClip("b", MarkedFrames({{0, 1000}}), second);
  fakes::FramePtr frame = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
  Quendra::IVideoFrame* out = proc_->ProcessCopy(WholeFrame(), 0, frame.get());
  ASSERT_NE(out, nullptr);
  ClipLayout moved = Layout(0, -1, 0, 1, 0, fakes::Placement(0, kClipSide, 0, 3, 16, 16));
  ASSERT_TRUE(clips_->SetClipLayout(1, &moved));
  Quendra::IVideoFrame* again = proc_->ProcessCopy(WholeFrame(), 0, out);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(fakes::SinkCode(), 0);
  fakes::FakeFrame* result = fakes::AsFake(again);
  // Both the earlier drawing and the new one are in the result.
  EXPECT_EQ(result->At(0, kClipSide, 0), MarkOf(0));
  EXPECT_EQ(result->At(0, 0, kClipSide), MarkOf(0));
  EXPECT_EQ(frame->At(0, 0, 0), 0) << "the caller's frame is untouched";
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kFrame),
            1u + 1u + 2u + 2u)  // caller's, output, 2 source frames, 2 converter outputs
      << fakes::LiveObjects();
}

using fakes::ForEachAllocationFailure;

TEST_F(LifetimeTest, AddClipOutOfMemoryLeavesNothingBehind) {
  manager_.AddSource("a?astreamid=-1", EvenMarkedFrames(3, 40));
  const ClipLayout layout = Layout(0, -1);
  ForEachAllocationFailure([&] { return clips_->AddClip("a", &layout) == 0; },
                           [&](long) {
                             EXPECT_EQ(clips_->GetClipCount(), 0);
                             EXPECT_EQ(fakes::LiveCount(fakes::Kind::kSource), 0u);
                             EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u);
                           });
  EXPECT_EQ(ShownAt(0), 0);
}

TEST_F(LifetimeTest, SeekOutOfMemoryReturnsFalse) {
  // Both clips start on Seek (50); each start makes a scaler.
  AddClip("a", EvenMarkedFrames(3, 40), Layout(0, -1));
  AddClip("b", EvenMarkedFrames(3, 40), Layout(0, -1, 0, 1, 0, fakes::Placement(16, 0, 0, 3, 16, 16)));
  long failures = 0;
  ForEachAllocationFailure([&] { return proc_->Seek(50); },
                           [&](long) {
                             ++failures;
                             // What did start is live and drawn; a Seek that runs through starts both.
                             EXPECT_LE(fakes::LiveCount(fakes::Kind::kConverter), 2u);
                             ShownAt(50);
                             EXPECT_TRUE(proc_->Seek(50));
                             EXPECT_EQ(ShownAt(50), 2);
                             EXPECT_EQ(ShownAt(50, 16), 2);
                           });
  EXPECT_GT(failures, 0) << "Seek allocated nothing: no failure was raised inside it";
}

TEST_F(LifetimeTest, CompositionOutOfMemoryKeepsTheModelConsistent) {
  // Clips started by the catch-up, one that stops in the composition, effects.
  manager_.AddFakeProc("fx", Quendra::ProcessMode::kInPlace);
  AddClip("short", EvenMarkedFrames(1, 10), Layout(100, -2));
  const int32_t id =
      AddClip("long", EvenMarkedFrames(10, 40), Layout(100, -1, 0, 1, 0, fakes::Placement(16, 0, 0, 3, 16, 16)));
  ASSERT_GE(effects_->AddEffect(id, "fx", 0, -2), 0);
  fakes::FramePtr target = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
  int32_t t = 100;
  ForEachAllocationFailure(
      [&] {
        fakes::ResetSink();
        proc_->ProcessInPlace(WholeFrame(), t, target.get());
        return fakes::SinkCode() == 0;
      },
      [&](long) {
        // Whatever was left live composes again, and every clip can be laid out anew.
        fakes::ResetSink();
        proc_->ProcessInPlace(WholeFrame(), t, target.get());
        EXPECT_EQ(fakes::SinkCode(), 0) << fakes::SinkMessage();
        EXPECT_TRUE(proc_->Seek(t));
      });
  for (t = 100; t <= 300; t += 50) {
    ForEachAllocationFailure(
        [&] {
          fakes::ResetSink();
          const ClipLayout layout = Layout(0, -1, t, 1, 0, fakes::Placement(16, 0, 0, 3, 20, 20));
          return clips_->SetClipLayout(id, &layout);
        },
        [&](long) {
          // A layout half applied may have stopped the clip; a Seek starts it again.
          EXPECT_TRUE(proc_->Seek(t));
          proc_->ProcessInPlace(WholeFrame(), t, target.get());
        });
  }
  ASSERT_TRUE(proc_->Seek(300));
  EXPECT_EQ(ShownAt(300, 16), 8);
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 2u) << "the short clip has ended";
}

}  // namespace
}  // namespace composite_test
