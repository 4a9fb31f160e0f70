// What render and watermark share: the output options, each input's output
// name, and rendering the inputs in turn.
#ifndef MONTARIX_TOOL_CLI_BATCH_H
#define MONTARIX_TOOL_CLI_BATCH_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <functional>

#include <CLI/CLI.hpp>

#include "job/job.h"
#include "quendra/host_api.h"
#include "render/progress.h"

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

// Each input's output: -o with {name} replaced, or the one name. Throws
// JobError when two inputs would share one or -o is given with --null.
std::vector<std::string> OutputsFor(const std::vector<std::string>& inputs, const OutputOptions& options);

// Renders jobs one after another with what the options set up once.
class Batch {
 public:
  Batch(qhost::Manager* manager, const OutputOptions& options) : manager_(manager), options_(options) {}
  // Reads the options every render shares; false with a message printed.
  bool Prepare();
  // Renders one job to `output` (empty: the job's output.file); false with
  // the reason printed.
  bool Render(const mxtool::Job& job, std::string output);

 private:
  qhost::Manager* manager_;
  const OutputOptions& options_;
  std::unique_ptr<mxtool::Progress> progress_;
  int64_t memoryLimit_ = 0;
  int32_t segmentIndex_ = 0;
  int32_t segmentCount_ = 1;
};

// Makes each input's job (makeJob(index, output, &job); a throw is that
// input's failure) and renders it to its output; the rest go on after a
// failure. The exit status.
int RenderEach(qhost::Manager* manager, const OutputOptions& options, const std::vector<std::string>& inputs,
               const std::function<void(std::size_t, const std::string&, mxtool::Job*)>& makeJob);

}  // namespace mxcli

#endif  // MONTARIX_TOOL_CLI_BATCH_H
