/*
 * Chooses a job's background: a video is handed to OpenVideoBackground, a canvas is drawn here.
 * The canvas fixes its frame range and output plan on construction. Each call of Next then draws
 * or copies one frame, stamps it with its time and clock, and advances until the range ends.
 */
#include "input/background.h"

#include "common/messages.h"
#include "common/picture.h"
#include "input/background_parts.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"

namespace mxtool {
namespace {

class CanvasBackground final : public Background {
 public:
  CanvasBackground(const Job& job, const RateSpan& span)
      : spec_(job.background.canvas), span_(span), layersFrom_(EarliestLayerStart(job)), next_(span.first),
        picture_(spec_.width, spec_.height),
        converter_(MakeConverter(spec_.format)) {
    // A solid canvas is drawn and converted once; a set solid_ then tells Next to copy it instead
    // of drawing.
    if (spec_.pattern == "solid") {
      picture_.Fill(spec_.rgba);
      solid_ = ConvertCopy(converter_.get(), &picture_);
    }
    plan_.video.premultiplied = true;
    plan_.video.width = spec_.width;
    plan_.video.height = spec_.height;
    // One tick is one frame, so pts is the frame index and each duration is 1.
    plan_.video.timeBase = AVRational{span.clock.fps.den, span.clock.fps.num};
    plan_.video.frameRate = AVRational{span.clock.fps.num, span.clock.fps.den};
    plan_.totalFrames = span.end - span.first;
  }

  bool Next(StageItem* item) override {
    if (next_ >= span_.end) return false;
    const int32_t t = span_.clock.TimeOf(next_);
    if (solid_) {
      item->frame = PooledCopy(solid_.get(), &pool_);
    } else {
      DrawGradient(&picture_, spec_.rgba, t);
      picture_.SetTime(t);
      item->frame = PooledCopy(ConvertFrame(converter_.get(), &picture_), &pool_);
    }
    item->time = t;
    item->clock = span_.clock.ClockOf(next_, 0);
    // A piece that starts at frame 100 replays frames 0 to 99, less those timed before
    // layersFrom_; frame 0 has nothing before it.
    if (next_ == span_.first && next_ > 0) {
      PlanReplay(layersFrom_, next_, [this](int64_t k) { return ClockedTime{span_.clock.TimeOf(k), span_.clock.ClockOf(k, 0)}; }, item);
    }
    item->pts = next_;
    item->duration = 1;
    ++next_;
    return true;
  }

 private:
  CanvasSpec spec_;
  RateSpan span_;
  int64_t layersFrom_;
  int64_t next_;
  BgraPicture picture_;
  ConverterPtr converter_;
  FramePtr solid_;
  FramePool pool_;
};

}  // namespace

std::unique_ptr<Background> OpenBackground(const Job& job, const FrameSelection& selection) {
  if (!job.background.isVideo) {
    // With -1 for the video's end, PlanRate throws JobError unless the job gives a duration or one
    // picture is asked for.
    return std::make_unique<CanvasBackground>(job, PlanRate(job, selection, -1));
  }
  const std::string& url = job.background.video;
  if (url != "-" && qhost::SourceFile(url).empty()) {
    const std::size_t scheme = url.find(':');
    throw HostError("cannot open background video " + Printable(url) + ": a background is a file or standard input" +
                    (scheme == std::string::npos ? std::string() : ", not a " + Printable(url.substr(0, scheme)) + ": URL"));
  }
  return OpenVideoBackground(job, selection);
}


}  // namespace mxtool
