#include "composite/source_url.h"

#include "base/text.h"

namespace Quendra {

SourceUrl SourceUrl::Parse(const char* url) {
  SourceUrl parsed;
  const std::string text(url);
  // The separator is searched over the whole text, query included.
  std::string rest = text;
  size_t separator = FindFrom(text, "://", 0);
  if (separator != kNoPosition) {
    parsed.scheme = LeftOf(text, separator);
    rest = TailFrom(text, separator + 3);
  }
  size_t question = FindFrom(rest, "?", 0);
  if (question == kNoPosition) {
    parsed.body = rest;
    return parsed;
  }
  parsed.body = LeftOf(rest, question);
  for (const std::string& token : SplitAny(TailFrom(rest, question + 1), "&")) {
    std::vector<std::string> parts = SplitAny(token, "=");
    // Both lists grow by one for each token, even when a piece is missing, so the positions stay
    // paired.
    parsed.names.push_back(parts.empty() ? std::string() : parts[0]);
    parsed.values.push_back(parts.size() < 2 ? std::string() : parts[1]);
  }
  return parsed;
}

void SourceUrl::SetParameter(const std::string& name, const std::string& value) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      values[i] = value;
      return;
    }
  }
  names.push_back(name);
  values.push_back(value);
}

std::string SourceUrl::Compose() const {
  std::string query;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || values[i].empty()) continue;
    // Tests the text rather than i, because skipped parameters at the front must not leave a
    // leading '&'.
    if (!query.empty()) query += '&';
    query += names[i];
    query += '=';
    query += values[i];
  }
  std::string result = scheme;
  if (!scheme.empty()) result += "://";
  result += body;
  if (!query.empty()) {
    result += '?';
    result += query;
  }
  return result;
}

}  // namespace Quendra
