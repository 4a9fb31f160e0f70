// Writing a Job back as the job file that describes it.
#include <nlohmann/json.hpp>

#include "common/messages.h"
#include "job/job.h"

namespace mxtool {
namespace {

using nlohmann::ordered_json;

// The path of the first text in the tree (a key or a value) that is not
// UTF-8, which JSON cannot hold; empty when there is none.
std::string FirstNonUtf8(const ordered_json& value, const std::string& path, std::string* text) {
  // An empty result means that nothing was found, so the tree handed in must be an object or
  // array: a bare string at the root would have an empty path even when it is bad.
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (IsUtf8(s)) return "";
    *text = s;
    return path;
  }
  if (value.is_array()) {
    // Depth first and in file order, stopping at the first bad text. The paths have the form the
    // reader's messages use, such as clips[1].url for the second clip.
    for (std::size_t i = 0; i < value.size(); ++i) {
      std::string found = FirstNonUtf8(value[i], path + "[" + std::to_string(i) + "]", text);
      if (!found.empty()) return found;
    }
  } else if (value.is_object()) {
    for (const auto& [key, child] : value.items()) {
      const std::string here = (path.empty() ? "" : path + ".") + key;
      // The key is tested before its child, because the child's path is built from it.
      if (!IsUtf8(key)) {
        *text = key;
        return here;
      }
      std::string found = FirstNonUtf8(child, here, text);
      if (!found.empty()) return found;
    }
  }
  return "";
}

// Callers leave the key out for kSource, so what is not a percentage here is pixels. The
// percentage goes through the JSON number writer, which keeps enough digits to read the same
// double back: 12.5 becomes "12.5%".
ordered_json Side(const SideSpec& side) {
  if (side.kind == SideSpec::Kind::kPercent) {
    std::string text = ordered_json(side.value).dump();
    return text + "%";
  }
  return static_cast<int64_t>(side.value);
}

ordered_json PropertiesJson(const Properties& properties) {
  // Made an object explicitly, so that an empty list gives {} and not null. A name that occurs
  // twice keeps its first position and takes the last value.
  ordered_json object = ordered_json::object();
  for (const auto& [name, value] : properties) object[name] = value;
  return object;
}

// The names must be those of kClipDurations in json_node.h. The caller supplies the word for -2;
// other values are written as milliseconds.
ordered_json Duration(int32_t duration, const char* minusTwo) {
  if (duration == -1) return "unbounded";
  if (duration == -2) return minusTwo;
  return duration;
}

ordered_json Effect(const EffectSpec& effect, bool timed) {
  ordered_json out;
  out["name"] = effect.name;
  if (timed) {
    out["start"] = effect.start;
    // Duration is not used here because kEffectDurations knows only "clip". Both arms are wrapped
    // in ordered_json since a string literal and an integer have no common type.
    out["duration"] = effect.duration == -2 ? ordered_json("clip") : ordered_json(effect.duration);
  }
  if (!effect.properties.empty()) out["properties"] = PropertiesJson(effect.properties);
  return out;
}

// Indexed by anchor code: horizontal codes 0 to 2 directly, vertical codes 3 to 5 less 3, so 4
// gives "middle". The spellings must be ones that kHAnchors and kVAnchors accept.
const char* const kH[] = {"left", "centre", "right"};
const char* const kV[] = {"top", "middle", "bottom"};

// Writes only the values the key sets, since an absent one means that the value before it is held.
// The anchors index the name tables unchecked, so they must be valid codes.
ordered_json Key(const KeyFrame& key) {
  // In the order of the Easing enumerators, whose numeric value is the index.
  static const char* const kEasings[] = {"linear", "hold", "ease-in-out"};
  ordered_json out;
  out["time"] = key.time;
  if (key.x) out["x"] = *key.x;
  if (key.y) out["y"] = *key.y;
  if (key.hAnchor) out["hAnchor"] = kH[*key.hAnchor];
  if (key.vAnchor) out["vAnchor"] = kV[*key.vAnchor - 3];
  if (key.width) out["width"] = *key.width;
  if (key.height) out["height"] = *key.height;
  if (key.opacity) out["opacity"] = *key.opacity;
  if (key.easing != Easing::kLinear) out["easing"] = kEasings[static_cast<int>(key.easing)];
  return out;
}

void Motion(const LayerSpec& layer, ordered_json* out) {
  if (!layer.keyframes.empty()) {
    ordered_json keys = ordered_json::array();
    for (const KeyFrame& key : layer.keyframes) keys.push_back(Key(key));
    (*out)["keyframes"] = keys;
  }
  if (layer.bounce > 0) (*out)["bounce"] = layer.bounce;
  if (layer.jump > 0) (*out)["jump"] = layer.jump;
  if (layer.tile.on) {
    ordered_json tile;
    // Two numbers in braces make a JSON array, [200,150] with the default spacing.
    tile["spacing"] = {layer.tile.spacingX, layer.tile.spacingY};
    // A tiled layer carries its angle inside "tile", any other layer at its own level, so the
    // angle is written in one place only.
    if (layer.angle != 0) tile["angle"] = layer.angle;
    (*out)["tile"] = tile;
  } else if (layer.angle != 0) {
    (*out)["angle"] = layer.angle;
  }
}

ordered_json Layer(const LayerSpec& layer, bool composite) {
  const Quendra::ClipLayout& l = layer.layout;
  ordered_json out;
  out["url"] = layer.url;
  if (!layer.html.empty()) out["html"] = layer.html;
  out["start"] = l.start;
  out["duration"] = Duration(l.duration, "source");
  if (l.sourceOffset != 0) out["sourceOffset"] = l.sourceOffset;
  // UINT32_MAX marks a layer without a zIndex of its own, which is expressed by leaving the key
  // out.
  if (l.zIndex != UINT32_MAX) out["zIndex"] = l.zIndex;
  if (l.loop) out["loop"] = true;
  out["x"] = l.placement.x;
  out["y"] = l.placement.y;
  // An anchor outside the named codes is left out, which also keeps the index within the table.
  if (l.placement.hAnchor >= 0 && l.placement.hAnchor <= 2) out["hAnchor"] = kH[l.placement.hAnchor];
  if (l.placement.vAnchor >= 3 && l.placement.vAnchor <= 5) out["vAnchor"] = kV[l.placement.vAnchor - 3];
  if (layer.width.kind != SideSpec::Kind::kSource) out["width"] = Side(layer.width);
  if (layer.height.kind != SideSpec::Kind::kSource) out["height"] = Side(layer.height);
  if (!layer.effects.empty()) {
    ordered_json effects = ordered_json::array();
    for (const EffectSpec& effect : layer.effects) effects.push_back(Effect(effect, true));
    out["effects"] = effects;
  }
  if (composite && layer.hasTransition) {
    ordered_json t;
    t["name"] = layer.transition.name;
    t["start"] = layer.transition.start;
    t["duration"] = layer.transition.duration;
    if (!layer.transition.properties.empty()) t["properties"] = PropertiesJson(layer.transition.properties);
    out["transition"] = t;
  }
  Motion(layer, &out);
  return out;
}

std::string Hex(const uint8_t rgba[4]) {
  // Exactly "#", eight hex digits and the terminating NUL; opaque black gives "#000000ff".
  char text[10];
  std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", rgba[0], rgba[1], rgba[2], rgba[3]);
  return text;
}

// The reverse of kPixelFormats in json_node.h: a format added there needs its row here too,
// because a code not in this table is written as yuv420p.
const char* FormatName(int32_t code) {
  static const struct {
    int32_t code;
    const char* name;
  } kNames[] = {{0, "yuv420p"}, {12, "yvu420p"}, {35, "yuva420p"}, {4, "yuv422p"}, {13, "yvu422p"},
                {5, "yuv444p"}, {6, "yuv410p"},  {7, "yuv411p"},   {60, "yuva444p"}, {30, "bgra"},
                {3, "bgr24"},   {2, "rgb24"},    {1, "yuyv422"}};
  for (const auto& entry : kNames) {
    if (entry.code == code) return entry.name;
  }
  return "yuv420p";
}

}  // namespace

