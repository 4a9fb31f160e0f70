/*
 * Wraps the host's converters and frames so that a null result becomes a HostError carrying the
 * error sink's text. Converting calls empty the sink first, so the text they report comes from
 * their own step and not from an earlier one. ReadPlane hides the row order of a frame, giving
 * callers a top row and a signed step.
 */
#include "common/host_objects.h"

#include <cstdlib>

namespace mxtool {

void ClearSink() { GetZelkoException()->Clear(); }

bool SinkHasError() { return GetZelkoException()->GetCode() != 0; }

std::string SinkText(const std::string& fallback) {
  IZelkoException* sink = GetZelkoException();
  if (sink->GetCode() == 0) return fallback;
  const char* message = sink->GetMessage();
  return "[" + std::to_string(sink->GetCode()) + "] " + (message ? message : "");
}

ConverterPtr MakeConverter(int32_t format, int32_t width, int32_t height) {
  ClearSink();
  ConverterPtr converter(CreateImageConverterEx(format, width, height, 0));
  if (!converter) {
    throw HostError("the host makes no converter to pixel format " + std::to_string(format) + ": " +
                    SinkText());
  }
  return converter;
}

Quendra::IVideoFrame* ConvertFrame(Quendra::IImageConverter* converter, Quendra::IVideoFrame* frame) {
  ClearSink();
  Quendra::IVideoFrame* converted = converter->Convert(frame);
  if (!converted) throw HostError("picture conversion failed: " + SinkText());
  return converted;
}

FramePtr ConvertCopy(Quendra::IImageConverter* converter, Quendra::IVideoFrame* frame) {
  // The converted frame belongs to the converter and lasts until its next use, so the caller gets
  // a duplicate to own.
  FramePtr copy(ConvertFrame(converter, frame)->Duplicate());
  if (!copy) throw HostError("copying a frame failed: " + SinkText("out of memory"));
  return copy;
}

PlaneRows ReadPlane(Quendra::IVideoFrame* frame, int32_t index) {
  PlaneRows plane;
  int32_t pitch = 0;
  uint8_t* data = frame->GetPlane(index, &plane.lineBytes, &pitch, &plane.rows);
  // The pitch may be negative, so its size is what must cover a line.
  if (!data || plane.lineBytes <= 0 || plane.rows <= 0 || std::abs(pitch) < plane.lineBytes) {
    throw HostError("frame of format " + std::to_string(frame->GetFormat()) + " has no plane " +
                    std::to_string(index));
  }
  if (frame->IsTopDown()) {
    plane.row0 = data;
    plane.step = pitch;
  } else {
    // The top row is stored last: with 4 rows and a pitch of 8, row0 is data + 24 and step is -8.
    plane.row0 = data + static_cast<std::ptrdiff_t>(plane.rows - 1) * pitch;
    plane.step = -static_cast<std::ptrdiff_t>(pitch);
  }
  return plane;
}

}  // namespace mxtool
