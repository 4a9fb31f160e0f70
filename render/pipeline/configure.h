// Making a job's processor through the host manager and configuring it
// through the plug-in's interfaces.
#ifndef MONTARIX_TOOL_CONFIGURE_H
#define MONTARIX_TOOL_CONFIGURE_H

#include <memory>
#include <vector>

#include "common/host_objects.h"
#include "job/job.h"
#include "job/text_template.h"
#include "pipeline/animate.h"
#include "pipeline/layer_spans.h"

namespace mxtool {

// The configured processor for a video of width x height (the upright
// picture the processor composes on; sizes given as percentages or by one
// side are resolved against it), whose pixels have the shape sampleAspect
// ({0, 1}: unknown, taken as square). Throws HostError naming the job entry that
// the manager or the processor refused, with the sink's code and message.
// A watermark job's layers go to `layers`, a compositor drawn right after
// `proc` (a composition's own compositor holds its clips); `spans` opens
// and closes each layer's span on its frames, and `animation` brings the
// layers that move or change between frames to each frame before it is
// composed. `adjustable`: every layer is one of those, so that its caller
// may place, size and fade it between frames (LayerAnimation::SetPlacement,
// SetOpacity) without restarting it.
struct Processor {
  ProcPtr proc;
  ProcPtr layers;
  std::unique_ptr<LayerSpans> spans;
  std::unique_ptr<LayerAnimation> animation;
};
Processor BuildProcessor(const Job& job, Quendra::IAVManager* manager, int32_t width, int32_t height,
                         const TextContext& text = TextContext(), Rational sampleAspect = Rational{0, 1},
                         bool adjustable = false);

// The size of a layer's first picture, read through the manager as the
// processor reads it (markup drawn for text sources).
bool SourceSize(Quendra::IAVManager* manager, const LayerSpec& layer, int32_t* width, int32_t* height);

// The picture the processor composes on when width/height are not given:
// the canvas, or the background video's first frame (0x0 when unknown).
void VideoSize(const Job& job, Quendra::IAVManager* manager, int32_t* width, int32_t* height);

// Where a layer lands on the video, by the compositor's anchoring rules.
struct LayerBox {
  bool known = false;  // false: its source could not be read for its size
  bool moves = false;  // keyframes, bounce or jump place it, not its x and y alone
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The box of each of the job's layers on a video of width x height, in its
// stored pixels, on the frame shown at timeMs (the job's clock): sizes and
// offsets resolved as BuildProcessor resolves them for pixels of the shape
// sampleAspect, a moving layer where its motion puts it on that frame.
// Throws JobError or HostError.
std::vector<LayerBox> LayerBoxes(const Job& job, Quendra::IAVManager* manager, int32_t width, int32_t height,
                                 Rational sampleAspect = Rational{0, 1}, int64_t timeMs = 0);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_CONFIGURE_H
