/*
 * Turns a watermark's markup with brace fields into the words drawn on one output frame.
 * ParseTextTemplate splits the markup once into literal and field pieces, and ExpandText then
 * joins them per frame, taking moving values from the FrameClock and fixed ones from the
 * TextContext. Timecodes go both ways: TimecodeFrames reads a label into a frame count and Label
 * writes a count back, sharing WholeFps and DropFrame so that both directions agree. The functions
 * keep no state between calls.
 */
#include "job/text_template.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "job/job.h"

namespace mxtool {
namespace {

// A new field needs a row in kFields, a case in ExpandText and a mention in ParseTextTemplate's
// error message.
struct FieldName {
  const char* name;
  TextPiece::Kind kind;
};
// Names are compared whole, so "time" and "timecode" do not clash and the order of rows does not
// matter.
constexpr FieldName kFields[] = {
    {"frame", TextPiece::Kind::kFrame}, {"timecode", TextPiece::Kind::kTimecode}, {"time", TextPiece::Kind::kTime},
    {"pts", TextPiece::Kind::kPts},     {"date", TextPiece::Kind::kDate},         {"file", TextPiece::Kind::kFile},
};
constexpr const char* kDefaultDate = "%Y-%m-%d %H:%M:%S";

// Labels count in whole frames, so the rate is rounded to the nearest: 30000/1001 gives 30500 /
// 1001 = 30. The floor of 1 keeps Label's divisions valid for rates under one frame per second;
// rate.den must not be 0.
int64_t WholeFps(Rational rate) { return std::max<int64_t>(1, (int64_t{rate.num} + rate.den / 2) / rate.den); }

// Compares the exact terms, so an unreduced 60000/2002 does not count as drop-frame.
bool DropFrame(Rational rate) { return rate.den == 1001 && (rate.num == 30000 || rate.num == 60000); }

// Drop-frame timecode skips the first frame numbers (2 at 30, 4 at 60) of
// every minute but each tenth: the frame count as the label counts.
int64_t DropFrameLabel(int64_t frame, int64_t fps) {
  const int64_t drop = fps / 30 * 2;
  // Ten minutes at 30 hold 10 * 1800 labels less 9 * 2 skipped ones, 17982 frames; at 60 both
  // figures double.
  const int64_t per10 = fps / 30 * 17982;
  const int64_t d = frame / per10;
  const int64_t m = frame % per10;
  // Adds 9 skips for each full ten minutes, then one for each minute begun since. At 30, frame
  // 1799 stays 1799 (00:00:59;29), frame 1800 becomes 1802 (00:01:00;02) and frame 17982 becomes
  // 18000 (00:10:00;00).
  return frame + 9 * drop * d + drop * std::max<int64_t>(0, (m - drop) / (per10 / 10));
}

// Hours do not wrap here, unlike in Label: 90000000 ms reads "25:00:00.000".
std::string Clock(int64_t ms) {
  if (ms < 0) ms = 0;
  char text[40];
  std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000,
                ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

// The sign is written apart from the digits, because -500 / 1000 is 0 and would lose it: -500 ms
// reads "-0.500".
std::string Seconds(int64_t ms) {
  char text[40];
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%03" PRId64, ms < 0 ? "-" : "", (ms < 0 ? -ms : ms) / 1000,
                (ms < 0 ? -ms : ms) % 1000);
  return text;
}

// Far more than any text a source draws: only a format that makes no
// result at all reaches it.
constexpr std::size_t kMaxDateBytes = std::size_t{1} << 20;

std::string Date(const std::string& format, const TextContext& context) {
  const std::time_t seconds = static_cast<std::time_t>(context.dateSeconds);
  std::tm parts{};
  // UTC undoes the timegm in ClockSeconds, so a job's clock comes out with the digits it was
  // written with, whatever the machine's time zone.
  if (context.dateUtc) gmtime_r(&seconds, &parts);
  else localtime_r(&seconds, &parts);
  // strftime says 0 both for a result that does not fit and for an empty
  // one: a mark after the format tells them apart, and the buffer grows
  // to the result (a text past the length a text source takes is refused
  // where it is drawn).
  const std::string marked = format + "|";
  std::string text(std::max<std::size_t>(256, 2 * marked.size()), '\0');
  for (;;) {
    const std::size_t length = std::strftime(text.data(), text.size(), marked.c_str(), &parts);
    // The length counts the mark, which is cut off again; a length of 1 is thus a valid empty
    // result and ends the loop.
    if (length > 0) return text.substr(0, length - 1);
    if (text.size() >= kMaxDateBytes) return std::string();
    text.assign(text.size() * 2, '\0');
  }
}

}  // namespace

namespace {

// Takes the drop flag from the caller instead of the rate, since a source timecode may count
// without drops at a drop-frame rate. Negative frames show as zero.
std::string Label(int64_t frame, Rational rate, bool drop) {
  const int64_t fps = WholeFps(rate);
  if (frame < 0) frame = 0;
  if (drop) frame = DropFrameLabel(frame, fps);
  char text[48];
  std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 "%c%02" PRId64, frame / (fps * 3600) % 24,
                frame / (fps * 60) % 60, frame / fps % 60, drop ? ';' : ':', frame % fps);
  return text;
}

// The output frame a source timecode names, as the output's timecode track
// counts it: read at the source's rate, then counted at the output's
// (frames rounded to the nearest), drop-frame only where the source's is
// and the rates agree (FFmpeg's av_timecode rules).
bool SourceStart(const TextContext& context, int64_t* frame, bool* drop) {
  // A source rate that is not positive means the timecode already counts at the output's rate.
  const Rational from = context.sourceRate.num > 0 && context.sourceRate.den > 0 ? context.sourceRate : context.rate;
  int64_t start = 0;
  if (!TimecodeFrames(context.sourceTimecode, from, &start)) return false;
  // Cross-multiplied so that equal rates with different terms match without rounding, as 30/1 and
  // 60/2 do.
  const bool same = int64_t{from.num} * context.rate.den == int64_t{context.rate.num} * from.den;
  const int64_t num = int64_t{context.rate.num} * from.den;
  // With num this forms output rate over source rate: frame 250 at 25 fps becomes (250 * 30 + 12)
  // / 25 = 300 at 30 fps, the same ten seconds.
  const int64_t den = int64_t{context.rate.den} * from.num;
  *frame = same ? start : (start * num + den / 2) / den;
  *drop = same && DropFrame(context.rate) && context.sourceTimecode.find_first_of(";.,") != std::string::npos;
  return true;
}

}  // namespace

