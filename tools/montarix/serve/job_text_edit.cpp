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

  // The end of the string starting at text_[i] == '"', and its decoded key
  // (escapes other than \" and \\ are kept as written: job keys are ASCII).
  std::size_t StringEnd(std::size_t i, std::string* decoded) const {
    Expect(i, '"');
    for (++i; i < text_.size(); ++i) {
      if (text_[i] == '\\') {
        if (++i >= text_.size()) break;
        if (decoded) decoded->push_back(text_[i] == '"' || text_[i] == '\\' ? text_[i] : '?');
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
  std::size_t at = 0;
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
