// What a render may write to: never a file the job reads. Files are compared
// by device and inode, as the host opens them, so links and other spellings
// of one file are caught.
#ifndef MONTARIX_TOOL_FILE_GUARD_H
#define MONTARIX_TOOL_FILE_GUARD_H

#include <string>

#include "job/job.h"

namespace mxtool {

struct RenderRequest;

// Throws OutputError when the output file is one of the job's inputs.
void CheckNotAnInput(const Job& job, const std::string& output);

// Throws OutputError when the --progress file of the request would destroy
// something the user keeps (an input, the job file, the output), is a
// folder, cannot be written, or shares standard output with the video.
// Nothing is opened or created.
void CheckProgressTarget(const Job& job, const RenderRequest& request);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_FILE_GUARD_H
