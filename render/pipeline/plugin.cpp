#include "pipeline/plugin.h"

#include <cstdlib>

#include "common/host_objects.h"

namespace mxtool {
namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool LoadPlugin(qhost::Manager* manager, const std::string& path, std::string* reason) {
  ClearSink();
  if (manager->LoadPlugin(path.c_str())) return true;
  *reason = SinkText();
  // A plug-in the caller or the environment named is the one used, or none.
  if (!path.empty() || Named("MONTARIX_PLUGIN") || Named("MONTARIX_PLUGIN_DIR")) return false;
#ifdef MONTARIX_BUILD_PLUGIN
  ClearSink();
  if (manager->LoadPlugin(MONTARIX_BUILD_PLUGIN)) return true;
#endif
  return false;
}

}  // namespace mxtool
