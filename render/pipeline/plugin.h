// Loading the plug-in into the host's manager, for the tool and the library alike.
#ifndef MONTARIX_TOOL_RENDER_PLUGIN_H
#define MONTARIX_TOOL_RENDER_PLUGIN_H

#include <string>

#include "quendra/host_api.h"

namespace mxtool {

// Loads the plug-in: the file `path` names when it is not empty; else by the
// host's search (MONTARIX_PLUGIN, MONTARIX_PLUGIN_DIR, next to libquendra.so,
// the loader's folders); else, when no variable named one, the plug-in of
// the build tree this code was built in. False with the host's reason.
bool LoadPlugin(qhost::Manager* manager, const std::string& path, std::string* reason);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_RENDER_PLUGIN_H
