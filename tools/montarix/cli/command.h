// What every command of the tool is made of: its options (added to its
// CLI11 subcommand) and a run that turns them into one request. The table of
// commands is in main.cpp; the commands are in *_command.cpp.
#ifndef MONTARIX_TOOL_CLI_COMMAND_H
#define MONTARIX_TOOL_CLI_COMMAND_H

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "quendra/host_api.h"

namespace mxcli {

// Exit statuses: a runtime failure, a mistake on the command line. An
// interrupted run exits with 128 + the signal's number (common/signals).
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The options every command takes, before or after the command's name.
struct GlobalOptions {
  std::string pluginPath;
  int quiet = 0;          // -q
  int verbose = 0;        // -v (-vv: debug)
  std::string logLevel;   // --log-level; empty: from -q/-v
  int threads = 0;        // --threads; 0: automatic
};

// -q, -v and --log-level, on the top level and on every command.
void AddLogOptions(CLI::App* app, GlobalOptions& options);
// --plugin and --threads, on the top level and on the commands that render.
void AddPipelineOptions(CLI::App* app, GlobalOptions& options);

// The accepted forms of a time, as a value's kind in help ("TIME") and the
// transform that reads it into milliseconds (0 to 2^31-1).
CLI::Validator TimeValidator();

// The plug-in, loaded when a command first asks for it.
class Context {
 public:
  explicit Context(const GlobalOptions& options) : options_(options) {}
  // The manager with the plug-in loaded, or nullptr with the reason printed.
  qhost::Manager* Plugin();
  // The manager whether or not the plug-in loaded; *reason says why not.
  qhost::Manager& Manager(std::string* reason);
  // "--quiet" or "--log-level error" asked for no progress and no report.
  bool Quiet() const;

 private:
  bool Load();
  const GlobalOptions& options_;
  qhost::Manager manager_;
  bool tried_ = false;
  bool loaded_ = false;
  std::string reason_;
};

class Command {
 public:
  virtual ~Command() = default;
  // Adds the command's options and arguments to its subcommand.
  virtual void Define(CLI::App* app) = 0;
  // Runs the parsed command: its exit status.
  virtual int Run(Context& context) = 0;
};

// Prints "montarix: error: MESSAGE": kFailed.
int Fail(const std::string& message);

// Runs body; an exception becomes its message (or "out of memory") and kFailed.
template <class Body>
int Guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

std::unique_ptr<Command> MakeWaterMarkCommand();
std::unique_ptr<Command> MakeRenderCommand();
std::unique_ptr<Command> MakePreviewCommand();
std::unique_ptr<Command> MakeJoinCommand();
std::unique_ptr<Command> MakeListCommand();
std::unique_ptr<Command> MakeServeCommand();

}  // namespace mxcli

#endif  // MONTARIX_TOOL_CLI_COMMAND_H
