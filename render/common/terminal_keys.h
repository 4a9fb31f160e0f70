// Keys typed on the controlling terminal while a render runs: `q` (or `Q`)
// asks the render to finish, as the first Ctrl-C does. The terminal is put
// in non-canonical, no-echo mode for the time (Ctrl-C still interrupts) and
// given back as it was on every way out: the end of the render, an error or
// exception, exit(), and the interrupt handler before the tool ends.
#ifndef MONTARIX_TOOL_TERMINAL_KEYS_H
#define MONTARIX_TOOL_TERMINAL_KEYS_H

#include <string>
#include <thread>

namespace mxtool {

class TerminalKeys {
 public:
  // Reads keys only when the tool's messages go to a terminal, the tool is
  // in that terminal's foreground, /dev/tty opens, and `input` (the
  // render's input: a path, "-" for standard input) is not the terminal
  // itself. Otherwise the terminal is never touched.
  explicit TerminalKeys(const std::string& input);
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  bool reading() const { return tty_ >= 0; }

 private:
  void Stop();

  int tty_ = -1;
  int wake_[2] = {-1, -1};
  std::thread reader_;
};

// Gives the terminal its mode back if TerminalKeys changed it and the tool
// is still in the terminal's foreground. Async-signal-safe: the interrupt
// handler calls it before the tool ends.
void RestoreTerminal();

}  // namespace mxtool

#endif  // MONTARIX_TOOL_TERMINAL_KEYS_H
