/*
 * Gives each test a freshly reset fake host, and reports leftover objects through a non-fatal
 * expectation, so the rest of the teardown still runs.
 */
#include "host_fixture.h"

#include "alloc_gate.h"
#include "error_sink.h"
#include "host_exports.h"
#include "registry.h"
#include "stats.h"

namespace fakes {

void ResetHost() {
  alloc_gate::Arm(-1);
  ResetRegistry();
  Stats().Reset();
  ResetExports();
  ResetSink();
}

void HostFixture::SetUp() { ResetHost(); }

void HostFixture::TearDown() {
  alloc_gate::Arm(-1);
  std::string alive = LiveObjects();
  EXPECT_TRUE(alive.empty()) << "fake objects still alive at the end of the test: " << alive;
}

}  // namespace fakes
