// Global operator new/delete replaced by versions that can be told to fail, for
// tests of what the plug-in does when memory runs out. Link montarix_failing_alloc
// (it needs montarix_fakes). Arming is per thread: only allocations on the thread
// that armed it fail, and never those that the fake host makes for itself.
#ifndef MONTARIX_TESTS_FAKES_FAILING_ALLOC_H
#define MONTARIX_TESTS_FAKES_FAILING_ALLOC_H

#include <gtest/gtest.h>

#include "error_sink.h"
#include "zelko_exception.h"

namespace fakes {

// The next n allocations succeed; every one after them fails (std::bad_alloc,
// null for the nothrow forms) until StopFailingAllocations.
void FailAllocationsAfter(long n);
// Only the (n+1)-th allocation fails; the ones after it succeed again.
void FailOnlyAllocation(long n);
void StopFailingAllocations();
// Allocations refused since the last FailAllocationsAfter or FailOnlyAllocation. A loop over n that
// stops when this stays 0 has run the operation through every allocation.
long FailedAllocations();

// Runs operation with allocations failing from the n-th on (only the n-th when
// persistent is false), for n = 0, 1, ... until it runs through without a
// refused allocation, which must then succeed. operation returns whether it
// succeeded; each failed run must fail with a memory error in the sink (or the
// code alone, when the sink's copy of the texts was refused), and
// check(n) then sees the state it left, with allocations working again.
template <typename Operation, typename Check>
void ForEachAllocationFailure(Operation operation, Check check, bool persistent = true) {
  for (long n = 0;; ++n) {
    if (persistent) {
      FailAllocationsAfter(n);
    } else {
      FailOnlyAllocation(n);
    }
    const bool ok = operation();
    const long failed = FailedAllocations();
    StopFailingAllocations();
    if (failed == 0) {
      EXPECT_TRUE(ok) << "ran through after " << n << " allocations";
      return;
    }
    SCOPED_TRACE(::testing::Message() << "allocation " << n << " failed");
    EXPECT_FALSE(ok);
    // A sink that could not take the texts itself holds the error's code alone.
    const int32_t code = SinkCode();
    const bool codeOnly = code != 0 && SinkMessage().empty();
    EXPECT_TRUE(code == ZelkoError::kStdException || code == ZelkoError::kNoMemory || codeOnly) << code;
    check(n);
    ASSERT_LT(n, 1000);
  }
}

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_FAILING_ALLOC_H
