#include "processors/registry.h"

namespace qhost {

Quendra::IVideoProc* CreateBuiltinProc(const char*) { return nullptr; }

std::vector<std::string> BuiltinProcNames() { return {}; }

}  // namespace qhost
