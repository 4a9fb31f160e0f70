// The host's in-place, single-frame deinterlacer: libavfilter's spatial
// edge-slope-tracing filter (estdif) run on one frame at a time.
#ifndef QHOST_QUENDRA_DEINTERLACER_H
#define QHOST_QUENDRA_DEINTERLACER_H

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "quendra/media.h"

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace qhost {

struct FrameView;

class Deinterlacer final : public Quendra::IImageDeinterlace {
 public:
  static Deinterlacer* Create();

  void Destroy() override;
  // Keeps the field shown first (the top one, even rows, unless the host
  // frame's FFmpeg flags say the frame is interlaced bottom field first) and
  // rebuilds the other field's rows from it along edges, writing the result back into the frame's own planes, with no
  // delay. Planar codes are filtered as they are; packed 8-bit codes (RGB
  // family, YUYV) are split into planes of their samples and woven back
  // byte for byte; the 16-bit and 5-6-5 / 5-5-5 codes pass through
  // libavfilter's own conversion to planar RGB and back. A frame of fewer
  // than three rows has no field to rebuild and is left as it is, with no
  // error. A frame that cannot be processed is left as it was, with an error
  // in the sink.
  void Deinterlace(Quendra::IVideoFrame* frame) override;

  // How many filter graphs this deinterlacer has built: one per input format
  // and size met (a few kept at a time), not one per frame.
  int GraphsBuilt() const { return graphsBuilt_; }

 private:
  // One filter graph, kept for the frames of its format and size.
  struct Graph {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int32_t width = 0;
    int32_t height = 0;
    const char* viaFormat = nullptr;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int64_t pts = 0;
  };

  Deinterlacer() = default;
  ~Deinterlacer();
  Deinterlacer(const Deinterlacer&) = delete;
  Deinterlacer& operator=(const Deinterlacer&) = delete;

  // Runs the filter on `frame` (a frame of its own), keeping its top or
  // bottom field, and puts the result in `out`.
  int Filter(AVFrame* frame, bool topFirst, const char* viaFormat, AVFrame* out);
  Graph* GraphFor(AVPixelFormat format, int32_t width, int32_t height, const char* viaFormat);
  static bool BuildGraph(Graph* graph);
  static void FreeGraph(Graph* graph);

  std::vector<Graph> graphs_;  // most recently used last
  int graphsBuilt_ = 0;
};

}  // namespace qhost

#endif  // QHOST_QUENDRA_DEINTERLACER_H
