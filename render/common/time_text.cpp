/*
 * Reads written times into whole milliseconds and prints milliseconds as seconds. The parser
 * splits the text at colons into at most three numbers, then scales a lone number by its unit or
 * folds several in base 60. Text it refuses gives -1.
 */
#include "common/time_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mxtool {

const char kTimeForms[] = "milliseconds (1500), 1.5s, 250ms or [HH:]MM:SS[.mmm] (00:01:02.500)";

int64_t ParseTimeText(const std::string& text) {
  if (text.empty() || text.size() > 32 || !std::isdigit(static_cast<unsigned char>(text[0]))) return -1;
  // [[H:]M:]S[.fraction] with colons; else N, Ns, N.Ns, Nms.
  double parts[3] = {0, 0, 0};
  int count = 0;
  std::size_t i = 0;
  std::string unit;
  while (i <= text.size()) {
    std::size_t end = i;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
    // Also refuses a trailing colon: after "1:" the loop runs once more at the end of the text and
    // finds no digits.
    if (end == i || count == 3) return -1;
    const std::string number = text.substr(i, end - i);
    if (number.find('.') != number.rfind('.')) return -1;
    parts[count++] = std::strtod(number.c_str(), nullptr);
    if (end == text.size()) break;
    if (text[end] != ':') {
      unit = text.substr(end);
      if (count != 1) return -1;
      break;
    }
    // Only the last part may have a fraction.
    if (number.find('.') != std::string::npos) return -1;
    i = end + 1;
  }
  double ms = 0;
  if (count == 1) {
    if (unit.empty() || unit == "ms") {
      ms = parts[0];
    } else if (unit == "s") {
      ms = parts[0] * 1000;
    } else {
      return -1;
    }
  } else {
    if (!unit.empty()) return -1;
    double seconds = 0;
    // "1:02.5" folds to 1 * 60 + 2.5 = 62.5 seconds, so 62500 ms.
    for (int k = 0; k < count; ++k) seconds = seconds * 60 + parts[k];
    // The leading part may pass 59: "90:00" is 5400000 ms.
    if (parts[count - 1] >= 60 || (count == 3 && parts[1] >= 60)) return -1;
    ms = seconds * 1000;
  }
  if (!(ms >= 0) || ms > 9.0e15) return -1;
  return std::llround(ms);
}

std::string SecondsText(int64_t ms) {
  // Rounds half away from zero: 1235 gives 124, -1235 gives -124.
  const int64_t hundredths = (ms < 0 ? ms - 5 : ms + 5) / 10;
  const int64_t whole = hundredths / 100;
  const int64_t part = hundredths < 0 ? -(hundredths % 100) : hundredths % 100;
  char text[48];
  // At -250 ms whole is 0 and prints no sign of its own, so the "-" is added: "-0.25 s".
  std::snprintf(text, sizeof text, "%s%lld.%02lld s", hundredths < 0 && whole == 0 ? "-" : "",
                static_cast<long long>(whole), static_cast<long long>(part));
  return text;
}

}  // namespace mxtool
