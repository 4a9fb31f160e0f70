/*
 * Loads the plug-in into a manager, from a path in the environment if one is set, else by the
 * manager's own search, and throws montarix::Error when nothing loads.
 */
#include "api/plugin_loader.h"

#include <cstdlib>
#include <string>

#include "common/host_objects.h"
#include "montarix/montarix.h"

namespace mxapi {

void LoadPlugin(qhost::Manager* manager) {
  std::string asked;
  if (const char* file = std::getenv("MONTARIX_PLUGIN"); file && *file) {
    asked = file;
  } else if (const char* dir = std::getenv("MONTARIX_PLUGIN_DIR"); dir && *dir) {
    asked = std::string(dir) + "/libmontarix.so";
  }
  mxtool::ClearSink();
  // A plug-in the caller named is the one used, or none.
  if (!asked.empty()) {
    if (manager->LoadPlugin(asked.c_str())) return;
    throw montarix::Error("cannot load the plug-in: " + mxtool::SinkText());
  }
  if (manager->LoadPlugin()) return;
  // Saved before the sink is cleared again, so the final error reports the default search.
  const std::string reason = mxtool::SinkText();
#ifdef MONTARIX_BUILD_PLUGIN
  mxtool::ClearSink();
  if (manager->LoadPlugin(MONTARIX_BUILD_PLUGIN)) return;
#endif
  throw montarix::Error("cannot load the plug-in: " + reason);
}

}  // namespace mxapi
