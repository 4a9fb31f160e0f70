// When each layer is drawn: a layer (clip or watermark) with start S and
// duration D is drawn on exactly the output frames whose display starts at
// a time t with S <= t < S + D, whatever its kind, loop and rate; its
// effects and its transition on the frames of their own spans, the same
// way. This is the one place where those spans meet the compositor.
//
// The compositor's own clock reads spans otherwise, and its callers rely
// on it: it starts a clip at the first composition time at or after its
// start, keeps a source frame that began within a fixed duration up to that
// frame's own end (a still picture's 40 ms, a text's 1000 ms), ends an
// unlooped still after its first frame, and takes effect and transition
// spans with both ends included. Frames are composed at mid-frame times (so
// that a clip of the output's own rate shows each of its frames on time),
// which is up to half a frame past where the frame is shown. So the spans
// are not handed over as the job gives them. Each layer is filed never live
// (duration 0), its effects and transition never due; on the frame whose
// display time enters a span the span is opened, on the frame that leaves
// it the span is closed again, through the compositor's own interfaces:
//   - a clip is given its duration (SetClipLayout: it starts at the
//     source position of its local time) and loses it again (it stops);
//     the duration it is given while open: -1 (repeat) for a looped video,
//     and for a still picture or a text whatever "loop" says (a one-frame
//     logo is never what a job means); -2 (its source's end) for a video
//     that does not loop, so that it ends with its source: its span also
//     closes on the first frame composed at or past its source's end,
//     which is where a seek finds it over (one that played into it would
//     still show its last picture there, shown up to its end included);
//   - an effect or a transition gets its start (its duration stays what
//     the job gives, which is what the effect reads to run its course;
//     only the compositor's own end test is opened wide).
// Times between frames, seeks and pieces all go through Apply, so every
// path opens and closes a span on the same frame.
#ifndef MONTARIX_RENDER_LAYER_SPANS_H
#define MONTARIX_RENDER_LAYER_SPANS_H

#include <cstdint>
#include <string>
#include <vector>

#include "job/job.h"
#include "quendra/montarix.h"

namespace mxtool {

class LayerSpans {
 public:
  LayerSpans(Quendra::IMontarix* clips, Quendra::IMontarixClipEffect* effects,
             Quendra::IVideoCompositeTransition* transitions)
      : clips_(clips), effects_(effects), transitions_(transitions) {}

  // The layout, effect and transition timing to file a layer with: never
  // live, never due. `effectStart`/`transitionStart` are relative to the
  // layer's start, as the compositor takes them.
  static Quendra::ClipLayout FiledLayout(const LayerSpec& layer);
  static int32_t NeverStart(const LayerSpec& layer);
  // The compositor's end test opened wide for a transition starting at
  // `start` (relative to the layer's).
  static int32_t WideDuration(const LayerSpec& layer, int32_t start);

  // Takes clip `id` (filed with FiledLayout) and the IDs of its effects
  // (in the job's order; -1 for one the spans leave alone) into the spans.
  // `singlePicture`: its source holds one picture (a still, a colour, a
  // text).
  void Add(int32_t id, const LayerSpec& layer, bool singlePicture, const std::vector<int32_t>& effectIds,
           const std::string& label);

  // Opens and closes spans for the frame whose display starts at shownMs,
  // composed at composedMs. Throws HostError.
  void Apply(int64_t shownMs, int64_t composedMs);

  // The timing fields (start, duration, source offset, loop) the clip has
  // now, written into `layout`: what a caller that changes its placement
  // hands back unchanged.
  void KeepTiming(int32_t id, Quendra::ClipLayout* layout) const;

 private:
  struct Part {
    int32_t id = -1;  // effect ID; for the transition, unused
    int64_t from = 0;  // on the job's clock
    int64_t until = 0;  // INT64_MAX: to the layer's end
    int32_t start = 0;  // relative to the layer's start, as handed when due
    bool due = false;
  };
  struct Layer {
    int32_t id = -1;
    std::string label;
    int64_t from = 0;
    int64_t until = 0;  // INT64_MAX: open
    int64_t sourceEnd = INT64_MAX;  // composition time its source ends at (open duration -2)
    Quendra::ClipLayout open{};  // the timing handed while the span is open
    int32_t never = 0;
    bool in = false;
    std::vector<Part> effects;
    bool hasTransition = false;
    Part transition;
  };

  static void Time(const Layer& layer, bool in, Quendra::ClipLayout* layout);
  void SetClip(Layer* layer, bool in);
  Layer* Find(int32_t id);
  const Layer* Find(int32_t id) const;

  Quendra::IMontarix* clips_;
  Quendra::IMontarixClipEffect* effects_;
  Quendra::IVideoCompositeTransition* transitions_;
  std::vector<Layer> layers_;
};

// Whether a source holds a single picture: it ends right after its first
// frame, as the compositor tells a still. Reads the source's first frame;
// the compositor seeks every source it starts.
bool HoldsSinglePicture(Quendra::IVideoSource* source);

}  // namespace mxtool

#endif  // MONTARIX_RENDER_LAYER_SPANS_H
