// Finding the plug-in for the library's own managers.
#ifndef MONTARIX_API_PLUGIN_LOADER_H
#define MONTARIX_API_PLUGIN_LOADER_H

#include "quendra/host_api.h"

namespace mxapi {

// Loads the plug-in into manager: the file MONTARIX_PLUGIN names, else
// libmontarix.so in MONTARIX_PLUGIN_DIR, else by the host's search (next to
// libquendra.so, then the loader's folders), else from the build tree.
// Throws montarix::Error("cannot load the plug-in: ...").
void LoadPlugin(qhost::Manager* manager);

}  // namespace mxapi

#endif  // MONTARIX_API_PLUGIN_LOADER_H
