// What a montarix::Job holds: the tool's own job records.
#ifndef MONTARIX_API_JOB_IMPL_H
#define MONTARIX_API_JOB_IMPL_H

#include "job/job.h"
#include "montarix/montarix.h"

struct montarix::Job::Impl {
  mxtool::Job job;
};

#endif  // MONTARIX_API_JOB_IMPL_H
