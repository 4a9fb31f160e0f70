/*
 * Settles one seed for the whole run, from MONTARIX_SEED or else random_device, and prints it on
 * first use so a failure can be repeated.
 */
#include "test_seed.h"

#include <cstdio>
#include <cstdlib>

namespace blendtest {

uint32_t Seed() {
  static const uint32_t seed = [] {
    const char* given = std::getenv("MONTARIX_SEED");
    const uint32_t value =
        given != nullptr ? static_cast<uint32_t>(std::strtoul(given, nullptr, 0)) : std::random_device{}();
    std::printf("blend kernel tests: seed %u (MONTARIX_SEED=%u repeats this run)\n", value, value);
    return value;
  }();
  return seed;
}

}  // namespace blendtest
