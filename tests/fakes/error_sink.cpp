/*
 * Keeps one exception object per thread as the error sink. GetZelkoException hands it to the
 * plug-in and counts the fetch, while the fakes helpers read or reset the same object without
 * counting.
 */
#include "error_sink.h"

#include "quendra/media.h"
#include "stats.h"

namespace fakes {

CBaseException& Sink() {
  thread_local CBaseException sink(ZelkoError::kNone, "", 0, "");
  return sink;
}

int32_t SinkCode() { return Sink().GetCode(); }
std::string SinkMessage() { return Sink().GetMessage(); }
int32_t SinkLine() {
  int32_t line = 0;
  Sink().GetLocation(&line);
  return line;
}
std::string SinkFile() {
  int32_t line = 0;
  return Sink().GetLocation(&line);
}
void ResetSink() { Sink().SetError(ZelkoError::kNone, "", 0, ""); }

}  // namespace fakes

IZelkoException* GetZelkoException() {
  ++fakes::Stats().sinkFetches;
  return &fakes::Sink();
}
