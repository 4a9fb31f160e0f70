// montarix: renders compositions and watermarked videos from job files or
// from a one-line watermark command. This file is the table of commands and
// what all of them share: the options before the command, the exit statuses,
// the log level. Each command reads its options and makes one request.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "cli/command.h"
#include "cli/version.h"
#include "common/av_error.h"
#include "common/messages.h"
#include "common/signals.h"
#include "common/threads.h"

namespace {

using mxcli::Command;
using mxcli::GlobalOptions;
using mxcli::kUsage;

struct CommandEntry {
  const char* name;
  const char* summary;
  bool renders;  // takes --plugin and --threads
  std::unique_ptr<Command> (*make)();
};

const CommandEntry kCommands[] = {
    {"watermark", "watermark videos: montarix watermark IN --image logo.png -o OUT", true, mxcli::MakeWaterMarkCommand},
    {"render", "render job files", true, mxcli::MakeRenderCommand},
    {"preview", "render the frame at one time to a PNG file", true, mxcli::MakePreviewCommand},
    {"join", "join the pieces of a --segment render without re-encoding", false, mxcli::MakeJoinCommand},
    {"list", "list the processors and output kinds", true, mxcli::MakeListCommand},
    {"serve", "show the job's frames in a local page: scrub, drag watermarks, save", true, mxcli::MakeServeCommand},
};

const char kExamples[] =
    "Examples:\n"
    "  montarix watermark in.mp4 --image logo.png --anchor bottom-right --size 15% -o out.mp4\n"
    "  montarix watermark in.mp4 --text '<b>Live</b>' --from 2s --to 5s --fade-in 500ms -o out.mp4\n"
    "  montarix render job.json -o out.mp4\n"
    "\n"
    "montarix COMMAND --help for a command's options; man montarix for all of them.\n"
    "The job format: docs/job-format.md; recipes: examples/recipes/.";

std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The first word that is not an option (or an option's value): the command
// the user meant; empty when there is none.
std::string CommandWord(int argc, char** argv) {
  static const char* const kTakesValue[] = {"--plugin", "--log-level", "--threads"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
    if (arg.empty() || arg[0] != '-') return arg;
    for (const char* option : kTakesValue) {
      if (arg == option) ++i;
    }
  }
  return {};
}

// "unknown command 'foo'; the nearest is 'join' (commands: ...)"; empty for a command.
std::string UnknownCommand(const std::string& word) {
  const CommandEntry* nearest = nullptr;
  std::string names;
  for (const CommandEntry& entry : kCommands) {
    if (word == entry.name) return {};
    if (!nearest || Distance(word, entry.name) < Distance(word, nearest->name)) nearest = &entry;
    names += (names.empty() ? "" : ", ") + std::string(entry.name);
  }
  return "unknown command '" + mxtool::Printable(word) + "'; did you mean '" + nearest->name + "'? (commands: " +
         names + ")";
}

// The level -q, -v and --log-level ask for; false when they disagree.
bool ReadLogLevel(const GlobalOptions& options, mxtool::LogLevel* level) {
  using mxtool::LogLevel;
  static const struct {
    const char* name;
    LogLevel level;
  } kLevels[] = {{"quiet", LogLevel::kQuiet}, {"error", LogLevel::kError}, {"warning", LogLevel::kWarning},
                 {"info", LogLevel::kInfo},   {"debug", LogLevel::kDebug}};
  if (options.quiet > 0 && options.verbose > 0) return false;
  *level = options.quiet > 0     ? LogLevel::kError
           : options.verbose > 1 ? LogLevel::kDebug
           : options.verbose > 0 ? LogLevel::kInfo
                                 : LogLevel::kWarning;
  for (const auto& known : kLevels) {
    if (options.logLevel == known.name) *level = known.level;
  }
  return true;
}

int Run(int argc, char** argv) {
  CLI::App app{"montarix: watermarks videos and renders compositions", "montarix"};
  app.require_subcommand(1);
  app.fallthrough();  // the options before the command also after it
  app.set_version_flag("-V,--version", [] { return mxcli::VersionText(); }, "print the versions of montarix and its libraries");
  app.footer(kExamples);
  GlobalOptions global;
  mxcli::AddLogOptions(&app, global);
  mxcli::AddPipelineOptions(&app, global);

  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  for (const CommandEntry& entry : kCommands) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.summary);
    sub->footer("");  // the examples are the top level's
    mxcli::AddLogOptions(sub, global);
    if (entry.renders) mxcli::AddPipelineOptions(sub, global);
    commands.emplace_back(sub, entry.make());
    commands.back().second->Define(sub);
  }

  // A word where the command goes that is none: the nearest command's name,
  // before CLI11 reads the rest as that command's arguments.
  const std::string word = CommandWord(argc, argv);
  if (!word.empty()) {
    const std::string unknown = UnknownCommand(word);
    if (!unknown.empty()) {
      mxtool::Error(unknown);
      return kUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and the version go out as written; a mistake quotes the user's
    // words, so it is printed with their control characters escaped.
    if (e.get_exit_code() == 0) return app.exit(e);
    mxtool::Error(std::string(e.what()) + " (see " + (word.empty() ? "montarix" : "montarix " + word) + " --help)");
    return kUsage;
  }

  mxtool::LogLevel level = mxtool::LogLevel::kWarning;
  if (!ReadLogLevel(global, &level)) {
    mxtool::Error("-q and -v ask for opposite things: give one, or --log-level LEVEL");
    return kUsage;
  }
  mxtool::SetLogLevel(level);
  av_log_set_level(mxtool::FfmpegLogLevel(level));
  mxtool::SetThreadLimit(global.threads);
  mxtool::InstallInterruptHandlers();

  mxcli::Context context(global);
  for (auto& [sub, command] : commands) {
    if (sub->parsed()) return command->Run(context);
  }
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return mxcli::Fail(e.what());
  }
}
