// The framework's error sink: one per thread, so that processors driven on
// different threads never see each other's errors.
#include "zelko_exception.h"

extern "C" __attribute__((visibility("default"))) IZelkoException* GetZelkoException() {
  thread_local CBaseException sink(ZelkoError::kNone, "", 0, "");
  return &sink;
}
