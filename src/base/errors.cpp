#include "base/errors.h"

namespace Quendra {

void Raise(int32_t code, const char* message, int32_t line, const char* file) {
  throw CBaseException(code, message, line, file);
}

void RaiseHostFailure(int32_t code, const char* message, int32_t line, const char* file) {
  IZelkoException* sink = ErrorSink();
  if (sink->GetCode() != 0) throw CBaseException(sink);
  Raise(code, message, line, file);
}

}  // namespace Quendra
