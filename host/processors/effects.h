// Makers of the built-in effects. Properties (all decimal text):
//   every effect  "duration"  span length in ms (default 1000)
//   "Opacity"     "alpha"     0 (invisible) to 255 (unchanged), default 255;
//                             decimal fractions are rounded
//   "FadeIn"      -           rises from invisible at t = 0 to unchanged at
//                             t = duration; a negative duration (unknown
//                             length) leaves the picture unchanged
//   "FadeOut"     -           the reverse of "FadeIn"
//   "Grayscale"   -           removes the colour
//   "Blur"        "radius"    box blur radius in pixels, 0 to 64, default 2
//   "Brightness"  "amount"    -255 to 255 added to luma or R, G, B, default 0
// Opacity and fades act on alpha where the picture has it and fade the colour
// to black otherwise.
#ifndef QHOST_PROCESSORS_EFFECTS_H
#define QHOST_PROCESSORS_EFFECTS_H

#include "quendra/av_proc.h"

namespace qhost {

Quendra::IVideoProc* MakeOpacity();
Quendra::IVideoProc* MakeFadeIn();
Quendra::IVideoProc* MakeFadeOut();
Quendra::IVideoProc* MakeGrayscale();
Quendra::IVideoProc* MakeBlur();
Quendra::IVideoProc* MakeBrightness();

}  // namespace qhost

#endif  // QHOST_PROCESSORS_EFFECTS_H
