/*
 * Turns the JSON text of a render job into a Job, throwing a JobError that names the offending
 * value when the text cannot be used. LoadJob reads the file or standard input, works out the
 * folder for relative names and hands both to ParseJob, which parses the text and walks the tree
 * with the Read functions. Those receive a Node, a reference into the parsed tree plus its path,
 * so the tree has to outlive every Node made from it. Keys that are absent leave the defaults of
 * the spec structures in place, and unknown keys are errors. OverrideOutput sends one command line
 * option through the same output reader, so both sources obey the same limits.
 */
#include "job/job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <cstdlib>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "job/markup_check.h"

namespace mxtool {
namespace {

using nlohmann::json;

// 16777216 bytes. The message in ReadJobText spells out "16 MiB", so the two have to change
// together.
constexpr std::size_t kMaxJobBytes = 16u << 20;
// Bounds each side alone; ReadBackground also bounds the two sides together, so 16384x16384 is
// still refused.
constexpr int32_t kMaxCanvasSide = 16384;
constexpr int64_t kMaxClipSide = 8192;

// One row of a lookup table: the word a job may use and the code stored for it. Matching is exact,
// so case matters.
struct NamedValue {
  const char* name;
  int32_t value;
};

// PixelFormatByName answers -1 for an unknown name, so no code in this table may be negative.
constexpr NamedValue kPixelFormats[] = {
    {"yuv420p", 0}, {"yvu420p", 12}, {"yuva420p", 35}, {"yuv422p", 4}, {"yvu422p", 13},
    {"yuv444p", 5}, {"yuv410p", 6},  {"yuv411p", 7},   {"yuva444p", 60}, {"bgra", 30},
    {"bgr24", 3},   {"rgb24", 2},    {"yuyv422", 1},
};
// Both spellings give 1. The codes here and in kVAnchors have to stay inside the ranges ReadLayer
// passes for plain numbers, 0 to 2 and 3 to 5.
constexpr NamedValue kHAnchors[] = {{"left", 0}, {"centre", 1}, {"center", 1}, {"right", 2}};
constexpr NamedValue kVAnchors[] = {{"top", 3}, {"middle", 4}, {"bottom", 5}};
// The same code can mean different things by table: -2 is "source" for a clip but "clip" for an
// effect, so each duration has to be read with its own table.
constexpr NamedValue kClipDurations[] = {{"unbounded", -1}, {"source", -2}};
constexpr NamedValue kEffectDurations[] = {{"clip", -2}};

// Taking the array by reference lets the compiler deduce its length, so a new table row shows up
// in the error messages by itself. kVAnchors gives "top, middle, bottom".
template <std::size_t N>
std::string NameList(const NamedValue (&table)[N]) {
  std::string names;
  for (const NamedValue& entry : table) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

// One JSON value with the path that names it in messages.
class Node {
 public:
  // Keeps a reference to the value but its own copy of the path. Passing a temporary json would
  // leave the reference dangling once the statement ends.
  Node(const json& value, std::string path) : value_(value), path_(std::move(path)) {}

  const json& value() const { return value_; }
  const std::string& path() const { return path_; }

  // The root has an empty path and is reported as "job". Because this does not return, callers can
  // use a value right after a failed check without an else branch.
  [[noreturn]] void Fail(const std::string& what) const {
    throw JobError((path_.empty() ? std::string("job") : path_) + ": " + what);
  }

  // Requires an object whose keys are all among `known`.
  void ExpectObject(std::initializer_list<const char*> known) const {
    if (!value_.is_object()) Fail("must be an object");
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      bool found = false;
      // A linear search is enough for these short lists; the list is also printed in the order the
      // caller wrote it.
      for (const char* name : known) found = found || it.key() == name;
      if (!found) {
        std::string list;
        for (const char* name : known) list += (list.empty() ? "" : ", ") + std::string(name);
        // Failing through the child puts the bad key itself in the path, as in "output.fsp:
        // unknown key (known: fps, start, ...)".
        Child(it.key()).Fail("unknown key (known: " + list + ")");
      }
    }
  }

  // A key whose value is null counts as present, so "x": null goes on to its reader and is refused
  // there instead of acting as a default. A value that is not an object has no keys.
  bool Has(const char* key) const { return value_.is_object() && value_.contains(key); }
  // The lookup uses the raw key and only the path gets the escaped form. at() throws a json
  // exception for an absent key, so optional keys need a Has() check first.
  Node Child(const std::string& key) const {
    const std::string shown = Printable(key);
    return Node(value_.at(key), path_.empty() ? shown : path_ + "." + shown);
  }
  Node At(std::size_t index) const {
    return Node(value_.at(index), path_ + "[" + std::to_string(index) + "]");
  }

  std::string Text() const {
    if (!value_.is_string()) Fail("must be a string");
    const std::string& text = value_.get_ref<const std::string&>();
    // std::string would keep the bytes after a NUL, while C functions fed from c_str(), such as
    // sscanf here, stop at it and would see a different text.
    if (text.find('\0') != std::string::npos) Fail("must not contain a NUL character");
    return text;
  }

  // Accepts only JSON integers, so 5.0 is refused. The limits are inclusive and also appear in the
  // message.
  int64_t Integer(int64_t min, int64_t max) const {
    int64_t number = 0;
    // The library stores non-negative integers from parsed text as unsigned, and
    // is_number_integer() is true for those too, so this test has to come first.
    if (value_.is_number_unsigned()) {
      uint64_t u = value_.get<uint64_t>();
      // Checked before the cast: 9223372036854775808 would otherwise turn negative and be compared
      // as a different number.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) Fail(RangeText(min, max));
      number = static_cast<int64_t>(u);
    } else if (value_.is_number_integer()) {
      number = value_.get<int64_t>();
    } else {
      Fail("must be an integer");
    }
    if (number < min || number > max) Fail(RangeText(min, max));
    return number;
  }

  bool Boolean() const {
    if (!value_.is_boolean()) Fail("must be true or false");
    return value_.get<bool>();
  }

  // An integer in [min, max] or one of the names of `table`.
  template <std::size_t N>
  int32_t IntegerOrName(int64_t min, int64_t max, const NamedValue (&table)[N]) const {
    // A name yields its table code directly, without the min and max test; those bounds apply to
    // numbers only.
    if (value_.is_string()) {
      const std::string& text = value_.get_ref<const std::string&>();
      for (const NamedValue& entry : table) {
        if (text == entry.name) return entry.value;
      }
      Fail("unknown value \"" + Printable(text) + "\" (known: " + NameList(table) + ")");
    }
    // Tested here and not left to Integer, so that the message can offer the names as well.
    if (!value_.is_number_integer()) Fail("must be an integer or one of: " + NameList(table));
    // The narrowing is exact only while min and max lie within 32 bits, which holds for the
    // callers in this file.
    return static_cast<int32_t>(Integer(min, max));
  }

  const json::array_t& Array() const {
    if (!value_.is_array()) Fail("must be an array");
    return value_.get_ref<const json::array_t&>();
  }

 private:
  static std::string RangeText(int64_t min, int64_t max) {
    return "must be an integer from " + std::to_string(min) + " to " + std::to_string(max);
  }

  // A reference, so building a child Node does not copy the subtree below it.
  const json& value_;
  std::string path_;
};

// Times in a job are milliseconds from 0 on. (The plug-in takes any signed
// value, but far negative in-points or starts make its time arithmetic wrap,
// and a clip on an endless source is then read without end.)
int32_t Time(const Node& node) { return static_cast<int32_t>(node.Integer(0, INT32_MAX)); }

// A duration: a time or one of the names in `special` (negative codes).
template <std::size_t N>
int32_t Duration(const Node& node, const NamedValue (&special)[N]) {
  // Lets the whole 32-bit range through first, because the special codes are negative and may also
  // be given as numbers. For a clip -2 passes as "source", while -3 matches no entry and fails
  // below.
  const int32_t value = node.IntegerOrName(INT32_MIN, INT32_MAX, special);
  for (const NamedValue& entry : special) {
    if (value == entry.value) return value;
  }
  if (value < 0) {
    // Prints the first and, if there is more than one, the last code, which covers tables of one
    // or two entries: "(-1 and -2 in number)" for clips, "(-2 in number)" for effects.
    node.Fail("must be a time from 0 to 2147483647 or one of: " + NameList(special) + " (" +
              std::to_string(special[0].value) + (N > 1 ? " and " + std::to_string(special[N - 1].value) : "") +
              " in number)");
  }
  return value;
}

std::string ResolvePath(const std::string& url, const std::string& baseDir) {
  // URLs the host reads ("file://...", "color:...", "text:...", "html:...",
  // other "scheme://..." ones) stay as they are; any other text is a file
  // name, "clip:1.mp4" included.
  for (const char* scheme : {"color:", "text:", "html:"}) {
    // rfind with position 0 matches only at the start, so "my-color:x" is not taken for a colour
    // URL.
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
  // An empty text stays empty instead of becoming the base folder, which is what lets
  // ReadBackground and ReadOutput test the result for emptiness.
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
    // Text() has covered string values only; the name needs its own check.
    if (it.key().find('\0') != std::string::npos) value.Fail("name must not contain NUL");
    properties.emplace_back(it.key(), text);
  }
  return properties;
}

// Effects with timed false refuse "start" and "duration" as unknown keys, so the two reads further
// down find nothing for them and the defaults stay.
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
  return effect;
}

std::vector<EffectSpec> ReadEffects(const Node& node, bool timed) {
  std::vector<EffectSpec> effects;
  const auto& array = node.Array();
  // At(i) puts the index in the path, so an error reads like "clips[1].effects[0].name: must be a
  // string".
  for (std::size_t i = 0; i < array.size(); ++i) effects.push_back(ReadEffect(node.At(i), timed));
  return effects;
}

// A clip's scaled side. Pictures larger than kMaxClipSide are more than the
// host's converters make, and a clip whose picture cannot be made is never
// drawn (the compositor then reads its source on without end), so they are
// refused here.
uint16_t ReadClipSide(const Node& node) {
  const int64_t side = node.Integer(0, 0xFFFF);
  // 65535 is a marker and not a size, so it skips the limit: 8192 and 65535 pass, 8193 to 65534
  // fail. Small values, 0 included, pass here.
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
    // Exactly two conversions mean a number and one character: "10" gives 1 and "10%x" gives 3.
    // The first character has to be a digit because %lf would also take leading spaces, signs,
    // "inf" and "nan".
    if (std::sscanf(text.c_str(), "%lf%c%c", &percent, &sign, &tail) != 2 || sign != '%' ||
        !std::isdigit(static_cast<unsigned char>(text[0])) || !(percent > 0) || percent > 1000) {
      node.Fail("must be pixels or a percentage of the video such as \"10%\" (above 0, at most 1000%)");
    }
    // Returns without touching *placed, which keeps the 65535 that ReadLayer put there.
    side.kind = SideSpec::Kind::kPercent;
    side.value = percent;
    return side;
  }
  *placed = ReadClipSide(node);
  // For 65535 the side keeps its default kind, and only the placement holds the marker.
  if (*placed != 0xFFFF) {
    side.kind = SideSpec::Kind::kPixels;
    side.value = *placed;
  }
  return side;
}

