// montarix: renders compositions and watermarked videos from job files or
// from a one-line watermark command.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "render/budget.h"
#include "common/host_objects.h"
#include "job/job.h"
#include "pieces/join.h"
#include "common/messages.h"
#include "output/output.h"
#include "output/partial_file.h"
#include "render/progress.h"
#include "quendra/host_api.h"
#include "render/render.h"
#include "serve/server.h"
#include "pieces/segment.h"
#include "common/signals.h"
#include "cli/watermark_command.h"

namespace {

using mxtool::Job;
using mxtool::JobError;

int Fail(const std::string& message) {
  mxtool::Error(message);
  return 1;
}

// Loads the plug-in from --plugin, else from next to the host library or the
// loader's path, else from the build tree this tool was built in.
bool LoadPlugin(qhost::Manager& manager, const std::string& path, std::string* reason) {
  mxtool::ClearSink();
  if (!path.empty()) {
    if (manager.LoadPlugin(path.c_str())) return true;
    *reason = mxtool::SinkText();
    return false;
  }
  if (manager.LoadPlugin()) return true;
  *reason = mxtool::SinkText();
#ifdef MONTARIX_BUILD_PLUGIN
  mxtool::ClearSink();
  if (manager.LoadPlugin(MONTARIX_BUILD_PLUGIN)) return true;
#endif
  return false;
}

void PrintList(qhost::Manager& manager) {
  std::printf("Processors (made through the host manager):\n");
  for (const std::string& name : manager.ProcessorNames()) {
    mxtool::ClearSink();
    mxtool::ProcPtr proc(manager.CreateVideoProc(name.c_str()));
    std::string properties;
    int32_t mode = 0;
    if (proc) {
      mode = proc->GetProcessMode();
      if (IStrings* names = proc->GetPropertyNames()) {
        for (int32_t i = 0; i < names->GetCount(); ++i) {
          IString* item = names->GetAt(i);
          if (item && item->CStr()) properties += (properties.empty() ? "" : ", ") + std::string(item->CStr());
        }
        names->Release();
      }
    }
    std::printf("  %-22s process mode %d%s%s\n", name.c_str(), mode, properties.empty() ? "" : ", properties: ",
                properties.c_str());
  }
  std::printf("Outputs (chosen by the file's extension):\n");
  for (const mxtool::OutputBackend* b = mxtool::OutputBackends(); b->name; ++b) {
    std::string exts;
    for (const char* ext : b->extensions) {
      if (ext) exts += (exts.empty() ? "" : " ") + std::string(ext);
    }
    std::printf("  %-10s %s\n", exts.c_str(), b->description);
  }
}

// What render and watermark share: where the frames go and how.
struct OutputOptions {
  std::string output;
  std::string format;
  bool null = false;
  bool quiet = false;
  std::string progress;
  std::string memoryLimit;
  bool noOverwrite = false;
  bool noAudio = false;
  bool noSubtitles = false;
  bool noAutorotate = false;
  std::string segment;
  std::map<std::string, std::string> encode;  // job key -> value
};

void AddOutputOptions(CLI::App* app, OutputOptions& o, const char* outputHelp) {
  app->add_option("-o,--output", o.output, outputHelp);
  app->add_option("--format", o.format, "container for -o -: nut, matroska, mpegts, yuv4mpegpipe (default)");
  app->add_flag("--null", o.null, "decode and process every frame, write nothing");
  app->add_flag("-q,--quiet", o.quiet, "no progress line, warnings or report");
  app->add_option("--progress", o.progress, "write key=value progress blocks to FILE (- for standard output)");
  app->add_option("--memory-limit", o.memoryLimit, "refuse jobs estimated to need more (bytes, K, M, G; default half the available memory)");
  app->add_flag("--no-overwrite", o.noOverwrite, "refuse an output file that exists");
  app->add_flag("--no-audio", o.noAudio, "leave out the background's audio streams");
  app->add_flag("--no-subtitles", o.noSubtitles, "leave out the background's subtitle streams");
  app->add_flag("--no-autorotate", o.noAutorotate, "keep the stored orientation and its display matrix");
  app->add_option("--segment", o.segment, "render piece I of N (0-based) of the output frames, for a later join");
  struct Setting {
    const char* flag;
    const char* key;
    const char* help;
  };
  static const Setting kSettings[] = {
      {"--fps", "fps", "output frame rate: N, a decimal (29.97) or N/D; default: the background's own timing"},
      {"--codec", "codec", "video codec: h264 (default), hevc, vp9, av1, prores, ffv1, mpeg4"},
      {"--crf", "crf", "constant quality (lower is better)"},
      {"--preset", "preset", "encoder speed preset"},
      {"--bitrate", "bitrate", "target bits per second (2500k, 4M) instead of constant quality"},
      {"--keyint", "keyint", "frames between key frames"},
      {"--pix-fmt", "pixFmt", "output pixel format (FFmpeg's name); default: the source's"},
  };
  for (const Setting& s : kSettings) {
    const std::string key = s.key;
    app->add_option_function<std::string>(s.flag, [&o, key](const std::string& v) { o.encode[key] = v; }, s.help);
  }
}

void ApplyOutputOptions(const OutputOptions& o, mxtool::OutputSpec* output) {
  for (const auto& [key, value] : o.encode) mxtool::OverrideOutput(output, key, value);
  if (o.noAudio) output->audio = false;
  if (o.noSubtitles) output->subtitles = false;
  if (o.noAutorotate) output->autorotate = false;
}

// The base name of a path without its folder and extension.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Each input's output: the pattern with {name} replaced, or the one name.
std::vector<std::string> OutputsFor(const std::vector<std::string>& inputs, const std::string& pattern) {
  std::vector<std::string> outputs;
  const std::size_t at = pattern.find("{name}");
  if (inputs.size() > 1 && at == std::string::npos && !pattern.empty()) {
    throw JobError("-o " + pattern + " would be every input's output: use {name} in it, e.g. -o out/{name}.mp4");
  }
  std::map<std::string, std::string> seen;
  for (const std::string& input : inputs) {
    std::string output = pattern;
    for (std::size_t pos = output.find("{name}"); pos != std::string::npos; pos = output.find("{name}", pos)) {
      const std::string name = BaseName(input);
      output.replace(pos, 6, name);
      pos += name.size();
    }
    if (!output.empty() && output != "-") {
      auto [it, fresh] = seen.emplace(output, input);
      if (!fresh) throw JobError("-o " + pattern + " gives " + it->second + " and " + input + " the same output " + output);
    }
    outputs.push_back(output);
  }
  if (inputs.size() > 1 && pattern == "-") throw JobError("-o - takes one input");
  return outputs;
}

class Runner {
 public:
  Runner(qhost::Manager* manager, const OutputOptions& options) : manager_(manager), options_(options) {}

