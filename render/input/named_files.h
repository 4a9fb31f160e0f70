// The files a job names, checked before anything opens them: each one a
// regular file (common/regular_file.h), each picture no larger than the
// decoders take. A FIFO, a device or a directory is refused here, by name
// and kind, and never waited on; a file that is not there at all is left to
// the host, which refuses it with its own error code.
#ifndef MONTARIX_TOOL_NAMED_FILES_H
#define MONTARIX_TOOL_NAMED_FILES_H

#include "job/job.h"

namespace mxtool {

// Throws JobError naming the background or the clip or watermark, its file
// and what stands there ("watermarks[0]: cannot read logo.fifo: it is a
// FIFO, not a regular file"), or both sizes of a picture too large.
// withBackground: the background video is a file of the job's (not the
// caller's frames, not standard input).
void CheckNamedFiles(const Job& job, bool withBackground = true);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_NAMED_FILES_H
