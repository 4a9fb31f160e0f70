// A layer's motion in a job file: "keyframes", "bounce", "jump", "angle" and
// "tile"; and the job's "seed" and "clock".
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "job/json_node.h"
#include "job/text_template.h"

namespace mxtool {
namespace jobjson {
namespace {

constexpr NamedValue kEasings[] = {{"linear", 0}, {"hold", 1}, {"ease-in-out", 2}};

// Both ends are accepted. The test asks for "inside" and negates it, so a NaN, which fails each
// comparison, is refused too. Fail has to throw, since nothing after the first check guards the
// conversion.
double Decimal(const Node& node, double min, double max) {
  if (!node.value().is_number()) node.Fail("must be a number");
  const double value = node.value().get<double>();
  if (!(value >= min && value <= max)) {
    char text[96];
    std::snprintf(text, sizeof text, "must be a number from %g to %g", min, max);
    node.Fail(text);
  }
  return value;
}

// Plain pixels only: a key takes neither the percentages nor the 65535 that a layer's own side may
// have.
int32_t KeySide(const Node& node) {
  return static_cast<int32_t>(node.Integer(16, kMaxClipSide));
}

// Fields the key leaves out stay unset rather than zero. FilledKeys in motion.cpp relies on that
// to carry the value of the key before.
KeyFrame ReadKey(const Node& node) {
  node.ExpectObject({"time", "x", "y", "hAnchor", "vAnchor", "width", "height", "opacity", "easing"});
  if (!node.Has("time")) node.Fail("needs a \"time\" (ms from the layer's start)");
  KeyFrame key;
  key.time = Time(node.Child("time"));
  if (node.Has("x")) key.x = static_cast<int32_t>(node.Child("x").Integer(INT16_MIN, INT16_MAX));
  if (node.Has("y")) key.y = static_cast<int32_t>(node.Child("y").Integer(INT16_MIN, INT16_MAX));
  if (node.Has("hAnchor")) key.hAnchor = node.Child("hAnchor").IntegerOrName(0, 2, kHAnchors);
  if (node.Has("vAnchor")) key.vAnchor = node.Child("vAnchor").IntegerOrName(3, 5, kVAnchors);
  if (node.Has("width")) key.width = KeySide(node.Child("width"));
  if (node.Has("height")) key.height = KeySide(node.Child("height"));
  if (node.Has("opacity")) key.opacity = Decimal(node.Child("opacity"), 0, 1);
  if (node.Has("easing")) {
    Node easing = node.Child("easing");
    // Checked first because IntegerOrName would also take 0, 1 or 2, and an easing is to be given
    // by name only.
    if (!easing.value().is_string()) easing.Fail("must be one of: " + NameList(kEasings));
    key.easing = static_cast<Easing>(easing.IntegerOrName(0, 2, kEasings));
  }
  return key;
}

}  // namespace

// ReadLayer calls this last, because the template check at the end needs the layer's url and html
// already filled in.
void ReadMotion(const Node& node, LayerSpec* layer) {
  int ways = 0;
  if (node.Has("keyframes")) {
    ++ways;
    Node keys = node.Child("keyframes");
    const auto& array = keys.Array();
    if (array.empty()) keys.Fail("needs at least one key");
    for (std::size_t i = 0; i < array.size(); ++i) {
      KeyFrame key = ReadKey(keys.At(i));
      // KeyedPose divides by the time between neighbouring keys and searches them by time, so
      // times must strictly rise. Keys at 0, 500 and 500 ms fail at the third.
      if (!layer->keyframes.empty() && key.time <= layer->keyframes.back().time) {
        keys.At(i).Child("time").Fail("must be later than the key before (" +
                                      std::to_string(layer->keyframes.back().time) + " ms)");
      }
      layer->keyframes.push_back(key);
    }
  }
  if (node.Has("bounce")) {
    ++ways;
    layer->bounce = Decimal(node.Child("bounce"), 1, 100000);
  }
  if (node.Has("jump")) {
    ++ways;
    layer->jump = static_cast<int32_t>(node.Child("jump").Integer(1, INT32_MAX));
  }
  // Tested after all three are read, so the error falls on the layer as a whole and not on
  // whichever key came second.
  if (ways > 1) node.Fail("\"keyframes\", \"bounce\" and \"jump\" move a layer each its own way: give one");
  if (node.Has("angle")) layer->angle = Decimal(node.Child("angle"), -360, 360);
  if (node.Has("tile")) {
    Node tile = node.Child("tile");
    tile.ExpectObject({"spacing", "angle"});
    // The object's presence alone turns tiling on: "tile": {} is valid and keeps the default
    // spacing.
    layer->tile.on = true;
    if (tile.Has("spacing")) {
      Node spacing = tile.Child("spacing");
      if (spacing.Array().size() != 2) spacing.Fail("must be [X, Y] in pixels");
      layer->tile.spacingX = static_cast<int32_t>(spacing.At(0).Integer(16, kMaxCanvasSide));
      layer->tile.spacingY = static_cast<int32_t>(spacing.At(1).Integer(16, kMaxCanvasSide));
    }
    // Stored in the same field as the layer's own "angle", so when both are given this one stands.
    if (tile.Has("angle")) layer->angle = Decimal(tile.Child("angle"), -360, 360);
    if (ways > 0) node.Fail("a tiled watermark covers the frame and does not move");
  }
  const std::string markup = LayerMarkup(layer->url, layer->html);
  std::vector<TextPiece> pieces;
  std::string error;
  // Only the error matters here and the pieces are thrown away. It is reported under "html" when
  // the layer has one, otherwise under "url".
  if (!ParseTextTemplate(markup, &pieces, &error)) node.Child(layer->html.empty() ? "url" : "html").Fail(error);
}

void ReadJobMotion(const Node& node, Job* job) {
  // The reader's integers are signed 64-bit, hence the upper limit of INT64_MAX for an unsigned
  // seed.
  if (node.Has("seed")) job->seed = static_cast<uint64_t>(node.Child("seed").Integer(0, INT64_MAX));
  if (node.Has("clock")) {
    Node clock = node.Child("clock");
    job->clock = clock.Text();
    if (ClockSeconds(job->clock) < 0) {
      int year = 0, month = 0, day = 0;
      // Picks out a day that its month lacks, for a clearer message: 2023-02-30 reports that month
      // 2 of 2023 has 28 days, while 2023-02-32 gets the general message below. The month is
      // checked before DaysInMonth is called with it.
      if (std::sscanf(job->clock.c_str(), "%4d-%2d-%2d", &year, &month, &day) == 3 && month >= 1 && month <= 12 &&
          day > DaysInMonth(year, month) && day <= 31) {
        clock.Fail(Printable(job->clock) + " is not a day: month " + std::to_string(month) + " of " +
                   std::to_string(year) + " has " + std::to_string(DaysInMonth(year, month)) + " days");
      }
      clock.Fail("must be \"YYYY-MM-DD HH:MM:SS\" (UTC), the time {date} shows");
    }
  }
}

}  // namespace jobjson
}  // namespace mxtool
