/*
 * Holds what the commands share: global options, the time validator, the printing of failures, and
 * the Context that loads the plug-in on demand. Commands ask Context::Plugin for a manager and
 * stop when it is null; the outcome of the one load attempt is remembered for later calls.
 */
#include "cli/command.h"

#include <cstdint>

#include "common/host_objects.h"
#include "common/messages.h"
#include "common/time_text.h"
#include "pipeline/plugin.h"

namespace mxcli {

void AddLogOptions(CLI::App* app, GlobalOptions& options) {
  app->add_flag("-q,--quiet", options.quiet, "print nothing but errors: no progress, warnings or report");
  // A flag bound to an int counts its repeats, which is how -vv comes to 2.
  app->add_flag("-v,--verbose", options.verbose, "also print FFmpeg's notes; twice (-vv): --log-level debug");
  app->add_option("--log-level", options.logLevel,
                  "quiet (nothing), error, warning (default: also progress and reports), info (also FFmpeg's "
                  "notes), debug (also the pipeline's choices: decoder, threads, formats, encoder, memory)")
      ->type_name("LEVEL")
      ->check(CLI::IsMember({"quiet", "error", "warning", "info", "debug"}));
}

void AddPipelineOptions(CLI::App* app, GlobalOptions& options) {
  app->add_option("--plugin", options.pluginPath, "path of libmontarix.so (default: next to libquendra.so)")
      ->type_name("FILE");
  app->add_option("--threads", options.threads,
                  "threads for decoding, composing and encoding (0: as many as the machine has; default 0)")
      ->type_name("N")
      ->check(CLI::Range(0, 1024));
}

CLI::Validator TimeValidator() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        // Rewrites the text in place, so the option's integer is then read from plain
        // milliseconds; the upper limit keeps it within int32_t. An empty return means the value
        // is accepted.
        const int64_t ms = mxtool::ParseTimeText(value);
        if (ms < 0 || ms > INT32_MAX) return mxtool::Printable(value) + " must be a time: " + mxtool::kTimeForms;
        value = std::to_string(ms);
        return {};
      },
      "");
}

int Fail(const std::string& message) {
  mxtool::Error(message);
  return kFailed;
}

// Loads the plug-in from --plugin, else as the host looks for it (the
// environment's MONTARIX_PLUGIN or MONTARIX_PLUGIN_DIR, next to the host
// library, the loader's path), else from the build tree this tool was built in.
bool Context::Load() { return mxtool::LoadPlugin(&manager_, options_.pluginPath, &reason_); }

qhost::Manager& Context::Manager(std::string* reason) {
  // tried_ is set before loading, so a failed load is not tried again and later calls report the
  // same reason_.
  if (!tried_) {
    tried_ = true;
    loaded_ = Load();
  }
  // On success the caller's string is emptied, so an old reason cannot stay in it.
  if (reason) *reason = loaded_ ? std::string() : reason_;
  return manager_;
}

qhost::Manager* Context::Plugin() {
  std::string reason;
  qhost::Manager& manager = Manager(&reason);
  if (loaded_) return &manager;
  Fail("cannot load the plug-in: " + reason);
  return nullptr;
}

bool Context::Quiet() const { return mxtool::IsQuiet(); }

}  // namespace mxcli
