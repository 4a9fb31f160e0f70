// The clips and watermarks of a job file: their sources, layout, sides,
// effects and transitions.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "job/json_node.h"

namespace mxtool {
namespace jobjson {

std::string ResolvePath(const std::string& url, const std::string& baseDir) {
  // URLs the host reads ("file://...", "color:...", "text:...", "html:...",
  // other "scheme://..." ones) stay as they are; any other text is a file
  // name, "clip:1.mp4" included.
  for (const char* scheme : {"color:", "text:", "html:"}) {
    if (url.rfind(scheme, 0) == 0) return url;
  }
  std::size_t i = 0;
  if (!url.empty() && std::isalpha(static_cast<unsigned char>(url[0]))) {
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.')) {
      ++i;
    }
    if (url.compare(i, 3, "://") == 0) return url;
  }
  if (url.empty() || url[0] == '/' || baseDir.empty()) return url;
  return baseDir + "/" + url;
}

Properties ReadProperties(const Node& node) {
  if (!node.value().is_object()) node.Fail("must be an object of name: value");
  Properties properties;
  for (auto it = node.value().begin(); it != node.value().end(); ++it) {
    Node value(it.value(), node.path() + "." + Printable(it.key()));
    std::string text;
    if (it.value().is_string()) {
      text = value.Text();
    } else if (it.value().is_boolean()) {
      text = it.value().get<bool>() ? "1" : "0";
    } else if (it.value().is_number()) {
      text = it.value().dump();
    } else {
      value.Fail("must be a string, a number or true/false");
    }
    if (it.key().find('\0') != std::string::npos) value.Fail("name must not contain NUL");
    properties.emplace_back(it.key(), text);
  }
  return properties;
}

// "opacity": 0 to 1, the same as "alpha": 0 to 255 (the effect's own
// property, which the job keeps): either one, not both.
void ReadOpacity(const Node& properties, Properties* read) {
  if (!properties.Has("opacity")) return;
  const Node opacity = properties.Child("opacity");
  const json& value = opacity.value();
  if (!value.is_number() || !(value.get<double>() >= 0 && value.get<double>() <= 1)) {
    opacity.Fail("must be a number from 0 (invisible) to 1 (unchanged)");
  }
  if (properties.Has("alpha")) opacity.Fail("give \"opacity\" (0 to 1) or \"alpha\" (0 to 255), not both");
  for (auto& [name, text] : *read) {
    if (name == "opacity") {
      name = "alpha";
      text = std::to_string(std::lround(value.get<double>() * 255));
    }
  }
}

EffectSpec ReadEffect(const Node& node, bool timed) {
  if (timed) {
    node.ExpectObject({"name", "start", "duration", "properties"});
  } else {
    node.ExpectObject({"name", "properties"});
  }
  if (!node.Has("name")) node.Fail("needs a \"name\"");
  EffectSpec effect;
  effect.name = node.Child("name").Text();
  if (node.Has("start")) effect.start = Time(node.Child("start"));
  if (node.Has("duration")) effect.duration = Duration(node.Child("duration"), kEffectDurations);
  if (node.Has("properties")) effect.properties = ReadProperties(node.Child("properties"));
  if (effect.name == "Opacity" && node.Has("properties")) ReadOpacity(node.Child("properties"), &effect.properties);
  return effect;
}

std::vector<EffectSpec> ReadEffects(const Node& node, bool timed) {
  std::vector<EffectSpec> effects;
  const auto& array = node.Array();
  for (std::size_t i = 0; i < array.size(); ++i) effects.push_back(ReadEffect(node.At(i), timed));
  return effects;
}

// A clip's scaled side. Pictures larger than kMaxClipSide are more than the
// host's converters make, and a clip whose picture cannot be made is never
// drawn (the compositor then reads its source on without end), so they are
// refused here.
uint16_t ReadClipSide(const Node& node) {
  const int64_t side = node.Integer(0, 0xFFFF);
  if (side > kMaxClipSide && side != 0xFFFF) {
    node.Fail("must be at most " + std::to_string(kMaxClipSide) + " (or 65535: the source's own size)");
  }
  return static_cast<uint16_t>(side);
}

// A side given in pixels, as a percentage of the video ("10%"), or left to
// the source (65535). Pixel sides are also stored in the placement, which
// the configuration then completes.
SideSpec ReadSide(const Node& node, uint16_t* placed) {
  SideSpec side;
  if (node.value().is_string()) {
    const std::string text = node.Text();
    double percent = 0;
    char sign = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%lf%c%c", &percent, &sign, &tail) != 2 || sign != '%' ||
        !std::isdigit(static_cast<unsigned char>(text[0])) || !(percent > 0) || percent > 1000) {
      node.Fail("must be pixels or a percentage of the video such as \"10%\" (above 0, at most 1000%)");
    }
    side.kind = SideSpec::Kind::kPercent;
    side.value = percent;
    return side;
  }
  *placed = ReadClipSide(node);
  if (*placed != 0xFFFF) {
    side.kind = SideSpec::Kind::kPixels;
    side.value = *placed;
  }
  return side;
}

