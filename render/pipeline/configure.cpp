#include "pipeline/configure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/host_objects.h"
#include "common/messages.h"
#include "quendra/host_api.h"
#include "job/motion.h"
#include "job/text_template.h"

#include "quendra/montarix.h"

namespace mxtool {
namespace {

using Quendra::IAVManager;
using Quendra::IMontarix;
using Quendra::IMontarixClipEffect;
using Quendra::IVideoCompositeTransition;
using Quendra::IVideoProc;
using Quendra::IVideoWaterMarkEffects;

template <typename T>
T* Interface(IVideoProc* proc, const char* name, const std::string& processor, const char* need) {
  ClearSink();
  T* found = static_cast<T*>(proc->GetInterface(name));
  if (!found) {
    throw HostError("processor \"" + Printable(processor) + "\" has no " + name + " interface, which " + need +
                    " need: " + SinkText());
  }
  return found;
}

ProcPtr MakeProc(IAVManager* manager, const std::string& name, const std::string& label) {
  ClearSink();
  ProcPtr proc(manager->CreateVideoProc(name.c_str()));
  if (!proc) throw HostError(label + "unknown processor \"" + Printable(name) + "\": " + SinkText());
  return proc;
}

void SetProperties(IVideoProc* proc, const Properties& properties, const std::string& label) {
  for (const auto& [name, value] : properties) {
    ClearSink();
    if (!proc->SetProperty(name.c_str(), value.c_str())) {
      throw HostError(label + ": property \"" + Printable(name) + "\" = \"" + Printable(value) +
                      "\" refused: " + SinkText());
    }
  }
}

// Null-terminated name and value lists for the watermark interface.
struct PropertyArrays {
  explicit PropertyArrays(const Properties& properties) {
    for (const auto& [name, value] : properties) {
      names.push_back(name.c_str());
      values.push_back(value.c_str());
    }
    names.push_back(nullptr);
    values.push_back(nullptr);
  }
  std::vector<const char*> names;
  std::vector<const char*> values;
};

// The smallest side the compositor takes for a clip.
constexpr int kMinClipSide = 16;

std::string LayerLabel(const char* list, std::size_t index) {
  return std::string(list) + "[" + std::to_string(index) + "]";
}

void SetHtml(Quendra::IVideoSource* source, const std::string& html, const std::string& label) {
  ClearSink();
  auto* render = source ? static_cast<Quendra::ISimpleHTMLRender*>(source->GetInterface("ISimpleHTMLRender"))
                        : nullptr;
  if (!render) throw HostError(label + ": \"html\" needs a text source (a text: or html: URL)");
  ClearSink();
  if (!render->SetHTMLText(html.c_str())) throw HostError(label + ": the text source refused the markup: " + SinkText());
}

// The text to set a timed processor's "duration" to: the job's own
// "duration" property when it gives one, else its span's length.
std::string DurationText(const Properties& properties, int32_t duration) {
  std::string text = std::to_string(duration);
  for (const auto& [name, value] : properties) {
    if (name == "duration") text = value;
  }
  return text;
}

// Adds one clip with its text, effects and transition to a compositor;
// returns its ID. The clip is filed as `spans` hands it: its span, its
// effects' and its transition's closed until the spans open them (without
// spans, on a scratch compositor that only checks the job, the same way).
int32_t AddLayer(IVideoProc* composite, const std::string& processor, const LayerSpec& layer,
                 const std::string& label, LayerSpans* spans = nullptr) {
  auto* clips = Interface<IMontarix>(composite, "IMontarix", processor, "clips");
  const Quendra::ClipLayout filed = LayerSpans::FiledLayout(layer);
  ClearSink();
  int32_t id = clips->AddClip(layer.url.c_str(), &filed);
  if (id < 0) {
    std::string why = SinkText();
    // The compositor's own word names no size: the one computed, and its floor.
    const Quendra::FramePlacement& place = layer.layout.placement;
    if (why.find("too small") != std::string::npos) {
      why += " (" + std::to_string(place.width) + "x" + std::to_string(place.height) + "; each side must be at least " +
             std::to_string(kMinClipSide) + ")";
    }
    throw HostError(label + ": the compositor refused the clip " + Printable(layer.url) + ": " + why);
  }
  if (!layer.html.empty()) SetHtml(clips->GetClipSource(id), layer.html, label);
  const int32_t never = LayerSpans::NeverStart(layer);
  std::vector<int32_t> effectIds;
  if (!layer.effects.empty()) {
    auto* effects = Interface<IMontarixClipEffect>(composite, "IMontarixClipEffect", processor, "clip effects");
    for (std::size_t k = 0; k < layer.effects.size(); ++k) {
      const EffectSpec& effect = layer.effects[k];
      const std::string effectLabel = label + ".effects[" + std::to_string(k) + "]";
      ClearSink();
      // Its end is the spans' to keep; the effect itself runs over the job's duration.
      int32_t effectId = effects->AddEffect(id, effect.name.c_str(), never, -2);
      if (effectId < 0) {
        throw HostError(effectLabel + ": effect \"" + Printable(effect.name) + "\" refused: " + SinkText());
      }
      IVideoProc* proc = effects->GetEffectProc(id, effectId);
      if (!proc) throw HostError(effectLabel + ": the effect has no processor: " + SinkText());
      Properties properties = effect.properties;
      if (effect.duration >= 0) properties.insert(properties.begin(), {"duration", DurationText(effect.properties, effect.duration)});
      SetProperties(proc, properties, effectLabel);
      effectIds.push_back(effectId);
    }
  }
  if (layer.hasTransition) {
    auto* transitions =
        Interface<IVideoCompositeTransition>(composite, "IVideoCompositeTransition", processor, "transitions");
    const std::string transitionLabel = label + ".transition";
    ClearSink();
    IVideoProc* proc = transitions->SetTransition(id, never, LayerSpans::WideDuration(layer, layer.transition.start),
                                                  layer.transition.name.c_str());
    if (!proc) {
      throw HostError(transitionLabel + ": transition \"" + Printable(layer.transition.name) +
                      "\" refused: " + SinkText());
    }
    Properties properties = layer.transition.properties;
    properties.insert(properties.begin(),
                      {"duration", DurationText(layer.transition.properties, layer.transition.duration)});
    SetProperties(proc, properties, transitionLabel);
  }
  if (spans) {
    // Only a span of its own needs to know: the held still or text.
    const bool single = layer.layout.duration >= 0 && HoldsSinglePicture(clips->GetClipSource(id));
    spans->Add(id, layer, single, effectIds, label);
  }
  return id;
}

// The watermark processor takes any configuration and drops, at its first
// frame, what it cannot build. Everything is tried here first on a scratch
// compositor and scratch processors, so a job learns of a bad watermark or
// effect with the plug-in's own error instead of a silently missing layer.
void CheckWaterMarkJob(const Job& job, IAVManager* manager) {
  ProcPtr scratch = MakeProc(manager, "VideoComposite", "watermarks: ");
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    AddLayer(scratch.get(), "VideoComposite", job.layers[i], LayerLabel("watermarks", i));
  }
  for (std::size_t i = 0; i < job.frameEffects.size(); ++i) {
    const EffectSpec& effect = job.frameEffects[i];
    const std::string label = "frameEffects[" + std::to_string(i) + "]";
    ProcPtr proc = MakeProc(manager, effect.name, label + ": ");
    const int32_t mode = proc->GetProcessMode();
    if (mode != Quendra::ProcessMode::kCopyFirst) {
      throw HostError(label + ": \"" + Printable(effect.name) + "\" has process mode " + std::to_string(mode) +
                      "; the watermark processor applies only mode-2 effects to whole frames");
    }
    SetProperties(proc.get(), effect.properties, label);
  }
}

// The watermark processor keeps the deinterlacing and the whole-frame
// effects; the watermarks are drawn by a compositor of the tool's right
// after it, as its inner one would draw them, whose clips the spans can
// reach (the processor builds its own compositor anew after every change).
void ConfigureWaterMark(IVideoProc* proc, const Job& job, IAVManager* manager) {
  auto* wm = Interface<IVideoWaterMarkEffects>(proc, "IVideoWaterMarkEffects", job.processor,
                                                "frameEffects and deinterlace");
  CheckWaterMarkJob(job, manager);
  wm->SetDeinterlace(job.deinterlace);
  for (std::size_t i = 0; i < job.frameEffects.size(); ++i) {
    const EffectSpec& effect = job.frameEffects[i];
    PropertyArrays arrays(effect.properties);
    ClearSink();
    if (wm->InsertClipEffect(UINT32_MAX, effect.name.c_str(), arrays.names.data(), arrays.values.data()) < 0) {
      throw HostError("frameEffects[" + std::to_string(i) + "]: refused: " + SinkText());
    }
  }
}

}  // namespace

