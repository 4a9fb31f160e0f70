// What render and watermark share: the output options, each input's output
// name, and rendering the inputs in turn.
#ifndef MONTARIX_TOOL_CLI_BATCH_H
#define MONTARIX_TOOL_CLI_BATCH_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <functional>

#include <CLI/CLI.hpp>

#include "job/job.h"
#include "quendra/host_api.h"
#include "pipeline/progress.h"

namespace mxcli {

struct OutputOptions {
  std::string output;
  std::string format;
  bool null = false;
  std::string progress;
  std::string memoryLimit;
  bool noOverwrite = false;
  bool noAudio = false;
  bool noSubtitles = false;
  bool noAutorotate = false;
  bool keepClock = false;
  bool strict = false;  // a damaged background video is an error
  // What Ctrl-C does: "keep" finishes the output with what was read (a
  // second Ctrl-C aborts), "discard" aborts; empty: keep for a pipe or
  // standard input, discard for a file.
  std::string onInterrupt;
  std::string segment;
  std::map<std::string, std::string> encode;  // job key -> value
};

void AddOutputOptions(CLI::App* app, OutputOptions& o, const char* outputHelp);
// --memory-limit SIZE into text, and its bytes (0: not given; throws
// JobError for text that is no size).
void AddMemoryLimitOption(CLI::App* app, std::string& text);
int64_t MemoryLimitOf(const std::string& text);
// The encoding and stream options over the job's own.
void ApplyOutputOptions(const OutputOptions& o, mxtool::OutputSpec* output);
// The options about reading the background over the job's own.
void ApplyInputOptions(const OutputOptions& o, mxtool::Job* job);

// Each input's output: -o with {name} replaced, or the one name. Throws
// JobError when two inputs would share one or -o is given with --null.
std::vector<std::string> OutputsFor(const std::vector<std::string>& inputs, const OutputOptions& options);

// Renders jobs one after another with what the options set up once.
class Batch {
 public:
  Batch(qhost::Manager* manager, const OutputOptions& options) : manager_(manager), options_(options) {}
  // Reads the options every render shares; false with a message printed.
  bool Prepare();
  // Whether a Ctrl-C ended the last render early (the rest of a batch is
  // then left alone).
  bool stopped() const { return stopped_; }
  // Renders one job to `output` (empty: the job's output.file); false with
  // the reason printed. A failure at a place in the job (clips[0], ...)
  // names `jobFile` first when one is given, as the job reader's do.
  bool Render(const mxtool::Job& job, std::string output, const std::string& jobFile = "");

 private:
  bool RenderOne(const mxtool::Job& job, std::string output, const std::string& jobFile);

  qhost::Manager* manager_;
  const OutputOptions& options_;
  std::unique_ptr<mxtool::Progress> progress_;
  int64_t memoryLimit_ = 0;
  int32_t segmentIndex_ = 0;
  int32_t segmentCount_ = 1;
  bool stopped_ = false;
};

// Rethrows the failure in flight (a JobError or HostError at a place in
// a job: "clips[0]...") naming the job file first; others as they are.
[[noreturn]] void RethrowNamingJob(const std::string& jobFile);

// Makes each input's job (makeJob(index, output, &job); a throw is that
// input's failure), refuses the whole command when any output or the
// progress file is a file any job reads, then renders each job to its
// output; the rest go on after a failure. The exit status. inputsAreJobFiles: the inputs name job files,
// which messages about places in a job name.
int RenderEach(qhost::Manager* manager, const OutputOptions& options, const std::vector<std::string>& inputs,
               const std::function<void(std::size_t, const std::string&, mxtool::Job*)>& makeJob,
               bool inputsAreJobFiles = false);

}  // namespace mxcli

#endif  // MONTARIX_TOOL_CLI_BATCH_H
