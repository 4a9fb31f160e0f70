// The host's built-in effects and transitions, made by name.
#ifndef QHOST_PROCESSORS_REGISTRY_H
#define QHOST_PROCESSORS_REGISTRY_H

#include <string>
#include <vector>

#include "quendra/av_proc.h"

namespace qhost {

// A new built-in processor owned by the caller (ended with Release), or null
// when no built-in has that name (exact, case-sensitive match).
Quendra::IVideoProc* CreateBuiltinProc(const char* name);

// The names CreateBuiltinProc knows, in ascending order.
std::vector<std::string> BuiltinProcNames();

}  // namespace qhost

#endif  // QHOST_PROCESSORS_REGISTRY_H
