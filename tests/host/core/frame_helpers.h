// Small helpers the host core tests share for filling and reading frames.
#ifndef TESTS_HOST_CORE_FRAME_HELPERS_H
#define TESTS_HOST_CORE_FRAME_HELPERS_H

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "quendra/media.h"

namespace hosttest {

using Rgba = std::array<uint8_t, 4>;

// Ends a host object at the end of a scope with its own ending operation.
template <typename T, void (T::*End)()>
struct Ender {
  void operator()(T* object) const {
    if (object) (object->*End)();
  }
};
template <typename T, void (T::*End)() = &T::Release>
using Owned = std::unique_ptr<T, Ender<T, End>>;

using FramePtr = Owned<Quendra::IVideoFrame>;
using SourcePtr = Owned<Quendra::IVideoSource>;
using ConverterPtr = Owned<Quendra::IImageConverter>;
using DeinterlacerPtr = Owned<Quendra::IImageDeinterlace, &Quendra::IImageDeinterlace::Destroy>;

// Marks a host frame as a picture of a job of this colour.
void SetJobColour(Quendra::IVideoFrame* frame, int matrix, bool fullRange, int transfer = 2,
                  double graphicsWhite = 0, int chromaLog2W = 0, int chromaLog2H = 0);

// Writes one colour into every pixel of a format-30 frame (bytes B G R A).
void FillBgra(Quendra::IVideoFrame* frame, const Rgba& rgba);
// The colour of pixel (x, y) of a format-30 frame.
Rgba BgraAt(Quendra::IVideoFrame* frame, int x, int y);
// Byte (x, y) of plane `plane` (one byte per sample).
uint8_t SampleAt(Quendra::IVideoFrame* frame, int plane, int x, int y);

// A frame of another host: format-30 pixels in a plain buffer, rows stored
// bottom-up, with a pitch wider than the line.
class ForeignBottomUpFrame final : public Quendra::IVideoFrame {
 public:
  ForeignBottomUpFrame(int32_t width, int32_t height, int32_t format = 30);
  int32_t GetFormat() override { return format_; }
  void GetSize(int32_t* width, int32_t* height) override {
    *width = width_;
    *height = height_;
  }
  int32_t GetTime() override { return 1234; }
  bool IsTopDown() override { return false; }
  uint8_t* GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) override;
  void Release() override {}
  int32_t GetDuration() override { return 56; }
  IVideoFrame* Duplicate() override { return nullptr; }
  // Pixel of picture row y (memory row height - 1 - y).
  uint8_t* PixelAt(int x, int y) { return bytes_.data() + (height_ - 1 - y) * pitch_ + x * 4; }

 private:
  int32_t format_;
  int32_t width_;
  int32_t height_;
  int32_t pitch_;
  std::vector<uint8_t> bytes_;
};

// A 4x4 BGRA frame whose planes cannot be had: GetPlane throws
// std::bad_alloc, as an allocation failing inside a host call would.
class ThrowingFrame final : public Quendra::IVideoFrame {
 public:
  int32_t GetFormat() override { return 30; }
  void GetSize(int32_t* width, int32_t* height) override {
    *width = 4;
    *height = 4;
  }
  int32_t GetTime() override { return 0; }
  bool IsTopDown() override { return true; }
  uint8_t* GetPlane(int32_t, int32_t*, int32_t*, int32_t*) override { throw std::bad_alloc(); }
  void Release() override {}
  int32_t GetDuration() override { return 0; }
  IVideoFrame* Duplicate() override { return nullptr; }
};

}  // namespace hosttest

#endif  // TESTS_HOST_CORE_FRAME_HELPERS_H
