// Notes for the person running the tool, on stderr.
#ifndef MONTARIX_TOOL_MESSAGES_H
#define MONTARIX_TOOL_MESSAGES_H

#include <string>

namespace mxtool {

// "montarix: warning: TEXT" on stderr (control characters escaped), unless
// warnings are silenced.
void Warn(const std::string& text);
void SetQuiet(bool quiet);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_MESSAGES_H
