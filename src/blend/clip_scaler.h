// The working format of a clip's pictures, and the host converters that
// produce them: format 60 for planar YUV targets, format 30 for the RGB family,
// format 125 (16 bits) for the deep YUV targets.
#ifndef MONTARIX_BLEND_CLIP_SCALER_H
#define MONTARIX_BLEND_CLIP_SCALER_H

#include <cstdint>

#include "quendra/media.h"

namespace Quendra {

// True for the formats whose clips are drawn from format-30 pictures.
bool IsRgbFamily(int32_t format);
// True for the formats whose clips are drawn from format-125 pictures.
bool IsDeepYuv(int32_t format);
// The working format a target of `format` is drawn from: 125, 30 or 60.
int32_t WorkingFormatFor(int32_t format);

struct ClipScaler {
  IImageConverter* toYuva;   // owned; to format 60 at the clip's size
  IImageConverter* toRgba;   // owned; to format 30 at the clip's size
  int32_t mode;              // 0 undecided, 1 yuvaImage current, 2 rgbaImage current, 3 deepImage current
  IVideoFrame* rgbaImage;    // lent by toRgba
  IVideoFrame* yuvaImage;    // lent by toYuva
  // Deep targets only: made on first need, so that clips drawn on 8-bit
  // frames make nothing more.
  IImageConverter* toDeep = nullptr;  // owned; to format 125 at the clip's size
  IVideoFrame* deepImage = nullptr;   // lent by toDeep
  int32_t width = 0;                  // the size the converters were asked for
  int32_t height = 0;
};

// The first two converters at width x height, or at the input's size when either is 0xFFFF.
ClipScaler* MakeClipScaler(uint16_t width, uint16_t height);
// Releases the converters, then the record; null does nothing.
void ReleaseClipScaler(ClipScaler* scaler);
// Makes `frame` the clip's current picture, converted into the current working
// format. A clip's first frame goes into format 60 or 30 by its own format,
// unless the target asks for format 125 (wanted), which it then goes into.
void ConvertClipFrame(ClipScaler* scaler, IVideoFrame* frame, int32_t wanted = 0);
// The current picture in format 60 (wantYuva) or 30, converting it once if needed; null before any frame.
IVideoFrame* SelectClipPicture(ClipScaler* scaler, bool wantYuva);
// The same for any working format (60, 30 or 125).
IVideoFrame* SelectClipPicture(ClipScaler* scaler, int32_t workingFormat);
// Whether the scaler holds a picture in any working format.
bool HoldsPicture(const ClipScaler* scaler);
// Forgets the pictures (lent, so nothing is released).
void ForgetPictures(ClipScaler* scaler);

}  // namespace Quendra

#endif  // MONTARIX_BLEND_CLIP_SCALER_H
