// `montarix serve JOB`: the job's composed frame in a local page, scrubbed
// through time, its watermarks dragged into place and saved to the job file.
#ifndef MONTARIX_TOOL_SERVE_SERVER_H
#define MONTARIX_TOOL_SERVE_SERVER_H

#include <string>

namespace qhost {
class Manager;
}

namespace mxtool {

struct ServeRequest {
  std::string jobPath;
  int port = 8765;    // 0: a free port chosen by the system
  bool open = false;  // open the page in the desktop's browser
};

// Serves the page on 127.0.0.1 until SIGINT or SIGTERM; the first line on
// standard output is the address to open. Returns the exit status.
int Serve(qhost::Manager* manager, const ServeRequest& request);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SERVE_SERVER_H
