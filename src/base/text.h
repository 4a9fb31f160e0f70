// Byte-wise text helpers: exact, case-sensitive, positions counted in bytes.
#ifndef MONTARIX_BASE_TEXT_H
#define MONTARIX_BASE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quendra {

// Working memory for text routines, taken from the general allocator without
// throwing; a failed allocation raises "No enough memory".
class TextBuffer {
 public:
  explicit TextBuffer(size_t size);
  char* data() { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
};

constexpr size_t kNoPosition = std::string::npos;

// Lowest position >= start where pattern occurs; kNoPosition when start is at
// or past the end, the pattern is empty, or there is no occurrence.
size_t FindFrom(const std::string& text, const std::string& pattern, size_t start);
// The first n bytes (the whole text when n reaches its length).
std::string LeftOf(const std::string& text, size_t n);
// The bytes from p to the end; empty when p is at or past the end.
std::string TailFrom(const std::string& text, size_t p);
// Maximal runs without any delimiter byte; empty runs are never produced.
std::vector<std::string> SplitAny(const std::string& text, const char* delimiters);

// pattern with its first "%s" replaced by value, taken as plain text.
std::string ReplacePlaceholder(const char* pattern, const char* value);

// An integer as plain decimal text: an optional minus sign and the digits.
std::string DecimalText(int32_t value);

}  // namespace Quendra

#endif  // MONTARIX_BASE_TEXT_H
