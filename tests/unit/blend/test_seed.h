// Random data for the kernel tests: one seed per run, printed, and taken back
// from MONTARIX_SEED to repeat a failing run.
#ifndef MONTARIX_TESTS_UNIT_BLEND_TEST_SEED_H
#define MONTARIX_TESTS_UNIT_BLEND_TEST_SEED_H

#include <cstdint>
#include <random>
#include <vector>

namespace blendtest {

uint32_t Seed();  // printed once per program

class Random {
 public:
  explicit Random(uint32_t salt) : engine_(Seed() ^ (salt * 0x9E3779B9u)) {}
  int32_t Between(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(engine_); }
  uint8_t Byte() { return static_cast<uint8_t>(Between(0, 255)); }
  bool Coin() { return Between(0, 1) == 1; }
  void Fill(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = Byte();
  }
  // Alpha the way pictures have it: runs of 0, runs of 255 and runs of anything,
  // so that whole vector blocks take the skip and copy paths as well as the blend.
  void FillAlpha(uint8_t* p, size_t n, size_t stride = 1) {
    size_t i = 0;
    while (i < n) {
      const int kind = Between(0, 9);
      const size_t run = static_cast<size_t>(Between(1, 80));
      for (size_t k = 0; k < run && i < n; ++k, ++i) {
        p[i * stride] = kind < 4 ? 0 : kind < 7 ? 255 : Byte();
      }
    }
  }

 private:
  std::mt19937 engine_;
};

}  // namespace blendtest

#endif  // MONTARIX_TESTS_UNIT_BLEND_TEST_SEED_H
