// The switch that the failing allocator (failing_alloc.cpp) consults. It lives
// in the fake host so that the fakes can keep their own bookkeeping out of an
// armed failure run: code inside a HostAllocScope always gets its memory.
// All state is per thread: only the thread that armed the allocator sees failures.
#ifndef MONTARIX_TESTS_FAKES_ALLOC_GATE_H
#define MONTARIX_TESTS_FAKES_ALLOC_GATE_H

namespace fakes {

// While one of these lives on a thread, allocations on it never fail.
class HostAllocScope {
 public:
  HostAllocScope();
  ~HostAllocScope();
  HostAllocScope(const HostAllocScope&) = delete;
  HostAllocScope& operator=(const HostAllocScope&) = delete;
};

namespace alloc_gate {
// Called by the replaced operator new: false means "fail this allocation".
bool Admit();
// n >= 0: admit n more allocations, then fail every one (once: only the next
// one, then admit again); n < 0: never fail.
void Arm(long n, bool once = false);
// Allocations failed on this thread since the last Arm.
long Failures();
}  // namespace alloc_gate

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_ALLOC_GATE_H
