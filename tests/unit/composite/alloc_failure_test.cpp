// Every guarded operation of the compositor run with the n-th allocation
// failing, for every n until it runs through: it returns its failure value,
// the sink holds the memory error, the clips are as they were (frames and Seek:
// the model stays consistent and usable), and nothing leaks.
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "composite_fixture.h"
#include "fakes/failing_alloc.h"
#include "model_checker.h"

namespace composite_test {
namespace {

// Fresh is the entry point: it tears down the current compositor, checks for leaks, and builds and
// populates a new one. Nothing here populates the compositor before that, so a test must call
// Fresh before it relies on the clips below. Snapshot turns the visible state into text that can
// be compared before and after a failure.
class CompositeAllocTest : public CompositeTest {
 protected:
  // A compositor with a live clip carrying two effects and a transition, a
  // waiting clip and a still picture, composed once.
  void Populate() {
    manager_.AddFakeProc("fx", Quendra::ProcessMode::kCopyFirst, [](fakes::FakeProc& p) { p.Declare("duration"); });
    manager_.AddFakeProc("tr", Quendra::ProcessMode::kInPlace, [](fakes::FakeProc& p) { p.Declare("duration"); });
    // No clip uses this source yet; it is there for the operation that adds "new".
    manager_.AddSource("new?astreamid=-1", EvenMarkedFrames(3, 40));
    // The operations address these clips by the ids asserted here: 0 live, 1 waiting, 2 still.
    // Changing the order of the calls changes the ids.
    ASSERT_EQ(AddClip("live", EvenMarkedFrames(3, 40), Layout(0, -1)), 0);
    // Starts at 500, so composing at 0 leaves it waiting, while the operations that work at time
    // 600 reach it.
    ASSERT_EQ(AddClip("waiting", EvenMarkedFrames(3, 40), Layout(500, -1, 0, 1)), 1);
    ASSERT_EQ(AddClip("still", MarkedFrames({{0, 40}}), Layout(0, -1, 0, 2, 0, fakes::Placement(16, 0, 0, 3, 16, 16))),
              2);
    ASSERT_EQ(effects_->AddEffect(0, "fx", 0, -2), 0);
    ASSERT_EQ(effects_->AddEffect(0, "fx", 10, 100), 1);
    ASSERT_NE(transitions_->SetTransition(0, 200, 10, "tr"), nullptr);
    ASSERT_EQ(ShownAt(0), 0);
  }

  // Ends the compositor (nothing it was given may be left alive) and makes the
  // populated one anew.
  void Fresh() {
    // The leak check has to sit between release and SetUp: earlier the old compositor still holds
    // its objects, later the new one has its own.
    ReleaseCompositor();
    EXPECT_EQ(fakes::LiveObjects(), "") << "leaked";
    manager_.ClearCalls();
    SetUp();
    Populate();
  }

