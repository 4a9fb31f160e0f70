/*
 * Reads and writes test pixels straight through GetPlane, and marks host frames with a job's
 * colour. The pixel helpers find a byte at y * pitch + x, counting rows in memory order without
 * asking IsTopDown, so on a bottom-up frame row 0 is the bottom of the picture. The caller must
 * pass coordinates that lie inside the plane.
 */
#include "frame_helpers.h"

#include "quendra/colour.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"

namespace hosttest {

void SetJobColour(Quendra::IVideoFrame* frame, int matrix, bool fullRange, int transfer, double graphicsWhite,
                  int chromaLog2W, int chromaLog2H) {
  qhost::JobColour colour;
  colour.matrix = matrix;
  colour.fullRange = fullRange;
  colour.transfer = transfer;
  colour.graphicsWhite = graphicsWhite;
  colour.chromaLog2W = chromaLog2W;
  colour.chromaLog2H = chromaLog2H;
  // The cast is unchecked, so the frame must be one the host itself made.
  static_cast<qhost::Frame*>(frame)->SetColour(qhost::ColourSettings::Make(colour));
}

void FillBgra(Quendra::IVideoFrame* frame, const Rgba& rgba) {
  int32_t line = 0, pitch = 0, rows = 0;
  uint8_t* plane = frame->GetPlane(0, &line, &pitch, &rows);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < line / 4; ++x) {
      uint8_t* pixel = plane + y * pitch + x * 4;
      // Rgba holds R G B A, so red and blue change places on the way into memory.
      pixel[0] = rgba[2];
      pixel[1] = rgba[1];
      pixel[2] = rgba[0];
      pixel[3] = rgba[3];
    }
  }
}

Rgba BgraAt(Quendra::IVideoFrame* frame, int x, int y) {
  int32_t line = 0, pitch = 0, rows = 0;
  const uint8_t* pixel = frame->GetPlane(0, &line, &pitch, &rows) + y * pitch + x * 4;
  return Rgba{pixel[2], pixel[1], pixel[0], pixel[3]};
}

uint8_t SampleAt(Quendra::IVideoFrame* frame, int plane, int x, int y) {
  int32_t line = 0, pitch = 0, rows = 0;
  return frame->GetPlane(plane, &line, &pitch, &rows)[y * pitch + x];
}

// The 12 spare bytes keep pitch and line apart: width 4 gives 16 line bytes but a pitch of 28.
ForeignBottomUpFrame::ForeignBottomUpFrame(int32_t width, int32_t height, int32_t format)
    : format_(format), width_(width), height_(height), pitch_(width * 4 + 12),
      bytes_(static_cast<size_t>(pitch_) * height, 0) {}

uint8_t* ForeignBottomUpFrame::GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) {
  if (index != 0) {
    *lineBytes = *pitch = *rows = 0;
    return nullptr;
  }
  *lineBytes = width_ * 4;
  *pitch = pitch_;
  *rows = height_;
  return bytes_.data();
}

}  // namespace hosttest
