// Pictures the tool draws itself, handed to the host as frames.
#ifndef MONTARIX_TOOL_PICTURE_H
#define MONTARIX_TOOL_PICTURE_H

#include <cstdint>
#include <vector>

#include "quendra/media.h"

namespace mxtool {

// A packed B G R A picture in memory, seen by the host through IVideoFrame
// (format 30). It is only ever an input of the host's converters: Release
// does nothing (the picture is the caller's) and Duplicate gives null.
class BgraPicture final : public Quendra::IVideoFrame {
 public:
  BgraPicture(int32_t width, int32_t height);

  uint8_t* Row(int32_t y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return width_ * 4; }
  // Colour premultiplied by alpha, as the canvas is: layers composed over a
  // translucent canvas then blend as "over" does (writers divide it out).
  void Fill(const uint8_t rgba[4]);
  void SetTime(int32_t t) { time_ = t; }

  int32_t GetFormat() override { return Quendra::PixelFormat::kBgra32; }
  void GetSize(int32_t* width, int32_t* height) override;
  int32_t GetTime() override { return time_; }
  bool IsTopDown() override { return true; }
  uint8_t* GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) override;
  void Release() override {}
  int32_t GetDuration() override { return 0; }
  Quendra::IVideoFrame* Duplicate() override { return nullptr; }

 private:
  int32_t width_;
  int32_t height_;
  int32_t time_ = 0;
  std::vector<uint8_t> pixels_;
};

// Draws the "gradient" canvas pattern at time t: the colour shaded from top
// to bottom with a light band sweeping across once every four seconds
// (premultiplied by the colour's alpha, as Fill).
void DrawGradient(BgraPicture* picture, const uint8_t rgba[4], int32_t t);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_PICTURE_H
