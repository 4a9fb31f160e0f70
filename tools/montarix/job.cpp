/*
 * Turns the JSON text of a job into a Job, or throws a JobError, which for a bad entry gives its
 * path. LoadJob reads the file, works out the folder that relative names start from and calls
 * ParseJob, which picks the kind of job from the top-level keys and passes each section to its
 * reader. The readers walk the document through Node, a JSON value with its path, such as
 * clips[0].effects[1].name. They check ranges before narrowing to the Job's smaller integer types,
 * so those casts lose nothing.
 */
#include "job.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace mxtool {
namespace {

using nlohmann::json;

// 16 x 2^20 = 16777216 bytes. LoadJob tests it after each chunk, so it holds at most one 64 KiB
// chunk more than this.
constexpr std::size_t kMaxJobBytes = 16u << 20;
constexpr int32_t kMaxCanvasSide = 16384;
constexpr int64_t kMaxClipSide = 8192;

struct NamedValue {
  const char* name;
  int32_t value;
};

// PixelFormatByName searches this table and the error for an unknown format lists it, so an entry
// added here shows up in both.
constexpr NamedValue kPixelFormats[] = {
    {"yuv420p", 0}, {"yvu420p", 12}, {"yuva420p", 35}, {"yuv422p", 4}, {"yvu422p", 13},
    {"yuv444p", 5}, {"yuv410p", 6},  {"yuv411p", 7},   {"yuva444p", 60}, {"bgra", 30},
    {"bgr24", 3},   {"rgb24", 2},    {"yuyv422", 1},
};
// Both spellings of centre give 1. The horizontal codes 0 to 2 and the vertical codes 3 to 5 do
// not overlap, so a number meant for the other axis is refused by its range.
constexpr NamedValue kHAnchors[] = {{"left", 0}, {"centre", 1}, {"center", 1}, {"right", 2}};
constexpr NamedValue kVAnchors[] = {{"top", 3}, {"middle", 4}, {"bottom", 5}};
// Negative codes mark durations that are not times. Duration accepts them by name or as the bare
// number.
constexpr NamedValue kClipDurations[] = {{"unbounded", -1}, {"source", -2}};
constexpr NamedValue kEffectDurations[] = {{"clip", -2}};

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
  // Holds a reference to the value, not a copy, so the document parsed in ParseJob must outlive
  // the Nodes made from it. The path is a copy of its own.
  Node(const json& value, std::string path) : value_(value), path_(std::move(path)) {}

  const json& value() const { return value_; }
  const std::string& path() const { return path_; }

  [[noreturn]] void Fail(const std::string& what) const {
    throw JobError((path_.empty() ? std::string("job") : path_) + ": " + what);
  }

