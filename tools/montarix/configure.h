// Making a job's processor through the host manager and configuring it
// through the plug-in's interfaces.
#ifndef MONTARIX_TOOL_CONFIGURE_H
#define MONTARIX_TOOL_CONFIGURE_H

#include "host_objects.h"
#include "job.h"

namespace mxtool {

// The configured processor. Throws HostError naming the job entry that the
// manager or the processor refused, with the sink's code and message.
ProcPtr BuildProcessor(const Job& job, Quendra::IAVManager* manager);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_CONFIGURE_H
