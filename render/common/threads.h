// How many threads the pipeline may use (--threads): the background's
// decoder, the encoder and the other streams' coders all ask here.
#ifndef MONTARIX_TOOL_THREADS_H
#define MONTARIX_TOOL_THREADS_H

namespace mxtool {

// 0 (the default): as many as the machine has; set once, before a render.
void SetThreadLimit(int threads);
// The limit given, or 0 when none was.
int ThreadLimit();
// The cores to plan with: the limit, else the ones this process may run on.
int CoresToUse();

}  // namespace mxtool

#endif  // MONTARIX_TOOL_THREADS_H
