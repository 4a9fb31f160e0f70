// Placeholder until the watermark processor lands: refuses to make one.
#include "base/errors.h"
#include "makers.h"

namespace Quendra {
IVideoProc* MakeVideoWaterMarkEffects(IAVManager*) {
  MONTARIX_RAISE(ZelkoError::kNotSupported, "VideoWaterMarkEffects");
}
}  // namespace Quendra
