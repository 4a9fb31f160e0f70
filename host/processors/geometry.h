// Built-in effects that make a picture of another size (process mode 4: a
// new picture each time, owned by the effect until its next call):
//   "Rotate"  "angle"     degrees clockwise, -360 to 360, default 0: the
//                         picture turned about its centre, in a box that
//                         holds it whole, transparent around it
//   "Tile"    "spacingX", "spacingY"  pixels between the centres of
//                         neighbouring copies, 16 to 16384, default 200, 150;
//             "angle"     the grid and each copy turned by it
//                         the picture repeated over the whole canvas the
//                         caller's placement gives (its width and height)
// Both need a picture with alpha. The result is made again only when the
// picture's content, size or format, the canvas or a property changes; for
// a still logo it is made once.
#ifndef QHOST_PROCESSORS_GEOMETRY_H
#define QHOST_PROCESSORS_GEOMETRY_H

#include "quendra/av_proc.h"

namespace qhost {

Quendra::IVideoProc* MakeRotate();
Quendra::IVideoProc* MakeTile();

}  // namespace qhost

#endif  // QHOST_PROCESSORS_GEOMETRY_H
