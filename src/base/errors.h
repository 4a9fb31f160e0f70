// Raising errors inside the module, and passing on a failure the host reported.
#ifndef MONTARIX_BASE_ERRORS_H
#define MONTARIX_BASE_ERRORS_H

#include <cstdint>

#include "quendra/media.h"
#include "zelko_exception.h"

namespace Quendra {

// The host's error sink, fetched anew at every use.
inline IZelkoException* ErrorSink() { return GetZelkoException(); }

[[noreturn]] void Raise(int32_t code, const char* message, int32_t line, const char* file);

// A host factory returned nothing: re-raise the error the host left in the sink,
// or raise the caller's own when the sink holds none.
[[noreturn]] void RaiseHostFailure(int32_t code, const char* message, int32_t line, const char* file);

}  // namespace Quendra

#define MONTARIX_RAISE(code, message) ::Quendra::Raise((code), (message), __LINE__, __FILE_NAME__)
#define MONTARIX_RAISE_HOST_FAILURE(code, message) \
  ::Quendra::RaiseHostFailure((code), (message), __LINE__, __FILE_NAME__)

// Argument checks, raising "Bad pointer" for a null argument.
#define MONTARIX_CHECK_POINTER(pointer) \
  do {                                  \
    if ((pointer) == nullptr) MONTARIX_RAISE(ZelkoError::kBadPointer, "Bad pointer"); \
  } while (0)

#endif  // MONTARIX_BASE_ERRORS_H
