// Allocation failures inside operations: the failure value comes back, the
// sink says why, and nothing leaks (LeakSanitizer checks the last part).
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "base/strings.h"
#include "fakes/fake_host.h"
#include "fakes/failing_alloc.h"

namespace {

class AllocFailureTest : public fakes::HostFixture {};

// The factory never succeeds for an unknown name: a run has got through when
// it reports that name.
bool RefusesUnknownName(fakes::FakeManager& manager) {
  EXPECT_EQ(CreateVideoProc(&manager, "NoSuchProcessor"), nullptr);
  // Compared in place: the armed allocator would refuse a copy of the message.
  return fakes::SinkCode() == ZelkoError::kNotFound &&
         std::strcmp(fakes::Sink().GetMessage(), "Video processor with the name NoSuchProcessor not found") == 0;
}

TEST_F(AllocFailureTest, FactoryFailsCleanlyWhenMemoryRunsOut) {
  fakes::FakeManager manager;
  std::set<int32_t> codes;
  fakes::ForEachAllocationFailure([&] { return RefusesUnknownName(manager); },
                                  [&](long) { codes.insert(fakes::SinkCode()); });
  // Memory stays exhausted once it fails, so even the text helper's own
  // "No enough memory" cannot be built and arrives as the standard exception.
  EXPECT_TRUE(codes.count(ZelkoError::kStdException)) << ::testing::PrintToString(codes);
}

TEST_F(AllocFailureTest, FactoryMessageBufferReportsNoMemory) {
  fakes::FakeManager manager;
  std::set<int32_t> codes;
  fakes::ForEachAllocationFailure([&] { return RefusesUnknownName(manager); },
                                  [&](long) { codes.insert(fakes::SinkCode()); }, /*persistent=*/false);
  EXPECT_TRUE(codes.count(ZelkoError::kNoMemory)) << ::testing::PrintToString(codes);
}

TEST_F(AllocFailureTest, ListInsertionFailsCleanly) {
  CStringsImpl* list = new CStringsImpl;
  fakes::ForEachAllocationFailure(
      [&] { return list->AddText("a text long enough to need its own heap buffer") == 0; },
      [&](long) { EXPECT_EQ(list->GetAt(0), nullptr) << "a failed run left an element"; });
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_STREQ(list->GetAt(0)->CStr(), "a text long enough to need its own heap buffer");
  list->Release();
}

}  // namespace
