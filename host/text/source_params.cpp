/*
 * Checks and converts the name/value parameters of a source. Take runs first: it compares every
 * name with the caller's list and stores the pairs in a map that the typed getters then search. A
 * getter returns true for an absent parameter without touching its output, so callers preset
 * defaults and chain the calls with ||, stopping at the first failure. The scheme given to Take is
 * kept only to word later error messages.
 */
#include "text/source_params.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "processors/property_text.h"

namespace qhost {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Default stream formatting drops trailing zeros, so a limit of 10.0 reads "10" in a message where
// std::to_string would give "10.000000".
std::string FormatNumber(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

// Digits are read in pairs, high digit first: "#FF800040" skips the '#', has 8 digits and gives
// 255, 128, 0, 64. An empty text or a lone '#' has 0 digits and is refused. *colour is written
// only after every pair has parsed, so a failure leaves it as it was.
bool ParseColour(const std::string& text, Rgba* colour) {
  const size_t first = !text.empty() && text[0] == '#' ? 1 : 0;
  const size_t digits = text.size() - first;
  if (digits != 6 && digits != 8) return false;
  // The fourth byte starts at 255, so six digits, which fill only three bytes, give an opaque
  // colour.
  uint8_t bytes[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < digits / 2; ++i) {
    const int high = HexDigit(text[first + 2 * i]);
    const int low = HexDigit(text[first + 2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  *colour = Rgba{bytes[0], bytes[1], bytes[2], bytes[3]};
  return true;
}

bool SourceParams::Take(const std::vector<std::pair<std::string, std::string>>& params,
                        const std::vector<const char*>& known, const std::string& scheme,
                        std::string* error) {
  scheme_ = scheme;
  values_.clear();
  for (const auto& param : params) {
    const bool listed = std::any_of(known.begin(), known.end(),
                                    [&](const char* name) { return param.first == name; });
    if (!listed) {
      *error = "Unknown parameter '" + param.first + "' of a " + scheme + ": source";
      return false;
    }
    // emplace does not overwrite an existing key; its second result is false for a repeated name,
    // even when both values are equal.
    if (!values_.emplace(param.first, param.second).second) {
      *error = "Parameter '" + param.first + "' of a " + scheme + ": source is given twice";
      return false;
    }
  }
  return true;
}

bool SourceParams::Int(const char* name, int32_t low, int32_t high, int32_t* out,
                       std::string* error) const {
  auto found = values_.find(name);
  if (found == values_.end()) return true;
  int32_t value = 0;
  // Both limits are inclusive. The range is tested only once parsing has succeeded, and the local
  // value keeps *out untouched on failure.
  if (!ParseInt32(found->second, &value) || value < low || value > high) {
    *error = "Parameter '" + std::string(name) + "' of a " + scheme_ + ": source takes an integer from " +
             std::to_string(low) + " to " + std::to_string(high) + ", not '" + found->second + "'";
    return false;
  }
  *out = value;
  return true;
}

bool SourceParams::Decimal(const char* name, double low, double high, double* out,
                           std::string* error) const {
  auto found = values_.find(name);
  if (found == values_.end()) return true;
  double value = 0;
  if (!ParseDecimal(found->second, &value) || value < low || value > high) {
    *error = "Parameter '" + std::string(name) + "' of a " + scheme_ + ": source takes a number from " +
             FormatNumber(low) + " to " + FormatNumber(high) + ", not '" + found->second + "'";
    return false;
  }
  *out = value;
  return true;
}

bool SourceParams::Colour(const char* name, Rgba* out, std::string* error) const {
  auto found = values_.find(name);
  if (found == values_.end()) return true;
  if (!ParseColour(found->second, out)) {
    *error = "Parameter '" + std::string(name) + "' of a " + scheme_ +
             ": source takes a colour RRGGBB or RRGGBBAA, not '" + found->second + "'";
    return false;
  }
  return true;
}

// The limit counts bytes, not characters, so multi-byte text reaches it sooner. A parameter that
// is present but empty is an error, unlike an absent one.
bool SourceParams::Text(const char* name, size_t maxBytes, std::string* out,
                        std::string* error) const {
  auto found = values_.find(name);
  if (found == values_.end()) return true;
  if (found->second.empty() || found->second.size() > maxBytes) {
    *error = "Parameter '" + std::string(name) + "' of a " + scheme_ + ": source takes 1 to " +
             std::to_string(maxBytes) + " bytes";
    return false;
  }
  *out = found->second;
  return true;
}

// Matching is exact and case-sensitive. The result is a position in `words`, so reordering the
// caller's list changes what each index means.
bool SourceParams::Word(const char* name, const std::vector<const char*>& words, int* out,
                        std::string* error) const {
  auto found = values_.find(name);
  if (found == values_.end()) return true;
  for (size_t i = 0; i < words.size(); ++i) {
    if (found->second == words[i]) {
      *out = static_cast<int>(i);
      return true;
    }
  }
  std::string list;
  for (const char* word : words) list += (list.empty() ? "" : ", ") + std::string(word);
  *error = "Parameter '" + std::string(name) + "' of a " + scheme_ + ": source takes one of " + list +
           ", not '" + found->second + "'";
  return false;
}

}  // namespace qhost
