// The fake host's error sink: GetZelkoException() returns one CBaseException per
// thread, so it behaves exactly as the plug-in's own exception class does.
#ifndef MONTARIX_TESTS_FAKES_ERROR_SINK_H
#define MONTARIX_TESTS_FAKES_ERROR_SINK_H

#include <cstdint>
#include <string>

#include "zelko_exception.h"

namespace fakes {

// The calling thread's sink (the object GetZelkoException returns).
CBaseException& Sink();
int32_t SinkCode();
std::string SinkMessage();
int32_t SinkLine();
std::string SinkFile();
// Empties the sink completely: code 0, no message, line 0, no file.
void ResetSink();

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_ERROR_SINK_H