  // Sets up what every render shares; false with a message printed.
  bool Prepare() {
    mxtool::SetQuiet(options_.quiet);
    mxtool::PartialFile::SetKeepExisting(options_.noOverwrite);
    if (!options_.memoryLimit.empty()) {
      memoryLimit_ = mxtool::ParseByteSize(options_.memoryLimit);
      if (memoryLimit_ <= 0) {
        Fail("--memory-limit " + options_.memoryLimit + ": must be bytes with an optional K, M, G or T (e.g. 4G)");
        return false;
      }
    }
    if (!options_.segment.empty() && !mxtool::ParsePieceText(options_.segment, &segmentIndex_, &segmentCount_)) {
      Fail("--segment " + options_.segment + ": must be I/N with 0 <= I < N, e.g. 2/8");
      return false;
    }
    mxtool::ProgressOptions progress;
    progress.quiet = options_.quiet;
    progress.file = options_.progress;
    try {
      progress_ = mxtool::MakeProgress(progress);
    } catch (const std::exception& e) {
      Fail(e.what());
      return false;
    }
    return true;
  }

  // Renders one job to `output` (empty: the job's output.file); false with
  // the reason printed.
  bool Render(const Job& job, std::string output) {
    try {
      if (output.empty()) output = job.output.file;
      mxtool::RenderRequest request;
      request.nullOutput = options_.null;
      if (!request.nullOutput && output.empty()) {
        throw JobError("no output file: give -o FILE, --null or \"output\": {\"file\": ...}");
      }
      struct stat existing;
      if (options_.noOverwrite && !request.nullOutput && output != "-" && stat(output.c_str(), &existing) == 0) {
        throw mxtool::OutputError(output + " exists (--no-overwrite)");
      }
      request.outputPath = output;
      request.format = options_.format;
      request.memoryLimit = memoryLimit_;
      request.progress = progress_.get();
      request.segmentIndex = segmentIndex_;
      request.segmentCount = segmentCount_;
      if (segmentCount_ > 1 || !options_.segment.empty()) {
        request.tags = mxtool::SegmentTags(job, segmentIndex_, segmentCount_);
      }
      const mxtool::RenderResult result = mxtool::Render(job, manager_, request);
      // Standard output may carry the video or the progress blocks.
      std::FILE* stream = output == "-" || options_.progress == "-" ? stderr : stdout;
      const std::string frames = std::to_string(result.frames) + (result.frames == 1 ? " frame" : " frames");
      const std::string size = std::to_string(result.width) + "x" + std::to_string(result.height);
      if (request.nullOutput) {
        mxtool::Report(stream, "rendered " + frames + ", " + size + " (nothing written)");
      } else {
        mxtool::Report(stream, "wrote " + (output == "-" ? std::string("standard output") : output) + ": " + frames +
                                   ", " + size);
      }
      return true;
    } catch (const std::bad_alloc&) {
      Fail("out of memory");
    } catch (const std::exception& e) {
      Fail(e.what());
    }
    return false;
  }