// The size of a layer's source picture: its first frame, read through the
// manager as the processor will read it (markup drawn for text sources).
bool SourceSize(IAVManager* manager, const LayerSpec& layer, int32_t* width, int32_t* height) {
  ClearSink();
  SourcePtr source(manager->CreateVideoSource(layer.url.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
  if (!source) return false;
  if (!layer.html.empty()) {
    auto* render = static_cast<Quendra::ISimpleHTMLRender*>(source->GetInterface("ISimpleHTMLRender"));
    if (render) render->SetHTMLText(layer.html.c_str());
  }
  Quendra::IVideoFrame* frame = nullptr;
  int32_t a = 0;
  int32_t b = 0;
  if (!source->ReadFrame(&a, &frame, &b, 0) || !frame) return false;
  frame->GetSize(width, height);
  return *width > 0 && *height > 0;
}

namespace {

constexpr int32_t kMaxLayerSide = 8192;

// A side's pixels, rounded, at least 1.
int32_t SidePixels(double pixels, const std::string& label, const char* name) {
  const long rounded = std::lround(pixels);
  if (rounded > kMaxLayerSide) {
    throw JobError(label + "." + name + ": " + std::to_string(rounded) + " pixels, more than " +
                   std::to_string(kMaxLayerSide));
  }
  return static_cast<int32_t>(std::max(1L, rounded));
}

// Fills placement.width/height from the job's sides: percentages of the
// video, and one side alone scaled by the source's aspect. `wide` is how
// many displayed pixels one stored pixel spans across (the background's
// pixel aspect, 1 to place in stored pixels): sides and offsets are taken
// as displayed, so a square logo looks square on an anamorphic picture.
void ResolveSize(IAVManager* manager, LayerSpec* layer, int32_t videoWidth, int32_t videoHeight, double wide,
                 const std::string& label) {
  using Kind = SideSpec::Kind;
  const bool hasWidth = layer->width.kind != Kind::kSource;
  const bool hasHeight = layer->height.kind != Kind::kSource;
  Quendra::FramePlacement& p = layer->layout.placement;
  if (wide != 1) {
    p.x = static_cast<int16_t>(std::clamp<long>(std::lround(p.x / wide), INT16_MIN, INT16_MAX));
    // Keys move and size the layer in displayed pixels too.
    for (KeyFrame& key : layer->keyframes) {
      if (key.x) key.x = static_cast<int32_t>(std::lround(*key.x / wide));
      if (key.width) key.width = std::max(1, static_cast<int32_t>(std::lround(*key.width / wide)));
    }
  }
  if (!hasWidth && !hasHeight && wide == 1) return;
  const auto displayed = [&](const SideSpec& side, double videoSide) {
    return side.kind == Kind::kPercent ? side.value * videoSide / 100.0 : side.value;
  };
  if ((layer->width.kind == Kind::kPercent && videoWidth <= 0) ||
      (layer->height.kind == Kind::kPercent && videoHeight <= 0)) {
    throw JobError(label + "." + (videoWidth <= 0 ? "width" : "height") + ": a percentage needs the video's size");
  }
  double width = hasWidth ? displayed(layer->width, videoWidth * wide) : 0;
  double height = hasHeight ? displayed(layer->height, videoHeight) : 0;
  if (!hasWidth || !hasHeight) {
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    if (!SourceSize(manager, *layer, &sourceWidth, &sourceHeight)) {
      throw HostError(label + ": cannot read " + Printable(layer->url) + " to learn its size: " + SinkText());
    }
    if (!hasWidth && !hasHeight) {
      width = sourceWidth;
      height = sourceHeight;
    } else if (hasWidth) {
      height = width * sourceHeight / sourceWidth;
    } else {
      width = height * sourceWidth / sourceHeight;
    }
  }
  // Pixel sides below 16 are the processor's to refuse.
  const auto side = [&](const SideSpec& given, double pixels, const char* name) {
    if (given.kind == Kind::kPixels && pixels == given.value) return static_cast<uint16_t>(given.value);
    return static_cast<uint16_t>(SidePixels(pixels, label, name));
  };
  p.width = side(layer->width, width / wide, "width");
  p.height = side(layer->height, height, "height");
}

// Where a layer lands on a video of width x height, by the compositor's
// anchoring rules; false when its size is not known.
bool LayerRect(IAVManager* manager, const LayerSpec& layer, int32_t width, int32_t height, int32_t* left,
               int32_t* top, int32_t* w, int32_t* h) {
  const Quendra::FramePlacement& p = layer.layout.placement;
  *w = p.width;
  *h = p.height;
  if (p.width == 0xFFFF || p.height == 0xFFFF) {
    int32_t sw = 0;
    int32_t sh = 0;
    if (!SourceSize(manager, layer, &sw, &sh)) return false;
    if (p.width == 0xFFFF) *w = sw;
    if (p.height == 0xFFFF) *h = sh;
  }
  const auto place = [](int32_t anchor, int32_t near, int32_t frame, int32_t size, int32_t offset) {
    if (anchor == near) return offset;
    if (anchor == near + 1) return frame / 2 + offset - size / 2;
    return frame - size + offset;
  };
  *left = place(p.hAnchor, Quendra::Anchor::kLeft, width, *w, p.x);
  *top = place(p.vAnchor, Quendra::Anchor::kTop, height, *h, p.y);
  return true;
}

void WarnIfOutside(IAVManager* manager, const LayerSpec& layer, int32_t width, int32_t height,
                   const std::string& label) {
  if (width <= 0 || height <= 0) return;
  int32_t left = 0, top = 0, w = 0, h = 0;
  if (!LayerRect(manager, layer, width, height, &left, &top, &w, &h)) return;
  if (left >= width || top >= height || left + w <= 0 || top + h <= 0) {
    Warn(label + ": the watermark (" + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(left) +
         "," + std::to_string(top) + ") lies wholly outside the " + std::to_string(width) + "x" +
         std::to_string(height) + " picture and will not be seen");
  }
}

}  // namespace

// The picture the processor composes on, when the caller did not say: the
// canvas, or the background video's first frame.
void VideoSize(const Job& job, IAVManager* manager, int32_t* width, int32_t* height) {
  if (*width > 0 && *height > 0) return;
  if (!job.background.isVideo) {
    *width = job.background.canvas.width;
    *height = job.background.canvas.height;
    return;
  }
  LayerSpec background;
  background.url = job.background.video;
  if (background.url == "-" || !SourceSize(manager, background, width, height)) *width = *height = 0;
}

namespace {

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The host effect that turns ("Rotate") or repeats ("Tile") a layer's
// picture, if it asks for one.
std::optional<EffectSpec> GeometryOf(const LayerSpec& layer) {
  if (!layer.tile.on && layer.angle == 0) return std::nullopt;
  EffectSpec effect;
  effect.name = layer.tile.on ? "Tile" : "Rotate";
  if (layer.tile.on) {
    effect.properties = {{"spacingX", std::to_string(layer.tile.spacingX)}, {"spacingY", std::to_string(layer.tile.spacingY)}};
  }
  effect.properties.emplace_back("angle", Decimal(layer.angle));
  return effect;
}

bool AnyAnimated(const Job& job) {
  return std::any_of(job.layers.begin(), job.layers.end(), [](const LayerSpec& l) { return LayerIsAnimated(l); });
}

bool KeysFade(const LayerSpec& layer) {
  return std::any_of(layer.keyframes.begin(), layer.keyframes.end(), [](const KeyFrame& k) { return k.opacity.has_value(); });
}

bool KeysSize(const LayerSpec& layer) {
  return std::any_of(layer.keyframes.begin(), layer.keyframes.end(),
                     [](const KeyFrame& k) { return k.width.has_value() || k.height.has_value(); });
}

// How many displayed pixels one stored pixel spans across: the pixels'
// shape when the job places layers as displayed, else 1.
double DisplayWide(const Job& job, Rational sampleAspect) {
  const bool anamorphic = job.squarePixels && sampleAspect.num > 0 && sampleAspect.den > 0 &&
                          sampleAspect.num != sampleAspect.den;
  return anamorphic ? static_cast<double>(sampleAspect.num) / sampleAspect.den : 1;
}

// What motion needs to place the job's layer `index` (`layer`: its sizes
// resolved) on a video of width x height.
MotionFrame MotionFrameOf(const Job& job, IAVManager* manager, const LayerSpec& layer, std::size_t index,
                          int32_t width, int32_t height, double wide, const std::string& label) {
  MotionFrame frame;
  frame.videoWidth = width;
  frame.videoHeight = height;
  frame.seed = job.seed;
  frame.layerIndex = index;
  if (!SourceSize(manager, layer, &frame.sourceWidth, &frame.sourceHeight)) {
    throw HostError(label + ": cannot read " + Printable(layer.url) + " to learn its size: " + SinkText());
  }
  // A key giving one side keeps the aspect the viewer sees: the source
  // counted in stored pixels across.
  if (wide != 1) frame.sourceWidth = std::max(1, static_cast<int32_t>(std::lround(frame.sourceWidth / wide)));
  if (width <= 0 || height <= 0) throw JobError(label + ": a moving layer needs the video's size");
  return frame;
}

// Adds the job's layers to a compositor, and what changes them between
// frames to the animation.
void AddLayers(const Job& job, IVideoProc* composite, const std::string& processor, IAVManager* manager,
               int32_t width, int32_t height, double wide, const TextContext& text, const char* list, bool adjustable,
               Processor* out) {
  auto* clips = Interface<IMontarix>(composite, "IMontarix", processor, "clips");
  if (!job.layers.empty()) {
    // Either may be missing on a processor of another make, until a layer needs it.
    ClearSink();
    auto* effects = static_cast<IMontarixClipEffect*>(composite->GetInterface("IMontarixClipEffect"));
    ClearSink();
    auto* transitions = static_cast<IVideoCompositeTransition*>(composite->GetInterface("IVideoCompositeTransition"));
    ClearSink();
    out->spans = std::make_unique<LayerSpans>(clips, effects, transitions);
  }
  LayerSpans* spans = out->spans.get();
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    const LayerSpec& wanted = job.layers[i];
    const std::string label = LayerLabel(list, i);
    if (!adjustable && !LayerIsAnimated(wanted)) {
      AddLayer(composite, processor, wanted, label, spans);
      continue;
    }
    LayerAnimation::Layer layer;
    layer.index = i;
    layer.label = label;
    layer.resolved = wanted;
    std::string error;
    const std::string markup = LayerMarkup(wanted.url, wanted.html);
    if (HasTextFields(markup)) {
      if (!ParseTextTemplate(markup, &layer.pieces, &error)) throw JobError(label + ": " + error);
      // Measured and first drawn as frame 0 shows it.
      layer.resolved.html = ExpandText(layer.pieces, text, FrameClock{});
      CheckFilledLength(layer.resolved.html, label, 0);
    }
    layer.id = AddLayer(composite, processor, layer.resolved, label, spans);
    if (!layer.pieces.empty()) {
      ClearSink();
      Quendra::IVideoSource* source = clips->GetClipSource(layer.id);
      layer.text = source ? static_cast<Quendra::ISimpleHTMLRender*>(source->GetInterface("ISimpleHTMLRender")) : nullptr;
      if (!layer.text) throw HostError(label + ": text fields need a text source (a text: or html: URL)");
    }
    layer.adjustable = adjustable;
    layer.moves = LayerMoves(wanted);
    if (layer.moves) {
      layer.sized = KeysSize(wanted);
      layer.frame = MotionFrameOf(job, manager, layer.resolved, i, width, height, wide, label);
    }
    // After the job's own effects: the caller's opacity multiplies theirs.
    if (KeysFade(wanted) || adjustable) {
      auto* effects = Interface<IMontarixClipEffect>(composite, "IMontarixClipEffect", processor, "keyed opacity");
      ClearSink();
      const int32_t effect = effects->AddEffect(layer.id, "Opacity", 0, -2);
      layer.opacity = effect < 0 ? nullptr : effects->GetEffectProc(layer.id, effect);
      if (!layer.opacity) throw HostError(label + ": keyed opacity needs the host's \"Opacity\" effect: " + SinkText());
      layer.effects = effects;
      layer.opacityId = effect;
    }
    // Last, so that the turned or tiled picture it keeps is never changed in place.
    if (const std::optional<EffectSpec> geometry = GeometryOf(wanted)) {
      auto* effects = Interface<IMontarixClipEffect>(composite, "IMontarixClipEffect", processor, "\"angle\" and \"tile\"");
      ClearSink();
      const int32_t effect = effects->AddEffect(layer.id, geometry->name.c_str(), 0, -2);
      IVideoProc* proc = effect < 0 ? nullptr : effects->GetEffectProc(layer.id, effect);
      if (!proc) throw HostError(label + ": the host's \"" + geometry->name + "\" effect: " + SinkText());
      SetProperties(proc, geometry->properties, label);
    }
    if (!out->animation) out->animation = std::make_unique<LayerAnimation>(clips, text, spans);
    out->animation->Add(std::move(layer));
  }
}

}  // namespace

namespace {

// How deep a tile's copies may lie over each pixel of the frame when its
// picture changes on every frame, so that it is laid again every time: a
// few passes over the frame, never hundreds.
constexpr double kMaxTileDepth = 4;

// Whether a layer's picture changes between frames: a file of more than one
// picture (a video), or a text with fields.
bool PictureChanges(IAVManager* manager, const LayerSpec& layer) {
  if (HasTextFields(LayerMarkup(layer.url, layer.html))) return true;
  if (qhost::SourceFile(layer.url).empty()) return false;
  ClearSink();
  SourcePtr source(manager->CreateVideoSource(layer.url.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
  Quendra::IVideoFrame* frame = nullptr;
  int32_t a = 0;
  int32_t b = 0;
  if (!source || !source->ReadFrame(&a, &frame, &b, 0) || !frame) return false;
  return !source->IsEnd();
}

// Refuses a tile of a changing picture whose copies would cost many passes
// over the frame on every frame, with what it would cost and the spacing
// that would do.
void CheckTileCost(IAVManager* manager, const LayerSpec& layer, int32_t width, int32_t height, const std::string& label) {
  if (!layer.tile.on || width <= 0 || height <= 0) return;
  const Quendra::FramePlacement& p = layer.layout.placement;
  int32_t w = p.width;
  int32_t h = p.height;
  if (w == 0xFFFF || h == 0xFFFF) {
    int32_t sw = 0, sh = 0;
    if (!SourceSize(manager, layer, &sw, &sh)) return;  // the render says why
    if (w == 0xFFFF) w = sw;
    if (h == 0xFFFF) h = sh;
  }
  const BoxSize box = TurnedBox(w, h, layer.angle);
  const double depth = static_cast<double>(box.width) * box.height /
                       (static_cast<double>(layer.tile.spacingX) * layer.tile.spacingY);
  if (depth <= kMaxTileDepth || !PictureChanges(manager, layer)) return;
  const double grow = std::sqrt(depth / kMaxTileDepth);
  throw JobError(label + ".tile: its " + std::to_string(box.width) + "x" + std::to_string(box.height) +
                 " picture changes on every frame, and copies " + std::to_string(layer.tile.spacingX) + "," +
                 std::to_string(layer.tile.spacingY) + " apart lie " + Decimal(std::round(depth * 10) / 10) +
                 " deep over the " + std::to_string(width) + "x" + std::to_string(height) + " frame: " +
                 Decimal(std::round(depth * width * height / 1e5) / 10) + " million pixels laid on every frame; space them at least " +
                 std::to_string(static_cast<int32_t>(std::ceil(layer.tile.spacingX * grow))) + "," +
                 std::to_string(static_cast<int32_t>(std::ceil(layer.tile.spacingY * grow))) +
                 " apart, or tile a still picture");
}

Processor BuildFor(const Job& given, IAVManager* manager, int32_t width, int32_t height, const TextContext& text,
                   Rational sampleAspect, bool adjustable) {
  Job job = given;
  const double wide = DisplayWide(job, sampleAspect);
  const bool animated = AnyAnimated(job) || (adjustable && !job.layers.empty());
  bool needSize = (job.kind == JobKind::kWaterMark && !job.layers.empty()) || animated;
  for (const LayerSpec& layer : job.layers) {
    needSize = needSize || layer.width.kind == SideSpec::Kind::kPercent || layer.height.kind == SideSpec::Kind::kPercent;
  }
  if (needSize) VideoSize(job, manager, &width, &height);
  const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    ResolveSize(manager, &job.layers[i], width, height, wide, LayerLabel(list, i));
  }
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    CheckTileCost(manager, job.layers[i], width, height, LayerLabel(list, i));
  }
  for (LayerSpec& layer : job.layers) {
    if (layer.tile.on) {
      // The tiled picture is the canvas's size, laid from its corner.
      layer.layout.placement.x = 0;
      layer.layout.placement.y = 0;
      layer.layout.placement.hAnchor = Quendra::Anchor::kLeft;
      layer.layout.placement.vAnchor = Quendra::Anchor::kTop;
    }
    // A layer that stays put takes it as its last effect; a changing one
    // after the effects the tool adds (AddLayers).
    if (!adjustable && !LayerIsAnimated(layer)) {
      if (const std::optional<EffectSpec> geometry = GeometryOf(layer)) layer.effects.push_back(*geometry);
    }
  }
  Processor built;
  built.proc = MakeProc(manager, job.processor, "");
  SetProperties(built.proc.get(), job.processorProperties, "properties");
  switch (job.kind) {
    case JobKind::kComposite:
      AddLayers(job, built.proc.get(), job.processor, manager, width, height, wide, text, list, adjustable, &built);
      break;
    case JobKind::kWaterMark:
      ConfigureWaterMark(built.proc.get(), job, manager);
      if (!job.layers.empty()) {
        built.layers = MakeProc(manager, "VideoComposite", "watermarks: ");
        AddLayers(job, built.layers.get(), "VideoComposite", manager, width, height, wide, text, list, adjustable,
                  &built);
      }
      for (std::size_t i = 0; i < job.layers.size(); ++i) {
        if (!LayerMoves(job.layers[i])) WarnIfOutside(manager, job.layers[i], width, height, LayerLabel(list, i));
      }
      break;
    case JobKind::kPlain:
      break;
  }
  return built;
}

// A size refused on a background whose pixels are not square says why the
// sides are not the job's own: they were taken as the viewer sees them.
template <typename Error>
[[noreturn]] void ThrowNamingAspect(const Error& e, Rational sampleAspect) {
  const std::string what = e.what();
  if (what.find("pixels, more than") == std::string::npos && what.find("too small") == std::string::npos) throw e;
  throw Error(what + "; the background's pixels are " + std::to_string(sampleAspect.num) + ":" +
              std::to_string(sampleAspect.den) +
              ", so sizes and offsets are taken as the viewer sees them (\"squarePixels\": false takes them in "
              "stored pixels)");
}

}  // namespace

Processor BuildProcessor(const Job& job, IAVManager* manager, int32_t width, int32_t height, const TextContext& text,
                         Rational sampleAspect, bool adjustable) {
  if (DisplayWide(job, sampleAspect) == 1) return BuildFor(job, manager, width, height, text, sampleAspect, adjustable);
  try {
    return BuildFor(job, manager, width, height, text, sampleAspect, adjustable);
  } catch (const JobError& e) {
    ThrowNamingAspect(e, sampleAspect);
  } catch (const HostError& e) {
    ThrowNamingAspect(e, sampleAspect);
  }
}

std::vector<LayerBox> LayerBoxes(const Job& given, IAVManager* manager, int32_t width, int32_t height,
                                 Rational sampleAspect, int64_t timeMs) {
  Job job = given;
  const double wide = DisplayWide(job, sampleAspect);
  const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
  std::vector<LayerBox> boxes;
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    LayerSpec& layer = job.layers[i];
    const std::string label = LayerLabel(list, i);
    ResolveSize(manager, &layer, width, height, wide, label);
    LayerBox box;
    box.moves = LayerMoves(layer);
    if (box.moves) {
      // As the render's animation places it on that frame.
      const LayerPose pose =
          PoseAt(layer, MotionFrameOf(job, manager, layer, i, width, height, wide, label), timeMs - layer.layout.start);
      box.known = true;
      box.left = pose.left;
      box.top = pose.top;
      box.width = pose.width;
      box.height = pose.height;
    } else {
      box.known = LayerRect(manager, layer, width, height, &box.left, &box.top, &box.width, &box.height);
    }
    boxes.push_back(box);
  }
  return boxes;
}

}  // namespace mxtool
