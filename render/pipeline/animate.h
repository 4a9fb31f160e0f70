// Layers that move or change between frames (keyframes, bounce, jump, text
// fields, or a caller's changes), brought to each frame through the
// compositor's own interfaces: a clip's layout changed in place (which never
// restarts it), its "Opacity" effect's alpha, its text source's markup.
#ifndef MONTARIX_TOOL_ANIMATE_H
#define MONTARIX_TOOL_ANIMATE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/motion.h"
#include "job/text_template.h"
#include "pipeline/layer_spans.h"
#include "quendra/media.h"
#include "quendra/montarix.h"

namespace mxtool {

// Throws JobError naming the layer, the length and the time (ms) when a text
// with its fields filled in is longer than a text source takes (it would
// be cut, and the cut markup drawn as plain text).
void CheckFilledLength(const std::string& markup, const std::string& label, int64_t ms);

class LayerAnimation {
 public:
  // One animated layer, filed as clip `id` in the compositor.
  struct Layer {
    int32_t id = -1;
    std::size_t index = 0;       // in the job's layers
    std::string label;           // "watermarks[2]", for messages
    LayerSpec resolved;          // the layer with its sizes worked out
    MotionFrame frame;
    bool moves = false;          // keyframes, bounce or jump
    bool sized = false;          // keys that change its size
    bool adjustable = false;     // placed and faded by the caller too (Adjust)
    Quendra::IVideoProc* opacity = nullptr;  // its "Opacity" effect (lent), when keys or the caller fade it
    Quendra::IMontarixClipEffect* effects = nullptr;  // where that effect is, to time it
    int32_t opacityId = -1;
    Quendra::ISimpleHTMLRender* text = nullptr;  // its text source, when the markup has fields
    std::vector<TextPiece> pieces;
  };

  // `spans` (lent, may be null) keeps the clips' timing: a move hands it back unchanged.
  LayerAnimation(Quendra::IMontarix* clips, const TextContext& text, const LayerSpans* spans = nullptr)
      : clips_(clips), text_(text), spans_(spans) {}
  void Add(Layer layer) {
    State state;
    state.sent = layer.resolved.layout.placement;
    state.layer = std::move(layer);
    layers_.push_back(std::move(state));
  }
  bool empty() const { return layers_.empty(); }
  // What the fields of the texts show from the next Apply on.
  void SetText(const TextContext& text) {
    text_ = text;
    for (State& state : layers_) state.markup.clear();
  }

  // The caller's changes to the job's adjustable layer `index`, from the next frame
  // on. A place gives anchors, offsets and sides as the compositor takes
  // them (65535: the source's side; both 0: the job's own sides); null:
  // the job's own place. Throws HostError
  // for a layer that is not adjustable, or a place for one that moves by
  // itself.
  void SetPlacement(std::size_t index, const Quendra::FramePlacement* placement);
  // The opacity (0 to 1) that multiplies the layer's own.
  void SetOpacity(std::size_t index, double opacity);

  // Every layer as it is on that frame; only what changed since the frame
  // before reaches the compositor. Throws HostError.
  void Apply(const FrameClock& clock);

 private:
  struct State {
    Layer layer;
    bool posed = false;
    bool laidOut = false;  // a layout sent: zIndex read
    uint32_t zIndex = 0;  // its place in the stack, read once: moves keep it
    LayerPose pose;
    std::optional<LayerMotion> motion;  // made at the first frame
    int32_t alpha = -1;
    bool parked = false;  // the Opacity effect timed before the clip: opaque, no pass at all
    // The caller's, for an adjustable layer.
    bool placed = false;
    Quendra::FramePlacement placement{};
    double opacity = 1;
    Quendra::FramePlacement sent{};  // the placement the compositor has now
    std::string markup;
    bool drawn = false;
  };
  void Place(State* state, int64_t localMs);
  void Settle(State* state);
  void SetAlpha(State* state, double opacity);
  void SendLayout(State* state, const Quendra::FramePlacement& placement);
  void Write(State* state, const FrameClock& clock);
  State& Adjustable(std::size_t index);

  Quendra::IMontarix* clips_;
  TextContext text_;
  const LayerSpans* spans_;
  std::vector<State> layers_;
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_ANIMATE_H
