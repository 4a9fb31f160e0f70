#include "pipeline/animate.h"

#include <algorithm>
#include <cmath>

#include "common/host_objects.h"
#include "common/messages.h"
#include "quendra/host_api.h"

namespace mxtool {
namespace {

int16_t Offset(int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }

}  // namespace

void LayerAnimation::Apply(const FrameClock& clock) {
  for (State& state : layers_) {
    const int64_t localMs = clock.shownMs - state.layer.resolved.layout.start;
    if (state.layer.moves) Place(&state, localMs);
    if (state.layer.text) Write(&state, clock);
  }
}

void LayerAnimation::Place(State* state, int64_t localMs) {
  const Layer& layer = state->layer;
  if (!state->motion) state->motion.emplace(layer.resolved, layer.frame);
  const LayerPose pose = state->motion->At(localMs);
  if (state->posed && pose == state->pose) return;
  if (!state->posed || pose.left != state->pose.left || pose.top != state->pose.top ||
      pose.width != state->pose.width || pose.height != state->pose.height) {
    Quendra::ClipLayout layout = layer.resolved.layout;
    layout.placement.hAnchor = Quendra::Anchor::kLeft;
    layout.placement.vAnchor = Quendra::Anchor::kTop;
    layout.placement.x = Offset(pose.left);
    layout.placement.y = Offset(pose.top);
    if (layer.sized) {
      layout.placement.width = static_cast<uint16_t>(std::clamp(pose.width, 16, 8192));
      layout.placement.height = static_cast<uint16_t>(std::clamp(pose.height, 16, 8192));
    }
    if (!state->posed) {
      Quendra::ClipLayout now{};
      ClearSink();
      if (!clips_->GetClipLayout(layer.id, &now)) throw HostError(layer.label + ": the clip's layout: " + SinkText());
      state->zIndex = now.zIndex;
    }
    layout.zIndex = state->zIndex;
    if (spans_) spans_->KeepTiming(layer.id, &layout);
    ClearSink();
    if (!clips_->SetClipLayout(layer.id, &layout)) {
      throw HostError(layer.label + ": the compositor refused the moved layout: " + SinkText());
    }
  }
  if (layer.opacity) {
    const int32_t alpha = static_cast<int32_t>(std::lround(pose.opacity * 255));
    if (alpha != state->alpha) {
      const std::string value = std::to_string(alpha);
      ClearSink();
      if (!layer.opacity->SetProperty("alpha", value.c_str())) {
        throw HostError(layer.label + ": the Opacity effect refused alpha " + value + ": " + SinkText());
      }
      state->alpha = alpha;
    }
  }
  state->pose = pose;
  state->posed = true;
}

void CheckFilledLength(const std::string& markup, const std::string& label, int64_t ms) {
  const std::size_t limit = qhost::MarkupByteLimit();
  if (markup.size() <= limit) return;
  throw JobError(label + ": the text with its fields filled in is " + std::to_string(markup.size()) +
                 " bytes long at " + std::to_string(ms) + " ms; a text takes at most " + std::to_string(limit));
}

void LayerAnimation::Write(State* state, const FrameClock& clock) {
  const Layer& layer = state->layer;
  std::string markup = ExpandText(layer.pieces, text_, clock);
  CheckFilledLength(markup, layer.label, clock.shownMs);
  // Drawn again only when the words change (a clock of seconds: once a second).
  if (state->drawn && markup == state->markup) return;
  ClearSink();
  if (!layer.text->SetHTMLText(markup.c_str())) {
    throw HostError(layer.label + ": the text source refused \"" + Printable(markup) + "\": " + SinkText());
  }
  ClearSink();
  if (!clips_->ResetClip(layer.id)) throw HostError(layer.label + ": the text clip: " + SinkText());
  state->markup = std::move(markup);
  state->drawn = true;
}

}  // namespace mxtool
