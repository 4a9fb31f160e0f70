/*
 * Turns a command's output options into rendered files, one input after another. RenderEach is the
 * whole path: it works out the output names, has the caller make the jobs, compares the files they
 * read and write, then hands each job to a Batch. A Batch parses the shared options once in
 * Prepare, which has to succeed before Render is called, and keeps the progress writer and the
 * interrupt state between jobs. Failures travel as exceptions inside a step, and Guarded turns
 * them into a printed message and a status.
 */
#include "cli/batch.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <new>

#include "cli/command.h"
#include "common/host_objects.h"
#include "common/messages.h"
#include "common/signals.h"
#include "common/terminal_keys.h"
#include "output/output.h"
#include "output/partial_file.h"
#include "pieces/segment.h"
#include "pipeline/budget.h"
#include "pipeline/file_guard.h"
#include "pipeline/render.h"

namespace mxcli {
namespace {

using mxtool::JobError;

// The base name of a path without its folder and extension.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot in first place is part of the name, not the start of an extension: "a/.clip" gives
  // ".clip", while "a/b.tar.gz" gives "b.tar".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

void AddMemoryLimitOption(CLI::App* app, std::string& text) {
  app->add_option("--memory-limit", text,
                  "refuse jobs estimated to need more: bytes, or a number with K, M, G or T (4G); default the "
                  "memory limit of the process's control group, else the machine's memory, less a margin")
      ->type_name("SIZE");
}

int64_t MemoryLimitOf(const std::string& text) {
  if (text.empty()) return 0;
  const int64_t bytes = mxtool::ParseByteSize(text);
  // 0 already means that the option was not given, so an explicit size of 0 is refused like a
  // negative result.
  if (bytes <= 0) {
    throw mxtool::JobError("--memory-limit " + text + ": must be bytes with an optional K, M, G or T (e.g. 4G)");
  }
  return bytes;
}

// Binds most options to fields of o by reference, so o has to outlive the parse of app. The
// encoder settings go into o.encode instead, under the job's own keys, and only when given.
void AddOutputOptions(CLI::App* app, OutputOptions& o, const char* outputHelp) {
  app->add_option("-o,--output", o.output, outputHelp)->type_name("FILE");
  app->add_option("--format", o.format, "container for -o -: nut, matroska, mpegts, yuv4mpegpipe (default)")
      ->type_name("NAME");
  app->add_flag("--null", o.null, "decode and process every frame, write nothing");
  app->add_option("--progress", o.progress, "write key=value progress blocks to FILE (- for standard output)")
      ->type_name("FILE");
  AddMemoryLimitOption(app, o.memoryLimit);
  app->add_flag("--no-overwrite", o.noOverwrite, "refuse an output file that exists");
  app->add_flag("--no-audio", o.noAudio, "leave out the background's audio streams");
  app->add_flag("--no-subtitles", o.noSubtitles, "leave out the background's subtitle streams");
  app->add_flag("--no-autorotate", o.noAutorotate, "keep the stored orientation and its display matrix");
  app->add_flag("--keep-clock", o.keepClock,
                "keep the background's time stamps (a broadcast clock, the time of a cut); by default the output "
                "starts at 0");
  app->add_option("--on-interrupt", o.onInterrupt,
                  "what Ctrl-C does: keep (finish the output with what was read, as q on the terminal does; a "
                  "second Ctrl-C aborts) or "
                  "discard (abort, leaving no output); default: keep for a pipe or standard input, discard for "
                  "a file")
      ->type_name("keep|discard")
      ->check(CLI::IsMember({"keep", "discard"}));
  app->add_flag("--strict", o.strict,
                "a damaged or cut-short background video is an error (default: its damage concealed, with a warning)");
  app->add_option("--segment", o.segment, "render piece I of N (0-based) of the output frames, for a later join")
      ->type_name("I/N");
  struct Setting {
    const char* flag;
    const char* kind;
    const char* key;
    const char* help;
  };
  static const Setting kSettings[] = {
      {"--fps", "RATE", "fps", "output frame rate: N, a decimal (29.97) or N/D; default: the background's own timing"},
      {"--codec", "NAME", "codec", "video codec: h264 (default), hevc, vp9, av1, prores, ffv1, mpeg4"},
      {"--crf", "N", "crf", "constant quality, lower is better: 0-51 for h264 and hevc (default 20, 22), 0-63 for vp9 and av1 (30, 32), 1-31 for mpeg4 (3)"},
      {"--preset", "NAME", "preset", "encoder speed: ultrafast ... veryslow for h264 and hevc (default medium), a number for vp9 and av1 (4, 8); the prores profile: proxy, lt, standard, hq (default), 4444, 4444xq"},
      {"--bitrate", "RATE", "bitrate", "target bits per second (2500k, 4M) instead of constant quality"},
      {"--keyint", "N", "keyint", "frames between key frames (default: 2 seconds' worth)"},
      {"--pix-fmt", "NAME", "pixFmt", "output pixel format (FFmpeg's name: yuv420p, yuv422p10le ...); default: the source's"},
      {"--graphics-white", "NITS", "graphicsWhite", "cd/m2 at which the white of logos and text shows on PQ and HLG video (1-10000; default 203)"},
  };
  for (const Setting& s : kSettings) {
    const std::string key = s.key;
    app->add_option_function<std::string>(s.flag, [&o, key](const std::string& v) { o.encode[key] = v; }, s.help)
        ->type_name(s.kind);
  }
}

// The flags work one way: given, they override the job; left out, they leave its value alone, so
// no flag turns audio back on that the job dropped.
void ApplyOutputOptions(const OutputOptions& o, mxtool::OutputSpec* output) {
  for (const auto& [key, value] : o.encode) mxtool::OverrideOutput(output, key, value);
  if (o.noAudio) output->audio = false;
  if (o.noSubtitles) output->subtitles = false;
  if (o.noAutorotate) output->autorotate = false;
  if (o.keepClock) output->keepClock = true;
}

void ApplyInputOptions(const OutputOptions& o, mxtool::Job* job) {
  if (o.strict && job->background.isVideo) job->background.strict = true;
}

// Returns one entry per input, in the same order; an entry is empty when no -o was given, which
// leaves the choice to the job's output.file.
std::vector<std::string> OutputsFor(const std::vector<std::string>& inputs, const OutputOptions& options) {
  if (options.null && !options.output.empty()) throw JobError("--null writes nothing: give it or -o, not both");
  const std::string& pattern = options.output;
  std::vector<std::string> outputs;
  const std::size_t at = pattern.find("{name}");
  // Without {name} every input would get the same text. An empty pattern passes, since then each
  // job names its own file.
  if (inputs.size() > 1 && at == std::string::npos && !pattern.empty()) {
    throw JobError("-o " + pattern + " would be every input's output: use {name} in it, e.g. -o out/{name}.mp4");
  }
  std::map<std::string, std::string> seen;
  for (const std::string& input : inputs) {
    if (input == "-" && at != std::string::npos) {
      throw JobError("-o " + pattern + ": standard input has no {name}; give the output's own name");
    }
    std::string output = pattern;
    for (std::size_t pos = output.find("{name}"); pos != std::string::npos; pos = output.find("{name}", pos)) {
      const std::string name = BaseName(input);
      output.replace(pos, 6, name);
      // Steps past the inserted name, so an input called "{name}.json" is not replaced again
      // without end.
      pos += name.size();
    }
    // Empty and "-" entries are not file names to compare. For the rest, a/x.json and b/x.json
    // with -o out/{name}.mp4 both give out/x.mp4, and the second is refused, with the first
    // input's name taken from the map.
    if (!output.empty() && output != "-") {
      auto [it, fresh] = seen.emplace(output, input);
      if (!fresh) throw JobError("-o " + pattern + " gives " + it->second + " and " + input + " the same output " + output);
    }
    outputs.push_back(output);
  }
  if (inputs.size() > 1 && pattern == "-") throw JobError("-o - takes one input");
  return outputs;
}

bool Batch::Prepare() {
  mxtool::PartialFile::SetKeepExisting(options_.noOverwrite);
  try {
    memoryLimit_ = MemoryLimitOf(options_.memoryLimit);
  } catch (const mxtool::JobError& e) {
    Fail(e.what());
    return false;
  }
  // With no --segment the piece stays 0 of 1, the whole output.
  if (!options_.segment.empty() && !mxtool::ParsePieceText(options_.segment, &segmentIndex_, &segmentCount_)) {
    Fail("--segment " + options_.segment + ": must be I/N with 0 <= I < N, e.g. 2/8");
    return false;
  }
  mxtool::ProgressOptions progress;
  progress.quiet = mxtool::IsQuiet();
  progress.file = options_.progress;
  return Guarded([&] {
           progress_ = mxtool::MakeProgress(progress);
           return 0;
         }) == 0;
}

namespace {

// A background that cannot be read again: standard input, a pipe, a device.
bool LiveBackground(const mxtool::Job& job) {
  if (!job.background.isVideo) return false;
  if (job.background.video == "-") return true;
  struct stat info;
  const std::string file = qhost::SourceFile(job.background.video);
  // When there is no path to stat, or stat fails, the answer is false, so the default on Ctrl-C is
  // then to discard.
  return !file.empty() && stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// Whether a message begins at a place in a job: "clips[0]...", "watermarks[1]...".
bool AtJobPlace(const std::string& message) {
  for (const char* list : {"clips[", "watermarks[", "frameEffects["}) {
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the message.
    if (message.rfind(list, 0) == 0) return true;
  }
  return false;
}

}  // namespace

// Has to be called from within a catch block: the bare throw picks up the exception in flight, and
// with none it would end the program. The renamed failure is thrown as the type it was caught as,
// so handlers further out still tell a JobError from a HostError.
void RethrowNamingJob(const std::string& jobFile) {
  const std::string file = jobFile == "-" ? "job from standard input" : mxtool::Printable(jobFile);
  try {
    throw;
  } catch (const JobError& e) {
    if (!AtJobPlace(e.what())) throw;
    throw JobError(file + ": " + e.what());
  } catch (const mxtool::HostError& e) {
    if (!AtJobPlace(e.what())) throw;
    throw mxtool::HostError(file + ": " + e.what());
  }
}

bool Batch::Render(const mxtool::Job& job, std::string output, const std::string& jobFile) {
  // The default depends on the job's background, so it is worked out for each render: two inputs
  // of one batch can differ.
  const bool keep = options_.onInterrupt == "keep" || (options_.onInterrupt.empty() && LiveBackground(job));
  mxtool::SetFinishOnInterrupt(keep);
  bool rendered = false;
  {
    // `q` on the terminal finishes the output as the first Ctrl-C does.
    std::unique_ptr<mxtool::TerminalKeys> keys;
    // The key reader lives only for this block, so it is gone before the interrupt state is read
    // and switched back. It is told the background's path, "-" for standard input, or an empty
    // string for a canvas.
    if (keep) {
      const std::string& url = job.background.video;
      keys = std::make_unique<mxtool::TerminalKeys>(!job.background.isVideo ? std::string()
                                                    : url == "-"            ? url
                                                                            : qhost::SourceFile(url));
    }
    rendered = RenderOne(job, output, jobFile);
  }
  // Copied before the mode is switched off, since RenderEach asks stopped() after this returns.
  stopped_ = mxtool::FinishRequested();
  mxtool::SetFinishOnInterrupt(false);
  return rendered;
}

bool Batch::RenderOne(const mxtool::Job& job, std::string output, const std::string& jobFile) {
  return Guarded([&] {
           if (output.empty()) output = job.output.file;
           mxtool::RenderRequest request;
           request.nullOutput = options_.null;
           if (!request.nullOutput && output.empty()) {
             throw JobError("no output file: give -o FILE, --null or \"output\": {\"file\": ...}");
           }
           struct stat existing;
           // Gives the answer before any frame is rendered; standard output and --null have no
           // file to protect.
           if (options_.noOverwrite && !request.nullOutput && output != "-" && stat(output.c_str(), &existing) == 0) {
             throw mxtool::OutputError(output + " exists (--no-overwrite)");
           }
           request.outputPath = output;
           request.format = options_.format;
           request.memoryLimit = memoryLimit_;
           request.progress = progress_.get();
           request.progressFile = options_.progress;
           request.segmentIndex = segmentIndex_;
           request.segmentCount = segmentCount_;
           // --segment 0/1 counts too: it covers the whole output but still gets the tags of a
           // piece.
           if (segmentCount_ > 1 || !options_.segment.empty()) {
             request.tags = mxtool::SegmentTags(job, segmentIndex_, segmentCount_);
           }
           mxtool::RenderResult result;
           try {
             result = mxtool::Render(job, manager_, request);
           } catch (...) {
             // RenderEach passes an empty name when the inputs are not job files, and the message
             // then goes out as it is.
             if (jobFile.empty()) throw;
             RethrowNamingJob(jobFile);
           }
           // Standard output may carry the video or the progress blocks.
           std::FILE* stream = output == "-" || options_.progress == "-" ? stderr : stdout;
           const std::string frames = std::to_string(result.frames) + (result.frames == 1 ? " frame" : " frames");
           const std::string size = std::to_string(result.width) + "x" + std::to_string(result.height);
           if (request.nullOutput) {
             mxtool::Report(stream, "rendered " + frames + ", " + size + " (nothing written)");
           } else {
             mxtool::Report(stream, "wrote " + (output == "-" ? std::string("standard output") : output) + ": " +
                                        frames + ", " + size +
                                        (!mxtool::FinishRequested()   ? ""
                                         : mxtool::FinishedByKey() ? " (the input ended by q)"
                                                                   : " (the input ended by Ctrl-C)"));
           }
           return 0;
         }) == 0;
}

namespace {

// Every file the command reads and writes, all its jobs' together.
mxtool::CommandFiles FilesOf(const OutputOptions& options, const std::vector<std::string>& inputs,
                             const std::vector<std::string>& outputs, const std::vector<mxtool::Job>& jobs,
                             const std::vector<bool>& made, bool inputsAreJobFiles) {
  mxtool::CommandFiles files;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string name = inputs[i] == "-" ? "from standard input" : mxtool::Printable(inputs[i]);
    if (inputsAreJobFiles) {
      files.reads.push_back({inputs[i], inputs[i] == "-" ? "the job read from standard input" : "the job file " + name});
    } else {
      files.reads.push_back({inputs[i], inputs[i] == "-" ? "the standard input" : "the input " + name});
    }
    // A job that could not be made has only its input listed; what it would read and write is not
    // known.
    if (!made[i]) continue;
    mxtool::AddJobReads(jobs[i], inputs.size() > 1 && inputsAreJobFiles ? name : "", &files);
    // The same choice as in RenderOne, so the check looks at the file that the render will be
    // given.
    const std::string output = outputs[i].empty() ? jobs[i].output.file : outputs[i];
    if (!options.null && !output.empty()) files.writes.push_back({output, inputs.size() > 1 ? "of " + name : ""});
  }
  files.progress = options.progress;
  return files;
}

}  // namespace

// The vectors inputs, outputs, jobs, failures and made share one index. A failure before rendering
// starts (output names, clashing files, shared options) ends the whole command with kFailed; a
// later one counts against its own input only.
int RenderEach(qhost::Manager* manager, const OutputOptions& options, const std::vector<std::string>& inputs,
               const std::function<void(std::size_t, const std::string&, mxtool::Job*)>& makeJob,
               bool inputsAreJobFiles) {
  std::vector<std::string> outputs;
  if (Guarded([&] {
        outputs = OutputsFor(inputs, options);
        return 0;
      }) != 0) {
    return kFailed;
  }
  // Every job is read first, so that no output or progress file of the
  // command is a file any of its jobs reads; a job that cannot be made
  // fails in its turn.
  std::vector<mxtool::Job> jobs(inputs.size());
  std::vector<std::exception_ptr> failures(inputs.size());
  std::vector<bool> made(inputs.size(), false);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      makeJob(i, outputs[i], &jobs[i]);
      ApplyInputOptions(options, &jobs[i]);
      made[i] = true;
    } catch (...) {
      // Kept as an exception_ptr so that the message is printed in this input's turn, in order
      // with the other inputs' reports.
      failures[i] = std::current_exception();
    }
  }
  if (Guarded([&] {
        mxtool::CheckCommandFiles(FilesOf(options, inputs, outputs, jobs, made, inputsAreJobFiles));
        return 0;
      }) != 0) {
    return kFailed;
  }
  Batch batch(manager, options);
  // Comes after the file check, so the progress writer is not made for a file that some job reads.
  if (!batch.Prepare()) return kFailed;
  int failed = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!made[i]) {
      Guarded([&] {
        // Thrown again only for Guarded to print; the failure is counted below, where Render is
        // skipped for this input.
        std::rethrow_exception(failures[i]);
        return 0;
      });
    }
    if (!made[i] || !batch.Render(jobs[i], outputs[i], inputsAreJobFiles ? inputs[i] : std::string())) ++failed;
    // A finish request ends the batch with kFailed even if the stopped render itself succeeded.
    // Stopped at i = 1 of 5 inputs, the message counts 5 - 1 - 1 = 3. On the last input nothing is
    // left undone, so the status stays that of the renders.
    if (batch.stopped() && i + 1 < inputs.size()) {
      mxtool::Error("stopped by Ctrl-C: " + std::to_string(inputs.size() - i - 1) + " inputs not rendered");
      return kFailed;
    }
  }
  if (failed > 0 && inputs.size() > 1) {
    mxtool::Error(std::to_string(failed) + " of " + std::to_string(inputs.size()) + " inputs failed");
  }
  return failed > 0 ? kFailed : 0;
}

}  // namespace mxcli