  // What a caller can see of the clips, and how many host objects are alive.
  std::string Snapshot() {
    // Clips are looked up by position, so the text records their order as well as their values.
    std::ostringstream out;
    for (uint32_t z = 0; z < static_cast<uint32_t>(clips_->GetClipCount()); ++z) {
      const int32_t id = clips_->GetClipId(z);
      ClipLayout l{};
      clips_->GetClipLayout(id, &l);
      out << "clip " << id << " z " << l.zIndex << " start " << l.start << " duration " << l.duration << " offset "
          << l.sourceOffset << " loop " << l.loop << " at " << l.placement.x << "," << l.placement.y << " size "
          << l.placement.width << "x" << l.placement.height << ";";
      int32_t start = 0, duration = 0;
      // A clip without a transition adds nothing here, so a transition lost or gained by a failed
      // call changes the text.
      if (transitions_->GetTransitionTiming(id, &start, &duration)) out << " transition " << start << "+" << duration;
      for (int32_t i = 0; i < effects_->GetEffectCount(id); ++i) {
        const int32_t effect = effects_->GetEffectId(id, static_cast<uint32_t>(i));
        effects_->GetEffectTiming(id, effect, &start, &duration);
        out << " effect " << effect << " " << start << "+" << duration;
      }
      out << "\n";
    }
    // Live counts show a host object that was dropped or kept by mistake even when every clip
    // value above still matches.
    for (const char* kind : {fakes::Kind::kSource, fakes::Kind::kConverter, fakes::Kind::kProc}) {
      out << kind << " " << fakes::LiveCount(kind) << "\n";
    }
    // Clears what the queries above may have reported, so it is not taken for an error of the next
    // operation.
    fakes::ResetSink();
    return out.str();
  }
};

// run is called again for each failing allocation, on a newly populated compositor each time, so
// it must not depend on an earlier run.
struct Operation {
  const char* name;
  std::function<bool()> run;  // true: succeeded; false: gave the failure value
  bool keepsClips;  // a failure leaves what a caller sees unchanged
};

TEST_F(CompositeAllocTest, EveryGuardedOperationFailsCleanly) {
  ClipLayout out{};
  int32_t start = 0, duration = 0;
  // For calls with more than two possible answers. GetEffectCount must give 2 or -1; a 0 would
  // look like a clip without effects, so it is neither and fails the test.
  const auto result = [](bool succeeded, bool isFailureValue) {
    EXPECT_TRUE(succeeded || isFailureValue) << "neither the result nor the failure value";
    return succeeded;
  };
  // The lambdas read clips_, effects_, transitions_ and proc_ through the fixture when they run,
  // so they follow each compositor that Fresh makes. Pointers copied into the table here would
  // refer to a released one.
  const Operation operations[] = {
      {"AddClip",
       [&] {
         // Ids 0 to 2 are taken by Populate, so the new clip must get 3.
         const ClipLayout layout = Layout(0, -1, 0, 1);
         const int32_t id = clips_->AddClip("new", &layout);
         return result(id == 3, id == -1);
       },
       true},
      {"RemoveClip", [&] { return clips_->RemoveClip(0); }, true},
      {"RemoveClipAt", [&] { return clips_->RemoveClipAt(2); }, true},
      {"GetClipLayout", [&] { return clips_->GetClipLayout(1, &out); }, true},
      {"GetClipLayoutAt", [&] { return clips_->GetClipLayoutAt(1, &out); }, true},
      {"SetClipLayout size and timing",
       [&] {
         const ClipLayout layout = Layout(0, -1, 40, 2, 0, fakes::Placement(0, 0, 0, 3, 20, 20));
         return clips_->SetClipLayout(0, &layout);
       },
       true},
      {"SetClipLayout start, live now",
       [&] {
         // Only the start differs from what Populate gave clip 1: 500 becomes 0, the time already
         // composed.
         const ClipLayout layout = Layout(0, -1, 0, 1);
         return clips_->SetClipLayout(1, &layout);
       },
       true},
      {"SetClipLayoutAt z-index",
       [&] {
         // Repeats the still picture's placement from Populate, so the z-index, 2 to 0, is the
         // only change.
         const ClipLayout layout = Layout(0, -1, 0, 0, 0, fakes::Placement(16, 0, 0, 3, 16, 16));
         return clips_->SetClipLayoutAt(2, &layout);
       },
       true},
      {"GetClipId", [&] { return result(clips_->GetClipId(1) == 1, clips_->GetClipId(1) == -1); },
       true},
      {"GetClipSource", [&] { return clips_->GetClipSource(0) != nullptr; }, true},
      {"ResetClip", [&] { return clips_->ResetClip(0); }, true},
      {"SetTransition", [&] { return transitions_->SetTransition(1, 0, 20, "tr") != nullptr; },
       true},
      {"SetTransitionTiming", [&] { return transitions_->SetTransitionTiming(0, 5, 5); }, true},
      {"GetTransitionTiming",
       [&] { return transitions_->GetTransitionTiming(0, &start, &duration); }, true},
      {"GetTransition", [&] { return transitions_->GetTransition(0) != nullptr; }, true},
      {"RemoveTransition", [&] { return transitions_->RemoveTransition(0); }, true},
      {"GetEffectCount",
       [&] {
         const int32_t count = effects_->GetEffectCount(0);
         return result(count == 2, count == -1);
       },
       true},
      {"GetEffectId",
       [&] {
         const int32_t id = effects_->GetEffectId(0, 1);
         return result(id == 1, id == -1);
       },
       true},
      {"AddEffect",
       [&] {
         // Clip 2 has no effect yet, but the expected id is 2: effect ids run on across clips, and
         // clip 0 already holds 0 and 1.
         const int32_t id = effects_->AddEffect(2, "fx", 0, -2);
         return result(id == 2, id == -1);
       },
       true},
      {"GetEffectProc", [&] { return effects_->GetEffectProc(0, 0) != nullptr; }, true},
      {"SetEffectTiming", [&] { return effects_->SetEffectTiming(0, 0, 5, 5); }, true},
      {"GetEffectIndex",
       [&] {
         const int32_t index = effects_->GetEffectIndex(0, 1);
         return result(index == 1, index == -1);
       },
       true},
      {"MoveEffect", [&] { return effects_->MoveEffect(0, 1, 0); }, true},
      {"GetEffectTiming",
       [&] { return effects_->GetEffectTiming(0, 1, &start, &duration); }, true},
      {"RemoveEffect", [&] { return effects_->RemoveEffect(0, 0); }, true},
      {"GetInterface with a long name",
       [&] { return proc_->GetInterface("IVideoCompositeTransition") == static_cast<void*>(transitions_); }, true},
      {"GetPropertyNames",
       [&] {
         // The caller owns a reference to the list and must release it; null is the failure value.
         IStrings* names = proc_->GetPropertyNames();
         if (names != nullptr) names->Release();
         return names != nullptr;
       },
       true},
      {"Seek into every clip", [&] { return proc_->Seek(600); }, false},
      {"ProcessCopy",
       [&] {
         fakes::FramePtr frame = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 32, 32);
         fakes::ResetSink();
         Quendra::IVideoFrame* copy = proc_->ProcessCopy(WholeFrame(), 600, frame.get());
         // A frame can come back although something failed on the way, so success needs both a
         // frame and an empty sink.
         return result(copy != nullptr && fakes::SinkCode() == 0, copy == nullptr || fakes::SinkCode() != 0);
       },
       false},
      {"ProcessInPlace starting and drawing clips",
       [&] {
         // No result is checked for this call; the sink is the only sign of failure. It is reset
         // after the frame is made, so the code read below belongs to the drawing.
         fakes::FramePtr frame = fakes::MakeFrame(Quendra::PixelFormat::kBgra32, 32, 32);
         fakes::ResetSink();
         proc_->ProcessInPlace(WholeFrame(), 600, frame.get());
         return fakes::SinkCode() == 0;
       },
       false},
  };
  // The snapshot taken after the first Fresh serves all runs of an operation, because the failure
  // callback ends by building the same state again.
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    Fresh();
    const std::string before = Snapshot();
    fakes::ForEachAllocationFailure([&] { return operation.run(); },
                                    [&](long) {
                                      // The order matters: the model and the snapshot are checked
                                      // as the failure left them, before Seek and composing act on
                                      // the clips. The last check then covers the state after that
                                      // recovery. The closing Fresh also reports anything the
                                      // failed call leaked.
                                      EXPECT_EQ(Quendra::ModelChecker::CompositeProblems(proc_), "");
                                      if (operation.keepsClips) {
                                        EXPECT_EQ(Snapshot(), before);
                                      }
                                      // Still usable: it seeks and composes again.
                                      EXPECT_TRUE(proc_->Seek(0));
                                      EXPECT_EQ(ShownAt(0), 0);
                                      EXPECT_EQ(Quendra::ModelChecker::CompositeProblems(proc_), "");
                                      // Every run starts from the same state.
                                      Fresh();
                                    });
  }
}

}  // namespace
}  // namespace composite_test
