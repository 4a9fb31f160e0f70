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

// A converter to `format`, scaling to width x height when both are given (0:
// no scaling); throws HostError when the host makes none.
ConverterPtr MakeConverter(int32_t format, int32_t width = 0, int32_t height = 0);

// frame converted by `converter`, lent by the converter until its next use;
// throws HostError when the conversion fails.
Quendra::IVideoFrame* ConvertFrame(Quendra::IImageConverter* converter, Quendra::IVideoFrame* frame);

// frame converted by `converter`, as a frame the caller owns.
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

// Calls row(plane, y, bytes, lineBytes) for every row of the Y, U and V
// planes of a 4:2:0 frame (format 0), top row first. Throws HostError when
// the planes do not fit the frame's size.
template <typename RowFn>
void ForEachYuv420Row(Quendra::IVideoFrame* frame, RowFn row) {
  int32_t width = 0;
  int32_t height = 0;
  frame->GetSize(&width, &height);
  for (int32_t p = 0; p < 3; ++p) {
    const PlaneRows plane = ReadPlane(frame, p);
    const int32_t lineBytes = p == 0 ? width : (width + 1) / 2;
    const int32_t rows = p == 0 ? height : (height + 1) / 2;
    if (plane.lineBytes < lineBytes || plane.rows < rows) throw HostError("frame planes do not fit its size");
    for (int32_t y = 0; y < rows; ++y) row(p, y, plane.row0 + y * plane.step, lineBytes);
  }
}

}  // namespace mxtool

#endif  // MONTARIX_TOOL_HOST_OBJECTS_H
