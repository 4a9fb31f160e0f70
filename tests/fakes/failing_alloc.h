// Global operator new/delete replaced by versions that can be told to fail, for
// tests of what the plug-in does when memory runs out. Link montarix_failing_alloc
// (it needs montarix_fakes). Arming is per thread: only allocations on the thread
// that armed it fail, and never those that the fake host makes for itself.
#ifndef MONTARIX_TESTS_FAKES_FAILING_ALLOC_H
#define MONTARIX_TESTS_FAKES_FAILING_ALLOC_H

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

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_FAILING_ALLOC_H
