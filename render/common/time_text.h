// Times as people write them on the command line and in jobs, read into
// milliseconds: every option that takes a time reads it here.
#ifndef MONTARIX_TOOL_TIME_TEXT_H
#define MONTARIX_TOOL_TIME_TEXT_H

#include <cstdint>
#include <string>

namespace mxtool {

// "1500" (ms), "1.5s", "250ms", "1:02.5", "00:01:02.500" as milliseconds;
// -1 when the text is none of them.
int64_t ParseTimeText(const std::string& text);

// A time in a message: ms as seconds with two decimals ("1.20 s").
std::string SecondsText(int64_t ms);

// What a time may be, for messages and help: "must be a time: ...".
extern const char kTimeForms[];

}  // namespace mxtool

#endif  // MONTARIX_TOOL_TIME_TEXT_H
