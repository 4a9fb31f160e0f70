// Memory running out inside the watermark processor: a configuration call
// either succeeds or changes nothing; a frame whose rebuild fails leaves
// nothing behind and the processor usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "failing_alloc.h"
#include "model_checker.h"
#include "watermark_fixture.h"

namespace wmtest {
namespace {

using fakes::ForEachAllocationFailure;

// The names registered here are the effects the tests configure, so a rebuilt pipeline can obtain
// their processors from the manager.
class WaterMarkAllocTest : public WaterMarkTest {
 public:
  void SetUp() override {
    WaterMarkTest::SetUp();
    for (const char* name : {"E1", "Glow"}) manager_.AddFakeProc(name);
  }
};

TEST_F(WaterMarkAllocTest, AFailedInsertionLeavesTheListsAndThePipelineAlone) {
  // At 200 characters the text exceeds any usual short-string buffer, so copying it needs a heap
  // allocation that can fail.
  const std::string longText(200, 'u');
  const char* const names[] = {"first parameter with a long name", "second parameter with a long name", nullptr};
  const char* const values[] = {longText.c_str(), longText.c_str()};
  const Quendra::ClipLayout layout = PlainLayout();
  // Each lambda is true only when the insertion returns the index it should land on: 1 for a
  // second watermark behind W1, 0 for the first entry of an empty effect list.
  const std::pair<const char*, std::function<bool()>> inserts[] = {
      {"InsertWaterMark",
       [&] { return wm_->InsertWaterMark(1, longText.c_str(), longText.c_str(), &layout) == 1; }},
      {"InsertClipEffect", [&] { return wm_->InsertClipEffect(0, longText.c_str(), names, values) == 0; }},
      {"InsertWaterMarkEffect",
       [&] { return wm_->InsertWaterMarkEffect(0, 0, 0, -2, longText.c_str(), names, values) == 0; }},
  };
  for (const auto& insert : inserts) {
    SCOPED_TRACE(insert.first);
    Remake();
    AddMark("W1");
    Frame();
    // The first frame has built the pipeline, so this is the baseline. A rebuild would ask the
    // manager for processors again and raise the number.
    const size_t requests = manager_.calls().size();
    // The processor is not remade between failures, so anything a failed attempt left in a list
    // would still be there at the next check and show up in the counts.
    ForEachAllocationFailure(insert.second, [&](long) {
      EXPECT_EQ(wm_->GetWaterMarkCount(), 1);
      EXPECT_EQ(wm_->GetClipEffectCount(), 0);
      EXPECT_EQ(wm_->GetWaterMarkEffectCount(0), 0);
      Frame();
      EXPECT_EQ(manager_.calls().size(), requests) << "a failed insertion marked the configuration changed";
    });
  }
}

// With the real compositor inside, so that its own allocations fail as well.
TEST_F(WaterMarkAllocTest, AFrameThatRunsOutOfMemoryLeavesNothingBehind) {
  // This registration makes the manager hand out the plug-in's own compositor, created by the same
  // factory function as the processor under test.
  manager_.AddProc("VideoComposite", [this] { return CreateVideoProc(&manager_, "VideoComposite"); });
  // The watermark is inserted as "W1", but the source is requested with the stream suffix, so it
  // has to be registered under the longer URL.
  manager_.AddSource("W1?astreamid=-1", fakes::EvenFrames(2, 40, Quendra::PixelFormat::kYuva444, 16, 16,
                                                          {200, 128, 128, 255}));
  const char* const names[] = {"a", nullptr};
  const char* const values[] = {"1"};
  // Runs before allocations start to fail, so that only the frame meets the failure. No frame is
  // run here, which leaves the whole pipeline to be built by the failing one.
  const auto configure = [&] {
    Remake();
    wm_->SetDeinterlace(1);
    Quendra::ClipLayout layout = PlainLayout();
    layout.placement.width = layout.placement.height = 16;
    wm_->InsertWaterMark(0, "W1", nullptr, &layout);
    wm_->InsertWaterMarkEffect(0, 0, 0, -2, "Glow", names, values);
    wm_->InsertClipEffect(0, "E1", names, values);
    wm_->InsertClipEffect(1, "E1", names, values);
  };
  // The loop has no fixed end: n grows until a frame completes without any allocation being
  // refused, which means every allocation point of the frame has been tried.
  for (long n = 0;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    configure();
    fakes::ResetSink();
    fakes::FailAllocationsAfter(n);
    Frame();
    // Taken straight after the frame under test, before the recovery frame makes allocations of
    // its own.
    const long failed = fakes::FailedAllocations();
    fakes::StopFailingAllocations();
    Frame(40);  // rebuilds if the failed one left the change pending
    // The processor must go before the live objects are counted, since it holds its pipeline.
    // Clearing the pointer keeps the next Remake from releasing it again.
    proc_->Release();
    proc_ = nullptr;
    EXPECT_EQ(fakes::LiveCount(), 1u) << fakes::LiveObjects();  // the caller's frame
    if (failed == 0) break;
    // Stops the test if the frame keeps hitting refused allocations and the loop would otherwise
    // not end.
    ASSERT_LT(n, 2000);
  }
}

// Every guarded operation with the n-th allocation failing, for every n until
// it runs through, with the real compositor inside: the failure value comes
// back with the memory error in the sink; a configuration call changes no list
// and marks nothing changed (the next frame rebuilds nothing); a frame leaves
// the pipeline consistent; nothing leaks.
TEST_F(WaterMarkAllocTest, EveryGuardedOperationFailsCleanly) {
  manager_.AddProc("VideoComposite", [this] { return CreateVideoProc(&manager_, "VideoComposite"); });
  manager_.AddSource("W1?astreamid=-1", fakes::EvenFrames(2, 40, Quendra::PixelFormat::kYuva444, 16, 16,
                                                          {200, 128, 128, 255}));
  const std::string longText(100, 'p');
  // One name is too long for a short string and one fits, so the parameter copies include both
  // kinds of storage.
  const char* const names[] = {"a parameter with a name too long for a short string", "b", nullptr};
  const char* const values[] = {longText.c_str(), "2"};
  // Registers the two effects again, now with the parameters they will be given declared, plus
  // "duration". The initialiser captures the name list by reference, which works because the list
  // lives as long as the test.
  for (const char* name : {"E1", "Glow"}) {
    manager_.AddFakeProc(name, Quendra::ProcessMode::kCopyFirst, [&names](fakes::FakeProc& p) {
      for (const char* const* parameter = names; *parameter != nullptr; ++parameter) p.Declare(*parameter);
      p.Declare("duration");
    });
  }
  Quendra::ClipLayout layout = PlainLayout();
  layout.placement.width = layout.placement.height = 16;
  // Leaves a built pipeline with no pending change and an empty call log, so a single logged
  // manager call later on means a rebuild. An ASSERT that fails in here returns from the lambda
  // only, not from the test.
  const auto populate = [&] {
    Remake();
    wm_->SetDeinterlace(1);
    ASSERT_EQ(wm_->InsertWaterMark(0, "W1", nullptr, &layout), 0);
    ASSERT_EQ(wm_->InsertWaterMarkEffect(0, 0, 0, -2, "Glow", names, values), 0);
    ASSERT_EQ(wm_->InsertClipEffect(0, "E1", names, values), 0);
    ASSERT_EQ(wm_->InsertClipEffect(1, "E1", names, values), 1);
    Frame();
    ASSERT_EQ(fakes::SinkCode(), 0) << fakes::SinkMessage();
    manager_.ClearCalls();
  };
  const auto counts = [&] {
    return std::to_string(wm_->GetWaterMarkCount()) + " marks, " + std::to_string(wm_->GetClipEffectCount()) +
           " clip effects, " + std::to_string(wm_->GetWaterMarkEffectCount(0)) + " effects on the first";
  };
  struct Operation {
    const char* name;
    std::function<bool()> run;
    // True for rows that must leave the lists and the built pipeline alone, which includes plain
    // queries; false for rows that process a frame.
    bool configures;
  };
  // The expected results depend on populate: two clip effects, one watermark and one effect on it.
  // Inserting a watermark effect at 1 therefore appends. The lambdas read wm_ and proc_ when
  // called, so they follow each newly made processor.
  const Operation operations[] = {
      {"InsertClipEffect", [&] { return wm_->InsertClipEffect(1, longText.c_str(), names, values) == 1; }, true},
      {"RemoveClipEffect", [&] { return wm_->RemoveClipEffect(0); }, true},
      {"InsertWaterMark",
       [&] { return wm_->InsertWaterMark(0, longText.c_str(), longText.c_str(), &layout) == 0; }, true},
      {"RemoveWaterMark", [&] { return wm_->RemoveWaterMark(0); }, true},
      {"GetWaterMarkEffectCount", [&] { return wm_->GetWaterMarkEffectCount(0) == 1; }, true},
      {"InsertWaterMarkEffect",
       [&] { return wm_->InsertWaterMarkEffect(0, 1, -5, 100, longText.c_str(), names, values) == 1; }, true},
      {"RemoveWaterMarkEffect", [&] { return wm_->RemoveWaterMarkEffect(0, 0); }, true},
      {"GetInterface with a long name",
       [&] { return proc_->GetInterface("IVideoWaterMarkEffects") == static_cast<void*>(wm_); }, true},
      {"GetPropertyNames",
       [&] {
         // The list belongs to the caller and is released at once, or it would remain among the
         // live objects.
         IStrings* list = proc_->GetPropertyNames();
         if (list != nullptr) list->Release();
         return list != nullptr;
       },
       true},
      {"ProcessCopy",
       [&] {
         // The sink may still hold an earlier error, and success is judged by its code, so it is
         // cleared first.
         fakes::ResetSink();
         Quendra::IVideoFrame* copy = proc_->ProcessCopy(callerPlacement_, 40, frame_.get());
         return copy != nullptr && fakes::SinkCode() == 0;
       },
       false},
      {"ProcessInPlace rebuilding the pipeline",
       [&] {
         fakes::ResetSink();
         // Frame gives no result to test here, so the sink code is the only sign of failure.
         Frame(40);
         return fakes::SinkCode() == 0;
       },
       false},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    populate();
    // The frame rows rebuild the whole pipeline: a change is pending.
    if (!operation.configures) wm_->SetDeinterlace(1);
    const std::string before = counts();
    // After each failure the processor is checked, used for one more frame, released and built
    // anew, so every attempt starts from the same state.
    ForEachAllocationFailure(operation.run, [&](long) {
      EXPECT_EQ(Quendra::ModelChecker::WaterMarkProblems(proc_), "");
      if (operation.configures) {
        EXPECT_EQ(counts(), before);
        Frame();
        EXPECT_EQ(manager_.calls().size(), 0u) << "a failed call marked the configuration changed";
      }
      fakes::ResetSink();
      Frame(80);  // usable: a frame goes through and builds what a failed one left pending
      EXPECT_EQ(fakes::SinkCode(), 0) << fakes::SinkMessage();
      EXPECT_EQ(Quendra::ModelChecker::WaterMarkProblems(proc_), "");
      proc_->Release();
      proc_ = nullptr;
      EXPECT_EQ(fakes::LiveCount(), 1u) << fakes::LiveObjects();  // the caller's frame
      populate();
      // The frame inside populate has used up the pending change, so it must be set again for the
      // next attempt to rebuild.
      if (!operation.configures) wm_->SetDeinterlace(1);
    });
  }
}

}  // namespace
}  // namespace wmtest
