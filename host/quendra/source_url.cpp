#include "quendra/source_url.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "zelko_exception.h"

namespace qhost {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

const char* const kSyntheticSchemes[] = {"color", "text", "html"};

bool IsHostParameter(const std::string& name) { return name == "astreamid" || name == "vstreamid"; }

// Calls visit(name, value, paired) for each non-empty '&'-separated piece;
// paired is false for a piece without '='.
template <typename Visit>
void ForEachPiece(const std::string& query, Visit visit) {
  size_t begin = 0;
  while (begin <= query.size()) {
    size_t end = query.find('&', begin);
    if (end == std::string::npos) end = query.size();
    const std::string piece = query.substr(begin, end - begin);
    if (!piece.empty()) {
      const size_t equals = piece.find('=');
      if (equals == std::string::npos) {
        visit(piece, std::string(), false);
      } else {
        visit(piece.substr(0, equals), piece.substr(equals + 1), true);
      }
    }
    begin = end + 1;
  }
}

// A strict query: name=value pairs only; false when a piece has no '=' or an
// empty name.
bool SplitQuery(const std::string& query, Params* params) {
  bool ok = true;
  ForEachPiece(query, [&](const std::string& name, const std::string& value, bool paired) {
    if (!paired || name.empty()) ok = false;
    params->emplace_back(name, value);
  });
  return ok;
}

// The first '?' after which the text is a well-formed query naming one of the
// host's parameters; npos when there is none (every '?' belongs to the path).
// One pass from the end: the query after a '?' is the rest of the '&'-piece
// holding it followed by every later piece, so what the later pieces hold
// (all of them well-formed, some of them the host's) is carried along and
// each '?' is decided by its own piece's rest alone.
size_t FileQueryStart(const std::string& text) {
  // Whether text[begin, end) is empty or name=value with a name, and whether
  // that name is the host's; equals is the first '=' in it (npos: none).
  const auto judge = [&text](size_t begin, size_t end, size_t equals, bool* host) {
    *host = false;
    if (begin == end) return true;
    if (equals == std::string::npos || equals == begin) return false;
    // Both host names have nine letters: no long name is copied to be compared.
    *host = equals - begin == 9 && IsHostParameter(text.substr(begin, 9));
    return true;
  };
  bool later_well_formed = true;   // every piece after the current one
  bool later_host = false;         // some piece after the current one
  size_t piece_end = text.size();  // end of the current piece
  size_t equals = std::string::npos;  // the first '=' after the position in the current piece
  size_t found = std::string::npos;
  for (size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (c == '=') {
      equals = i;
    } else if (c == '?') {
      bool host = false;
      if (judge(i + 1, piece_end, equals, &host) && later_well_formed && (host || later_host)) found = i;
    } else if (c == '&') {
      bool host = false;
      later_well_formed = judge(i + 1, piece_end, equals, &host) && later_well_formed;
      later_host = later_host || host;
      piece_end = i;
      equals = std::string::npos;
    }
  }
  return found;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes of a file URL; a '%' without two hex digits stays as it is.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool HasOtherScheme(const std::string& url) {
  const size_t separator = url.find("://");
  if (separator == std::string::npos || separator == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < separator; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool ParseStreamNumber(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < -1 || number > INT_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// Takes the host's parameters out of params into the request.
bool TakeHostParameters(Params* params, SourceRequest* request, std::string* error, int32_t* code) {
  Params rest;
  for (const auto& param : *params) {
    if (!IsHostParameter(param.first)) {
      rest.push_back(param);
      continue;
    }
    int32_t value = -1;
    if (!ParseStreamNumber(param.second, &value)) {
      *error = "Bad value of " + param.first + ": '" + param.second + "'";
      *code = ZelkoError::kValueOutOfRange;
      return false;
    }
    if (param.first == "astreamid") {
      request->audioGiven = true;
      request->audioStream = value;
    } else {
      request->videoStream = value;
    }
  }
  *params = rest;
  return true;
}

}  // namespace

bool ParseSourceUrl(const std::string& url, bool (*fileExists)(const std::string&), SourceRequest* request,
                    std::string* error, int32_t* code) {
  SourceRequest result;
  for (const char* scheme : kSyntheticSchemes) {
    const std::string prefix = std::string(scheme) + ":";
    if (url.compare(0, prefix.size(), prefix) != 0) continue;
    result.synthetic = true;
    result.scheme = scheme;
    const size_t mark = url.find('?', prefix.size());
    result.path = url.substr(prefix.size(), mark == std::string::npos ? std::string::npos : mark - prefix.size());
    if (mark != std::string::npos) {
      // Pieces without a name or a value carry nothing for these sources.
      ForEachPiece(url.substr(mark + 1), [&](const std::string& name, const std::string& value, bool paired) {
        if (paired && !name.empty()) result.params.emplace_back(name, value);
      });
      if (!TakeHostParameters(&result.params, &result, error, code)) return false;
    }
    *request = result;
    return true;
  }

  std::string text = url;
  const bool file_url = text.compare(0, 7, "file://") == 0;
  if (file_url) {
    text = text.substr(7);
    if (text.compare(0, 10, "localhost/") == 0) text = text.substr(9);
  } else if (HasOtherScheme(text)) {
    *error = "Unsupported URL scheme: '" + url.substr(0, url.find("://")) + "'";
    *code = ZelkoError::kNotSupported;
    return false;
  }
  std::string path = file_url ? PercentDecode(text) : text;
  if (path.empty() || !fileExists(path)) {
    const size_t mark = FileQueryStart(text);
    if (mark != std::string::npos) {
      Params params;
      SplitQuery(text.substr(mark + 1), &params);
      if (!TakeHostParameters(&params, &result, error, code)) return false;
      path = text.substr(0, mark);
      if (file_url) path = PercentDecode(path);
    }
  }
  if (path.empty()) {
    *error = "Empty file name in the URL";
    *code = ZelkoError::kFailure;
    return false;
  }
  // An escaped zero byte would cut the name short when it is opened.
  if (path.find('\0') != std::string::npos) {
    *error = "Zero byte in the file name of the URL";
    *code = ZelkoError::kFailure;
    return false;
  }
  result.path = path;
  *request = result;
  return true;
}

}  // namespace qhost
