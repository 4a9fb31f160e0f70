// Test fixture for everything that runs against the fake host.
#ifndef MONTARIX_TESTS_FAKES_HOST_FIXTURE_H
#define MONTARIX_TESTS_FAKES_HOST_FIXTURE_H

#include <gtest/gtest.h>

namespace fakes {

// Brings the whole fake host back to its initial state.
void ResetHost();

// SetUp: ResetHost (frees every fake made before, clears counters, recordings,
// switches and the sink). TearDown: fails when any fake object is still alive,
// naming each; a fixture that owns fakes or plug-in processors releases them in
// its own TearDown before calling HostFixture::TearDown().
class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_HOST_FIXTURE_H
