// The host's exported factories CreateImageConverterEx and CreateImageDeinterlace
// (declared in quendra/media.h), with what they record and the switches that
// make them fail. All of it is reset by ResetHost (HostFixture::SetUp).
#ifndef MONTARIX_TESTS_FAKES_HOST_EXPORTS_H
#define MONTARIX_TESTS_FAKES_HOST_EXPORTS_H

#include <cstdint>
#include <vector>

#include "fake_converter.h"
#include "fake_deinterlacer.h"

namespace fakes {

struct ConverterRequest {
  int32_t format, width, height, flags;
  bool made;  // false when the switch below returned null
};

// n >= 0: the first n CreateImageConverterEx calls succeed, later ones return null.
// n < 0: every call succeeds (the default).
void FailConverterCreationAfter(int n);
// CreateImageDeinterlace returns null while set.
void FailDeinterlacerCreation(bool fail);
// Orientation and row padding of the output frames of converters made from now on.
void SetConverterOutput(bool topDown, int32_t padding);

// Every CreateImageConverterEx call, in order; the converters made, in order.
std::vector<ConverterRequest> ConverterRequests();
std::vector<FakeConverter*> ConvertersMade();
// Every CreateImageDeinterlace call (made or not); the deinterlacers made.
long DeinterlacerRequests();
std::vector<FakeDeinterlacer*> DeinterlacersMade();

void ResetExports();

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_HOST_EXPORTS_H
