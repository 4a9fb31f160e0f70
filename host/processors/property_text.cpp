#include "processors/property_text.h"

#include <charconv>
#include <cmath>

namespace qhost {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// [*begin, *end) is the text without surrounding blanks and a leading '+';
// false when no character is left.
bool Trim(const std::string& text, const char** begin, const char** end) {
  const char* first = text.data();
  const char* last = first + text.size();
  while (first < last && IsBlank(*first)) ++first;
  while (last > first && IsBlank(last[-1])) --last;
  if (first < last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  *begin = first;
  *end = last;
  return first < last;
}

}  // namespace

// std::from_chars reads the same text in every locale and never allocates.
bool ParseInt32(const std::string& text, int32_t* value) {
  const char* begin;
  const char* end;
  if (!Trim(text, &begin, &end)) return false;
  int32_t parsed = 0;
  auto result = std::from_chars(begin, end, parsed, 10);
  if (result.ec != std::errc() || result.ptr != end) return false;
  *value = parsed;
  return true;
}

bool ParseDecimal(const std::string& text, double* value) {
  const char* begin;
  const char* end;
  if (!Trim(text, &begin, &end)) return false;
  double parsed = 0;
  auto result = std::from_chars(begin, end, parsed, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

}  // namespace qhost
