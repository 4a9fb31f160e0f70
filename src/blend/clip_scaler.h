// The working format of a clip's pictures, and the two host converters that
// produce them: format 60 for planar YUV targets, format 30 for the RGB family.
#ifndef MONTARIX_BLEND_CLIP_SCALER_H
#define MONTARIX_BLEND_CLIP_SCALER_H

#include <cstdint>

#include "quendra/media.h"

namespace Quendra {

// True for the formats whose clips are drawn from format-30 pictures.
bool IsRgbFamily(int32_t format);

struct ClipScaler {
  IImageConverter* toYuva;   // owned; to format 60 at the clip's size
  IImageConverter* toRgba;   // owned; to format 30 at the clip's size
  int32_t mode;              // 0 undecided, 1 yuvaImage current, 2 rgbaImage current
  IVideoFrame* rgbaImage;    // lent by toRgba
  IVideoFrame* yuvaImage;    // lent by toYuva
};

// Both converters at width x height, or at the input's size when either is 0xFFFF.
ClipScaler* MakeClipScaler(uint16_t width, uint16_t height);
// Releases both converters, then the record; null does nothing.
void ReleaseClipScaler(ClipScaler* scaler);
// Makes `frame` the clip's current picture, converted into the current working format.
void ConvertClipFrame(ClipScaler* scaler, IVideoFrame* frame);
// The current picture in format 60 (wantYuva) or 30, converting it once if needed; null before any frame.
IVideoFrame* SelectClipPicture(ClipScaler* scaler, bool wantYuva);

}  // namespace Quendra

#endif  // MONTARIX_BLEND_CLIP_SCALER_H
