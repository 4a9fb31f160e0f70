// A source URL taken apart into scheme, body and query parameters, so that one
// parameter can be forced before the URL goes to the host. Plain byte-wise
// text handling: no decoding, no case folding, no check of the parts.
#ifndef MONTARIX_COMPOSITE_SOURCE_URL_H
#define MONTARIX_COMPOSITE_SOURCE_URL_H

#include <string>
#include <vector>

namespace Quendra {

struct SourceUrl {
  std::string scheme;               // before the first "://"; empty without one
  std::string body;                 // after the scheme, up to the first "?"
  std::vector<std::string> names;   // query parameters in order of appearance,
  std::vector<std::string> values;  // duplicates kept; values[i] belongs to names[i]

  static SourceUrl Parse(const char* url);
  // Replaces the value of the first parameter of that name, or appends one.
  void SetParameter(const std::string& name, const std::string& value);
  // Parameters with an empty name or value are left out.
  std::string Compose() const;
};

}  // namespace Quendra

#endif  // MONTARIX_COMPOSITE_SOURCE_URL_H