LayerSpec ReadLayer(const Node& node, bool composite, const std::string& baseDir) {
  // The two key lists differ only in "transition". A watermark that has one fails here, so the
  // transition block below runs for clips alone. A key added to one list usually has to go into
  // both.
  if (composite) {
    node.ExpectObject({"url", "html", "start", "duration", "sourceOffset", "zIndex", "loop", "x", "y",
                       "hAnchor", "vAnchor", "width", "height", "effects", "transition"});
  } else {
    node.ExpectObject({"url", "html", "start", "duration", "sourceOffset", "zIndex", "loop", "x", "y",
                       "hAnchor", "vAnchor", "width", "height", "effects"});
  }
  if (!node.Has("url")) node.Fail("needs a \"url\"");
  LayerSpec layer;
  layer.url = ResolvePath(node.Child("url").Text(), baseDir);
  if (node.Has("html")) layer.html = node.Child("html").Text();

  // Refers into `layer`, so these defaults have to be set before the optional keys are read over
  // them.
  Quendra::ClipLayout& l = layer.layout;
  // The code of "unbounded" in kClipDurations.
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
  // The range check matches the 16-bit field, so the cast cannot wrap; negative offsets are
  // allowed.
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
    // Read as a plain time, unlike an effect's duration, so neither the name "clip" nor a negative
    // code is accepted here.
    if (t.Has("duration")) layer.transition.duration = Time(t.Child("duration"));
    if (t.Has("properties")) layer.transition.properties = ReadProperties(t.Child("properties"));
  }
  return layer;
}

