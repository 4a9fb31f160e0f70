// Writing the host's failures into the calling thread's error sink.
#ifndef QHOST_QUENDRA_HOST_ERROR_H
#define QHOST_QUENDRA_HOST_ERROR_H

#include <cstdint>
#include <string>

namespace qhost {

// Sets the sink of the calling thread to (code, message) at file:line.
void ReportError(int32_t code, const std::string& message, int32_t line, const char* file);

// FFmpeg's text for one of its error numbers.
std::string AvErrorText(int error);

}  // namespace qhost

#define QHOST_REPORT(code, message) ::qhost::ReportError((code), (message), __LINE__, __FILE__)

#endif  // QHOST_QUENDRA_HOST_ERROR_H
