// The background and output sections of a job file, and the command line's
// output settings, checked as those keys are.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "job/json_node.h"

namespace mxtool {
namespace jobjson {
namespace {

// The -1 must be tested before two digits are combined, as ReadColour does.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Alpha is preset to opaque and replaced only by the nine-character form: "#FF8000" gives 255,
// 128, 0, 255. The length check also ensures that each pair has its second digit.
void ReadColour(const Node& node, uint8_t rgba[4]) {
  std::string text = node.Text();
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') node.Fail("must be #RRGGBB or #RRGGBBAA");
  rgba[3] = 255;
  for (std::size_t i = 1, k = 0; i < text.size(); i += 2, ++k) {
    int hi = HexDigit(text[i]);
    int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) node.Fail("must be #RRGGBB or #RRGGBBAA");
    rgba[k] = static_cast<uint8_t>(hi * 16 + lo);
  }
}


}  // namespace

BackgroundSpec ReadBackground(const Node& node, const std::string& baseDir) {
  node.ExpectObject({"video", "canvas", "strict"});
  BackgroundSpec background;
  // The two are equal when both are given and when neither is, so one comparison refuses both
  // cases.
  if (node.Has("video") == node.Has("canvas")) node.Fail("needs exactly one of \"video\" and \"canvas\"");
  if (node.Has("video")) {
    background.isVideo = true;
    // "-" is standard input, not a file next to the job.
    const std::string video = node.Child("video").Text();
    background.video = video == "-" ? video : ResolvePath(video, baseDir);
    // ResolvePath hands empty text back unchanged, so an empty name is still seen here after
    // resolving.
    if (background.video.empty()) node.Child("video").Fail("must not be empty");
    if (node.Has("strict")) background.strict = node.Child("strict").Boolean();
    return background;
  }
  // "strict" is in the list of known keys above so that a canvas gets this explanation instead of
  // an unknown-key error.
  if (node.Has("strict")) node.Child("strict").Fail("is for a background video; a canvas cannot be damaged");
  Node c = node.Child("canvas");
  c.ExpectObject({"width", "height", "format", "color", "pattern"});
  if (!c.Has("width") || !c.Has("height")) c.Fail("needs \"width\" and \"height\"");
  CanvasSpec& canvas = background.canvas;
  canvas.width = static_cast<int32_t>(c.Child("width").Integer(1, kMaxCanvasSide));
  // Each side is limited alone, then the padded area below, in 64 bits so the product cannot
  // overflow. At 16384 wide, 16128 high gives 16512 * 16256 = 268419072, under the limit of
  // 268435455; one row more gives 268435584 and is refused.
  canvas.height = static_cast<int32_t>(c.Child("height").Integer(1, kMaxCanvasSide));
  // FFmpeg's frames, which the writers fill, hold no more than this in all.
  if ((int64_t{canvas.width} + 128) * (int64_t{canvas.height} + 128) >= INT32_MAX / 8) {
    c.Fail(std::to_string(canvas.width) + "x" + std::to_string(canvas.height) +
           " is larger in all than a video frame can be (at 16384 wide, at most 16128 high)");
  }
  if (c.Has("format")) {
    Node f = c.Child("format");
    std::string name = f.Text();
    canvas.format = PixelFormatByName(name);
    // PixelFormatByName returns -1 for an unknown name.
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

// Rates from integers, fractions and decimals all pass through here. Both terms are bounded before
// they are multiplied, so the products fit and the casts lose nothing. 1/100 passes and 1/101 does
// not. The fraction is stored as given: "60/2" stays 60/2.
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
  // The text is gathered as integers to avoid binary rounding: "29.97" becomes whole 29, fraction
  // 97, scale 100.
  int64_t whole = 0;
  int64_t fraction = 0;
  int64_t scale = 1;
  std::size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Tested before each further digit, so whole stays at or below 10000009 and the products
    // further down fit in 64 bits.
    if (whole > kMaxFpsTerm) node.Fail("must be a positive rate from 1/100 to 1000 frames per second");
    whole = whole * 10 + (text[i] - '0');
  }
  const std::size_t wholeDigits = i;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      // Trips on the seventh decimal, trailing zeros included.
      if (scale >= kMaxFpsTerm) node.Fail("has more decimals than a frame rate needs (at most 6)");
      fraction = fraction * 10 + (text[i] - '0');
      scale *= 10;
    }
  }
  // Refuses leftover characters, and text with no digit such as "" or "."; ".5" and "25." are both
  // accepted.
  if (i != text.size() || (wholeDigits == 0 && scale == 1)) {
    node.Fail("must be N or \"N/D\" or a decimal such as 29.97");
  }
  int64_t num = whole * scale + fraction;
  int64_t den = scale;
  // One decimal is too coarse to tell the families apart: 30.0 lies within 0.05 of 30000/1001 and
  // would be taken for it. This matters for JSON floats, since 30.0 arrives here as the text
  // "30.0".
  if (scale >= 100) {
    // N*1000/1001 rounded to the decimals given, in integers: |x - N/1.001| < 1/(2 scale).
    const int64_t n = (num * 1001 + den * 500) / (den * 1000);
    // For 29.97, n is 30 and the difference is 2999997 - 3000000 = -3; doubled, that is 6, below
    // 1001, so the rate is 30000/1001. For 25.00 the difference is 2500 and the rate stays exact.
    if (n > 0 && std::llabs(num * 1001 - n * 1000 * den) * 2 < 1001) {
      return CheckedRate(node, n * 1000, 1001);
    }
  }
  // Reducing comes before the check because CheckedRate limits the terms: 24.500000 is
  // 24500000/1000000 until it becomes 49/2. A zero rate reduces to 0/1 and is refused there.
  const int64_t divisor = std::gcd(num, den);
  if (divisor > 1) {
    num /= divisor;
    den /= divisor;
  }
  return CheckedRate(node, num, den);
}

