/*
 * Keeps the current picture of a clip in whichever working format its targets last asked for.
 * ConvertClipFrame drops the old pictures and converts the new frame into the current mode's slot;
 * SelectClipPicture then hands out that slot, or fills another one from it when a target needs a
 * different format. The mode ties the two together: a selection changes it, and later frames are
 * converted straight into the format last selected.
 */
#include "clip_scaler.h"

namespace Quendra {
namespace {

constexpr int32_t kModeUndecided = 0;
constexpr int32_t kModeYuva = 1;
constexpr int32_t kModeRgba = 2;
constexpr int32_t kModeDeep = 3;

IVideoFrame* ConvertWith(IImageConverter* converter, IVideoFrame* frame) {
  // Passing null through lets a missing converter or an earlier failed conversion end as a null
  // picture.
  return converter != nullptr && frame != nullptr ? converter->Convert(frame) : nullptr;
}

int32_t ModeFor(int32_t workingFormat) {
  switch (workingFormat) {
    case PixelFormat::kBgra32: return kModeRgba;
    case PixelFormat::kYuva444P16: return kModeDeep;
    default: return kModeYuva;
  }
}

IImageConverter* ConverterFor(ClipScaler* scaler, int32_t mode) {
  switch (mode) {
    case kModeRgba: return scaler->toRgba;
    case kModeDeep:
      // Runs again on a later call if creation returned null. The stored size is 0 by 0 when the
      // clip keeps its input's size.
      if (scaler->toDeep == nullptr) {
        scaler->toDeep = CreateImageConverterEx(PixelFormat::kYuva444P16, scaler->width, scaler->height, 0);
      }
      return scaler->toDeep;
    default: return scaler->toYuva;
  }
}

// Returns a reference so that callers can fill the slot as well as read it.
IVideoFrame*& ImageFor(ClipScaler* scaler, int32_t mode) {
  switch (mode) {
    case kModeRgba: return scaler->rgbaImage;
    case kModeDeep: return scaler->deepImage;
    default: return scaler->yuvaImage;
  }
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

bool IsDeepYuv(int32_t format) {
  switch (format) {
    case 100: case 101: case 102: case 103: case 104: case 105:
    case 110: case 111: case 112: case 114: case 115:
    case 120: case 121: case 122: case 123: case 124: case 125:
    case 130: case 131:
      return true;
    default:
      return false;
  }
}

int32_t WorkingFormatFor(int32_t format) {
  if (IsDeepYuv(format)) return PixelFormat::kYuva444P16;
  // A format in neither list falls to kYuva444.
  return IsRgbFamily(format) ? PixelFormat::kBgra32 : PixelFormat::kYuva444;
}

ClipScaler* MakeClipScaler(uint16_t width, uint16_t height) {
  // One 0xFFFF discards both sizes: 640 by 0xFFFF becomes 0 by 0.
  const bool keepSize = width == 0xFFFF || height == 0xFFFF;
  const int32_t w = keepSize ? 0 : width;
  const int32_t h = keepSize ? 0 : height;
  // The record first, so that a failed allocation leaves no converter behind.
  ClipScaler* scaler = new ClipScaler{nullptr, nullptr, kModeUndecided, nullptr, nullptr};
  scaler->width = w;
  scaler->height = h;
  scaler->toYuva = CreateImageConverterEx(PixelFormat::kYuva444, w, h, 0);
  scaler->toRgba = CreateImageConverterEx(PixelFormat::kBgra32, w, h, 0);
  return scaler;
}

void ReleaseClipScaler(ClipScaler* scaler) {
  if (scaler == nullptr) return;
  if (scaler->toYuva != nullptr) scaler->toYuva->Release();
  if (scaler->toRgba != nullptr) scaler->toRgba->Release();
  if (scaler->toDeep != nullptr) scaler->toDeep->Release();
  delete scaler;
}

void ConvertClipFrame(ClipScaler* scaler, IVideoFrame* frame, int32_t wanted) {
  if (scaler == nullptr || frame == nullptr) return;
  // Only a clip's first frame gets here; afterwards `wanted` is ignored and the mode stands until
  // a selection changes it.
  if (scaler->mode == kModeUndecided) {
    scaler->mode = wanted == PixelFormat::kYuva444P16 ? kModeDeep
                   : IsRgbFamily(frame->GetFormat()) ? kModeRgba
                                                     : kModeYuva;
  }
  // All three slots must go, or a later selection would return a picture of the previous frame.
  ForgetPictures(scaler);
  ImageFor(scaler, scaler->mode) = ConvertWith(ConverterFor(scaler, scaler->mode), frame);
}

IVideoFrame* SelectClipPicture(ClipScaler* scaler, int32_t workingFormat) {
  if (scaler == nullptr || scaler->mode == kModeUndecided) return nullptr;
  const int32_t mode = ModeFor(workingFormat);
  if (scaler->mode != mode) {
    // Must be read before the mode changes, as it is the source of the conversion.
    IVideoFrame* current = ImageFor(scaler, scaler->mode);
    scaler->mode = mode;
    IVideoFrame*& image = ImageFor(scaler, mode);
    // A filled slot already shows this frame, so switching from 60 to 30 and back converts only
    // once.
    if (image == nullptr) image = ConvertWith(ConverterFor(scaler, mode), current);
  }
  return ImageFor(scaler, mode);
}

IVideoFrame* SelectClipPicture(ClipScaler* scaler, bool wantYuva) {
  return SelectClipPicture(scaler, wantYuva ? PixelFormat::kYuva444 : PixelFormat::kBgra32);
}

bool HoldsPicture(const ClipScaler* scaler) {
  return scaler->rgbaImage != nullptr || scaler->yuvaImage != nullptr || scaler->deepImage != nullptr;
}

// The mode survives, so the next frame keeps the clip's working format.
void ForgetPictures(ClipScaler* scaler) {
  scaler->rgbaImage = nullptr;
  scaler->yuvaImage = nullptr;
  scaler->deepImage = nullptr;
}

}  // namespace Quendra
