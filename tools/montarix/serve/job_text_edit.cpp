#include "serve/job_text_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/messages.h"
#include "job/job.h"
#include "output/output.h"

namespace mxtool {
namespace {

// Walks JSON text far enough to find where values start and end. The text
// has already been read as a valid job, so this scanner only needs to be
// right on valid JSON; anything else is reported, never walked past.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) {}

  std::size_t SkipSpace(std::size_t i) const {
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r')) ++i;
    return i;
  }

  // Where the text's one value starts: after a byte-order mark, which the
  // job reader skips too.
  std::size_t Start() const { return text_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; }

  // The end of the string starting at text_[i] == '"', and its decoded key
  // (every escape decoded as the job reader decodes it, so "\u0078" is the
  // key x).
  std::size_t StringEnd(std::size_t i, std::string* decoded) const {
    Expect(i, '"');
    for (++i; i < text_.size(); ++i) {
      if (text_[i] == '\\') {
        if (++i >= text_.size()) break;
        if (text_[i] == 'u') {
          i = Unicode(i, decoded) - 1;
        } else if (decoded) {
          static const char kEscapes[] = "\"\"\\\\//b\bf\fn\nr\rt\t";
          const char* found = text_[i] == '\0' ? nullptr : std::strchr(kEscapes, text_[i]);
          if (found == nullptr || (found - kEscapes) % 2 != 0) Fail();
          decoded->push_back(found[1]);
        }
      } else if (text_[i] == '"') {
        return i + 1;
      } else if (decoded) {
        decoded->push_back(text_[i]);
      }
    }
    Fail();
  }

  // The end of the value starting at i.
  std::size_t ValueEnd(std::size_t i) const {
    i = SkipSpace(i);
    if (i >= text_.size()) Fail();
    if (text_[i] == '"') return StringEnd(i, nullptr);
    if (text_[i] == '{' || text_[i] == '[') {
      const char close = text_[i] == '{' ? '}' : ']';
      i = SkipSpace(i + 1);
      if (i < text_.size() && text_[i] == close) return i + 1;
      for (;;) {
        if (close == '}') {
          i = SkipSpace(StringEnd(SkipSpace(i), nullptr));
          Expect(i, ':');
          ++i;
        }
        i = SkipSpace(ValueEnd(i));
        if (i < text_.size() && text_[i] == ',') {
          ++i;
          continue;
        }
        Expect(i, close);
        return i + 1;
      }
    }
    while (i < text_.size() && std::strchr(",}] \t\r\n", text_[i]) == nullptr) ++i;
    return i;
  }

  // Where the value of `key` in the object at i starts (after the colon and
  // space), or npos; *close is where the object's closing brace stands.
  std::size_t FindKey(std::size_t i, const std::string& key, std::size_t* close) const {
    i = SkipSpace(i);
    Expect(i, '{');
    i = SkipSpace(i + 1);
    if (i < text_.size() && text_[i] == '}') {
      *close = i;
      return std::string::npos;
    }
    for (;;) {
      std::string name;
      i = SkipSpace(StringEnd(SkipSpace(i), &name));
      Expect(i, ':');
      const std::size_t value = SkipSpace(i + 1);
      if (name == key) return value;
      i = SkipSpace(ValueEnd(value));
      if (i < text_.size() && text_[i] == ',') {
        ++i;
        continue;
      }
      Expect(i, '}');
      *close = i;
      return std::string::npos;
    }
  }

  std::size_t FindIndex(std::size_t i, std::size_t index) const {
    i = SkipSpace(i);
    Expect(i, '[');
    i = SkipSpace(i + 1);
    for (std::size_t k = 0;; ++k) {
      if (i < text_.size() && text_[i] == ']') Fail();
      if (k == index) return i;
      i = SkipSpace(ValueEnd(i));
      Expect(i, ',');
      i = SkipSpace(i + 1);
    }
  }

 private:
  // The \\uXXXX escape whose "u" is at text_[i] (with the low half of a
  // surrogate pair after it) as UTF-8; returns the index after it.
  std::size_t Unicode(std::size_t i, std::string* decoded) const {
    uint32_t code = Hex4(i + 1);
    i += 5;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (text_.compare(i, 2, "\\u") != 0) Fail();
      const uint32_t low = Hex4(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) Fail();
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
    if (decoded == nullptr) return i;
    if (code < 0x80) {
      decoded->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      decoded->push_back(static_cast<char>(0xC0 | (code >> 6)));
      decoded->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      decoded->push_back(static_cast<char>(0xE0 | (code >> 12)));
      decoded->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      decoded->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      decoded->push_back(static_cast<char>(0xF0 | (code >> 18)));
      decoded->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      decoded->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      decoded->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return i;
  }

  uint32_t Hex4(std::size_t i) const {
    if (i + 4 > text_.size()) Fail();
    uint32_t value = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
      const char c = text_[k];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) Fail();
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
  }

  void Expect(std::size_t i, char c) const {
    if (i >= text_.size() || text_[i] != c) Fail();
  }
  [[noreturn]] void Fail() const { throw JobError("the job file's text is not the JSON it was read as"); }

  const std::string& text_;
};

}  // namespace

std::string SetJsonNumber(const std::string& text, const std::vector<JsonStep>& path, int64_t value) {
  if (path.empty() || !std::holds_alternative<std::string>(path.back())) {
    throw JobError("a value to set needs a key");
  }
  const Scanner scan(text);
  std::size_t at = scan.Start();
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    if (const auto* index = std::get_if<std::size_t>(&path[k])) {
      at = scan.FindIndex(at, *index);
    } else {
      std::size_t close = 0;
      at = scan.FindKey(at, std::get<std::string>(path[k]), &close);
      if (at == std::string::npos) throw JobError("the job has no \"" + std::get<std::string>(path[k]) + "\"");
    }
  }
  const std::string& key = std::get<std::string>(path.back());
  const std::string number = std::to_string(value);
  std::size_t close = 0;
  const std::size_t start = scan.FindKey(at, key, &close);
  if (start != std::string::npos) {
    const std::size_t end = scan.ValueEnd(start);
    return text.substr(0, start) + number + text.substr(end);
  }
  // A new key at the end of its object: after the last value, before any
  // space that precedes the brace.
  std::size_t last = close;
  while (last > 0 && std::strchr(" \t\r\n", text[last - 1]) != nullptr) --last;
  const bool empty = text[last - 1] == '{';
  return text.substr(0, last) + (empty ? "" : ", ") + "\"" + key + "\": " + number + text.substr(last);
}

}  // namespace mxtool