LayerSpec ReadLayer(const Node& node, bool composite, const std::string& baseDir) {
  if (composite) {
    node.ExpectObject({"url", "html", "start", "duration", "sourceOffset", "zIndex", "loop", "x", "y",
                       "hAnchor", "vAnchor", "width", "height", "effects", "transition", "keyframes", "bounce", "jump",
                       "angle", "tile"});
  } else {
    node.ExpectObject({"url", "html", "start", "duration", "sourceOffset", "zIndex", "loop", "x", "y",
                       "hAnchor", "vAnchor", "width", "height", "effects", "keyframes", "bounce", "jump", "angle", "tile"});
  }
  if (!node.Has("url")) node.Fail("needs a \"url\"");
  LayerSpec layer;
  layer.url = ResolvePath(node.Child("url").Text(), baseDir);
  if (node.Has("html")) layer.html = node.Child("html").Text();

  Quendra::ClipLayout& l = layer.layout;
  l.duration = -1;
  l.zIndex = UINT32_MAX;  // on top of the clips before it
  l.placement.hAnchor = Quendra::Anchor::kLeft;
  l.placement.vAnchor = Quendra::Anchor::kTop;
  l.placement.width = 0xFFFF;
  l.placement.height = 0xFFFF;
  if (node.Has("start")) l.start = Time(node.Child("start"));
  if (node.Has("duration")) l.duration = Duration(node.Child("duration"), kClipDurations);
  if (node.Has("sourceOffset")) l.sourceOffset = Time(node.Child("sourceOffset"));
  if (node.Has("zIndex")) l.zIndex = static_cast<uint32_t>(node.Child("zIndex").Integer(0, UINT32_MAX));
  if (node.Has("loop")) l.loop = node.Child("loop").Boolean() ? 1 : 0;
  if (node.Has("x")) l.placement.x = static_cast<int16_t>(node.Child("x").Integer(INT16_MIN, INT16_MAX));
  if (node.Has("y")) l.placement.y = static_cast<int16_t>(node.Child("y").Integer(INT16_MIN, INT16_MAX));
  if (node.Has("hAnchor")) l.placement.hAnchor = node.Child("hAnchor").IntegerOrName(0, 2, kHAnchors);
  if (node.Has("vAnchor")) l.placement.vAnchor = node.Child("vAnchor").IntegerOrName(3, 5, kVAnchors);
  // Sizes below 16 are the processor's to refuse, with its own message.
  if (node.Has("width")) layer.width = ReadSide(node.Child("width"), &l.placement.width);
  if (node.Has("height")) layer.height = ReadSide(node.Child("height"), &l.placement.height);
  if (node.Has("effects")) layer.effects = ReadEffects(node.Child("effects"), true);
  if (node.Has("transition")) {
    Node t = node.Child("transition");
    t.ExpectObject({"name", "start", "duration", "properties"});
    if (!t.Has("name")) t.Fail("needs a \"name\"");
    layer.hasTransition = true;
    layer.transition.name = t.Child("name").Text();
    if (t.Has("start")) layer.transition.start = Time(t.Child("start"));
    if (t.Has("duration")) layer.transition.duration = Time(t.Child("duration"));
    if (t.Has("properties")) layer.transition.properties = ReadProperties(t.Child("properties"));
  }
  ReadMotion(node, &layer);
  return layer;
}

}  // namespace jobjson
}  // namespace mxtool
