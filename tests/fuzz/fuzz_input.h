// Reading a fuzz input as a stream of choices: every read takes the next bytes,
// and an exhausted input reads as zeros, so any byte string decodes to something.
#ifndef MONTARIX_TESTS_FUZZ_FUZZ_INPUT_H
#define MONTARIX_TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return value;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  bool Coin() { return (Byte() & 1) != 0; }
  // A value in [lo, hi] from as few bytes as the range needs.
  int64_t Between(int64_t lo, int64_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi - lo);
    uint64_t value = 0;
    for (uint64_t left = span; left != 0; left >>= 8) value = value << 8 | Byte();
    return lo + static_cast<int64_t>(span == UINT64_MAX ? value : value % (span + 1));
  }
  template <typename T, size_t N>
  const T& Pick(const T (&choices)[N]) {
    return choices[Between(0, N - 1)];
  }
  // A text of up to max bytes, any bytes but zero.
  std::string Text(size_t max) {
    const size_t length = static_cast<size_t>(Between(0, static_cast<int64_t>(max)));
    std::string text;
    for (size_t i = 0; i < length && !empty(); ++i) {
      const char c = static_cast<char>(Byte());
      text.push_back(c == 0 ? 'x' : c);
    }
    return text;
  }
  // A 32-bit hash of what is left, to seed the filling of large buffers.
  uint32_t RestHash() const {
    uint32_t hash = 2166136261u;
    for (size_t i = at_; i < size_; ++i) hash = (hash ^ data_[i]) * 16777619u;
    return hash;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz

#endif  // MONTARIX_TESTS_FUZZ_FUZZ_INPUT_H
