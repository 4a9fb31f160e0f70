#include "base/guard.h"

#include "base/errors.h"

namespace Quendra {
namespace guard_detail {

namespace {

// When the sink cannot take the texts (memory is exhausted), it still gets the
// code, with empty texts, which need no memory.
void ReportCodeOnly(int32_t code) noexcept {
  try {
    ErrorSink()->SetError(code, nullptr, 0, nullptr);
  } catch (...) {
  }
}

}  // namespace

void Report(CBaseException& error) noexcept {
  try {
    ErrorSink()->CopyFrom(&error);
  } catch (...) {
    ReportCodeOnly(error.GetCode());
  }
}

void Report(const std::exception& error) noexcept {
  try {
    ErrorSink()->SetError(ZelkoError::kStdException, error.what(), __LINE__, __FILE_NAME__);
  } catch (...) {
    ReportCodeOnly(ZelkoError::kStdException);
  }
}

void ReportUnknown() noexcept {
  try {
    ErrorSink()->SetError(ZelkoError::kFailure, "Unknown exception", __LINE__, __FILE_NAME__);
  } catch (...) {
    ReportCodeOnly(ZelkoError::kFailure);
  }
}

}  // namespace guard_detail
}  // namespace Quendra
