// The host's in-place, single-frame deinterlacer: libavfilter's spatial
// edge-slope-tracing filter (estdif) run on one frame at a time.
#ifndef QHOST_QUENDRA_DEINTERLACER_H
#define QHOST_QUENDRA_DEINTERLACER_H

#include <cstdint>

#include "quendra/media.h"

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace qhost {

class Deinterlacer final : public Quendra::IImageDeinterlace {
 public:
  static Deinterlacer* Create();

  void Destroy() override;
  // Keeps the top field (even rows) and rebuilds the odd rows from it along
  // edges, writing the result back into the frame's own planes. Formats the
  // filter cannot take are converted to one it can inside the filter graph
  // and back (lossless for the planar and 8-bit RGB codes); a frame that
  // cannot be processed is left as it was, with an error in the sink.
  void Deinterlace(Quendra::IVideoFrame* frame) override;

 private:
  Deinterlacer() = default;
  ~Deinterlacer();
  Deinterlacer(const Deinterlacer&) = delete;
  Deinterlacer& operator=(const Deinterlacer&) = delete;

  bool Configure(int32_t code, int32_t width, int32_t height);
  void FreeGraph();

  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int32_t code_ = -1;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t pts_ = 0;
};

}  // namespace qhost

#endif  // QHOST_QUENDRA_DEINTERLACER_H
