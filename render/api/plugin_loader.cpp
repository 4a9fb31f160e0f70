/*
 * Turns a false result from the tool's plug-in loader, with its reason, into a montarix::Error.
 */
#include "api/plugin_loader.h"

#include <string>

#include "montarix/montarix.h"
#include "pipeline/plugin.h"

namespace mxapi {

void LoadPlugin(qhost::Manager* manager) {
  std::string reason;
  if (!mxtool::LoadPlugin(manager, std::string(), &reason)) throw montarix::Error("cannot load the plug-in: " + reason);
}

}  // namespace mxapi
