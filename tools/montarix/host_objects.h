// Owning handles for the host's objects, and reading the error sink.
#ifndef MONTARIX_TOOL_HOST_OBJECTS_H
#define MONTARIX_TOOL_HOST_OBJECTS_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "quendra/media.h"

namespace mxtool {

// A failure of the host or of a processor, with what the sink held.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <typename T>
struct ReleaseDeleter {
  void operator()(T* object) const {
    if (object) object->Release();
  }
};

using FramePtr = std::unique_ptr<Quendra::IVideoFrame, ReleaseDeleter<Quendra::IVideoFrame>>;
using SourcePtr = std::unique_ptr<Quendra::IVideoSource, ReleaseDeleter<Quendra::IVideoSource>>;
using ProcPtr = std::unique_ptr<Quendra::IVideoProc, ReleaseDeleter<Quendra::IVideoProc>>;
using ConverterPtr =
    std::unique_ptr<Quendra::IImageConverter, ReleaseDeleter<Quendra::IImageConverter>>;

// Empties the calling thread's error sink.
void ClearSink();

// "[code] message" of the sink, or `fallback` when the sink holds no error.
std::string SinkText(const std::string& fallback = "no error was reported");

// True when the sink holds an error.
bool SinkHasError();

// A converter to `format` (no scaling); throws HostError when the host makes none.
ConverterPtr MakeConverter(int32_t format);

// frame converted to `format` by `converter`, as a frame the caller owns.
FramePtr ConvertCopy(Quendra::IImageConverter* converter, Quendra::IVideoFrame* frame);

// One plane of an interface frame, walked top row first.
struct PlaneRows {
  const uint8_t* row0 = nullptr;  // the picture's top row
  std::ptrdiff_t step = 0;        // bytes from one picture row to the next
  int32_t lineBytes = 0;
  int32_t rows = 0;
};

// Plane `index` of frame; throws HostError when the frame has none.
PlaneRows ReadPlane(Quendra::IVideoFrame* frame, int32_t index);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_HOST_OBJECTS_H
