// Placeholder until the compositor lands: refuses to make one.
#include "base/errors.h"
#include "makers.h"

namespace Quendra {
IVideoProc* MakeVideoComposite(IAVManager*) { MONTARIX_RAISE(ZelkoError::kNotSupported, "VideoComposite"); }
}  // namespace Quendra
