// How the built-in processors and synthetic sources fail: one exception type
// raised inside, and one guard at every host-callable entry that turns any
// exception into a report in the calling thread's error sink.
#ifndef QHOST_PROCESSORS_PROC_ERROR_H
#define QHOST_PROCESSORS_PROC_ERROR_H

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "quendra/host_error.h"
#include "quendra/media.h"
#include "zelko_exception.h"

namespace qhost {

struct ProcError {
  int32_t code;
  std::string message;
  int32_t line;
  const char* file;
};

// The error for a failed allocation. Reporting needs memory too (the sink
// keeps a copy of the message): when even that fails, the code still gets
// through, with whatever message the sink held.
inline void ReportNoMemory(int32_t line, const char* file) noexcept {
  try {
    GetZelkoException()->SetError(ZelkoError::kNoMemory, "No enough memory", line, file);
  } catch (...) {
  }
}

// Runs report(); a failure while reporting is a lack of memory.
template <typename Report>
void ReportSafely(Report&& report) noexcept {
  try {
    report();
  } catch (...) {
    ReportNoMemory(__LINE__, __FILE__);
  }
}

// Runs body() and returns its result; on any exception reports it and
// returns fallback. Nothing escapes.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (const ProcError& error) {
    ReportSafely([&] { ReportError(error.code, error.message, error.line, error.file); });
  } catch (const std::bad_alloc&) {
    ReportNoMemory(__LINE__, __FILE__);
  } catch (const std::exception& error) {
    ReportSafely([&] { QHOST_REPORT(ZelkoError::kStdException, error.what()); });
  } catch (...) {
    ReportSafely([&] { QHOST_REPORT(ZelkoError::kFailure, "Unknown failure"); });
  }
  return fallback;
}

// The same for operations without a result.
template <typename Body>
void GuardedVoid(Body&& body) noexcept {
  Guarded(0, [&] {
    body();
    return 0;
  });
}

}  // namespace qhost

#define QHOST_RAISE(code, message) throw ::qhost::ProcError{(code), (message), __LINE__, __FILE__}

#endif  // QHOST_PROCESSORS_PROC_ERROR_H
