// Host frames: an IVideoFrame backed by an FFmpeg frame.
#ifndef QHOST_QUENDRA_FRAME_H
#define QHOST_QUENDRA_FRAME_H

#include <cstdint>
#include <memory>

#include "quendra/host_export.h"
#include "quendra/media.h"

struct AVFrame;

namespace qhost {

struct ColourSettings;

// Exported: host programs make the frames they hand to processors with it.
class QHOST_API Frame final : public Quendra::IVideoFrame {
 public:
  // A new frame with zeroed planes (every byte 0, alpha included), time 0 and
  // duration 0; null for an unknown code or a size outside FrameSizeInRange.
  static Frame* Create(int32_t format, int32_t width, int32_t height);

  // Takes ownership of `frame` (freed also when null is returned). The
  // frame's FFmpeg format must be the one that holds `format` and its size
  // must be in range; its buffers are made writable (copied when shared, as
  // with a decoder's reference frames). Time and duration start at 0.
  static Frame* Adopt(AVFrame* frame, int32_t format);

  AVFrame* av() const { return frame_; }
  void SetTime(int32_t ms) { time_ = ms; }
  void SetDuration(int32_t ms) { duration_ = ms; }
  // The job colour the picture belongs to (null: none given); copied by
  // Duplicate, read by the converters that convert the frame.
  void SetColour(std::shared_ptr<const ColourSettings> colour) { colour_ = std::move(colour); }
  const std::shared_ptr<const ColourSettings>& Colour() const { return colour_; }
  // A format-30 frame whose bytes are R G B A (see JobColour::rgbaFrames).
  void SetRedBlueSwapped(bool swapped) { redBlueSwapped_ = swapped; }
  bool RedBlueSwapped() const { return redBlueSwapped_; }

  int32_t GetFormat() override { return format_; }
  void GetSize(int32_t* width, int32_t* height) override;
  int32_t GetTime() override { return time_; }
  bool IsTopDown() override { return true; }
  // Interface planes: formats 12 and 13 swap planes 1 and 2. An index the
  // format has no plane for gives null and zeros.
  uint8_t* GetPlane(int32_t index, int32_t* lineBytes, int32_t* pitch, int32_t* rows) override;
  void Release() override;
  int32_t GetDuration() override { return duration_; }
  // A deep copy with the same format, size, time and duration; null when out
  // of memory.
  IVideoFrame* Duplicate() override;

 private:
  Frame(AVFrame* frame, int32_t format) : frame_(frame), format_(format) {}
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  AVFrame* frame_;
  int32_t format_;
  int32_t time_ = 0;
  int32_t duration_ = 0;
  std::shared_ptr<const ColourSettings> colour_;
  bool redBlueSwapped_ = false;
};

// The job colour of any frame: a host frame's own, else (also for frames of
// other hosts) the defaults.
QHOST_API const std::shared_ptr<const ColourSettings>& ColourOf(Quendra::IVideoFrame* frame);
// Whether a frame is a host frame marked R G B A (false for other hosts' frames).
QHOST_API bool RedBlueSwapped(Quendra::IVideoFrame* frame);

}  // namespace qhost

#endif  // QHOST_QUENDRA_FRAME_H
