#include "clip_scaler.h"

namespace Quendra {
namespace {

constexpr int32_t kModeUndecided = 0;
constexpr int32_t kModeYuva = 1;
constexpr int32_t kModeRgba = 2;

IVideoFrame* ConvertWith(IImageConverter* converter, IVideoFrame* frame) {
  return converter != nullptr && frame != nullptr ? converter->Convert(frame) : nullptr;
}

}  // namespace

bool IsRgbFamily(int32_t format) {
  switch (format) {
    case 2: case 3: case 27: case 28: case 29: case 30:
    case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 50:
      return true;
    default:
      return false;
  }
}

ClipScaler* MakeClipScaler(uint16_t width, uint16_t height) {
  const bool keepSize = width == 0xFFFF || height == 0xFFFF;
  const int32_t w = keepSize ? 0 : width;
  const int32_t h = keepSize ? 0 : height;
  // The record first, so that a failed allocation leaves no converter behind.
  ClipScaler* scaler = new ClipScaler{nullptr, nullptr, kModeUndecided, nullptr, nullptr};
  scaler->toYuva = CreateImageConverterEx(PixelFormat::kYuva444, w, h, 0);
  scaler->toRgba = CreateImageConverterEx(PixelFormat::kBgra32, w, h, 0);
  return scaler;
}

void ReleaseClipScaler(ClipScaler* scaler) {
  if (scaler == nullptr) return;
  if (scaler->toYuva != nullptr) scaler->toYuva->Release();
  if (scaler->toRgba != nullptr) scaler->toRgba->Release();
  delete scaler;
}

void ConvertClipFrame(ClipScaler* scaler, IVideoFrame* frame) {
  if (scaler == nullptr || frame == nullptr) return;
  if (scaler->mode == kModeUndecided) scaler->mode = IsRgbFamily(frame->GetFormat()) ? kModeRgba : kModeYuva;
  if (scaler->mode == kModeYuva) {
    scaler->yuvaImage = ConvertWith(scaler->toYuva, frame);
    scaler->rgbaImage = nullptr;
  } else {
    scaler->rgbaImage = ConvertWith(scaler->toRgba, frame);
    scaler->yuvaImage = nullptr;
  }
}

IVideoFrame* SelectClipPicture(ClipScaler* scaler, bool wantYuva) {
  if (scaler == nullptr || scaler->mode == kModeUndecided) return nullptr;
  if (wantYuva) {
    if (scaler->mode == kModeRgba) {
      scaler->mode = kModeYuva;
      if (scaler->yuvaImage == nullptr) scaler->yuvaImage = ConvertWith(scaler->toYuva, scaler->rgbaImage);
    }
    return scaler->yuvaImage;
  }
  if (scaler->mode == kModeYuva) {
    scaler->mode = kModeRgba;
    if (scaler->rgbaImage == nullptr) scaler->rgbaImage = ConvertWith(scaler->toRgba, scaler->yuvaImage);
  }
  return scaler->rgbaImage;
}

}  // namespace Quendra
