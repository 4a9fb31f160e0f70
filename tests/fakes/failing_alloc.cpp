// Replaces every form of the global operator new and delete. Memory comes from
// malloc and goes back to free, so AddressSanitizer still watches it.
#include "failing_alloc.h"

#include <cstdlib>
#include <new>

#include "alloc_gate.h"

namespace fakes {

// A negative n becomes 0, so the very next allocation fails. Passed on unchanged, -1 would disarm
// the gate, as StopFailingAllocations does.
void FailAllocationsAfter(long n) { alloc_gate::Arm(n < 0 ? 0 : n); }
void FailOnlyAllocation(long n) { alloc_gate::Arm(n < 0 ? 0 : n, true); }
void StopFailingAllocations() { alloc_gate::Arm(-1); }
long FailedAllocations() { return alloc_gate::Failures(); }

}  // namespace fakes

namespace {

// Serves throwing and nothrow forms alike: a refusal by the gate and a real malloc failure both
// come back as null, and the calling operator decides whether to throw.
void* Allocate(std::size_t size) {
  if (!fakes::alloc_gate::Admit()) return nullptr;
  // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
  // for one byte.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (!fakes::alloc_gate::Admit()) return nullptr;
  std::size_t alignment = static_cast<std::size_t>(align);
  // posix_memalign takes only powers of two that are multiples of the pointer size, so with 8-byte
  // pointers an alignment of 4 is raised to 8.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) return nullptr;
  return p;
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Forwards to the single-object form, so the gate is asked once per request and the throw happens
// there.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

void* operator new(std::size_t size, std::align_val_t align) {
  void* p = AllocateAligned(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}

// Memory from malloc and from posix_memalign both goes back through free, so the forms below can
// ignore the size and alignment they receive.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
