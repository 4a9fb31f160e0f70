// A host frame with real pixel buffers in every format code of media.h that has
// byte samples (layouts in frame_layout.h). Zero-filled at creation. Each plane's
// rows have `padding` bytes after the line bytes, and each plane has guard bytes
// before and after it; all of them hold kGuardByte so that PaddingIntact() tells
// whether anything wrote outside the line bytes.
#ifndef MONTARIX_TESTS_FAKES_FAKE_FRAME_H
#define MONTARIX_TESTS_FAKES_FAKE_FRAME_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_layout.h"
#include "quendra/media.h"
#include "registry.h"

namespace fakes {

using Sample4 = std::array<uint8_t, 4>;

class FakeFrame : public Quendra::IVideoFrame, public Counted {
 public:
  static constexpr uint8_t kGuardByte = 0xA5;
  static constexpr int32_t kGuardBytes = 32;  // before and after each plane
  static constexpr int64_t kMaxPixels = int64_t{1} << 24;  // larger sizes are a test's mistake

  // Null (and a test failure) for a negative size or padding, or more than
  // kMaxPixels pixels. Unknown formats give a frame without planes.
  static FakeFrame* Create(int32_t format, int32_t width, int32_t height, bool topDown = true,
                           int32_t padding = 0);

  // IVideoFrame
  int32_t GetFormat() override;
  void GetSize(int32_t* width, int32_t* height) override;
  int32_t GetTime() override;
  bool IsTopDown() override;
  uint8_t* GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) override;
  void Release() override;
  int32_t GetDuration() override;
  IVideoFrame* Duplicate() override;  // counted in Stats().duplicates

  void SetTime(int32_t t) { time_ = t; }
  void SetDuration(int32_t d) { duration_ = d; }

  int32_t format() const { return format_; }
  int32_t time() const { return time_; }
  int32_t duration() const { return duration_; }
  // False, with a test failure, once the frame is released.
  bool CheckUsable(const char* operation) const { return CheckAlive(operation); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool topDown() const { return topDown_; }
  int32_t padding() const { return padding_; }
  int32_t PlaneCount() const { return layout_.planeCount; }
  int32_t LineBytes(int plane) const;
  int32_t Rows(int plane) const;
  int32_t Pitch(int plane) const;
  const FrameLayout& layout() const { return layout_; }

  // Start of picture row r of a plane (bottom-up frames: memory row rows-1-r).
  // Null and a test failure when out of range.
  uint8_t* Row(int plane, int pictureRow);
  const uint8_t* Row(int plane, int pictureRow) const;
  // One byte of a row; out of range adds a test failure and returns a scratch byte.
  uint8_t& At(int plane, int byteX, int pictureRow);
  uint8_t At(int plane, int byteX, int pictureRow) const;
  // Sets every line byte of a plane.
  void Fill(int plane, uint8_t value);
  // Sets every pixel to the components given (see SetPixel).
  void Paint(const Sample4& components);
  // Component k of pixel (x, y) in picture order: planar formats: plane k at the
  // subsampled position; byte-packed formats: byte k of the pixel; format 1:
  // Y, U, V of the pixel's pair; 16-bit formats: both bytes of component k.
  void SetPixel(int x, int y, const Sample4& components);
  Sample4 Pixel(int x, int y) const;

  // Same format, size and line bytes in picture order (padding, time not compared).
  bool SamePixels(const FakeFrame& other) const;
  // True when every padding and guard byte still holds kGuardByte.
  bool PaddingIntact() const;
  // Where the first damaged padding byte is, or "" when intact.
  std::string PaddingDamage() const;

  // A deep copy (content, padding, orientation, time, duration) that is not
  // counted as a Duplicate call; used by the fakes themselves.
  FakeFrame* Copy() const;

  // Frames lent by a fake (source, converter, proc): Release from outside is a
  // test failure; the owner ends them with ReleaseByOwner.
  void LendFrom(const Counted* owner) { owner_ = owner; }
  bool lent() const { return owner_ != nullptr; }
  void ReleaseByOwner();

 private:
  FakeFrame(int32_t format, int32_t width, int32_t height, bool topDown, int32_t padding);
  template <typename T, typename... Args>
  friend T* MakeCounted(Args&&... args);

  bool ValidPlane(int plane) const { return plane >= 0 && plane < layout_.planeCount; }
  uint8_t* MemoryRow(int plane, int memoryRow);
  const uint8_t* MemoryRow(int plane, int memoryRow) const;
  void Free();

  int32_t format_;
  int32_t width_;
  int32_t height_;
  bool topDown_;
  int32_t padding_;
  int32_t time_ = 0;
  int32_t duration_ = 0;
  FrameLayout layout_;
  std::vector<uint8_t> storage_[4];  // guard, rows * pitch, guard
  const Counted* owner_ = nullptr;
};

// Releases a frame that a test owns when it goes out of scope.
struct ReleaseFrame {
  void operator()(FakeFrame* frame) const {
    if (frame) frame->Release();
  }
};
using FramePtr = std::unique_ptr<FakeFrame, ReleaseFrame>;
inline FramePtr MakeFrame(int32_t format, int32_t width, int32_t height, bool topDown = true,
                          int32_t padding = 0) {
  return FramePtr(FakeFrame::Create(format, width, height, topDown, padding));
}

// The FakeFrame behind an interface pointer, or null when it is something else.
FakeFrame* AsFake(Quendra::IVideoFrame* frame);

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_FAKE_FRAME_H
