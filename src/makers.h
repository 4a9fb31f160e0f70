// Makers of the module's processors, as the factory's table names them. Each
// returns the new processor's IVideoProc interface or raises.
#ifndef MONTARIX_MAKERS_H
#define MONTARIX_MAKERS_H

#include "quendra/media.h"

namespace Quendra {
IVideoProc* MakeVideoComposite(IAVManager* manager);
IVideoProc* MakeVideoWaterMarkEffects(IAVManager* manager);
}  // namespace Quendra

#endif  // MONTARIX_MAKERS_H
