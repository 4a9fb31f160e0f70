// montarix: renders compositions and watermarked videos from job files.
#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "host_objects.h"
#include "job.h"
#include "output.h"
#include "quendra/host_api.h"
#include "render.h"

namespace {

// Prints one error line and returns exit status 1, so callers can write return Fail(...).
int Fail(const std::string& message) {
  std::cerr << "montarix: error: " << message << "\n";
  return 1;
}

// Loads the plug-in from --plugin, else from next to the host library or the
// loader's path, else from the build tree this tool was built in.
bool LoadPlugin(qhost::Manager& manager, const std::string& path, std::string* reason) {
  // The sink is emptied first so that the reason copied after a failed attempt holds text from
  // this attempt alone.
  mxtool::ClearSink();
  if (!path.empty()) {
    // A path given by the user is the one place tried; if it fails, the default places are not
    // searched.
    if (manager.LoadPlugin(path.c_str())) return true;
    *reason = mxtool::SinkText();
    return false;
  }
  if (manager.LoadPlugin()) return true;
  *reason = mxtool::SinkText();
#ifdef MONTARIX_BUILD_PLUGIN
  // The reason already holds the default search's messages, and a failure here leaves it
  // unchanged.
  mxtool::ClearSink();
  if (manager.LoadPlugin(MONTARIX_BUILD_PLUGIN)) return true;
#endif
  return false;
}

// Each processor is created just to be asked for its mode and property names; one that cannot be
// created is still listed, with mode 0 and no properties.
void PrintList(qhost::Manager& manager) {
  std::cout << "Processors (made through the host manager):\n";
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
    // Mixing printf with std::cout keeps the lines in order because the streams are synchronized
    // with stdio by default.
    std::printf("  %-22s process mode %d%s%s\n", name.c_str(), mode, properties.empty() ? "" : ", properties: ",
                properties.c_str());
  }
  std::cout << "Outputs (chosen by the file's extension):\n";
  // The backend table ends at an entry with a null name, and null extension slots are skipped.
  for (const mxtool::OutputBackend* b = mxtool::OutputBackends(); b->name; ++b) {
    std::string exts;
    for (const char* ext : b->extensions) {
      if (ext) exts += (exts.empty() ? "" : " ") + std::string(ext);
    }
    std::printf("  %-10s %s\n", exts.c_str(), b->description);
  }
}

// Parses the command line, loads the plug-in, then lists or renders. render and preview can share
// jobPath and request because exactly one subcommand is accepted.
int Run(int argc, char** argv) {
  CLI::App app{"montarix: renders compositions and watermarked videos from JSON job files"};
  app.require_subcommand(1);
  app.fallthrough();  // --plugin and -v also after the command
  std::string pluginPath;
  app.add_option("--plugin", pluginPath, "path of libmontarix.so (default: next to libquendra.so)");

  std::string jobPath;
  mxtool::RenderRequest request;

  CLI::App* render = app.add_subcommand("render", "render a whole job to a video, .y4m or .png file");
  render->add_option("job", jobPath, "job file (JSON)")->required();
  render->add_option("-o,--output", request.outputPath, "output file (.mp4, .mkv, .y4m, .png); default: the job's output.file");
  std::string codec;
  render->add_option("--codec", codec, "video codec: h264, mpeg4 or ffv1");

  CLI::App* preview = app.add_subcommand("preview", "render the frame at one time to a PNG file");
  preview->add_option("job", jobPath, "job file (JSON)")->required();
  preview->add_option("-t,--time", request.time, "time of the frame in ms")->required()->check(CLI::NonNegativeNumber);
  preview->add_option("-o,--output", request.outputPath, "PNG file")->required();

  CLI::App* list = app.add_subcommand("list", "list the processors and output kinds");

  bool verbose = false;
  app.add_flag("-v,--verbose", verbose, "let FFmpeg print its notes (encoder statistics and the like)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help also arrives here as a ParseError; exit prints the fitting text and returns 0 for it,
    // nonzero for real mistakes.
    return app.exit(e);
  }

  av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_ERROR);
  qhost::Manager manager;
  std::string reason;
  // list goes on without the plug-in and just warns, while render and preview stop.
  const bool loaded = LoadPlugin(manager, pluginPath, &reason);
  if (list->parsed()) {
    if (!loaded) std::cerr << "montarix: warning: the plug-in is not loaded: " << reason << "\n";
    PrintList(manager);
    return 0;
  }
  if (!loaded) return Fail("cannot load the plug-in: " + reason);

  try {
    mxtool::Job job = mxtool::LoadJob(jobPath);
    if (!codec.empty()) job.output.encode.codec = codec;
    request.singleTime = preview->parsed();
    // The job's output.file is a fallback for render alone, because preview requires -o.
    if (request.outputPath.empty()) request.outputPath = job.output.file;
    if (request.outputPath.empty()) return Fail("no output file: give -o FILE or \"output\": {\"file\": ...}");
    mxtool::RenderResult result = mxtool::Render(job, &manager, request);
    std::printf("wrote %s: %lld frame%s, %dx%d\n", request.outputPath.c_str(),
                static_cast<long long>(result.frames), result.frames == 1 ? "" : "s", result.width, result.height);
    return 0;
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler must come first to give this plainer
    // message.
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Catches what Run's own handlers do not cover, such as an exception thrown while loading the
    // plug-in or listing.
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
