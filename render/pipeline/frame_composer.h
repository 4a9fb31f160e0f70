// Composing frames through a job's processor, one frame at a time.
#ifndef MONTARIX_TOOL_FRAME_COMPOSER_H
#define MONTARIX_TOOL_FRAME_COMPOSER_H

#include <cstdint>
#include <vector>

#include "job/job.h"
#include "job/text_template.h"
#include "quendra/montarix.h"
#include "pipeline/configure.h"

namespace mxtool {

// Drives the processor from one thread, the one that built it.
class FrameComposer {
 public:
  // seekWhenEarlier: seek the processor again whenever a frame's time is
  // before the last one's (a caller's frames may jump back; a render's
  // never do).
  FrameComposer(const Job& job, Processor* built, bool seekWhenEarlier = false);

  // Composes the job at `t` over frame, in place, its moving layers brought
  // to `clock` first. wholeFirstTime >= 0: the first frame of a piece; the
  // processor is sought there and composes each of `replay` first on a
  // small scratch frame (see StageItem). Throws HostError naming the time
  // and the sink's text. Each layer's span is opened or closed for the
  // frame's display time (clock.shownMs; wholeFirstShownMs for the seek of
  // a piece) before the processor sees it.
  void Compose(Quendra::IVideoFrame* frame, int32_t t, bool interlaced, const FrameClock& clock,
               int32_t wholeFirstTime = -1, int64_t wholeFirstShownMs = 0,
               const std::vector<ClockedTime>* replay = nullptr);

 private:
  void SeekTo(int32_t t, int64_t shownMs);
  void ComposeAt(int32_t t, bool interlaced, const FrameClock& clock, Quendra::IVideoFrame* frame);

  const Job& job_;
  Processor* built_;
  Quendra::IVideoProc* proc_;
  Quendra::IVideoWaterMarkEffects* watermark_ = nullptr;
  bool seekWhenEarlier_;
  bool first_ = true;
  int32_t last_ = 0;
  int32_t deinterlacing_ = -1;
  bool warnedInterlaced_ = false;
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_FRAME_COMPOSER_H
