// What a job will cost in memory, known before it renders.
#ifndef MONTARIX_TOOL_BUDGET_H
#define MONTARIX_TOOL_BUDGET_H

#include <cstdint>

#include "job.h"
#include "quendra/media.h"

namespace mxtool {

// Throws JobError, naming the biggest costs, when the job's estimated peak
// memory on a video of width x height is over limitBytes (0: the default
// share of the machine's memory).
void CheckMemoryBudget(const Job& job, Quendra::IAVManager* manager, int32_t width, int32_t height,
                       int64_t limitBytes);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_BUDGET_H
