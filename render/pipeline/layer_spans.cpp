/*
 * Remembers for each layer what the compositor was last told, and calls it only when that changes.
 * Add turns a job's relative timings into intervals on the job's clock; Apply tests them for a
 * frame and opens or closes the clip, then its effects, then its transition. New records begin
 * closed and not due, so a clip has to be filed that way before Add. KeepTiming hands out the
 * timing of the same records.
 */
#include "pipeline/layer_spans.h"

#include <algorithm>
#include <climits>

#include "common/host_objects.h"
#include "common/messages.h"
#include "quendra/media.h"

namespace mxtool {
namespace {

constexpr int32_t kUnbounded = -1;
// The same number as kToClipEnd, but this one is a clip's duration and the other an effect's.
constexpr int32_t kToSourceEnd = -2;
constexpr int32_t kToClipEnd = -2;
// The timing setters' "leave this as it is".
constexpr int32_t kKeepDuration = -1;

// As an end, it lies after every time a frame can have, so the span is closed by something else or
// not at all.
constexpr int64_t kOpen = INT64_MAX;

// The end is excluded: from 1000 until 3000 covers 2999 but not 3000, and a span of no length
// covers nothing.
bool Covers(int64_t from, int64_t until, int64_t t) { return from <= t && t < until; }

}  // namespace

Quendra::ClipLayout LayerSpans::FiledLayout(const LayerSpec& layer) {
  Quendra::ClipLayout layout = layer.layout;
  layout.duration = 0;  // covers no time: neither a seek nor the schedule starts it
  return layout;
}

// A negative start counts as 0, since subtracting it would overflow int32_t.
int32_t LayerSpans::NeverStart(const LayerSpec& layer) {
  // The compositor adds the layer's start: at the last time there is.
  return INT32_MAX - std::max(0, layer.layout.start);
}

// Summed in 64 bits, then clamped: a layer at 2000 with a transition at 500 gives INT32_MAX -
// 2500, so start plus duration ends exactly at INT32_MAX.
int32_t LayerSpans::WideDuration(const LayerSpec& layer, int32_t start) {
  const int64_t from = int64_t{std::max(0, layer.layout.start)} + start;
  return static_cast<int32_t>(std::clamp<int64_t>(INT32_MAX - from, 0, INT32_MAX));
}

void LayerSpans::Add(int32_t id, const LayerSpec& wanted, bool singlePicture, const std::vector<int32_t>& effectIds,
                     const std::string& label) {
  const Quendra::ClipLayout& given = wanted.layout;
  Layer layer;
  layer.id = id;
  layer.label = label;
  layer.from = given.start;
  // A negative duration sets no end here, and the layer is then opened with that same duration.
  layer.until = given.duration >= 0 ? int64_t{given.start} + given.duration : kOpen;
  layer.open = given;
  if (given.duration >= 0) {
    // A still or a text is held for its span; a video repeats when it loops
    // and otherwise ends with its source, or with the span.
    layer.open.duration = singlePicture || given.loop != 0 ? kUnbounded : kToSourceEnd;
  }
  if (layer.open.duration == kToSourceEnd) {
    // As the compositor reckons a clip that ends with its source.
    Quendra::IVideoSource* source = clips_->GetClipSource(id);
    // A clip at 2000 that skips 500 of a 4000 ms source ends at 5500. Without a source the end
    // stays at INT64_MAX and never closes the layer.
    if (source) layer.sourceEnd = int64_t{given.start} - given.sourceOffset + source->GetDuration();
  }
  layer.never = NeverStart(wanted);
  // Effects and IDs are paired by index, so a skipped effect must still hold its place in
  // effectIds.
  for (std::size_t k = 0; k < wanted.effects.size() && k < effectIds.size(); ++k) {
    if (effectIds[k] < 0) continue;
    const EffectSpec& effect = wanted.effects[k];
    Part part;
    part.id = effectIds[k];
    part.start = effect.start;
    part.from = layer.from + effect.start;
    // An open end still stops with the layer, because Apply wants the layer in as well. Other
    // negative durations give an empty span that is never due.
    part.until = effect.duration == kToClipEnd ? kOpen : part.from + std::max(0, effect.duration);
    layer.effects.push_back(part);
  }
  if (wanted.hasTransition) {
    layer.hasTransition = true;
    layer.transition.start = wanted.transition.start;
    layer.transition.from = layer.from + wanted.transition.start;
    layer.transition.until = layer.transition.from + std::max(0, wanted.transition.duration);
  }
  layers_.push_back(std::move(layer));
}

// The span's timing on a layout: open, or closed with duration 0.
void LayerSpans::Time(const Layer& layer, bool in, Quendra::ClipLayout* layout) {
  layout->start = layer.open.start;
  layout->sourceOffset = layer.open.sourceOffset;
  layout->loop = layer.open.loop;
  layout->duration = in ? layer.open.duration : 0;
}

// The current layout is read first so that the clip's placement survives; only the timing fields
// are replaced. The new state is recorded after the compositor accepts it, so a throw leaves the
// old one.
void LayerSpans::SetClip(Layer* layer, bool in) {
  Quendra::ClipLayout now{};
  ClearSink();
  if (!clips_->GetClipLayout(layer->id, &now)) throw HostError(layer->label + ": the clip's layout: " + SinkText());
  Time(*layer, in, &now);
  ClearSink();
  if (!clips_->SetClipLayout(layer->id, &now)) {
    throw HostError(layer->label + ": the compositor refused the clip's span: " + SinkText());
  }
  layer->in = in;
}

void LayerSpans::Apply(int64_t shownMs, int64_t composedMs) {
  for (Layer& layer : layers_) {
    // Two clocks meet here: the job's span is tested at the display time, the source's end at the
    // composition time.
    const bool in = Covers(layer.from, layer.until, shownMs) && composedMs < layer.sourceEnd;
    if (in != layer.in) SetClip(&layer, in);
    for (Part& effect : layer.effects) {
      // Tied to the layer, so a layer that closes takes its effects with it.
      const bool due = in && Covers(effect.from, effect.until, shownMs);
      if (due == effect.due) continue;
      ClearSink();
      // A missing interface is an error only once an effect has to change.
      if (!effects_ ||
          !effects_->SetEffectTiming(layer.id, effect.id, due ? effect.start : layer.never, kKeepDuration)) {
        throw HostError(layer.label + ": the compositor refused an effect's span: " + SinkText());
      }
      effect.due = due;
    }
    if (layer.hasTransition) {
      Part& transition = layer.transition;
      const bool due = in && Covers(transition.from, transition.until, shownMs);
      if (due != transition.due) {
        ClearSink();
        if (!transitions_ ||
            !transitions_->SetTransitionTiming(layer.id, due ? transition.start : layer.never, kKeepDuration)) {
          throw HostError(layer.label + ".transition: the compositor refused its span: " + SinkText());
        }
        transition.due = due;
      }
    }
  }
}

LayerSpans::Layer* LayerSpans::Find(int32_t id) {
  for (Layer& layer : layers_) {
    if (layer.id == id) return &layer;
  }
  return nullptr;
}

const LayerSpans::Layer* LayerSpans::Find(int32_t id) const {
  return const_cast<LayerSpans*>(this)->Find(id);
}

// An ID that was never added leaves the layout as it was.
void LayerSpans::KeepTiming(int32_t id, Quendra::ClipLayout* layout) const {
  const Layer* layer = Find(id);
  if (layer) Time(*layer, layer->in, layout);
}

bool HoldsSinglePicture(Quendra::IVideoSource* source) {
  if (!source) return false;
  Quendra::IVideoFrame* frame = nullptr;
  int32_t a = 0;
  int32_t b = 0;
  ClearSink();
  if (!source->ReadFrame(&a, &frame, &b, 0) || !frame) return false;
  // Asked only after the read: a source already at its end has no second frame.
  return source->IsEnd();
}

}  // namespace mxtool
