/*
 * Keeps one process-wide thread limit; without one, CoresToUse falls back to libavutil's CPU
 * count.
 */
#include "common/threads.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace mxtool {
namespace {
int limit = 0;
}  // namespace

void SetThreadLimit(int threads) { limit = threads > 0 ? threads : 0; }
int ThreadLimit() { return limit; }
int CoresToUse() { return limit > 0 ? limit : av_cpu_count(); }

}  // namespace mxtool
