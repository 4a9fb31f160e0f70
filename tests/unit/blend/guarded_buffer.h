// A byte buffer with guard bytes on both sides. The guards hold a random pattern
// that must survive; under AddressSanitizer they are also poisoned, so that a
// kernel touching them at all stops the test at the faulty access.
#ifndef MONTARIX_TESTS_UNIT_BLEND_GUARDED_BUFFER_H
#define MONTARIX_TESTS_UNIT_BLEND_GUARDED_BUFFER_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "test_seed.h"

#if defined(__SANITIZE_ADDRESS__)
#define BLENDTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BLENDTEST_ASAN 1
#endif
#endif
#if defined(BLENDTEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace blendtest {

class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 64;

  GuardedBuffer(size_t size, Random& random) : size_(size), bytes_(size + 2 * kGuard) {
    random.Fill(bytes_.data(), bytes_.size());
    pattern_ = bytes_;
    Poison(true);
  }
  // A copy with the same content and guards.
  GuardedBuffer(const GuardedBuffer& other) : size_(other.size_), pattern_(other.pattern_) {
    GuardedBuffer& source = const_cast<GuardedBuffer&>(other);
    source.Poison(false);
    bytes_ = source.bytes_;
    source.Poison(true);
    Poison(true);
  }
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() { Poison(false); }

  uint8_t* data() { return bytes_.data() + kGuard; }
  const uint8_t* data() const { return bytes_.data() + kGuard; }
  size_t size() const { return size_; }

  // True when no guard byte changed.
  bool GuardsIntact() {
    Poison(false);
    const bool intact = std::memcmp(bytes_.data(), pattern_.data(), kGuard) == 0 &&
                        std::memcmp(bytes_.data() + kGuard + size_, pattern_.data() + kGuard + size_, kGuard) == 0;
    Poison(true);
    return intact;
  }
  // Index of the first differing byte inside the buffer, or -1.
  long FirstDifference(const GuardedBuffer& other) const {
    for (size_t i = 0; i < size_; ++i) {
      if (data()[i] != other.data()[i]) return static_cast<long>(i);
    }
    return -1;
  }

 private:
  void Poison(bool on) {
#if defined(BLENDTEST_ASAN)
    uint8_t* before = bytes_.data();
    uint8_t* after = bytes_.data() + kGuard + size_;
    if (on) {
      ASAN_POISON_MEMORY_REGION(before, kGuard);
      ASAN_POISON_MEMORY_REGION(after, kGuard);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(before, kGuard);
      ASAN_UNPOISON_MEMORY_REGION(after, kGuard);
    }
#else
    (void)on;
#endif
  }

  size_t size_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> pattern_;
};

}  // namespace blendtest

#endif  // MONTARIX_TESTS_UNIT_BLEND_GUARDED_BUFFER_H
