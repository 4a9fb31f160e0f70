// Makers of the built-in transitions. Properties (decimal text or a word):
//   every transition  "duration"   span length in ms (default 1000)
//   "Fade"            -            the picture's opacity rises from 0 at t = 0
//                                  to its own alpha at t = duration
//   "Wipe"            "direction"  the picture is revealed by an edge moving
//                                  that way: "right" (default) uncovers it from
//                                  its left side, "left" from its right side,
//                                  "down" from its top, "up" from its bottom
//   "Slide"           "direction"  the picture moves that way into its place,
//                                  from just outside the target: "left"
//                                  (default) comes in from the right edge,
//                                  "right" from the left, "up" from the bottom,
//                                  "down" from the top
#ifndef QHOST_PROCESSORS_TRANSITIONS_H
#define QHOST_PROCESSORS_TRANSITIONS_H

#include "quendra/av_proc.h"

namespace qhost {

Quendra::IVideoProc* MakeFadeTransition();
Quendra::IVideoProc* MakeWipe();
Quendra::IVideoProc* MakeSlide();

}  // namespace qhost

#endif  // QHOST_PROCESSORS_TRANSITIONS_H
