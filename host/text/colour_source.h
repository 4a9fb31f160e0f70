// "color:" sources: frames of one colour, possibly translucent.
//   color:RRGGBB[AA] (or #RRGGBB[AA])?width=W&height=H&duration=D&fps=F
//   width, height   1 to 8192 pixels, default 64 x 64
//   duration        ms, 1 to 2147483647, or -1 (default): unbounded, which
//                   GetDuration reports as 2147483647
//   fps             frames per second, 0.01 to 1000 (frame duration rounded to
//   frameduration   whole ms), or the frame duration in ms, 1 to 2147483647;
//                   default 40 ms. At most one of the two.
// Frames are format 30 (B, G, R, A bytes), at times 0, d, 2 d, ...; the last
// frame ends at the duration exactly. Seek(t) makes the next frame the one
// shown at t (at the end for t at or past the duration).
#ifndef QHOST_TEXT_COLOUR_SOURCE_H
#define QHOST_TEXT_COLOUR_SOURCE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quendra/media.h"

namespace qhost {

class Frame;
struct ColourSettings;

class ColourSource final : public Quendra::IVideoSource {
 public:
  static constexpr int32_t kMaxSide = 8192;
  static constexpr int32_t kDefaultFrameDuration = 40;

  // Null with *error for a bad colour or parameter, or when out of memory.
  static ColourSource* Create(const std::string& body,
                              const std::vector<std::pair<std::string, std::string>>& params,
                              const std::shared_ptr<const ColourSettings>& colour, std::string* error);

  void* GetInterface(const char* name) override;
  bool Seek(int32_t t) override;
  int32_t GetDuration() override { return duration_; }
  bool ReadFrame(int32_t* a, Quendra::IVideoFrame** frame, int32_t* b, int32_t flags) override;
  bool IsEnd() override;
  void Release() override;

 private:
  ColourSource(Frame* frame, int32_t duration, int32_t frameDuration)
      : frame_(frame), duration_(duration), frameDuration_(frameDuration) {}
  ~ColourSource();
  ColourSource(const ColourSource&) = delete;
  ColourSource& operator=(const ColourSource&) = delete;

  int64_t NextTime() const { return next_ * int64_t{frameDuration_}; }

  Frame* frame_;  // the one picture, lent with each frame's time and duration
  int32_t duration_;
  int32_t frameDuration_;
  int64_t next_ = 0;  // index of the next frame
};

}  // namespace qhost

#endif  // QHOST_TEXT_COLOUR_SOURCE_H
