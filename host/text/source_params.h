// Reading the query parameters of the synthetic sources: each source names the
// parameters it knows; an unknown or repeated name, or a value out of its
// range, is refused with a message that says which and why.
#ifndef QHOST_TEXT_SOURCE_PARAMS_H
#define QHOST_TEXT_SOURCE_PARAMS_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qhost {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// "RRGGBB" or "RRGGBBAA" in hexadecimal, with or without a leading '#';
// alpha 255 when absent.
bool ParseColour(const std::string& text, Rgba* colour);

class SourceParams {
 public:
  // False with *error naming the first parameter not in `known` or given twice.
  bool Take(const std::vector<std::pair<std::string, std::string>>& params,
            const std::vector<const char*>& known, const std::string& scheme, std::string* error);

  bool Has(const char* name) const { return values_.count(name) != 0; }
  // Each leaves *out unchanged when the parameter is absent; false with *error
  // when it is present but unusable.
  bool Int(const char* name, int32_t low, int32_t high, int32_t* out, std::string* error) const;
  bool Decimal(const char* name, double low, double high, double* out, std::string* error) const;
  bool Colour(const char* name, Rgba* out, std::string* error) const;
  bool Text(const char* name, size_t maxBytes, std::string* out, std::string* error) const;
  // One of `words`; *out becomes its index.
  bool Word(const char* name, const std::vector<const char*>& words, int* out,
            std::string* error) const;

 private:
  std::string scheme_;
  std::map<std::string, std::string> values_;
};

}  // namespace qhost

#endif  // QHOST_TEXT_SOURCE_PARAMS_H
