/*
 * Implements the two host factories on top of one mutex-guarded record of switches, calls and
 * created objects. A test sets the switches first, runs code that calls the factories, then reads
 * back what was requested and made. Each factory call logs itself before it can fail, so refused
 * requests are visible too. The getters return copies taken under the lock, which callers can walk
 * while further calls are recorded.
 */
#include "host_exports.h"

#include <mutex>

#include "alloc_gate.h"
#include "quendra/media.h"
#include "stats.h"

namespace fakes {
namespace {

struct Exports {
  std::mutex mutex;
  // Successful creations still allowed: -1 means no limit, 0 means refuse.
  int convertersLeft = -1;
  bool failDeinterlacer = false;
  bool outputTopDown = true;
  int32_t outputPadding = 0;
  std::vector<ConverterRequest> converterRequests;
  std::vector<FakeConverter*> converters;
  long deinterlacerRequests = 0;
  std::vector<FakeDeinterlacer*> deinterlacers;
};

// The local static is built on first use, so calls made during static initialisation of other code
// also find it ready.
Exports& TheExports() {
  static Exports exports;
  return exports;
}

}  // namespace

void FailConverterCreationAfter(int n) {
  std::lock_guard<std::mutex> lock(TheExports().mutex);
  // Every negative argument collapses to -1, the one value for no limit.
  TheExports().convertersLeft = n < 0 ? -1 : n;
}

void FailDeinterlacerCreation(bool fail) {
  std::lock_guard<std::mutex> lock(TheExports().mutex);
  TheExports().failDeinterlacer = fail;
}

void SetConverterOutput(bool topDown, int32_t padding) {
  std::lock_guard<std::mutex> lock(TheExports().mutex);
  TheExports().outputTopDown = topDown;
  TheExports().outputPadding = padding;
}

std::vector<ConverterRequest> ConverterRequests() {
  std::lock_guard<std::mutex> lock(TheExports().mutex);
  return TheExports().converterRequests;
}

std::vector<FakeConverter*> ConvertersMade() {
  std::lock_guard<std::mutex> lock(TheExports().mutex);
  // Only the pointers are copied; they are usable just as long as the converters themselves live.
  return TheExports().converters;
}

long DeinterlacerRequests() {
  std::lock_guard<std::mutex> lock(TheExports().mutex);
  return TheExports().deinterlacerRequests;
}

std::vector<FakeDeinterlacer*> DeinterlacersMade() {
  std::lock_guard<std::mutex> lock(TheExports().mutex);
  return TheExports().deinterlacers;
}

// Forgets the recorded pointers without releasing the objects behind them.
void ResetExports() {
  Exports& exports = TheExports();
  std::lock_guard<std::mutex> lock(exports.mutex);
  exports.convertersLeft = -1;
  exports.failDeinterlacer = false;
  exports.outputTopDown = true;
  exports.outputPadding = 0;
  exports.converterRequests.clear();
  exports.converters.clear();
  exports.deinterlacerRequests = 0;
  exports.deinterlacers.clear();
}

}  // namespace fakes

Quendra::IImageConverter* CreateImageConverterEx(int32_t format, int32_t width, int32_t height,
                                                 int32_t flags) {
  fakes::HostAllocScope scope;
  fakes::Exports& exports = fakes::TheExports();
  std::lock_guard<std::mutex> lock(exports.mutex);
  // Decided before the decrement. With 1 left, this call succeeds and drops the count to 0, and
  // the next one fails; -1 is neither 0 nor positive, so it never runs out.
  bool made = exports.convertersLeft != 0;
  if (exports.convertersLeft > 0) --exports.convertersLeft;
  exports.converterRequests.push_back({format, width, height, flags, made});
  if (!made) return nullptr;
  fakes::FakeConverter* converter = fakes::FakeConverter::Create(
      format, width, height, flags, exports.outputTopDown, exports.outputPadding);
  exports.converters.push_back(converter);
  ++fakes::Stats().convertersMade;
  return converter;
}

Quendra::IImageDeinterlace* CreateImageDeinterlace() {
  fakes::HostAllocScope scope;
  fakes::Exports& exports = fakes::TheExports();
  std::lock_guard<std::mutex> lock(exports.mutex);
  // Counted ahead of the failure switch, so this number can exceed the size of the list of
  // deinterlacers.
  ++exports.deinterlacerRequests;
  if (exports.failDeinterlacer) return nullptr;
  fakes::FakeDeinterlacer* deinterlacer = fakes::FakeDeinterlacer::Create();
  exports.deinterlacers.push_back(deinterlacer);
  ++fakes::Stats().deinterlacersMade;
  return deinterlacer;
}
