/*
 * Keeps a fixed table of paths that a signal handler unlinks before it ends the process. A slot is
 * claimed, filled and only then marked used, so the handler passes over one whose path is still
 * being copied. ForgetOnInterrupt undoes this in reverse.
 */
#include "common/signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace mxtool {
namespace {

constexpr int kSlots = 8;
char paths[kSlots][PATH_MAX];
std::atomic<bool> used[kSlots];
std::atomic<bool> claimed[kSlots];
std::atomic<bool> lineOpen{false};

static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads these flags");

extern "C" void OnInterrupt(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (used[i].load()) unlink(paths[i]);
  }
  if (lineOpen.load()) {
    const char newline = '\n';
    ssize_t ignored = write(STDERR_FILENO, &newline, 1);
    (void)ignored;
  }
  // _exit runs no atexit handlers or static destructors, which are not async-signal-safe. SIGINT
  // (2) gives 130.
  _exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int RemoveOnInterrupt(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!claimed[i].compare_exchange_strong(expected, true)) continue;
    std::memcpy(paths[i], path.c_str(), path.size() + 1);
    used[i].store(true);
    return i;
  }
  return -1;
}

void ForgetOnInterrupt(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  // Cleared before claimed: otherwise a new owner could overwrite a path the handler still takes
  // as valid.
  used[slot].store(false);
  claimed[slot].store(false);
}

void SetInterruptLineOpen(bool open) { lineOpen.store(open); }

}  // namespace mxtool
