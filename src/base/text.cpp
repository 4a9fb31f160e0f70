#include "base/text.h"

#include <cstring>
#include <new>
#include <sstream>

#include "base/errors.h"

namespace Quendra {

TextBuffer::TextBuffer(size_t size) : bytes_(new (std::nothrow) char[size + 1]) {
  if (!bytes_) MONTARIX_RAISE(ZelkoError::kNoMemory, "No enough memory");
  bytes_[size] = '\0';
}

size_t FindFrom(const std::string& text, const std::string& pattern, size_t start) {
  if (start >= text.size() || pattern.empty()) return kNoPosition;
  return text.find(pattern, start);
}

std::string LeftOf(const std::string& text, size_t n) {
  if (n >= text.size()) return text;
  TextBuffer buffer(n);
  std::memcpy(buffer.data(), text.data(), n);
  return std::string(buffer.data(), n);
}

std::string TailFrom(const std::string& text, size_t p) {
  if (p >= text.size()) return std::string();
  return text.substr(p);
}

std::vector<std::string> SplitAny(const std::string& text, const char* delimiters) {
  std::vector<std::string> runs;
  size_t begin = 0;
  while (begin < text.size()) {
    begin = text.find_first_not_of(delimiters, begin);
    if (begin == std::string::npos) break;
    size_t end = text.find_first_of(delimiters, begin);
    if (end == std::string::npos) end = text.size();
    runs.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return runs;
}

std::string ReplacePlaceholder(const char* pattern, const char* value) {
  const char* mark = std::strstr(pattern, "%s");
  size_t patternSize = std::strlen(pattern);
  if (mark == nullptr) return std::string(pattern, patternSize);
  size_t head = static_cast<size_t>(mark - pattern);
  size_t valueSize = std::strlen(value);
  size_t tail = patternSize - head - 2;
  size_t total = head + valueSize + tail;
  TextBuffer buffer(total);
  std::memcpy(buffer.data(), pattern, head);
  std::memcpy(buffer.data() + head, value, valueSize);
  std::memcpy(buffer.data() + head + valueSize, mark + 2, tail);
  return std::string(buffer.data(), total);
}

std::string DecimalText(int32_t value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace Quendra
