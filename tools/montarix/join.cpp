/*
 * Refuses every join request by throwing OutputError, touching no file.
 */
#include "join.h"

#include "output.h"

namespace mxtool {

void JoinPieces(const JoinRequest&) { throw OutputError("joining pieces is not built yet"); }

}  // namespace mxtool
