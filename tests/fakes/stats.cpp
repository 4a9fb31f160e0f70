/*
 * Keeps one process-wide set of counters and zeroes them one at a time; a new counter must be
 * added to the list in Reset by hand.
 */
#include "stats.h"

#include <initializer_list>

namespace fakes {

void HostStats::Reset() {
  for (std::atomic<long>* counter : {&sinkFetches, &convertersMade, &converts, &deinterlacersMade,
                                     &deinterlaces, &duplicates, &reads}) {
    counter->store(0);
  }
}

HostStats& Stats() {
  static HostStats stats;
  return stats;
}

}  // namespace fakes