// Gives 0 to 15, or -1 for anything else, which ReadColour tests before it combines two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ReadColour(const Node& node, uint8_t rgba[4]) {
  std::string text = node.Text();
  // Lengths 7 and 9 leave an even number of digits after '#', so text[i + 1] in the loop stays
  // inside the text.
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') node.Fail("must be #RRGGBB or #RRGGBBAA");
  // Opaque unless the text has a fourth pair, which then overwrites it: "#FF8000" gives 255, 128,
  // 0, 255 and "#FF800080" gives 255, 128, 0, 128.
  rgba[3] = 255;
  for (std::size_t i = 1, k = 0; i < text.size(); i += 2, ++k) {
    int hi = HexDigit(text[i]);
    int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) node.Fail("must be #RRGGBB or #RRGGBBAA");
    rgba[k] = static_cast<uint8_t>(hi * 16 + lo);
  }
}

BackgroundSpec ReadBackground(const Node& node, const std::string& baseDir) {
  node.ExpectObject({"video", "canvas"});
  BackgroundSpec background;
  // Equal answers mean both keys or neither, so one comparison refuses both cases.
  if (node.Has("video") == node.Has("canvas")) node.Fail("needs exactly one of \"video\" and \"canvas\"");
  if (node.Has("video")) {
    background.isVideo = true;
    // "-" is standard input, not a file next to the job.
    const std::string video = node.Child("video").Text();
    background.video = video == "-" ? video : ResolvePath(video, baseDir);
    if (background.video.empty()) node.Child("video").Fail("must not be empty");
    return background;
  }
  Node c = node.Child("canvas");
  c.ExpectObject({"width", "height", "format", "color", "pattern"});
  if (!c.Has("width") || !c.Has("height")) c.Fail("needs \"width\" and \"height\"");
  CanvasSpec& canvas = background.canvas;
  canvas.width = static_cast<int32_t>(c.Child("width").Integer(1, kMaxCanvasSide));
  canvas.height = static_cast<int32_t>(c.Child("height").Integer(1, kMaxCanvasSide));
  // FFmpeg's frames, which the writers fill, hold no more than this in all.
  if ((int64_t{canvas.width} + 128) * (int64_t{canvas.height} + 128) >= INT32_MAX / 8) {
    c.Fail(std::to_string(canvas.width) + "x" + std::to_string(canvas.height) +
           " is larger in all than a video frame can be (at 16384 wide, at most 16128 high)");
  }
  if (c.Has("format")) {
    Node f = c.Child("format");
    std::string name = f.Text();
    // Without a "format" key the default of CanvasSpec stays; -1 marks a name that is not in the
    // table.
    canvas.format = PixelFormatByName(name);
    if (canvas.format < 0) {
      f.Fail("unknown pixel format \"" + Printable(name) + "\" (known: " + NameList(kPixelFormats) + ")");
    }
  }
  if (c.Has("color")) ReadColour(c.Child("color"), canvas.rgba);
  if (c.Has("pattern")) {
    Node p = c.Child("pattern");
    canvas.pattern = p.Text();
    if (canvas.pattern != "solid" && canvas.pattern != "gradient") p.Fail("must be \"solid\" or \"gradient\"");
  }
  return background;
}

