// What each processor a job can name does, and what its properties mean:
// the ranges, units and one line of meaning that `montarix list` prints
// beside the type and default the processor itself reports.
#ifndef MONTARIX_TOOL_JOB_CATALOGUE_H
#define MONTARIX_TOOL_JOB_CATALOGUE_H

#include <vector>

namespace mxtool {

struct PropertyEntry {
  const char* name;
  const char* range;    // the values taken, with their unit
  const char* meaning;  // one line
};

enum class ProcessorKind { kProcessor, kEffect, kTransition };

struct ProcessorEntry {
  const char* name;
  ProcessorKind kind;
  const char* meaning;
  std::vector<PropertyEntry> properties;  // in the processor's order (by name)
};

// Every processor the host and the plug-in make, effects and transitions
// included; nullptr for a name not in it.
const std::vector<ProcessorEntry>& Catalogue();
const ProcessorEntry* FindInCatalogue(const char* name);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_JOB_CATALOGUE_H
