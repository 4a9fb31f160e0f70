// `montarix --version`: the tool's version and the libraries' it runs on.
#ifndef MONTARIX_TOOL_CLI_VERSION_H
#define MONTARIX_TOOL_CLI_VERSION_H

#include <string>

namespace mxcli {

// "montarix 0.1.0", then one line per library: FFmpeg's (built against and
// running), Pango, Cairo and the video encoders with the library files
// they are in.
std::string VersionText();

}  // namespace mxcli

#endif  // MONTARIX_TOOL_CLI_VERSION_H
