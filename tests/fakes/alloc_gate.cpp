#include "alloc_gate.h"

namespace fakes {
namespace {
// Plain thread-locals without constructors: safe to read from operator new
// at any time, also before main and while a thread ends.
thread_local int tPauseDepth = 0;
thread_local long tBudget = -1;
thread_local long tFailures = 0;
thread_local bool tOnce = false;
}  // namespace

HostAllocScope::HostAllocScope() { ++tPauseDepth; }
HostAllocScope::~HostAllocScope() { --tPauseDepth; }

namespace alloc_gate {

bool Admit() {
  if (tBudget < 0 || tPauseDepth > 0) return true;
  if (tBudget > 0) {
    --tBudget;
    return true;
  }
  ++tFailures;
  if (tOnce) tBudget = -1;
  return false;
}

void Arm(long n, bool once) {
  tBudget = n < 0 ? -1 : n;
  tOnce = once;
  tFailures = 0;
}

long Failures() { return tFailures; }

}  // namespace alloc_gate
}  // namespace fakes