// Frame rates from one frame per 100 s to 1000 frames per second: slower
// ones make frames that outlast any use, faster ones more frames than a
// viewer sees.
constexpr int64_t kMaxFpsTerm = 1000000;

// Both terms are bounded before they are multiplied, so the products reach at most 1000000000 and
// the later casts to 32 bits are exact. The ends are included: 1000/1 and 1/100 pass, 1001/1 and
// 1/101 do not.
Rational CheckedRate(const Node& node, int64_t num, int64_t den) {
  if (num < 1 || den < 1 || num > kMaxFpsTerm || den > kMaxFpsTerm || num > den * 1000 || num * 100 < den) {
    node.Fail("must be a positive rate from 1/100 to 1000 frames per second");
  }
  Rational fps;
  fps.num = static_cast<int32_t>(num);
  fps.den = static_cast<int32_t>(den);
  return fps;
}

// A decimal rate ("29.97", "12.5") as a fraction. The NTSC family, written
// as the rounded decimals people know them by (23.976, 29.97, 59.94,
// 119.88), is N*1000/1001; any other decimal is taken exactly.
Rational DecimalRate(const Node& node, const std::string& text) {
  int64_t whole = 0;
  int64_t fraction = 0;
  int64_t scale = 1;
  std::size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Tested before each further digit, which keeps `whole` small enough for the 64-bit products
    // below however long the text is.
    if (whole > kMaxFpsTerm) node.Fail("must be a positive rate from 1/100 to 1000 frames per second");
    whole = whole * 10 + (text[i] - '0');
  }
  const std::size_t wholeDigits = i;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      // `scale` is 10 to the number of decimals read, so it reaches 1000000 after the sixth and a
      // seventh digit fails.
      if (scale >= kMaxFpsTerm) node.Fail("has more decimals than a frame rate needs (at most 6)");
      fraction = fraction * 10 + (text[i] - '0');
      scale *= 10;
    }
  }
  // Anything left over, such as an exponent or a second dot, is refused. So is text without
  // digits, like "" or "."; ".5" and "30." are fine.
  if (i != text.size() || (wholeDigits == 0 && scale == 1)) {
    node.Fail("must be N or \"N/D\" or a decimal such as 29.97");
  }
  int64_t num = whole * scale + fraction;
  int64_t den = scale;
  // With fewer than two decimals the rounding tolerance would be too wide to tell the two families
  // apart, so "12.5" goes straight to the exact fraction.
  if (scale >= 100) {
    // N*1000/1001 rounded to the decimals given, in integers: |x - N/1.001| < 1/(2 scale).
    const int64_t n = (num * 1001 + den * 500) / (den * 1000);
    // For 29.97 the distance is |2999997 - 3000000| * 2 = 6, below 1001, so the rate is
    // 30000/1001. For 25.00 it is 2500 * 2 = 5000, so that one stays 25/1.
    if (n > 0 && std::llabs(num * 1001 - n * 1000 * den) * 2 < 1001) {
      return CheckedRate(node, n * 1000, 1001);
    }
  }
  // Reduced before the check because CheckedRate limits each term: 12.500000 starts as
  // 12500000/1000000, whose numerator is too large, and becomes 25/2.
  const int64_t divisor = std::gcd(num, den);
  if (divisor > 1) {
    num /= divisor;
    den /= divisor;
  }
  return CheckedRate(node, num, den);
}

