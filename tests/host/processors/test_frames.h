// Small helpers for the processor and source tests: owned host frames and
// processors, direct access to plane bytes, and the error sink.
#ifndef TESTS_HOST_PROCESSORS_TEST_FRAMES_H
#define TESTS_HOST_PROCESSORS_TEST_FRAMES_H

#include <cstdint>
#include <memory>
#include <string>

#include "quendra/media.h"

namespace qtest {

struct FrameRelease {
  void operator()(Quendra::IVideoFrame* frame) const {
    if (frame != nullptr) frame->Release();
  }
};
using FramePtr = std::unique_ptr<Quendra::IVideoFrame, FrameRelease>;

struct ProcRelease {
  void operator()(Quendra::IVideoProc* proc) const {
    if (proc != nullptr) proc->Release();
  }
};
using ProcPtr = std::unique_ptr<Quendra::IVideoProc, ProcRelease>;

struct SourceRelease {
  void operator()(Quendra::IVideoSource* source) const {
    if (source != nullptr) source->Release();
  }
};
using SourcePtr = std::unique_ptr<Quendra::IVideoSource, SourceRelease>;

// A host frame of the format and size with every byte of plane k set to fill[k].
FramePtr MakeFrame(int32_t format, int32_t width, int32_t height, const uint8_t fill[4]);
FramePtr MakeFrame(int32_t format, int32_t width, int32_t height, uint8_t y, uint8_t u, uint8_t v,
                   uint8_t a = 255);
// A format-30 frame of one colour.
FramePtr MakeBgra(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r, uint8_t a);

// Byte `offset` of pixel (x, y) of interface plane `plane` (bytesPerPixel per
// pixel), in picture row order whatever the frame's row order.
uint8_t& At(Quendra::IVideoFrame* frame, int plane, int x, int y, int bytesPerPixel = 1,
            int offset = 0);

Quendra::IVideoProc* Make(const char* name);

void ClearSink();
int32_t SinkCode();
std::string SinkMessage();

}  // namespace qtest

#endif  // TESTS_HOST_PROCESSORS_TEST_FRAMES_H