Rational ReadFps(const Node& node) {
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
  // A result of 2 means nothing follows the second number. The digit tests refuse the spaces and
  // signs that %lld would skip or accept, as in "30/ 1" or "+30/1".
  if (std::sscanf(text.c_str(), "%lld/%lld%c", &num, &den, &tail) != 2 ||
      !std::isdigit(static_cast<unsigned char>(text[0])) || !std::isdigit(static_cast<unsigned char>(text[slash + 1]))) {
    node.Fail("must be N or \"N/D\" or a decimal such as 29.97");
  }
  return CheckedRate(node, num, den);
}

// Bits per second: an integer, or text with a k/M/G suffix ("2500k", "4M").
int64_t ReadBitrate(const Node& node) {
  if (!node.value().is_string()) return node.Integer(1000, int64_t{1} << 40);
  const std::string text = node.Text();
  double value = 0;
  char suffix = 0;
  char tail = 0;
  // The count tells the forms apart: 1 is a bare number, 2 a number with one character after it, 3
  // has something beyond that. "2.5M" gives 2500000, while "2500kb" is refused. Only k may be in
  // either case.
  const int got = std::sscanf(text.c_str(), "%lf%c%c", &value, &suffix, &tail);
  double scale = 1;
  if (got == 2 && (suffix == 'k' || suffix == 'K')) scale = 1e3;
  else if (got == 2 && suffix == 'M') scale = 1e6;
  else if (got == 2 && suffix == 'G') scale = 1e9;
  else if (got != 1) node.Fail("must be bits per second, e.g. 2500000, \"2500k\" or \"2.5M\"");
  const double bits = value * scale;
  // %lf also reads "nan" and "inf". The negated test catches the first and the upper limit the
  // second, so the cast below is always in range.
  if (!(bits >= 1000) || bits > 1e12) node.Fail("must be from 1000 bits per second to 1000G");
  return static_cast<int64_t>(bits);
}

