/*
 * Supplies background frames by time, from a video source read forward or from a canvas drawn in
 * memory. OpenBackground picks the class; callers then ask FrameAt for times that do not decrease
 * and get a frame of their own each time. The video side keeps one current frame and reads on only
 * when the asked time has passed it, so several requests can share one source frame.
 */
#include "background.h"

#include <algorithm>

#include "picture.h"

namespace mxtool {
namespace {

class VideoBackground final : public Background {
 public:
  VideoBackground(SourcePtr source, std::string url) : source_(std::move(source)), url_(std::move(url)) {}

  int32_t Duration() const override { return source_->GetDuration(); }

  FramePtr FrameAt(int32_t t) override {
    // Only the first request seeks, and only for t above 0; later calls read forward from there.
    if (!started_) {
      started_ = true;
      if (t > 0 && !source_->Seek(t)) throw HostError("cannot seek " + url_ + " to " + std::to_string(t) + " ms: " + SinkText());
    }
    // A frame covers [start, start + duration), with a duration of at least 1 ms so that a zero
    // one still expires: a frame at 40 lasting 40 serves t = 79, and t = 80 reads the next. At the
    // end the last frame stays.
    while (!current_ || (!ended_ && current_->GetTime() + std::max<int32_t>(current_->GetDuration(), 1) <= t)) {
      if (!ReadNext()) break;
    }
    if (!current_) throw HostError(url_ + " holds no picture at " + std::to_string(t) + " ms: " + SinkText("it ended"));
    FramePtr copy(current_->Duplicate());
    if (!copy) throw HostError("copying a frame of " + url_ + " failed");
    return copy;
  }

 private:
  // Replaces current_ with the next frame; false at the end of the source. A
  // frame the source cannot deliver is passed over (the source goes on with
  // the next one); only a source that delivers none at all is an error.
  bool ReadNext() {
    std::string lastError;
    // Bounds a run of failed reads to 1000 per call, so a source that neither ends nor delivers
    // cannot loop forever.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (source_->IsEnd()) {
        ended_ = true;
        return false;
      }
      int32_t a = 0;
      int32_t b = 0;
      Quendra::IVideoFrame* frame = nullptr;
      ClearSink();
      if (source_->ReadFrame(&a, &frame, &b, 0) && frame) {
        FramePtr copy(frame->Duplicate());
        if (!copy) throw HostError("copying a frame of " + url_ + " failed");
        current_ = std::move(copy);
        return true;
      }
      if (SinkHasError()) lastError = SinkText();
    }
    throw HostError("reading " + url_ + " gives no frames" + (lastError.empty() ? "" : ": " + lastError));
  }

  SourcePtr source_;
  std::string url_;
  FramePtr current_;
  bool started_ = false;
  bool ended_ = false;
};

class CanvasBackground final : public Background {
 public:
  explicit CanvasBackground(const CanvasSpec& entry)
      : spec_(entry), picture_(entry.width, entry.height), converter_(MakeConverter(entry.format)) {
    // A solid canvas does not change with t, so it is drawn and converted once and FrameAt only
    // duplicates it.
    if (spec_.pattern == "solid") {
      picture_.Fill(spec_.rgba);
      solid_ = ConvertCopy(converter_.get(), &picture_);
    }
  }

  int32_t Duration() const override { return -1; }

  FramePtr FrameAt(int32_t t) override {
    if (solid_) {
      FramePtr copy(solid_->Duplicate());
      if (!copy) throw HostError("copying the canvas failed");
      return copy;
    }
    DrawGradient(&picture_, spec_.rgba, t);
    picture_.SetTime(t);
    return ConvertCopy(converter_.get(), &picture_);
  }

 private:
  CanvasSpec spec_;
  BgraPicture picture_;
  ConverterPtr converter_;
  FramePtr solid_;
};

}  // namespace

std::unique_ptr<Background> OpenBackground(const BackgroundSpec& entry, Quendra::IAVManager* manager) {
  if (!entry.isVideo) return std::make_unique<CanvasBackground>(entry.canvas);
  int32_t audio = -1;
  int32_t video = -1;
  int32_t subtitle = -1;
  ClearSink();
  SourcePtr source(manager->CreateVideoSource(entry.video.c_str(), 0, &audio, &video, &subtitle, nullptr));
  if (!source) throw HostError("cannot open background video " + entry.video + ": " + SinkText());
  if (video < 0) throw HostError("background " + entry.video + " has no video stream");
  return std::make_unique<VideoBackground>(std::move(source), entry.video);
}

}  // namespace mxtool
