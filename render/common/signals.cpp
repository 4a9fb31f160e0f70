#include "common/signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "common/terminal_keys.h"

namespace mxtool {
namespace {

constexpr int kSlots = 8;
char paths[kSlots][PATH_MAX];
std::atomic<bool> used[kSlots];
std::atomic<bool> claimed[kSlots];
std::atomic<bool> lineOpen{false};
std::atomic<bool> finishOnInterrupt{false};
std::atomic<bool> finishRequested{false};
std::atomic<bool> finishedByKey{false};

static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads these flags");

// Interrupts a person or a service manager sends: the tool exits with 128 + n.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process without a core
// dump, and SIGQUIT (which dumps one): the process still ends by the signal.
// The crash signals (SIGSEGV, SIGBUS, SIGABRT, ...) are left to their
// default and to the sanitizers' reports.
constexpr int kOtherEnds[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU};

extern "C" void OnInterrupt(int signal) {
  if (signal == SIGINT && RequestFinish(false)) return;
  RestoreTerminal();
  for (int i = 0; i < kSlots; ++i) {
    if (used[i].load()) unlink(paths[i]);
  }
  if (lineOpen.load()) {
    const char newline = '\n';
    ssize_t ignored = write(STDERR_FILENO, &newline, 1);
    (void)ignored;
  }
  for (int interrupt : kInterrupts) {
    if (signal == interrupt) _exit(128 + signal);
  }
  // Ended by the signal itself, as without the handler.
  struct sigaction plain;
  std::memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : kInterrupts) sigaddset(&action.sa_mask, signal);
  for (int signal : kOtherEnds) sigaddset(&action.sa_mask, signal);
  for (int signal : kInterrupts) sigaction(signal, &action, nullptr);
  for (int signal : kOtherEnds) sigaction(signal, &action, nullptr);
  // Writes past the file size limit or into a closed pipe fail with an
  // error number the writers report, instead of ending the tool silently.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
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
  used[slot].store(false);
  claimed[slot].store(false);
}

void SetInterruptLineOpen(bool open) { lineOpen.store(open); }

void SetFinishOnInterrupt(bool on) {
  finishRequested = false;
  finishedByKey = false;
  finishOnInterrupt = on;
}

bool FinishRequested() { return finishRequested.load(); }

bool RequestFinish(bool byKey) {
  if (!finishOnInterrupt.load() || finishRequested.exchange(true)) return false;
  finishedByKey = byKey;
  static const char kNote[] = "\nmontarix: finishing the output with what was read; Ctrl-C again to abort\n";
  const bool open = lineOpen.load();
  ssize_t ignored = write(STDERR_FILENO, kNote + (open ? 0 : 1), sizeof kNote - (open ? 1 : 2));
  (void)ignored;
  return true;
}

bool FinishedByKey() { return finishedByKey.load(); }

}  // namespace mxtool