// An encoder setting's word: letters, digits and "-_." only, so it can only
// name a setting.
std::string SettingWord(const Node& node) {
  const std::string text = node.Text();
  if (text.empty() || text.size() > 32) node.Fail("must be a name of 1 to 32 characters");
  for (char c : text) {
    // The cast matters: isalnum is undefined for a negative char, which bytes outside ASCII can
    // be.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
      node.Fail("must be a name (letters, digits, '-', '_', '.'), not \"" + Printable(text) + "\"");
    }
  }
  return text;
}

// Keys left out keep the defaults of OutputSpec. OverrideOutput depends on this, since it passes
// an object with a single key.
OutputSpec ReadOutput(const Node& node, const std::string& baseDir) {
  node.ExpectObject({"fps", "start", "duration", "codec", "crf", "preset", "bitrate", "keyint", "pixFmt", "file",
                     "audio", "subtitles", "autorotate", "keepClock", "graphicsWhite"});
  OutputSpec output;
  if (node.Has("fps")) {
    output.fps = ReadFps(node.Child("fps"));
    // Records that the rate was asked for, which the value alone cannot show.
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
  if (node.Has("keepClock")) output.keepClock = node.Child("keepClock").Boolean();
  if (node.Has("graphicsWhite")) output.graphicsWhite = static_cast<int32_t>(node.Child("graphicsWhite").Integer(1, 10000));
  if (node.Has("file")) {
    output.file = ResolvePath(node.Child("file").Text(), baseDir);
    if (output.file.empty()) node.Child("file").Fail("must not be empty");
  }
  // Added in 64 bits, since each term may be as large as INT32_MAX by itself. A duration that is
  // not positive counts as 0. A start of 2147483000 with a duration of 1000 is refused.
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

}  // namespace jobjson

using jobjson::json;
using jobjson::NamedValue;
using jobjson::Node;
using jobjson::kPixelFormats;

// Wraps the one setting in a JSON object and runs it through ReadOutput, so an option obeys the
// same limits as the job file. Only the matching field is copied back, because the others in the
// result are defaults and would overwrite what the job set.
void OverrideOutput(OutputSpec* output, const std::string& key, const std::string& value) {
  const bool integer = key == "crf" || key == "keyint" || key == "graphicsWhite";
  // "fps" and "bitrate" stay text, which their readers parse themselves; the integer keys are
  // turned into JSON numbers first.
  json parsed = value;
  if (integer) {
    char* end = nullptr;
    // strtoll sets errno only on failure, so an older value must be cleared. An empty value needs
    // its own test below, because there end already points at the terminator.
    errno = 0;
    const long long number = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno == ERANGE) throw JobError("--" + key + " " + Printable(value) + ": must be an integer");
    parsed = number;
  }
  json object = json::object();
  object[key] = parsed;
  try {
    // The "-" is the path that error messages start with, which the handler below looks for and
    // strips.
    const OutputSpec given = ReadOutput(Node(object, "-"), "");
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
    } else if (key == "graphicsWhite") {
      output->graphicsWhite = given.graphicsWhite;
    } else {
      // Reached by keys that ReadOutput accepts but no branch copies, such as "file", so they are
      // not silently ignored.
      throw JobError("--" + key + ": not an output setting");
    }
  } catch (const JobError& e) {
    // "-.crf: must be ..." from the reader, as the option the user typed.
    std::string what = e.what();
    // The + 2 skips the colon and the space after it. A message without the prefix is kept whole.
    if (what.rfind("-.", 0) == 0) what = what.substr(what.find(':') + 2);
    // These two options are spelled with a hyphen on the command line, unlike their keys in the
    // job file.
    const std::string option = key == "pixFmt" ? "pix-fmt" : key == "graphicsWhite" ? "graphics-white" : key;
    throw JobError("--" + option + " " + Printable(value) + ": " + what);
  }
}

// The match is exact, case included. Callers take a negative result as unknown, so no entry in the
// table may have a negative value.
int32_t PixelFormatByName(const std::string& name) {
  for (const NamedValue& entry : kPixelFormats) {
    if (name == entry.name) return entry.value;
  }
  return -1;
}

}  // namespace mxtool
