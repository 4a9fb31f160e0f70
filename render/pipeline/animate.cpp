/*
 * Brings each layer to the frame the clock shows, keeping in its State what the compositor last
 * accepted so that unchanged values are not sent again. Apply takes moving layers through Place
 * and the other adjustable ones through Settle; both call SetAlpha, and reach SendLayout only when
 * the placement differs. Write redraws texts with fields. SetPlacement and SetOpacity merely store
 * the caller's wishes for the next Apply. State is recorded after the host call succeeds, so a
 * value whose call threw still counts as unsent.
 */
#include "pipeline/animate.h"

#include <algorithm>
#include <cmath>

#include "common/host_objects.h"
#include "common/messages.h"
#include "quendra/host_api.h"

namespace mxtool {
namespace {

// Clamps instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536 and throw
// the layer to the other side.
int16_t Offset(int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }

}  // namespace

void LayerAnimation::Apply(const FrameClock& clock) {
  for (State& state : layers_) {
    // Negative before the layer starts: shown at 500 ms with a start of 2000, it is -1500.
    const int64_t localMs = clock.shownMs - state.layer.resolved.layout.start;
    if (state.layer.moves) {
      Place(&state, localMs);
    } else if (state.layer.adjustable) {
      Settle(&state);
    }
    if (state.layer.text) Write(&state, clock);
  }
}

void LayerAnimation::SendLayout(State* state, const Quendra::FramePlacement& placement) {
  const Layer& layer = state->layer;
  // The layout sent below replaces the whole one, so the compositor's own zIndex is read before
  // the first send; the job's would otherwise overwrite it.
  if (!state->laidOut) {
    Quendra::ClipLayout now{};
    ClearSink();
    if (!clips_->GetClipLayout(layer.id, &now)) throw HostError(layer.label + ": the clip's layout: " + SinkText());
    state->zIndex = now.zIndex;
    state->laidOut = true;
  }
  Quendra::ClipLayout layout = layer.resolved.layout;
  layout.placement = placement;
  layout.zIndex = state->zIndex;
  // After the copy, which carries the job's timing, and before the send.
  if (spans_) spans_->KeepTiming(layer.id, &layout);
  ClearSink();
  if (!clips_->SetClipLayout(layer.id, &layout)) {
    throw HostError(layer.label + ": the compositor refused the moved layout: " + SinkText());
  }
  state->sent = placement;
}

// An effect span that ends before its clip begins (from 1 ms before, for
// no time) never applies; from the clip's start to its end, always.
constexpr int32_t kParkedStart = -1;
constexpr int32_t kParkedDuration = 0;
constexpr int32_t kClipLength = -2;

void LayerAnimation::SetAlpha(State* state, double opacity) {
  const Layer& layer = state->layer;
  if (!layer.opacity) return;
  // Two factors: keys at 0.5 and a caller's 0.5 give 63.75, sent as 64.
  const int32_t alpha = static_cast<int32_t>(std::lround(opacity * state->opacity * 255));
  // Compared after rounding, so 0.500 and 0.501 are both 128 and cost one call. The initial -1
  // matches no opacity from 0 to 1, which makes the first frame send.
  if (alpha == state->alpha) return;
  // Opaque draws what no Opacity effect draws, without the copy it makes
  // of the picture: the effect waits, timed out of the clip, until the
  // layer fades again.
  const bool park = alpha == 255;
  // False at first, as AddLayers files the effect running over the whole clip; only crossing 255
  // retimes it.
  if (park != state->parked) {
    ClearSink();
    if (!layer.effects->SetEffectTiming(layer.id, layer.opacityId, park ? kParkedStart : 0,
                                        park ? kParkedDuration : kClipLength)) {
      throw HostError(layer.label + ": the Opacity effect's timing: " + SinkText());
    }
    state->parked = park;
  }
  const std::string value = std::to_string(alpha);
  ClearSink();
  if (!layer.opacity->SetProperty("alpha", value.c_str())) {
    throw HostError(layer.label + ": the Opacity effect refused alpha " + value + ": " + SinkText());
  }
  state->alpha = alpha;
}

void LayerAnimation::Place(State* state, int64_t localMs) {
  const Layer& layer = state->layer;
  if (!state->motion) state->motion.emplace(layer.resolved, layer.frame);
  const LayerPose pose = state->motion->At(localMs);
  if (!state->posed || pose.left != state->pose.left || pose.top != state->pose.top ||
      pose.width != state->pose.width || pose.height != state->pose.height) {
    Quendra::FramePlacement placement = layer.resolved.layout.placement;
    // The pose gives the box's left and top edges, so the job's anchors must not apply: a centred
    // one would count x from the middle.
    placement.hAnchor = Quendra::Anchor::kLeft;
    placement.vAnchor = Quendra::Anchor::kTop;
    placement.x = Offset(pose.left);
    placement.y = Offset(pose.top);
    // Without size keys the resolved sides stay, including 65535 for the source's own.
    if (layer.sized) {
      placement.width = static_cast<uint16_t>(std::clamp(pose.width, 16, 8192));
      placement.height = static_cast<uint16_t>(std::clamp(pose.height, 16, 8192));
    }
    SendLayout(state, placement);
  }
  // Outside the pose check, since the caller's opacity can change while the pose does not.
  SetAlpha(state, pose.opacity);
  state->pose = pose;
  state->posed = true;
}

void CheckFilledLength(const std::string& markup, const std::string& label, int64_t ms) {
  const std::size_t limit = qhost::MarkupByteLimit();
  if (markup.size() <= limit) return;
  throw JobError(label + ": the text with its fields filled in is " + std::to_string(markup.size()) +
                 " bytes long at " + std::to_string(ms) + " ms; a text takes at most " + std::to_string(limit));
}

void LayerAnimation::Settle(State* state) {
  // Add sets `sent` to the job's placement, so an untouched layer sends nothing; dropping the
  // caller's place sends the job's again.
  const Quendra::FramePlacement& want = state->placed ? state->placement : state->layer.resolved.layout.placement;
  const Quendra::FramePlacement& sent = state->sent;
  if (want.x != sent.x || want.y != sent.y || want.hAnchor != sent.hAnchor || want.vAnchor != sent.vAnchor ||
      want.width != sent.width || want.height != sent.height) {
    SendLayout(state, want);
  }
  SetAlpha(state, 1);
}

LayerAnimation::State& LayerAnimation::Adjustable(std::size_t index) {
  // Searched by the job's index, which need not be the position in layers_.
  for (State& state : layers_) {
    if (state.layer.index == index && state.layer.adjustable) return state;
  }
  throw HostError("layer " + std::to_string(index) + " is not one the caller may change");
}

void LayerAnimation::SetPlacement(std::size_t index, const Quendra::FramePlacement* placement) {
  State& state = Adjustable(index);
  if (placement && state.layer.moves) {
    throw HostError(state.layer.label + " moves by its own keyframes, bounce or jump: its place cannot be set");
  }
  state.placed = placement != nullptr;
  if (!placement) return;
  state.placement = *placement;
  // Only both sides at 0 mean the job's own; a single 0 is passed on as given.
  if (placement->width == 0 && placement->height == 0) {
    state.placement.width = state.layer.resolved.layout.placement.width;
    state.placement.height = state.layer.resolved.layout.placement.height;
  }
}

void LayerAnimation::SetOpacity(std::size_t index, double opacity) {
  Adjustable(index).opacity = std::clamp(opacity, 0.0, 1.0);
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
  // Reset after the new markup is set, and before it is recorded as drawn.
  if (!clips_->ResetClip(layer.id)) throw HostError(layer.label + ": the text clip: " + SinkText());
  state->markup = std::move(markup);
  state->drawn = true;
}

}  // namespace mxtool
