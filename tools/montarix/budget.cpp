/*
 * Defines CheckMemoryBudget with an empty body: it returns without throwing.
 */
#include "budget.h"

namespace mxtool {

void CheckMemoryBudget(const Job&, Quendra::IAVManager*, int32_t, int32_t, int64_t) {}

}  // namespace mxtool