  // Requires an object whose keys are all among `known`.
  void ExpectObject(std::initializer_list<const char*> known) const {
    if (!value_.is_object()) Fail("must be an object");
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      bool found = false;
      for (const char* name : known) found = found || it.key() == name;
      if (!found) {
        std::string list;
        for (const char* name : known) list += (list.empty() ? "" : ", ") + std::string(name);
        // Failing on the child puts the unknown key itself into the path, as in clips[0].colour:
        // unknown key.
        Child(it.key()).Fail("unknown key (known: " + list + ")");
      }
    }
  }

  // A key whose value is null counts as present, so it reaches its reader and is refused there
  // instead of quietly giving the default.
  bool Has(const char* key) const { return value_.is_object() && value_.contains(key); }
  // at() throws a json exception for a missing key, so callers ask Has first or take the key from
  // the object itself.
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
    // These strings are later passed on through c_str, where an inner NUL would silently cut off
    // the rest.
    if (text.find('\0') != std::string::npos) Fail("must not contain a NUL character");
    return text;
  }

  int64_t Integer(int64_t min, int64_t max) const {
    int64_t number = 0;
    if (value_.is_number_unsigned()) {
      uint64_t u = value_.get<uint64_t>();
      // Non-negative numbers are parsed as unsigned 64-bit ones. Those above the signed maximum
      // must go before the cast: 18446744073709551615 would turn into -1 and pass as an unbounded
      // duration.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) Fail(RangeText(min, max));
      number = static_cast<int64_t>(u);
    } else if (value_.is_number_integer()) {
      number = value_.get<int64_t>();
    } else {
      // A number written with a fraction or an exponent is stored as floating point and ends here,
      // even 5.0.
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
    if (value_.is_string()) {
      const std::string& text = value_.get_ref<const std::string&>();
      for (const NamedValue& entry : table) {
        if (text == entry.name) return entry.value;
      }
      Fail("unknown value \"" + Printable(text) + "\" (known: " + NameList(table) + ")");
    }
    // Tested ahead of Integer so that the message can list the names too. The check holds for
    // unsigned numbers as well; min and max apply to numbers only, not to values from the table.
    if (!value_.is_number_integer()) Fail("must be an integer or one of: " + NameList(table));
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
  // The whole int32 range is let through so that the special codes can be matched as numbers too.
  // With kClipDurations, -1 and -2 return from the loop, -3 matches nothing and is refused below,
  // and 0 or more is a time.
  const int32_t value = node.IntegerOrName(INT32_MIN, INT32_MAX, special);
  for (const NamedValue& entry : special) {
    if (value == entry.value) return value;
  }
  if (value < 0) {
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
  // An empty text must stay empty: ReadBackground and ReadOutput test for that after resolving,
  // and joining it to baseDir would hide it.
  if (url.empty() || url[0] == '/' || baseDir.empty()) return url;
  return baseDir + "/" + url;
}

Properties ReadProperties(const Node& node) {
  if (!node.value().is_object()) node.Fail("must be an object of name: value");
  Properties properties;
  // A json object keeps its keys sorted, so the properties are listed, and later set, in key order
  // and not in the order written in the job.
  for (auto it = node.value().begin(); it != node.value().end(); ++it) {
    Node value(it.value(), node.path() + "." + Printable(it.key()));
    // Processors take property values as text: true becomes "1", a number keeps its JSON form, so
    // 0.5 becomes "0.5". Null, arrays and objects are refused.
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
    // Text checks only string values, so the name needs its own test before it too is passed on
    // through c_str.
    if (it.key().find('\0') != std::string::npos) value.Fail("name must not contain NUL");
    properties.emplace_back(it.key(), text);
  }
  return properties;
}

// timed is false for frameEffects, where start and duration are then refused as unknown keys. The
// tests for them further down find nothing in that case, and the EffectSpec keeps its defaults.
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
  for (std::size_t i = 0; i < array.size(); ++i) effects.push_back(ReadEffect(node.At(i), timed));
  return effects;
}

// A clip's scaled side. Pictures larger than kMaxClipSide are more than the
// host's converters make, and a clip whose picture cannot be made is never
// drawn (the compositor then reads its source on without end), so they are
// refused here.
uint16_t ReadClipSide(const Node& node) {
  // The whole 16-bit range is read first so that 65535 can get past the size limit: 8192 and 65535
  // return, 8193 fails.
  const int64_t side = node.Integer(0, 0xFFFF);
  if (side > kMaxClipSide && side != 0xFFFF) {
    node.Fail("must be at most " + std::to_string(kMaxClipSide) + " (or 65535: the source's own size)");
  }
  return static_cast<uint16_t>(side);
}

// Only a composition's clips may have a transition; for a watermark the key is refused as unknown.
// Defaults are set before the keys are read, so a key left out keeps its default and one given
// replaces just its own field.
LayerSpec ReadLayer(const Node& node, bool composite, const std::string& baseDir) {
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
  if (node.Has("x")) l.placement.x = static_cast<int16_t>(node.Child("x").Integer(INT16_MIN, INT16_MAX));
  if (node.Has("y")) l.placement.y = static_cast<int16_t>(node.Child("y").Integer(INT16_MIN, INT16_MAX));
  if (node.Has("hAnchor")) l.placement.hAnchor = node.Child("hAnchor").IntegerOrName(0, 2, kHAnchors);
  if (node.Has("vAnchor")) l.placement.vAnchor = node.Child("vAnchor").IntegerOrName(3, 5, kVAnchors);
  // Sizes below 16 are the processor's to refuse, with its own message.
  if (node.Has("width")) l.placement.width = ReadClipSide(node.Child("width"));
  if (node.Has("height")) l.placement.height = ReadClipSide(node.Child("height"));
  if (node.Has("effects")) layer.effects = ReadEffects(node.Child("effects"), true);
  if (node.Has("transition")) {
    Node t = node.Child("transition");
    t.ExpectObject({"name", "start", "duration", "properties"});
    if (!t.Has("name")) t.Fail("needs a \"name\"");
    layer.hasTransition = true;
    layer.transition.name = t.Child("name").Text();
    if (t.Has("start")) layer.transition.start = Time(t.Child("start"));
    // Read with Time and not Duration: a transition has no named lengths, so a negative number is
    // refused here.
    if (t.Has("duration")) layer.transition.duration = Time(t.Child("duration"));
    if (t.Has("properties")) layer.transition.properties = ReadProperties(t.Child("properties"));
  }
  return layer;
}

// Gives -1 for a character that is no hex digit, which ReadColour tests before it combines a pair.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ReadColour(const Node& node, uint8_t rgba[4]) {
  std::string text = node.Text();
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') node.Fail("must be #RRGGBB or #RRGGBBAA");
  // Opaque unless a fourth pair overwrites it: "#FF8000" gives 255, 128, 0, 255 and "#FF800080"
  // gives 255, 128, 0, 128. The length test above keeps k within the four bytes.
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
  // Equal answers mean both keys or neither, and either case is an error.
  if (node.Has("video") == node.Has("canvas")) node.Fail("needs exactly one of \"video\" and \"canvas\"");
  if (node.Has("video")) {
    background.isVideo = true;
    background.video = ResolvePath(node.Child("video").Text(), baseDir);
    if (background.video.empty()) node.Child("video").Fail("must not be empty");
    return background;
  }
  Node c = node.Child("canvas");
  c.ExpectObject({"width", "height", "format", "color", "pattern"});
  if (!c.Has("width") || !c.Has("height")) c.Fail("needs \"width\" and \"height\"");
  CanvasSpec& canvas = background.canvas;
  canvas.width = static_cast<int32_t>(c.Child("width").Integer(1, kMaxCanvasSide));
  canvas.height = static_cast<int32_t>(c.Child("height").Integer(1, kMaxCanvasSide));
  if (c.Has("format")) {
    Node f = c.Child("format");
    std::string name = f.Text();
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

Rational ReadFps(const Node& node) {
  Rational fps;
  if (node.value().is_string()) {
    std::string text = node.Text();
    long long num = 0;
    long long den = 0;
    char tail = 0;
    den = 1;
    // %c catches trailing text. "30000/1001" converts two items in the first scan; "25" converts
    // one there, leaves den at 1 and converts one in the second; "25x" converts two in the second
    // and is refused.
    if (std::sscanf(text.c_str(), "%lld/%lld%c", &num, &den, &tail) != 2 &&
        std::sscanf(text.c_str(), "%lld%c", &num, &tail) != 1) {
      node.Fail("must be N or \"N/D\"");
    }
    // The rate is compared by multiplying, so nothing is rounded: 30000/1001 passes because 30000
    // is below 1001000. den is capped before the product is formed, and the caps also make both
    // values fit int32.
    if (num < 1 || den < 1 || num > 1000000 || den > 1000000 || num > den * 1000) {
      node.Fail("must be a positive rate of at most 1000 frames per second");
    }
    fps.num = static_cast<int32_t>(num);
    fps.den = static_cast<int32_t>(den);
    return fps;
  }
  // A bare number has to be whole; a fractional rate needs the "N/D" text.
  fps.num = static_cast<int32_t>(node.Integer(1, 1000));
  fps.den = 1;
  return fps;
}

OutputSpec ReadOutput(const Node& node, const std::string& baseDir) {
  node.ExpectObject({"fps", "start", "duration", "codec", "file"});
  OutputSpec output;
  if (node.Has("fps")) {
    output.fps = ReadFps(node.Child("fps"));
    output.fpsGiven = true;
  }
  if (node.Has("start")) output.start = static_cast<int32_t>(node.Child("start").Integer(0, INT32_MAX));
  if (node.Has("duration")) {
    output.duration = static_cast<int32_t>(node.Child("duration").Integer(1, INT32_MAX));
  }
  if (node.Has("codec")) output.encode.codec = node.Child("codec").Text();
  if (node.Has("file")) {
    output.file = ResolvePath(node.Child("file").Text(), baseDir);
    if (output.file.empty()) node.Child("file").Fail("must not be empty");
  }
  // Added in 64 bits because the int32 sum could overflow: start 2147483647 with duration 1 makes
  // 2147483648 and is refused. A duration that is not positive counts as 0.
  if (static_cast<int64_t>(output.start) + (output.duration > 0 ? output.duration : 0) > INT32_MAX) {
    node.Fail("start + duration must stay below 2147483648 ms");
  }
  return output;
}

}  // namespace

Job ParseJob(const std::string& text, const std::string& baseDir) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    throw JobError(std::string("not valid JSON: ") + e.what());
  }
  try {
    Node node(root, "");
    node.ExpectObject({"processor", "properties", "background", "output", "clips", "watermarks",
                       "frameEffects", "deinterlace"});
    Job job;
    bool composite = node.Has("clips");
    // One of the three keys is enough, so a job with only frameEffects, or with an empty
    // watermarks list, is a watermark job without layers.
    bool watermark = node.Has("watermarks") || node.Has("frameEffects") || node.Has("deinterlace");
    if (composite && watermark) {
      node.Fail("\"clips\" belong to a composition, \"watermarks\", \"frameEffects\" and "
                "\"deinterlace\" to a watermark job: not both");
    }
    job.kind = composite ? JobKind::kComposite : watermark ? JobKind::kWaterMark : JobKind::kPlain;
    // A processor named in the job replaces the default but does not change the kind, which the
    // other keys have settled already. A plain job has no default and must name one.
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
    // A plain job looks for "watermarks" as well, finds none and keeps an empty layer list.
    const char* layersKey = composite ? "clips" : "watermarks";
    if (node.Has(layersKey)) {
      Node layers = node.Child(layersKey);
      const auto& array = layers.Array();
      for (std::size_t i = 0; i < array.size(); ++i) {
        job.layers.push_back(ReadLayer(layers.At(i), composite, baseDir));
      }
    }
    if (node.Has("frameEffects")) job.frameEffects = ReadEffects(node.Child("frameEffects"), false);
    if (node.Has("deinterlace")) job.deinterlace = node.Child("deinterlace").Boolean() ? 1 : 0;
    return job;
  } catch (const json::exception& e) {
    // Only reached through a reader bug; still a message, never a crash.
    throw JobError(std::string("unusable job: ") + e.what());
  }
}

