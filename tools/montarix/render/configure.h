// Making a job's processor through the host manager and configuring it
// through the plug-in's interfaces.
#ifndef MONTARIX_TOOL_CONFIGURE_H
#define MONTARIX_TOOL_CONFIGURE_H

#include "common/host_objects.h"
#include "job/job.h"

namespace mxtool {

// The configured processor for a video of width x height (the upright
// picture the processor composes on; sizes given as percentages or by one
// side are resolved against it), whose pixels have the shape sampleAspect
// ({0, 1}: unknown, taken as square). Throws HostError naming the job entry that
// the manager or the processor refused, with the sink's code and message.
ProcPtr BuildProcessor(const Job& job, Quendra::IAVManager* manager, int32_t width, int32_t height,
                       Rational sampleAspect = Rational{0, 1});

}  // namespace mxtool

#endif  // MONTARIX_TOOL_CONFIGURE_H
