// `montarix watermark` and `montarix render`: inputs in turn, each to its
// output, through cli/batch.
#include <cstdio>
#include <map>

#include "cli/batch.h"
#include "cli/command.h"
#include "cli/watermark_command.h"
#include "common/messages.h"
#include "common/time_text.h"
#include "job/job.h"

namespace mxcli {
namespace {

using mxtool::Job;
using mxtool::JobError;

// The watermark options repeat and their order carries meaning, so Define binds them to no
// variables and only remembers them in marks_. After the parse OrderedMarks rebuilds the sequence
// typed, and MakeJob hands it to mxtool::MakeWaterMarkJob, which does the checking.
class WaterMarkCommand : public Command {
 public:
  void Define(CLI::App* app) override {
    app->add_option("input", videos_, "background video(s); - reads standard input")->type_name("VIDEO")->required();
    AddOutputOptions(app, options_, "output file, - for standard output, or a pattern with {name} for many inputs");
    // CLI11 refuses a repeated single-value option by default. TakeAll keeps each value instead,
    // so a second --image can start a second watermark. An option registered without this helper
    // isn't in marks_, and OrderedMarks would drop it.
    const auto mark = [&](CLI::Option* option) {
      marks_.push_back(option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
    };
    mark(app->add_option("--image", "start a picture watermark (PNG, JPEG, ...)")->type_name("FILE"));
    mark(app->add_option("--text", "start a text watermark (Pango markup)")->type_name("MARKUP"));
    mark(app->add_option("--video", "start a video watermark (its audio is not in the output)")->type_name("FILE"));
    const struct {
      const char* flag;
      const char* kind;
      const char* help;
    } kMarkSettings[] = {
        {"--anchor", "PLACE", "top-left, top, top-right, left, center, right, bottom-left, bottom, bottom-right (default)"},
        {"--offset", "X,Y", "pixels inward from the anchor (default 20,20; negative moves outward)"},
        {"--size", "SIZE", "W, WxH, xH (pixels) or N% of the video's width; one side given keeps the aspect"},
        {"--from", "TIME", "start time (default 0)"},
        {"--to", "TIME", "end time (default: the video's end)"},
        {"--opacity", "0..1", "opacity from 0 (invisible) to 1 (default)"},
        {"--fade-in", "TIME", "fade-in duration, from --from"},
        {"--fade-out", "TIME", "fade-out duration, ending at --to or at the video's end"},
        {"--move", "TIME:PLACE,...", "keyframes, PLACE an anchor name or X,Y (\"0s:top-left,4s:bottom-right\")"},
        {"--bounce", "SPEED", "move at SPEED pixels per second, turning back at the frame's edges"},
        {"--jump", "TIME", "move to a new place that often, places drawn from --seed"},
        {"--tile", "X,Y", "repeat the watermark over the frame, X,Y pixels apart (a screener)"},
        {"--angle", "DEGREES", "turn the watermark (or the --tile grid) clockwise"},
    };
    for (const auto& s : kMarkSettings) mark(app->add_option(s.flag, s.help)->type_name(s.kind));
    mark(app->add_flag("--loop", "repeat the --video watermark"));
    // The value is optional, so --deinterlace alone leaves the string empty; MakeJob reads that as
    // on.
    app->add_option("--deinterlace", deinterlace_,
                    "deinterlace every frame (on; --deinterlace alone), only frames flagged interlaced (auto), "
                    "or none (off, the default)")
        ->type_name("on|off|auto")
        ->expected(0, 1);
    app->add_option("--seed", seed_, "seed of --jump's places (default 0): the same places on every run and piece")
        ->type_name("N");
    app->add_flag("--print-job", printJob_, "print the job file that renders the same frames, render nothing");
    app->footer("Times: " + std::string(mxtool::kTimeForms) +
                "\nEach --image, --text or --video starts a watermark; the options after it set that one.");
    // Kept because the order of the options and the count of --deinterlace are known only after
    // the parse. The app isn't owned here and has to outlive Run.
    app_ = app;
  }

  int Run(Context& context) override {
    // Comes before the plug-in is asked for, so a job can be printed on a machine where the
    // plug-in doesn't load.
    if (printJob_) return PrintJob();
    qhost::Manager* manager = context.Plugin();
    if (!manager) return kFailed;
    // The job is built inside the callback, once per input, because a fade-out without --to is
    // placed by the length of that very video.
    return RenderEach(manager, options_, videos_,
                      [&](std::size_t i, const std::string&, Job* job) { *job = MakeJob(videos_[i], ""); });
  }

 private:
  // The watermark options in the order they were given (CLI11 keeps each
  // option's values in order, and the order of all occurrences).
  mxtool::WaterMarkOptions OrderedMarks() const {
    mxtool::WaterMarkOptions marks;
    // Counts how often each option has been met so far, which is the index of its next value. For
    // "--image a.png --size 15% --image b.png --size 10%" the second --size finds 1 here and takes
    // "10%".
    std::map<const CLI::Option*, std::size_t> used;
    for (const CLI::Option* option : app_->parse_order()) {
      bool isMark = false;
      // The parse order also holds options such as --seed that belong to no watermark; they are
      // left out by comparing pointers with marks_.
      for (const CLI::Option* m : marks_) isMark = isMark || m == option;
      if (!isMark) continue;
      const std::size_t k = used[option]++;
      const auto& results = option->results();
      // A flag such as --loop has type size 0 and carries no value, so it is passed on with an
      // empty string. The bound on k keeps the index inside the results.
      const std::string value = option->get_type_size() == 0 || results.empty() || k >= results.size() ? "" : results[k];
      // Drops the leading "--", since MakeWaterMarkJob compares bare names such as "image" and
      // "fade-in".
      marks.emplace_back(option->get_name().substr(2), value);
    }
    return marks;
  }

  // Reads only the parsed options, so it can be called for one input after another. An empty
  // output, or "-", leaves the file name as ApplyOutputOptions set it.
  Job MakeJob(const std::string& input, const std::string& output) const {
    mxtool::WaterMarkCommand command;
    command.input = input;
    command.marks = OrderedMarks();
    command.seed = seed_;
    // The string is empty both when the option is absent and when it stands alone; only the count
    // tells the two apart. When absent, the command keeps its own default.
    if (app_->count("--deinterlace") > 0) {
      if (deinterlace_ == "auto") {
        command.deinterlace = mxtool::kDeinterlaceAuto;
      } else if (deinterlace_ == "on" || deinterlace_.empty()) {
        command.deinterlace = mxtool::kDeinterlaceOn;
      } else if (deinterlace_ == "off") {
        command.deinterlace = mxtool::kDeinterlaceOff;
      } else {
        throw JobError("--deinterlace=" + mxtool::Printable(deinterlace_) + ": must be on, off or auto");
      }
    }
    ApplyOutputOptions(options_, &command.output);
    // Has to follow ApplyOutputOptions, so that the name worked out for this input is the one that
    // stays.
    if (!output.empty() && output != "-") command.output.file = output;
    return mxtool::MakeWaterMarkJob(command);
  }

  int PrintJob() const {
    return Guarded([&] {
      const std::vector<std::string> outputs = OutputsFor(videos_, options_);
      // Stands before the first use of videos_[0] and outputs[0], and keeps the output to one JSON
      // document.
      if (videos_.size() != 1) return Fail("--print-job prints the job of one input");
      mxtool::Job job = MakeJob(videos_[0], outputs[0]);
      ApplyInputOptions(options_, &job);
      const std::string text = mxtool::WriteJob(job);
      // Written by length and not as a format string, so a percent sign in the markup or a path
      // comes out unchanged.
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    });
  }

  CLI::App* app_ = nullptr;
  std::vector<std::string> videos_;
  OutputOptions options_;
  // CLI11 owns the options; these pointers serve to recognise them in the parse order.
  std::vector<CLI::Option*> marks_;
  std::string deinterlace_;
  uint64_t seed_ = 0;
  bool printJob_ = false;
};

// Unlike WaterMarkCommand it takes the whole job from a file, and the command line changes only
// the output part of it.
class RenderCommand : public Command {
 public:
  void Define(CLI::App* app) override {
    app->add_option("job", jobs_, "job file(s) (JSON; - reads standard input)")->type_name("JOB")->required();
    AddOutputOptions(app, options_, "output file (default: the job's output.file), - or a pattern with {name}");
    app->footer("The job format: docs/job-format.md. Clips' and video watermarks' own audio is not in the output;\n"
                "the background's audio and subtitle streams are copied (--no-audio, --no-subtitles).");
  }

  int Run(Context& context) override {
    qhost::Manager* manager = context.Plugin();
    if (!manager) return kFailed;
    return RenderEach(manager, options_, jobs_, [&](std::size_t i, const std::string&, Job* job) {
      *job = mxtool::LoadJob(jobs_[i]);
      // Has to come after LoadJob, whose result replaces the whole job: options applied earlier
      // would be lost.
      ApplyOutputOptions(options_, &job->output);
    }, true);
  }

 private:
  std::vector<std::string> jobs_;
  OutputOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeWaterMarkCommand() { return std::make_unique<WaterMarkCommand>(); }
std::unique_ptr<Command> MakeRenderCommand() { return std::make_unique<RenderCommand>(); }

}  // namespace mxcli
