/*
 * Keeps one process-wide list of fakes and answers the count queries by walking it under a mutex.
 * A Counted takes its serial in its constructor and enters the list in a second locked step
 * through Adopt, so the lock is free while a derived constructor runs. Released objects stay
 * listed with their flag set until ResetRegistry, which is why a late call still finds an object
 * to complain about.
 */
#include "registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "alloc_gate.h"

namespace fakes {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<Counted>> objects;
  uint64_t nextSerial = 1;
};

// Built on first use, so it is ready even for a fake made during static initialization elsewhere.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

bool KindMatches(const Counted& object, const char* kind) {
  return kind == nullptr || std::strcmp(object.kind(), kind) == 0;
}

// pred runs with the mutex held, and std::mutex is not recursive: it must not create a fake or ask
// for a count.
template <typename Pred>
std::size_t CountIf(const char* kind, Pred pred) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::size_t n = 0;
  for (const auto& object : registry.objects) {
    if (KindMatches(*object, kind) && pred(*object)) ++n;
  }
  return n;
}

}  // namespace

Counted::Counted(const char* kind) : kind_(kind) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  serial_ = registry.nextSerial++;
}

Counted::~Counted() = default;

std::string Counted::Describe() const {
  HostAllocScope scope;
  return std::string(kind_) + " #" + std::to_string(serial_);
}

bool Counted::MarkReleased(const char* how) {
  if (released_) {
    HostAllocScope scope;
    ADD_FAILURE() << "second " << how << " of " << Describe();
    return false;
  }
  released_ = true;
  return true;
}

bool Counted::CheckAlive(const char* operation) const {
  if (!released_) return true;
  HostAllocScope scope;
  ADD_FAILURE() << operation << " called on " << Describe() << " after its release";
  return false;
}

namespace detail {
void Adopt(std::unique_ptr<Counted> object) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.objects.push_back(std::move(object));
}
}  // namespace detail

std::size_t CreatedCount(const char* kind) {
  return CountIf(kind, [](const Counted&) { return true; });
}

std::size_t ReleasedCount(const char* kind) {
  return CountIf(kind, [](const Counted& o) { return o.released(); });
}

std::size_t LiveCount(const char* kind) {
  return CountIf(kind, [](const Counted& o) { return !o.released(); });
}

std::string LiveObjects() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::string text;
  for (const auto& object : registry.objects) {
    if (object->released()) continue;
    if (!text.empty()) text += ", ";
    text += object->Describe();
  }
  return text;
}

void ResetRegistry() {
  // Must be declared out here: inside the block, after the guard, it would be destroyed first,
  // with the mutex still held.
  std::vector<std::unique_ptr<Counted>> doomed;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    doomed.swap(registry.objects);
    registry.nextSerial = 1;
  }
  // Destroyed outside the lock: owners release the frames they hold, which
  // only flips flags, but keeps the lock order simple.
}

}  // namespace fakes
