// Registry of every fake object the fake host hands out. Each object is created
// through the registry, which owns its memory; Release only marks it, so a second
// Release or any use after Release is reported as a test failure instead of
// touching freed memory. Objects are freed by ResetRegistry (HostFixture::SetUp).
#ifndef MONTARIX_TESTS_FAKES_REGISTRY_H
#define MONTARIX_TESTS_FAKES_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace fakes {

// Kinds used by the fake host; LiveCount and friends take them.
namespace Kind {
constexpr const char* kFrame = "frame";
constexpr const char* kConverter = "converter";
constexpr const char* kDeinterlacer = "deinterlacer";
constexpr const char* kSource = "source";
constexpr const char* kProc = "proc";
}  // namespace Kind

// Base of every counted fake. Not copyable; lives in the registry.
class Counted {
 public:
  explicit Counted(const char* kind);
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  virtual ~Counted();

  const char* kind() const { return kind_; }
  uint64_t serial() const { return serial_; }
  bool released() const { return released_; }
  // "frame #12"
  std::string Describe() const;

 protected:
  // Marks the object released. A second call adds a test failure and returns false.
  bool MarkReleased(const char* how = "Release");
  // Adds a test failure and returns false when the object was released already.
  bool CheckAlive(const char* operation) const;

 private:
  const char* kind_;
  uint64_t serial_;
  bool released_ = false;
};

namespace detail {
void Adopt(std::unique_ptr<Counted> object);
}

// Makes a counted object owned by the registry and returns a plain pointer to it.
template <typename T, typename... Args>
T* MakeCounted(Args&&... args) {
  auto object = std::unique_ptr<T>(new T(std::forward<Args>(args)...));
  T* raw = object.get();
  detail::Adopt(std::move(object));
  return raw;
}

// Objects of a kind (nullptr: every kind) created, released, still alive.
std::size_t CreatedCount(const char* kind = nullptr);
std::size_t ReleasedCount(const char* kind = nullptr);
std::size_t LiveCount(const char* kind = nullptr);
// "source #3, frame #7" for every live object; empty when none.
std::string LiveObjects();

// Frees every object ever made (alive or released) and restarts serials.
// Pointers to fakes are invalid afterwards.
void ResetRegistry();

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_REGISTRY_H