Rational ReadFps(const Node& node) {
  // A JSON integer needs no fraction; text such as "30" reaches the same result through
  // DecimalRate.
  if (node.value().is_number_integer()) return CheckedRate(node, node.Integer(1, 1000), 1);
  if (node.value().is_number_float()) {
    // The shortest text that reads back as the number: what the file said.
    return DecimalRate(node, node.value().dump());
  }
  const std::string text = node.Text();
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return DecimalRate(node, text);
  long long num = 0;
  long long den = 0;
  char tail = 0;
  // The digit tests refuse spaces and signs that %lld would accept, as in "30/ 1" or "30/-1". The
  // third conversion only succeeds if something follows the denominator.
  if (std::sscanf(text.c_str(), "%lld/%lld%c", &num, &den, &tail) != 2 ||
      !std::isdigit(static_cast<unsigned char>(text[0])) || !std::isdigit(static_cast<unsigned char>(text[slash + 1]))) {
    node.Fail("must be N or \"N/D\" or a decimal such as 29.97");
  }
  return CheckedRate(node, num, den);
}

// Bits per second: an integer, or text with a k/M/G suffix ("2500k", "4M").
int64_t ReadBitrate(const Node& node) {
  // JSON numbers have to be whole here; a fraction such as 2.5 needs the text form with a suffix.
  if (!node.value().is_string()) return node.Integer(1000, int64_t{1} << 40);
  const std::string text = node.Text();
  double value = 0;
  char suffix = 0;
  char tail = 0;
  // The count tells the forms apart: "2500000" gives 1, "2500k" gives 2, "2500kb" gives 3 and is
  // refused. "2.5M" becomes 2.5 * 1e6 = 2500000.
  const int got = std::sscanf(text.c_str(), "%lf%c%c", &value, &suffix, &tail);
  double scale = 1;
  if (got == 2 && (suffix == 'k' || suffix == 'K')) scale = 1e3;
  else if (got == 2 && suffix == 'M') scale = 1e6;
  else if (got == 2 && suffix == 'G') scale = 1e9;
  else if (got != 1) node.Fail("must be bits per second, e.g. 2500000, \"2500k\" or \"2.5M\"");
  const double bits = value * scale;
  // Written as a negated comparison so that a NaN, which %lf can read, fails too. The upper limit
  // keeps the cast to int64_t in range.
  if (!(bits >= 1000) || bits > 1e12) node.Fail("must be from 1000 bits per second to 1000G");
  return static_cast<int64_t>(bits);
}

// An encoder setting's word: letters, digits and "-_." only, so it can only
// name a setting.
std::string SettingWord(const Node& node) {
  const std::string text = node.Text();
  if (text.empty() || text.size() > 32) node.Fail("must be a name of 1 to 32 characters");
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
      node.Fail("must be a name (letters, digits, '-', '_', '.'), not \"" + Printable(text) + "\"");
    }
  }
  return text;
}

