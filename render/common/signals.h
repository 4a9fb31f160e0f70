// Signals during a render: the partial files registered here are removed
// before the tool ends. Ctrl-C, SIGTERM and SIGHUP exit with 128 + the
// signal's number (130, 143, 129); other signals that end a process (SIGQUIT,
// SIGUSR1, SIGALRM, ...) end it as they would have, after the clean-up.
// SIGXFSZ and SIGPIPE are ignored: a write past the file size limit or into
// a closed pipe fails with EFBIG or EPIPE, and the render reports that.
#ifndef MONTARIX_TOOL_SIGNALS_H
#define MONTARIX_TOOL_SIGNALS_H

#include <string>

namespace mxtool {

// Installs the handlers (once, from main).
void InstallInterruptHandlers();

// A file to remove if the tool is interrupted; returns a slot for
// ForgetOnInterrupt, or -1 when every slot is taken or the path is too long
// to keep (the file is then only removed by its owner).
int RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt(int slot);

// Called by the handler before it exits (async-signal-safe functions only):
// ends a progress line left open on the terminal.
void SetInterruptLineOpen(bool open);

// While on, the first Ctrl-C (SIGINT) does not end the tool: it asks the
// render to stop reading its input and finish the output, and says so; a
// second one ends the tool as before. SIGTERM and SIGHUP always end it.
void SetFinishOnInterrupt(bool on);
// Whether a Ctrl-C (or a key) asked the render to finish (cleared by
// SetFinishOnInterrupt).
bool FinishRequested();
// What the first Ctrl-C does, asked another way (`byKey`: a key on the
// terminal): says so and returns true, or returns false when finishing is
// off or was asked already. Async-signal-safe.
bool RequestFinish(bool byKey);
// Whether the finish was asked by a key rather than by Ctrl-C.
bool FinishedByKey();

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SIGNALS_H
