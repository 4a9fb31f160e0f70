/*
 * Builds filled frames, reaches single bytes of them in picture order, and wraps the processor
 * registry and the error sink for the tests. MakeBgra starts from a zeroed MakeFrame and writes
 * each pixel through At, so it is right for either row order. The sink keeps its code between
 * calls, so a test clears it before the call it wants to check.
 */
#include "test_frames.h"

#include <cstring>

#include <gtest/gtest.h>

#include "processors/registry.h"
#include "quendra/frame.h"

namespace qtest {

FramePtr MakeFrame(int32_t format, int32_t width, int32_t height, const uint8_t fill[4]) {
  FramePtr frame(qhost::Frame::Create(format, width, height));
  if (!frame) {
    ADD_FAILURE() << "no frame of format " << format;
    return frame;
  }
  for (int plane = 0; plane < 4; ++plane) {
    int32_t line = 0, pitch = 0, rows = 0;
    uint8_t* data = frame->GetPlane(plane, &line, &pitch, &rows);
    // Not every format has four planes; the absent ones return null. Below, only the line's bytes
    // are filled, not the padding up to the pitch.
    if (data == nullptr) continue;
    for (int32_t y = 0; y < rows; ++y) std::memset(data + y * pitch, fill[plane], line);
  }
  return frame;
}

FramePtr MakeFrame(int32_t format, int32_t width, int32_t height, uint8_t y, uint8_t u, uint8_t v,
                   uint8_t a) {
  const uint8_t fill[4] = {y, u, v, a};
  return MakeFrame(format, width, height, fill);
}

FramePtr MakeBgra(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  FramePtr frame = MakeFrame(Quendra::PixelFormat::kBgra32, width, height, 0, 0, 0, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      At(frame.get(), 0, x, y, 4, 0) = b;
      At(frame.get(), 0, x, y, 4, 1) = g;
      At(frame.get(), 0, x, y, 4, 2) = r;
      At(frame.get(), 0, x, y, 4, 3) = a;
    }
  }
  return frame;
}

uint8_t& At(Quendra::IVideoFrame* frame, int plane, int x, int y, int bytesPerPixel, int offset) {
  int32_t line = 0, pitch = 0, rows = 0;
  uint8_t* data = frame->GetPlane(plane, &line, &pitch, &rows);
  // In a bottom-up frame of 4 rows, picture row 0 is stored row 3.
  const int row = frame->IsTopDown() ? y : rows - 1 - y;
  return data[row * pitch + x * bytesPerPixel + offset];
}

Quendra::IVideoProc* Make(const char* name) { return qhost::CreateBuiltinProc(name); }

void ClearSink() { GetZelkoException()->Clear(); }
int32_t SinkCode() { return GetZelkoException()->GetCode(); }
std::string SinkMessage() { return GetZelkoException()->GetMessage(); }

}  // namespace qtest