// Each key is optional, so OverrideOutput can call this with an object holding a single setting.
OutputSpec ReadOutput(const Node& node, const std::string& baseDir) {
  node.ExpectObject({"fps", "start", "duration", "codec", "crf", "preset", "bitrate", "keyint", "pixFmt", "file",
                     "audio", "subtitles", "autorotate"});
  OutputSpec output;
  if (node.Has("fps")) {
    output.fps = ReadFps(node.Child("fps"));
    // Records that the rate came from the job, which the value of `fps` alone could not show.
    output.fpsGiven = true;
  }
  if (node.Has("start")) output.start = static_cast<int32_t>(node.Child("start").Integer(0, INT32_MAX));
  if (node.Has("duration")) {
    output.duration = static_cast<int32_t>(node.Child("duration").Integer(1, INT32_MAX));
  }
  EncodeSettings& encode = output.encode;
  if (node.Has("codec")) encode.codec = SettingWord(node.Child("codec"));
  if (node.Has("crf")) encode.crf = static_cast<int32_t>(node.Child("crf").Integer(0, 63));
  if (node.Has("preset")) encode.preset = SettingWord(node.Child("preset"));
  if (node.Has("bitrate")) encode.bitrate = ReadBitrate(node.Child("bitrate"));
  if (node.Has("keyint")) encode.keyint = static_cast<int32_t>(node.Child("keyint").Integer(1, 100000));
  if (node.Has("pixFmt")) encode.pixFmt = SettingWord(node.Child("pixFmt"));
  if (node.Has("audio")) output.audio = node.Child("audio").Boolean();
  if (node.Has("subtitles")) output.subtitles = node.Child("subtitles").Boolean();
  if (node.Has("autorotate")) output.autorotate = node.Child("autorotate").Boolean();
  if (node.Has("file")) {
    output.file = ResolvePath(node.Child("file").Text(), baseDir);
    if (output.file.empty()) node.Child("file").Fail("must not be empty");
  }
  // Summed in 64 bits, since two values near INT32_MAX would overflow 32. A start of 2147483647
  // with a duration of 1 is refused; a duration that is not positive counts as 0.
  if (static_cast<int64_t>(output.start) + (output.duration > 0 ? output.duration : 0) > INT32_MAX) {
    node.Fail("start + duration must stay below 2147483648 ms");
  }
  return output;
}

int32_t ReadDeinterlace(const Node& node) {
  if (node.value().is_string()) {
    if (node.Text() != "auto") node.Fail("must be true, false or \"auto\"");
    return kDeinterlaceAuto;
  }
  return node.Boolean() ? kDeinterlaceOn : kDeinterlaceOff;
}

// Where the parser stands, as a job path ("watermarks[0].x"), so that an
// error inside the JSON text (a number out of range, a syntax error) names
// the value it met.
class PathTracker {
 public:
  // Called by the parser at each event. It returns true throughout, so no value is dropped from
  // the tree; it only watches.
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        frames_.push_back({event == json::parse_event_t::array_start, 0, ""});
        break;
      case json::parse_event_t::key:
        // The key stays set after its value ends, until the next key replaces it, so an error
        // right after a value still points near it.
        if (!frames_.empty() && parsed.is_string()) frames_.back().key = parsed.get<std::string>();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames_.empty()) frames_.pop_back();
        // The frame is popped first because the finished container is itself an element of its
        // parent, and it is the parent's index that has to move on.
        Completed();
        break;
      case json::parse_event_t::value:
        Completed();
        break;
    }
    return true;
  }

  std::string Path() const {
    std::string path;
    // Joins the open frames from the outside in: an object at key "watermarks", an array at index
    // 0 and an object at key "x" give "watermarks[0].x".
    for (const Frame& frame : frames_) {
      if (frame.isArray) {
        path += "[" + std::to_string(frame.index) + "]";
      } else if (!frame.key.empty()) {
        path += (path.empty() ? "" : ".") + Printable(frame.key);
      }
    }
    return path;
  }

 private:
  struct Frame {
    bool isArray;
    std::size_t index;
    std::string key;
  };
  void Completed() {
    // The index is that of the element being read, so it moves once the element ends. Objects are
    // located by key and need no count.
    if (!frames_.empty() && frames_.back().isArray) ++frames_.back().index;
  }
  std::vector<Frame> frames_;
};

