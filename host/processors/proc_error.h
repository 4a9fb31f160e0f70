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
#include "zelko_exception.h"

namespace qhost {

struct ProcError {
  int32_t code;
  std::string message;
  int32_t line;
  const char* file;
};

// Runs body() and returns its result; on any exception reports it and
// returns fallback. Nothing escapes.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (const ProcError& error) {
    ReportError(error.code, error.message, error.line, error.file);
  } catch (const std::bad_alloc&) {
    QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
  } catch (const std::exception& error) {
    QHOST_REPORT(ZelkoError::kStdException, error.what());
  } catch (...) {
    QHOST_REPORT(ZelkoError::kFailure, "Unknown failure");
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
