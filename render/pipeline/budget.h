// What a job will cost in memory, known before it renders.
#ifndef MONTARIX_TOOL_BUDGET_H
#define MONTARIX_TOOL_BUDGET_H

#include <cstdint>
#include <string>
#include <vector>

#include "job/job.h"
#include "output/output.h"
#include "quendra/media.h"

namespace mxtool {

// One part of a job's estimated peak memory.
struct MemoryCost {
  std::string what;  // "watermarks[2] (logo.png, 8192x8192 picture)"
  int64_t bytes = 0;
};

// The job's estimated peak memory on a video of width x height (0 x 0: the
// background's own size, read from its header), part by part, biggest
// first: pictures at their working size (file sources' sizes read from
// their headers, nothing decoded), decoders with the threads the host gives
// them, the frames in flight between the stages, and what the writer holds
// (`writer`; null: nothing counted). The background's decoder has
// decoderThreads frame threads (0: as many as BackgroundDecoderThreads
// gives). onePicture: a preview or a picture output, one frame in flight.
std::vector<MemoryCost> EstimateMemory(const Job& job, Quendra::IAVManager* manager, int32_t width, int32_t height,
                                       int decoderThreads = 0, const WriterMemory* writer = nullptr,
                                       bool onePicture = false);

// Throws JobError, naming the biggest costs (and, for many layers, what
// they take in all), when the job's estimated peak memory on a video of
// width x height is over limitBytes (0: DefaultMemoryLimit()).
void CheckMemoryBudget(const Job& job, Quendra::IAVManager* manager, int32_t width, int32_t height,
                       int64_t limitBytes, int decoderThreads = 0, const WriterMemory* writer = nullptr,
                       bool onePicture = false);

// A figure that does not change with what else runs: the memory limit of
// the process's control group where it has one, else the machine's
// physical memory, less a margin for the rest of the system (an eighth, at
// least 256 MiB, at most 4 GiB).
int64_t DefaultMemoryLimit();

// The same from given figures (-1: no control group limit), for tests.
int64_t MemoryLimitOf(int64_t cgroupLimit, int64_t physical);

// "512M", "4G", "1500000K", "123456789" (bytes; K, M, G, T are powers of
// 1024); -1 when the text is not such a size.
int64_t ParseByteSize(const std::string& text);

// "1.5 GiB", "300 MiB", "12 KiB".
std::string ByteSizeText(int64_t bytes);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_BUDGET_H