 private:
  qhost::Manager* manager_;
  const OutputOptions& options_;
  std::unique_ptr<mxtool::Progress> progress_;
  int64_t memoryLimit_ = 0;
  int32_t segmentIndex_ = 0;
  int32_t segmentCount_ = 1;
};

// The watermark options in the order they were given (CLI11 keeps each
// option's values in order, and the order of all occurrences).
mxtool::WaterMarkOptions OrderedMarks(const CLI::App* command, const std::vector<CLI::Option*>& markOptions) {
  mxtool::WaterMarkOptions marks;
  std::map<const CLI::Option*, std::size_t> used;
  for (const CLI::Option* option : command->parse_order()) {
    bool isMark = false;
    for (const CLI::Option* m : markOptions) isMark = isMark || m == option;
    if (!isMark) continue;
    const std::size_t k = used[option]++;
    const auto& results = option->results();
    const std::string value = option->get_type_size() == 0 || results.empty() || k >= results.size() ? "" : results[k];
    marks.emplace_back(option->get_name().substr(2), value);
  }
  return marks;
}

int Run(int argc, char** argv) {
  CLI::App app{"montarix: watermarks videos and renders compositions"};
  app.require_subcommand(1);
  app.fallthrough();  // --plugin and -v also after the command
  std::string pluginPath;
  app.add_option("--plugin", pluginPath, "path of libmontarix.so (default: next to libquendra.so)");
  bool verbose = false;
  app.add_flag("-v,--verbose", verbose, "let FFmpeg print its notes (encoder statistics and the like)");

  OutputOptions options;

  CLI::App* watermark = app.add_subcommand("watermark", "watermark videos: montarix watermark IN --image logo.png -o OUT");
  std::vector<std::string> videos;
  watermark->add_option("input", videos, "background video(s); - reads standard input")->required();
  AddOutputOptions(watermark, options, "output file, - for standard output, or a pattern with {name} for many inputs");
  std::vector<CLI::Option*> markOptions;
  markOptions.push_back(watermark->add_option("--image", "start a picture watermark (PNG, JPEG, ...)")->type_name("FILE")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
  markOptions.push_back(watermark->add_option("--text", "start a text watermark (Pango markup)")->type_name("MARKUP")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
  markOptions.push_back(watermark->add_option("--video", "start a video watermark")->type_name("FILE")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
  const struct {
    const char* flag;
    const char* help;
  } kMarkSettings[] = {
      {"--anchor", "top-left, top, top-right, left, center, right, bottom-left, bottom, bottom-right (default)"},
      {"--offset", "X,Y pixels inward from the anchor (default 20,20)"},
      {"--size", "W, WxH, xH or N% of the video's width (one side keeps the aspect)"},
      {"--from", "start time: ms, 1.5s or 00:01:02.500"},
      {"--to", "end time"},
      {"--opacity", "0 to 1"},
      {"--fade-in", "fade-in duration"},
      {"--fade-out", "fade-out duration, ending at --to or at the video's end"},
  };
  for (const auto& s : kMarkSettings) {
    markOptions.push_back(
        watermark->add_option(s.flag, s.help)->type_name("VALUE")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
  }
  markOptions.push_back(watermark->add_flag("--loop", "repeat the --video watermark")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
  std::string deinterlace;
  watermark->add_option("--deinterlace", deinterlace, "deinterlace every frame, or with =auto only frames flagged interlaced")
      ->expected(0, 1)->default_str("on");
  bool printJob = false;
  watermark->add_flag("--print-job", printJob, "print the job file that renders the same frames, render nothing");

  CLI::App* render = app.add_subcommand("render", "render job files");
  std::vector<std::string> jobPaths;
  render->add_option("job", jobPaths, "job file(s) (JSON; - reads standard input)")->required();
  AddOutputOptions(render, options, "output file (default: the job's output.file), - or a pattern with {name}");

  CLI::App* preview = app.add_subcommand("preview", "render the frame at one time to a PNG file");
  std::string previewJob;
  int32_t previewTime = 0;
  std::string previewOutput;
  preview->add_option("job", previewJob, "job file (JSON)")->required();
  // The times --from and --to take, read into milliseconds.
  const CLI::Validator timeText(
      [](std::string& value) -> std::string {
        const int64_t ms = mxtool::ParseTimeText(value);
        if (ms < 0 || ms > INT32_MAX) return value + " must be a time: milliseconds, 1.5s or 00:01:02.500";
        value = std::to_string(ms);
        return {};
      },
      "TIME");
  preview->add_option("-t,--time", previewTime, "time of the frame: milliseconds, 1.5s or 00:01:02.500")
      ->required()
      ->transform(timeText);
  preview->add_option("-o,--output", previewOutput, "PNG file")->required();

  CLI::App* join = app.add_subcommand("join", "join the pieces of a --segment render without re-encoding");
  mxtool::JoinRequest joinRequest;
  join->add_option("pieces", joinRequest.pieces, "the pieces, in any order")->required();
  join->add_option("-o,--output", joinRequest.output, "the joined file")->required();
  join->add_option("--streams-from", joinRequest.streamsFromJob, "job whose background gives audio, subtitles, metadata");
  bool joinQuiet = false;
  join->add_flag("-q,--quiet", joinQuiet, "print nothing but errors");

  CLI::App* list = app.add_subcommand("list", "list the processors and output kinds");

  CLI::App* serve = app.add_subcommand("serve", "show the job's frames in a local page: scrub, drag watermarks, save");
  mxtool::ServeRequest serveRequest;
  serve->add_option("job", serveRequest.jobPath, "job file (JSON)")->required();
  serve->add_option("--port", serveRequest.port, "port on 127.0.0.1 (0: a free one; default 8765)")
      ->type_name("N")->check(CLI::Range(0, 65535));
  serve->add_flag("--open", serveRequest.open, "open the page in the desktop's browser");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help goes out as CLI11 writes it; a mistake quotes the user's words,
    // so it is printed with their control characters escaped.
    if (e.get_exit_code() == 0) return app.exit(e);
    mxtool::Error(std::string(e.what()) + " (see --help)");
    return e.get_exit_code();
  }

  av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_ERROR);
  mxtool::InstallInterruptHandlers();

  if (join->parsed()) {
    try {
      mxtool::JoinPieces(joinRequest);
      if (!joinQuiet) {
        mxtool::Report(stdout, "wrote " + joinRequest.output + ": " + std::to_string(joinRequest.pieces.size()) +
                                   " pieces joined");
      }
      return 0;
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }

  qhost::Manager manager;
  std::string reason;
  const bool loaded = LoadPlugin(manager, pluginPath, &reason);
  if (list->parsed()) {
    if (!loaded) mxtool::Warn("the plug-in is not loaded: " + reason);
    PrintList(manager);
    return 0;
  }
  if (!loaded) return Fail("cannot load the plug-in: " + reason);

  if (serve->parsed()) {
    try {
      return mxtool::Serve(&manager, serveRequest);
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }

  if (preview->parsed()) {
    try {
      const Job job = mxtool::LoadJob(previewJob);
      mxtool::RenderRequest request;
      request.singleTime = true;
      request.time = previewTime;
      request.outputPath = previewOutput;
      const mxtool::RenderResult result = mxtool::Render(job, &manager, request);
      mxtool::Report(stdout, "wrote " + previewOutput + ": 1 frame, " + std::to_string(result.width) + "x" +
                                 std::to_string(result.height));
      return 0;
    } catch (const std::bad_alloc&) {
      return Fail("out of memory");
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }

  // Several inputs render in turn; each failure is reported and the rest go on.
  std::vector<std::string> inputs = watermark->parsed() ? videos : jobPaths;
  std::vector<std::string> outputs;
  try {
    if (options.null && !options.output.empty()) throw JobError("--null writes nothing: give it or -o, not both");
    outputs = OutputsFor(inputs, options.output);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (printJob && inputs.size() != 1) return Fail("--print-job prints the job of one input");
  Runner runner(&manager, options);
  if (!printJob && !runner.Prepare()) return 1;
  int failed = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Job job;
    try {
      if (watermark->parsed()) {
        mxtool::WaterMarkCommand command;
        command.input = inputs[i];
        command.marks = OrderedMarks(watermark, markOptions);
        if (watermark->count("--deinterlace") > 0) {
          if (deinterlace == "auto") {
            command.deinterlace = mxtool::kDeinterlaceAuto;
          } else if (deinterlace == "on" || deinterlace.empty()) {
            command.deinterlace = mxtool::kDeinterlaceOn;
          } else {
            throw JobError("--deinterlace=" + deinterlace + ": give --deinterlace or --deinterlace=auto");
          }
        }
        ApplyOutputOptions(options, &command.output);
        if (!outputs[i].empty() && outputs[i] != "-" && printJob) command.output.file = outputs[i];
        job = mxtool::MakeWaterMarkJob(command);
      } else {
        job = mxtool::LoadJob(inputs[i]);
        ApplyOutputOptions(options, &job.output);
      }
    } catch (const std::bad_alloc&) {
      Fail("out of memory");
      ++failed;
      continue;
    } catch (const std::exception& e) {
      Fail(e.what());
      ++failed;
      continue;
    }
    if (printJob) {
      const std::string text = mxtool::WriteJob(job);
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (!runner.Render(job, outputs[i])) ++failed;
  }
  if (failed > 0 && inputs.size() > 1) {
    mxtool::Error(std::to_string(failed) + " of " + std::to_string(inputs.size()) + " inputs failed");
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
