// Allocation failures inside operations: the failure value comes back, the
// sink says why, and nothing leaks (LeakSanitizer checks the last part).
#include <gtest/gtest.h>

#include <set>

#include "base/strings.h"
#include "fakes/fake_host.h"
#include "fakes/failing_alloc.h"

namespace {

class AllocFailureTest : public fakes::HostFixture {};

// Runs op with the n-th allocation failing, for n = 0, 1, ... until op gets
// through without a refused allocation; returns the codes the sink held right
// after each run.
// With persistent, every allocation from the n-th on fails; otherwise only the n-th.
template <typename Op>
std::set<int32_t> FailEachAllocation(Op op, bool persistent = true) {
  std::set<int32_t> codes;
  for (long n = 0; n < 1000; ++n) {
    fakes::ResetSink();
    if (persistent) {
      fakes::FailAllocationsAfter(n);
    } else {
      fakes::FailOnlyAllocation(n);
    }
    op();
    bool completed = fakes::FailedAllocations() == 0;
    fakes::StopFailingAllocations();
    codes.insert(fakes::SinkCode());
    if (completed) return codes;
  }
  ADD_FAILURE() << "the operation never got through";
  return codes;
}

TEST_F(AllocFailureTest, FactoryFailsCleanlyWhenMemoryRunsOut) {
  fakes::FakeManager manager;
  std::set<int32_t> codes = FailEachAllocation([&] {
    EXPECT_EQ(CreateVideoProc(&manager, "NoSuchProcessor"), nullptr);
  });
  // Memory stays exhausted once it fails, so even the text helper's own
  // "No enough memory" cannot be built and arrives as the standard exception.
  EXPECT_TRUE(codes.count(ZelkoError::kStdException)) << ::testing::PrintToString(codes);
  for (int32_t code : codes) {
    EXPECT_TRUE(code == ZelkoError::kNoMemory || code == ZelkoError::kStdException || code == ZelkoError::kNotFound)
        << code;
  }
}

TEST_F(AllocFailureTest, FactoryMessageBufferReportsNoMemory) {
  fakes::FakeManager manager;
  std::set<int32_t> codes = FailEachAllocation(
      [&] { EXPECT_EQ(CreateVideoProc(&manager, "NoSuchProcessor"), nullptr); },
      /*persistent=*/false);
  EXPECT_TRUE(codes.count(ZelkoError::kNoMemory)) << ::testing::PrintToString(codes);
  EXPECT_EQ(fakes::SinkMessage(), "Video processor with the name NoSuchProcessor not found");
}

TEST_F(AllocFailureTest, ListInsertionFailsCleanly) {
  CStringsImpl* list = new CStringsImpl;
  std::set<int32_t> codes =
      FailEachAllocation([&] { list->AddText("a text long enough to need its own heap buffer"); });
  EXPECT_TRUE(codes.count(ZelkoError::kStdException));
  EXPECT_EQ(list->GetCount(), 1);  // every failed run left the list empty
  EXPECT_STREQ(list->GetAt(0)->CStr(), "a text long enough to need its own heap buffer");
  list->Release();
}

}  // namespace
