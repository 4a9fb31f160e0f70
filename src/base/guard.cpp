#include "base/guard.h"

#include "base/errors.h"

namespace Quendra {
namespace guard_detail {

// A report that fails itself (the sink cannot take the text) is dropped: the
// failure value still tells the host that the operation failed.
void Report(CBaseException& error) noexcept {
  try {
    ErrorSink()->CopyFrom(&error);
  } catch (...) {
  }
}

void Report(const std::exception& error) noexcept {
  try {
    ErrorSink()->SetError(ZelkoError::kStdException, error.what(), __LINE__, __FILE_NAME__);
  } catch (...) {
  }
}

void ReportUnknown() noexcept {
  try {
    ErrorSink()->SetError(ZelkoError::kFailure, "Unknown exception", __LINE__, __FILE_NAME__);
  } catch (...) {
  }
}

}  // namespace guard_detail
}  // namespace Quendra