std::string Timecode(int64_t frame, Rational rate) { return Label(frame, rate, DropFrame(rate)); }

// Leaves *frames untouched on failure. Hours may run to 99, as two digits are read and no upper
// limit is checked.
bool TimecodeFrames(const std::string& text, Rational rate, int64_t* frames) {
  int hh = 0, mm = 0, ss = 0, ff = 0, used = 0;
  char sep = 0;
  // %n is not counted in sscanf's result, hence 5; comparing it with the text's size refuses
  // trailing characters. The frame part takes three digits for rates of 100 and above.
  if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c%3d%n", &hh, &mm, &ss, &sep, &ff, &used) != 5 ||
      used != static_cast<int>(text.size()) || (sep != ':' && sep != ';' && sep != '.' && sep != ',') || hh < 0 ||
      mm < 0 || mm > 59 || ss < 0 || ss > 59 || ff < 0) {
    return false;
  }
  const int64_t fps = WholeFps(rate);
  if (ff >= fps) return false;
  int64_t count = (int64_t{hh} * 3600 + mm * 60 + ss) * fps + ff;
  // The inverse of DropFrameLabel: 00:01:00;02 at 30 counts 1802, less 2 for one minute, which is
  // frame 1800. With ":" the label was counted without drops, so nothing is taken off even at a
  // drop-frame rate.
  if (DropFrame(rate) && sep != ':') {
    const int64_t minutes = int64_t{hh} * 60 + mm;
    count -= fps / 30 * 2 * (minutes - minutes / 10);
  }
  *frames = std::max<int64_t>(0, count);
  return true;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // Century years are leap only when divisible by 400: 2000 has 29 days in February, 1900 has 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

int64_t ClockSeconds(const std::string& clock) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // The year limit keeps valid results at 0 or above, so -1 stays free to mean failure. Second 60
  // is let through for leap seconds, and timegm carries it into the next minute.
  if (std::sscanf(clock.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6 ||
      used != static_cast<int>(clock.size()) || year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
      day > DaysInMonth(year, month)) {
    return -1;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the parts as UTC, where mktime would shift them by the local zone.
  return static_cast<int64_t>(timegm(&parts));
}

// Expects pieces from ParseTextTemplate, whose date pieces carry a format that is not empty.
std::string ExpandText(const std::vector<TextPiece>& pieces, const TextContext& context, const FrameClock& clock) {
  std::string text;
  for (const TextPiece& piece : pieces) {
    switch (piece.kind) {
      case TextPiece::Kind::kText:
        text += piece.text;
        break;
      case TextPiece::Kind::kFrame:
        text += std::to_string(clock.index);
        break;
      case TextPiece::Kind::kTimecode: {
        int64_t start = 0;
        bool drop = false;
        // A source timecode that is empty or cannot be read falls back to counting output frames
        // from startFrames.
        if (!context.sourceTimecode.empty() && SourceStart(context, &start, &drop)) {
          // The source's own count, at the output's rate, from its first frame.
          const int64_t since = clock.sourceMs - context.sourceStartMs;
          // Milliseconds to frames, rounded to the nearest: 1000 ms at 30000/1001 is 30500500 /
          // 1001000 = 30 frames past the start. Rounding down could show the previous frame's
          // number, since time stamps in ms are themselves rounded.
          const int64_t frame =
              start + (since * context.rate.num + int64_t{500} * context.rate.den) / (int64_t{1000} * context.rate.den);
          text += Label(frame, context.rate, drop);
        } else {
          text += Timecode(clock.index + context.startFrames, context.rate);
        }
        break;
      }
      case TextPiece::Kind::kTime:
        text += Clock(clock.shownMs);
        break;
      case TextPiece::Kind::kPts:
        text += Seconds(clock.sourceMs);
        break;
      case TextPiece::Kind::kDate:
        text += Date(piece.text, context);
        break;
      case TextPiece::Kind::kFile:
        text += context.file;
        break;
    }
  }
  return text;
}

// On failure *pieces keeps what was read before the bad field, so it is of use only after a true
// result.
bool ParseTextTemplate(const std::string& text, std::vector<TextPiece>* pieces, std::string* error) {
  pieces->clear();
  std::string words;
  // Gathers neighbouring characters and escaped braces into one text piece, and adds none when two
  // fields touch.
  const auto flush = [&] {
    if (!words.empty()) pieces->push_back({TextPiece::Kind::kText, words});
    words.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      words += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      words += '{';
      ++i;
      continue;
    }
    // The field ends at the first closing brace. Without one the name stays empty, matches no row
    // and ends in the error below. A closing brace outside a field is ordinary text.
    const std::size_t close = text.find('}', i);
    const std::string field = close == std::string::npos ? "" : text.substr(i + 1, close - i - 1);
    // Only the first colon splits, so "{date:%H:%M}" has the name "date" and the format "%H:%M".
    const std::size_t colon = field.find(':');
    const std::string name = field.substr(0, colon);
    const FieldName* found = nullptr;
    for (const FieldName& f : kFields) {
      if (name == f.name) found = &f;
    }
    // Only a date takes an argument: "{frame:3}" is refused instead of having its "3" ignored.
    if (!found || (colon != std::string::npos && found->kind != TextPiece::Kind::kDate)) {
      *error = "\"" + text.substr(i, close == std::string::npos ? 12 : close - i + 1) +
               "\" is not a field (known: {frame}, {timecode}, {time}, {pts}, {date}, {date:FORMAT}, {file}; "
               "{{ for a brace)";
      return false;
    }
    // The words before the field must be stored first, or the pieces would be out of order.
    flush();
    TextPiece piece{found->kind, ""};
    if (found->kind == TextPiece::Kind::kDate) piece.text = colon == std::string::npos ? kDefaultDate : field.substr(colon + 1);
    if (found->kind == TextPiece::Kind::kDate && piece.text.empty()) {
      *error = "{date:} needs a format such as {date:%Y-%m-%d}";
      return false;
    }
    pieces->push_back(piece);
    // Lands on the closing brace; the loop's own step then moves past it.
    i = close;
  }
  flush();
  return true;
}

// The html wins over the URL. A URL's body stops at the first "?", so "text:Take {frame}?x=1"
// gives "Take {frame}".
std::string LayerMarkup(const std::string& url, const std::string& html) {
  if (!html.empty()) return html;
  for (const char* scheme : {"text:", "html:"}) {
    if (url.rfind(scheme, 0) == 0) {
      const std::string body = url.substr(std::strlen(scheme));
      return body.substr(0, body.find('?'));
    }
  }
  return "";
}

// A brace begins a field or the escape "{{": either way the text is filled in.
bool HasTextFields(const std::string& markup) { return markup.find('{') != std::string::npos; }

// An escaped "{{" also counts as animated although its words never change, because the test looks
// just for a brace. Sources without markup give an empty string here, so a brace in a plain file
// URL does not count.
bool LayerIsAnimated(const LayerSpec& layer) {
  return !layer.keyframes.empty() || layer.bounce > 0 || layer.jump > 0 || HasTextFields(LayerMarkup(layer.url, layer.html));
}

}  // namespace mxtool