// The library's message without its "[json.exception.x.n] " prefix.
std::string JsonReason(const json::exception& e) {
  std::string text = e.what();
  const std::size_t close = text.find("] ");
  if (text.rfind("[json.exception.", 0) == 0 && close != std::string::npos) text.erase(0, close + 2);
  return text;
}

}  // namespace

Job ParseJob(const std::string& text, const std::string& baseDir) {
  json root;
  PathTracker tracker;
  try {
    // The parser copies its callback; std::ref makes the copy refer to this tracker, which
    // otherwise would still be empty when the handler asks for the path.
    root = json::parse(text, std::ref(tracker));
  } catch (const json::exception& e) {
    const std::string where = tracker.Path();
    throw JobError((where.empty() ? std::string("job") : where) + ": not valid JSON: " + JsonReason(e));
  }
  try {
    Node node(root, "");
    node.ExpectObject({"processor", "properties", "background", "output", "clips", "watermarks",
                       "frameEffects", "deinterlace"});
    Job job;
    // The presence of the key decides, not its content, so an empty "clips" array still makes a
    // composition.
    bool composite = node.Has("clips");
    bool watermark = node.Has("watermarks") || node.Has("frameEffects") || node.Has("deinterlace");
    if (composite && watermark) {
      node.Fail("\"clips\" belong to a composition, \"watermarks\", \"frameEffects\" and "
                "\"deinterlace\" to a watermark job: not both");
    }
    job.kind = composite ? JobKind::kComposite : watermark ? JobKind::kWaterMark : JobKind::kPlain;
    // An explicit processor replaces only the default name; the kind still follows from the keys.
    // It is required when none of the clip or watermark keys is there.
    if (node.Has("processor")) {
      job.processor = node.Child("processor").Text();
    } else if (composite) {
      job.processor = "VideoComposite";
    } else if (watermark) {
      job.processor = "VideoWaterMarkEffects";
    } else {
      node.Fail("needs \"clips\", \"watermarks\" or a \"processor\"");
    }
    if (node.Has("properties")) job.processorProperties = ReadProperties(node.Child("properties"));
    if (!node.Has("background")) node.Fail("needs a \"background\"");
    job.background = ReadBackground(node.Child("background"), baseDir);
    if (node.Has("output")) job.output = ReadOutput(node.Child("output"), baseDir);
    // A plain job looks for "watermarks" too, but it has none by definition, so its layer list
    // stays empty.
    const char* layersKey = composite ? "clips" : "watermarks";
    if (node.Has(layersKey)) {
      Node layers = node.Child(layersKey);
      const auto& array = layers.Array();
      for (std::size_t i = 0; i < array.size(); ++i) {
        job.layers.push_back(ReadLayer(layers.At(i), composite, baseDir));
      }
    }
    if (node.Has("frameEffects")) job.frameEffects = ReadEffects(node.Child("frameEffects"), false);
    if (node.Has("deinterlace")) job.deinterlace = ReadDeinterlace(node.Child("deinterlace"));
    // Comes last so that it gets the job with its layers and effects already filled in.
    CheckJobMarkup(job);
    return job;
  } catch (const json::exception& e) {
    // Only reached through a reader bug; still a message, never a crash.
    throw JobError(std::string("unusable job: ") + e.what());
  }
}

namespace {

[[noreturn]] void CannotRead(const std::string& path, const std::string& reason) {
  throw JobError("cannot read job file " + path + ": " + reason);
}

std::string ReadJobText(const std::string& path) {
  const bool standardInput = path == "-";
  // Opened without blocking, then checked to be a regular file: a FIFO with
  // no writer would otherwise hang open() for ever. "-" is standard input,
  // read as it comes (a pipe on purpose).
  const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) CannotRead(path, std::strerror(errno));
  // Closes the descriptor on every way out, including the exceptions thrown by CannotRead.
  // Standard input was not opened here, so it is left open.
  struct Closer {
    int fd;
    bool owned;
    ~Closer() {
      if (owned) close(fd);
    }
  } closer{fd, !standardInput};
  struct stat info;
  // Asks about the open descriptor and not the path, so the file that is checked is the one that
  // is read even if the name is replaced meanwhile.
  if (fstat(fd, &info) != 0) CannotRead(path, std::strerror(errno));
  if (!standardInput) {
    if (S_ISDIR(info.st_mode)) CannotRead(path, std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) {
      const char* kind = S_ISFIFO(info.st_mode) ? "a FIFO" : S_ISSOCK(info.st_mode) ? "a socket" : "a device";
      CannotRead(path, std::string("it is ") + kind + ", not a regular file");
    }
    // Non-blocking mode was wanted only for open(); the reads below expect the ordinary mode.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A signal can interrupt read() before any data arrives; that is not an error, so the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) CannotRead(path, std::strerror(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Checked after each chunk because standard input has no size to ask for beforehand. At most
    // 64 KiB beyond the limit is held, and exactly 16 MiB still passes.
    if (text.size() > kMaxJobBytes) CannotRead(path, "it is larger than 16 MiB");
  }
  return text;
}

}  // namespace

