// The commands that make one thing: `preview` (a frame), `join` (pieces into
// one file), `serve` (a page of the job's frames).
#include <string>

#include "cli/batch.h"
#include "cli/command.h"
#include "common/messages.h"
#include "common/time_text.h"
#include "job/job.h"
#include "pieces/join.h"
#include "pipeline/file_guard.h"
#include "pipeline/render.h"
#include "serve/server.h"

namespace mxcli {
namespace {

// Renders one frame of a job to a PNG through the same Render call as a batch, with singleTime
// set. The order in Run matters: the job has to be read before its files are known, and the files
// are compared before anything is rendered.
class PreviewCommand : public Command {
 public:
  void Define(CLI::App* app) override {
    app->add_option("job", job_, "job file (JSON)")->type_name("JOB")->required();
    // TimeValidator turns the text into milliseconds before time_ is filled, so time_ can be a
    // plain int32_t.
    app->add_option("-t,--time", time_, std::string("time of the frame: ") + mxtool::kTimeForms)
        ->required()
        ->transform(TimeValidator())
        ->type_name("TIME");
    app->add_option("-o,--output", output_, "PNG file")->type_name("FILE")->required();
    AddMemoryLimitOption(app, memoryLimit_);
  }

  int Run(Context& context) override {
    qhost::Manager* manager = context.Plugin();
    if (!manager) return kFailed;
    return Guarded([&] {
      const mxtool::Job job = mxtool::LoadJob(job_);
      // Lists what is read and written, so that the check can refuse an output which is the job
      // file or a file the job reads.
      mxtool::CommandFiles files;
      files.reads.push_back({job_, job_ == "-" ? "the job read from standard input" : "the job file " + mxtool::Printable(job_)});
      mxtool::AddJobReads(job, "", &files);
      files.writes.push_back({output_, ""});
      mxtool::CheckCommandFiles(files);
      mxtool::RenderRequest request;
      request.singleTime = true;
      request.time = time_;
      request.outputPath = output_;
      request.memoryLimit = MemoryLimitOf(memoryLimit_);
      mxtool::RenderResult result;
      // Only failures from Render get the job's name added here; those from LoadJob pass straight
      // to Guarded.
      try {
        result = mxtool::Render(job, manager, request);
      } catch (...) {
        RethrowNamingJob(job_);
      }
      mxtool::Report(stdout, "wrote " + output_ + ": 1 frame, " + std::to_string(result.width) + "x" +
                                 std::to_string(result.height));
      return 0;
    });
  }

 private:
  std::string job_;
  int32_t time_ = 0;
  std::string output_;
  std::string memoryLimit_;
};

// Joins pieces without the plug-in: Run ignores its Context, so nothing is loaded. The options are
// parsed straight into request_, which JoinPieces then takes as it stands.
class JoinCommand : public Command {
 public:
  void Define(CLI::App* app) override {
    app->add_option("pieces", request_.pieces, "the pieces, in any order")->type_name("PIECE")->required();
    app->add_option("-o,--output", request_.output, "the joined file")->type_name("FILE")->required();
    app->add_option("--streams-from", request_.streamsFromJob, "job whose background gives audio, subtitles, metadata")
        ->type_name("JOB");
  }

  int Run(Context&) override {
    return Guarded([&] {
      mxtool::JoinPieces(request_);
      mxtool::Report(stdout, "wrote " + request_.output + ": " + std::to_string(request_.pieces.size()) +
                                 " pieces joined");
      return 0;
    });
  }

 private:
  mxtool::JoinRequest request_;
};

// Loads the plug-in first, then stays in Serve, whose return value becomes the exit status; an
// exception becomes kFailed through Guarded.
class ServeCommand : public Command {
 public:
  void Define(CLI::App* app) override {
    app->add_option("job", request_.jobPath, "job file (JSON)")->type_name("JOB")->required();
    app->add_option("--port", request_.port, "port on 127.0.0.1 (0: a free one; default 8765)")
        ->type_name("N")
        ->check(CLI::Range(0, 65535));
    app->add_flag("--open", request_.open, "open the page in the desktop's browser");
  }

  int Run(Context& context) override {
    qhost::Manager* manager = context.Plugin();
    if (!manager) return kFailed;
    return Guarded([&] { return mxtool::Serve(manager, request_); });
  }

 private:
  mxtool::ServeRequest request_;
};

}  // namespace

// These factories are how other files reach the commands, as the classes themselves sit in an
// unnamed namespace.
std::unique_ptr<Command> MakePreviewCommand() { return std::make_unique<PreviewCommand>(); }
std::unique_ptr<Command> MakeJoinCommand() { return std::make_unique<JoinCommand>(); }
std::unique_ptr<Command> MakeServeCommand() { return std::make_unique<ServeCommand>(); }

}  // namespace mxcli