Job LoadJob(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw JobError("cannot read job file " + path);
  std::string text;
  char buffer[65536];
  // The last read usually comes up short and so counts as failed, yet gcount still holds its
  // bytes. The loop ends at the read that brings none.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxJobBytes) throw JobError("job file " + path + " is larger than 16 MiB");
  }
  // Reaching the end of the file sets the eof and fail bits but not bad, so a complete read passes
  // this test.
  if (in.bad()) throw JobError("cannot read job file " + path);
  std::string baseDir;
  std::size_t slash = path.rfind('/');
  // "jobs/a.json" gives "jobs" and "/a.json" gives "/". A plain "a.json" leaves baseDir empty, and
  // ResolvePath then keeps relative names as they are.
  if (slash != std::string::npos) baseDir = path.substr(0, slash == 0 ? 1 : slash);
  try {
    return ParseJob(text, baseDir);
  } catch (const JobError& e) {
    throw JobError(path + ": " + e.what());
  }
}

// The codes in the table are all 0 or more, so callers can tell an unknown name by the sign.
int32_t PixelFormatByName(const std::string& name) {
  for (const NamedValue& entry : kPixelFormats) {
    if (name == entry.name) return entry.value;
  }
  return -1;
}

// Text quoted in a message: control bytes escaped, at most 80 bytes.
std::string Printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < 80; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable. A control byte grows to
    // four characters, 0x1b to \x1b, so the limit of 80 counts bytes read, not bytes written.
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