Job LoadJob(const std::string& path) {
  // Stays outside the try block, since its errors already name the file and would otherwise carry
  // the path twice.
  const std::string text = ReadJobText(path);
  // Relative paths in a job from standard input are taken from the current folder.
  std::string baseDir;
  std::size_t slash = path.rfind('/');
  // "jobs/a.json" gives "jobs". "/a.json" keeps the slash, because an empty folder means that
  // names are left relative to the current one, as for "a.json".
  if (slash != std::string::npos) baseDir = path.substr(0, slash == 0 ? 1 : slash);
  try {
    return ParseJob(text, baseDir);
  } catch (const JobError& e) {
    throw JobError((path == "-" ? std::string("job from standard input") : path) + ": " + e.what());
  }
}

// Applies one option to *output. The value is wrapped in a one-key object and read by ReadOutput,
// and *output is changed only after that succeeds.
void OverrideOutput(OutputSpec* output, const std::string& key, const std::string& value) {
  // ReadOutput wants these two as JSON integers. The other settings handled below accept text, so
  // they go in as strings.
  const bool integer = key == "crf" || key == "keyint";
  json parsed = value;
  if (integer) {
    char* end = nullptr;
    // strtoll sets errno only on failure, so a value left from an earlier call has to be cleared
    // first.
    errno = 0;
    const long long number = std::strtoll(value.c_str(), &end, 10);
    // The empty text needs its own test: strtoll stops at its end at once, and *end is then '\0'
    // just as after a good number.
    if (value.empty() || *end != '\0' || errno == ERANGE) throw JobError("--" + key + " " + Printable(value) + ": must be an integer");
    parsed = number;
  }
  // A named variable, because the Node made from it below holds only a reference.
  json object = json::object();
  object[key] = parsed;
  try {
    const OutputSpec given = ReadOutput(Node(object, "-"), "");
    // Copies just the requested field; the rest of `given` holds defaults that would overwrite
    // what the job had set.
    if (key == "fps") {
      output->fps = given.fps;
      output->fpsGiven = true;
    } else if (key == "codec") {
      output->encode.codec = given.encode.codec;
    } else if (key == "crf") {
      output->encode.crf = given.encode.crf;
    } else if (key == "preset") {
      output->encode.preset = given.encode.preset;
    } else if (key == "bitrate") {
      output->encode.bitrate = given.encode.bitrate;
    } else if (key == "keyint") {
      output->encode.keyint = given.encode.keyint;
    } else if (key == "pixFmt") {
      output->encode.pixFmt = given.encode.pixFmt;
    } else {
      throw JobError("--" + key + ": not an output setting");
    }
  } catch (const JobError& e) {
    // "-.crf: must be ..." from the reader, as the option the user typed.
    std::string what = e.what();
    // Drops everything up to the first ": ", so "-.crf: must be an integer from 0 to 63" ends up
    // as "--crf 99: must be an integer from 0 to 63".
    if (what.rfind("-.", 0) == 0) what = what.substr(what.find(':') + 2);
    throw JobError("--" + (key == "pixFmt" ? std::string("pix-fmt") : key) + " " + Printable(value) + ": " + what);
  }
}

int32_t PixelFormatByName(const std::string& name) {
  for (const NamedValue& entry : kPixelFormats) {
    if (name == entry.name) return entry.value;
  }
  // ReadBackground relies on a negative result to report an unknown name.
  return -1;
}

// Text quoted in a message: control bytes escaped, at most 80 bytes.
std::string Printable(const std::string& text) {
  std::string out;
  // The limit counts input bytes. An escaped byte takes four characters, so the result can reach
  // 323 with the dots.
  for (std::size_t i = 0; i < text.size() && i < 80; ++i) {
    // Through unsigned char, bytes from 0x80 up are not negative and so not below 0x20. UTF-8 text
    // passes unescaped, though the cut at 80 may split a character.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > 80) out += "...";
  return out;
}

}  // namespace mxtool
