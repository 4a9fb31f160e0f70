// Ctrl-C and SIGTERM during a render: the partial files registered here are
// removed and the tool exits with 128 + the signal's number (130, 143).
#ifndef MONTARIX_TOOL_SIGNALS_H
#define MONTARIX_TOOL_SIGNALS_H

#include <string>

namespace mxtool {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (once, from main).
void InstallInterruptHandlers();

// A file to remove if the tool is interrupted; returns a slot for
// ForgetOnInterrupt, or -1 when every slot is taken or the path is too long
// to keep (the file is then only removed by its owner).
int RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt(int slot);

// Called by the handler before it exits (async-signal-safe functions only):
// ends a progress line left open on the terminal.
void SetInterruptLineOpen(bool open);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SIGNALS_H
