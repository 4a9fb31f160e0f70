// Memory running out inside the watermark processor: a configuration call
// either succeeds or changes nothing; a frame whose rebuild fails leaves
// nothing behind and the processor usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "failing_alloc.h"
#include "watermark_fixture.h"

namespace wmtest {
namespace {

using fakes::ForEachAllocationFailure;

class WaterMarkAllocTest : public WaterMarkTest {
 public:
  void SetUp() override {
    WaterMarkTest::SetUp();
    for (const char* name : {"E1", "Glow"}) manager_.AddFakeProc(name);
  }
};

TEST_F(WaterMarkAllocTest, AFailedInsertionLeavesTheListsAndThePipelineAlone) {
  const std::string longText(200, 'u');
  const char* const names[] = {"first parameter with a long name", "second parameter with a long name", nullptr};
  const char* const values[] = {longText.c_str(), longText.c_str()};
  const Quendra::ClipLayout layout = PlainLayout();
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
    const size_t requests = manager_.calls().size();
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
  manager_.AddProc("VideoComposite", [this] { return CreateVideoProc(&manager_, "VideoComposite"); });
  manager_.AddSource("W1?astreamid=-1", fakes::EvenFrames(2, 40, Quendra::PixelFormat::kYuva444, 16, 16,
                                                          {200, 128, 128, 255}));
  const char* const names[] = {"a", nullptr};
  const char* const values[] = {"1"};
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
  for (long n = 0;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    configure();
    fakes::ResetSink();
    fakes::FailAllocationsAfter(n);
    Frame();
    const long failed = fakes::FailedAllocations();
    fakes::StopFailingAllocations();
    Frame(40);  // rebuilds if the failed one left the change pending
    proc_->Release();
    proc_ = nullptr;
    EXPECT_EQ(fakes::LiveCount(), 1u) << fakes::LiveObjects();  // the caller's frame
    if (failed == 0) break;
    ASSERT_LT(n, 2000);
  }
}

}  // namespace
}  // namespace wmtest