std::string WriteJob(const Job& job) {
  const bool composite = job.kind == JobKind::kComposite;
  ordered_json root;
  // ParseJob picks these two names itself from the layer keys, so they are left out. A plain job
  // has no such keys and must name its processor.
  const bool defaultProcessor = (composite && job.processor == "VideoComposite") ||
                                (job.kind == JobKind::kWaterMark && job.processor == "VideoWaterMarkEffects");
  if (!defaultProcessor) root["processor"] = job.processor;
  if (!job.processorProperties.empty()) root["properties"] = PropertiesJson(job.processorProperties);
  // With no "background" key, the text can be read back only with backgroundOptional set.
  if (!job.backgroundGiven) {
    // A job over a caller's frames: they are its background.
  } else if (job.background.isVideo) {
    root["background"]["video"] = job.background.video;
    if (job.background.strict) root["background"]["strict"] = true;
  } else {
    const CanvasSpec& c = job.background.canvas;
    ordered_json canvas;
    canvas["width"] = c.width;
    canvas["height"] = c.height;
    canvas["format"] = FormatName(c.format);
    canvas["color"] = Hex(c.rgba);
    canvas["pattern"] = c.pattern;
    root["background"]["canvas"] = canvas;
  }
  const OutputSpec& o = job.output;
  ordered_json output = ordered_json::object();
  // Written as a fraction, such as "30000/1001", so that the rate stays exact. Without the key,
  // the output follows the background's frames.
  if (o.fpsGiven) output["fps"] = std::to_string(o.fps.num) + "/" + std::to_string(o.fps.den);
  if (o.start != 0) output["start"] = o.start;
  if (o.duration > 0) output["duration"] = o.duration;
  if (!o.encode.codec.empty()) output["codec"] = o.encode.codec;
  // Zero is a real crf and is written; for bitrate and keyint only positive values are, since zero
  // bitrate means constant quality.
  if (o.encode.crf >= 0) output["crf"] = o.encode.crf;
  if (!o.encode.preset.empty()) output["preset"] = o.encode.preset;
  if (o.encode.bitrate > 0) output["bitrate"] = o.encode.bitrate;
  if (o.encode.keyint > 0) output["keyint"] = o.encode.keyint;
  if (!o.encode.pixFmt.empty()) output["pixFmt"] = o.encode.pixFmt;
  if (!o.audio) output["audio"] = false;
  if (!o.subtitles) output["subtitles"] = false;
  if (!o.autorotate) output["autorotate"] = false;
  if (o.keepClock) output["keepClock"] = true;
  if (o.graphicsWhite != kReferenceWhite) output["graphicsWhite"] = o.graphicsWhite;
  if (!o.file.empty()) output["file"] = o.file;
  if (!output.empty()) root["output"] = output;
  if (!job.squarePixels) root["squarePixels"] = false;
  if (composite) {
    ordered_json clips = ordered_json::array();
    for (const LayerSpec& layer : job.layers) clips.push_back(Layer(layer, true));
    // Written even when empty: the presence of this key is what tells ParseJob that the job is a
    // composition.
    root["clips"] = clips;
  } else if (job.kind == JobKind::kWaterMark) {
    ordered_json marks = ordered_json::array();
    for (const LayerSpec& layer : job.layers) marks.push_back(Layer(layer, false));
    // Also written when empty, as this key marks a watermark job that has neither frame effects
    // nor deinterlacing.
    root["watermarks"] = marks;
    if (!job.frameEffects.empty()) {
      ordered_json effects = ordered_json::array();
      for (const EffectSpec& effect : job.frameEffects) effects.push_back(Effect(effect, false));
      root["frameEffects"] = effects;
    }
    if (job.deinterlace == kDeinterlaceOn) root["deinterlace"] = true;
    if (job.deinterlace == kDeinterlaceAuto) root["deinterlace"] = "auto";
  }
  if (job.seed != 0) root["seed"] = job.seed;
  if (!job.clock.empty()) root["clock"] = job.clock;
  std::string text;
  // Checked before dump, which throws the library's own exception on text that is not UTF-8; this
  // way the caller gets a JobError that names the key.
  const std::string where = FirstNonUtf8(root, "", &text);
  if (!where.empty()) {
    throw JobError(where + ": " + Printable(text) + " is not UTF-8 text, which a job file (JSON) cannot hold");
  }
  return root.dump(2) + "\n";
}

}  // namespace mxtool
