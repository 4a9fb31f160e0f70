/*
 * Turns a failed GoogleTest result into a line on stderr and an abort, through a listener added on
 * the first call of AbortOnTestFailures. Fail ends the process the same way for checks that
 * produce no test result.
 */
#include "fuzz_failures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {
namespace {

class AbortingListener : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                 result.message());
    std::abort();
  }
};

}  // namespace

void AbortOnTestFailures() {
  // A static initializer runs once however many inputs follow; the listener list owns the new
  // object.
  static const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new AbortingListener);
    return true;
  }();
  (void)installed;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz
