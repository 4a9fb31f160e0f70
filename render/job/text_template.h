// Text watermarks whose words change per frame: "{frame}", "{timecode}" and
// the other fields, read into pieces that the render fills in.
#ifndef MONTARIX_TOOL_TEXT_TEMPLATE_H
#define MONTARIX_TOOL_TEXT_TEMPLATE_H

#include <cstdint>
#include <string>
#include <vector>

#include "job/job.h"

namespace mxtool {

// One output frame on the render's clock (the same numbers in a piece as in
// the whole render).
struct FrameClock {
  int64_t index = 0;    // output frame number, from 0
  int64_t shownMs = 0;  // where its display starts, in ms on the job's clock
  int64_t sourceMs = 0;  // the background's own time stamp then (its start time included)
};

// A composition time in ms with its frame's clock.
struct ClockedTime {
  int32_t time = 0;
  FrameClock clock;
};

// What the fields of a text show besides the frame's clock.
struct TextContext {
  Rational rate;                 // output frames per second, for {timecode}
  std::string sourceTimecode;    // "HH:MM:SS:FF" (";" drop-frame) of the background's first frame, or empty
  Rational sourceRate{0, 1};     // the rate sourceTimecode counts at; {0, 1}: the output's
  int64_t sourceStartMs = 0;     // the background's time at that first frame
  int64_t startFrames = 0;       // without a source timecode: the count {timecode} shows at index 0
  int64_t dateSeconds = 0;       // {date}: seconds since 1970
  bool dateUtc = false;          // the job's "clock" (shown as written), else the render's local start time
  std::string file;              // {file}: the input's name, escaped for markup
};

struct TextPiece {
  enum class Kind { kText, kFrame, kTimecode, kTime, kPts, kDate, kFile };
  Kind kind = Kind::kText;
  std::string text;  // kText: the words themselves; kDate: its strftime format
};

// The pieces of a text; "{{" is one "{". False with *error naming the first
// field that is not known or not closed.
bool ParseTextTemplate(const std::string& text, std::vector<TextPiece>* pieces, std::string* error);

// The pieces with every field filled in for that frame.
std::string ExpandText(const std::vector<TextPiece>& pieces, const TextContext& context, const FrameClock& clock);

// SMPTE timecode of frame `frame` counted from `start` at `rate` (rounded
// to whole frames per second), hours wrapping at 24; drop-frame (";") at
// 30000/1001 and 60000/1001.
std::string Timecode(int64_t frame, Rational rate);

// The frame count "HH:MM:SS:FF" (or ";FF") stands for at `rate`; false
// when the text is not a timecode.
bool TimecodeFrames(const std::string& text, Rational rate, int64_t* frames);

// Seconds since 1970 of a job's "clock" ("YYYY-MM-DD HH:MM:SS", UTC); -1
// when it is not such a time, or names a day the month does not have.
int64_t ClockSeconds(const std::string& clock);

// Days in a month (1 to 12) of the Gregorian calendar; 0 for no month.
int DaysInMonth(int year, int month);

// The markup a text watermark draws: its html, else the body of its text: or
// html: URL; empty for other sources.
std::string LayerMarkup(const std::string& url, const std::string& html);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_TEXT_TEMPLATE_H
