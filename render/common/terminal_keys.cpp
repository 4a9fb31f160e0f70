#include "common/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/signals.h"

namespace mxtool {
namespace {

// What the handler needs: the terminal and its mode before the change.
// `changedFd` is set once `saved` holds the mode and the change is made,
// and cleared only after the mode is given back.
struct termios saved;
std::atomic<int> changedFd{-1};
std::atomic<bool> inUse{false};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it");

constexpr int kPollMs = 200;

bool Foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Whether `input` is the terminal open as `tty`.
bool IsTerminal(const std::string& input, int tty) {
  struct stat ttyInfo, inputInfo;
  if (fstat(tty, &ttyInfo) != 0) return true;
  if (input == "/dev/tty") return true;
  const int got = input == "-" ? fstat(STDIN_FILENO, &inputInfo) : stat(input.c_str(), &inputInfo);
  return got == 0 && S_ISCHR(inputInfo.st_mode) && inputInfo.st_rdev == ttyInfo.st_rdev;
}

void WaitForWake(int wake, int ms) {
  struct pollfd one = {wake, POLLIN, 0};
  poll(&one, 1, ms);
}

void ReadKeys(int tty, int wake) {
  // A read from the background (the job was sent there after the check
  // below) fails with EIO instead of stopping the whole tool with SIGTTIN.
  sigset_t quiet;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGTTIN);
  pthread_sigmask(SIG_BLOCK, &quiet, nullptr);
  for (;;) {
    struct pollfd fds[2] = {{tty, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = poll(fds, 2, kPollMs);
    if (ready < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (ready <= 0) continue;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    if (!Foreground(tty)) {
      // Keys typed now belong to the shell that holds the terminal.
      WaitForWake(wake, kPollMs);
      continue;
    }
    char keys[64];
    const ssize_t got = read(tty, keys, sizeof keys);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO)) {
      if (errno == EIO) WaitForWake(wake, kPollMs);
      continue;
    }
    if (got <= 0) return;
    const std::size_t n = static_cast<std::size_t>(got);
    if (std::memchr(keys, 'q', n) != nullptr || std::memchr(keys, 'Q', n) != nullptr) RequestFinish(true);
  }
}

extern "C" void RestoreAtExit() { RestoreTerminal(); }

}  // namespace

void RestoreTerminal() {
  const int fd = changedFd.load();
  if (fd >= 0 && Foreground(fd)) tcsetattr(fd, TCSANOW, &saved);
}

TerminalKeys::TerminalKeys(const std::string& input) {
  if (!isatty(STDERR_FILENO) || inUse.exchange(true)) return;
  const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  struct termios now;
  if (tty < 0 || !isatty(tty) || !Foreground(tty) || IsTerminal(input, tty) || tcgetattr(tty, &now) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    if (tty >= 0) close(tty);
    wake_[0] = wake_[1] = -1;
    inUse = false;
    return;
  }
  static const bool registered = std::atexit(RestoreAtExit) == 0;
  (void)registered;
  saved = now;
  struct termios keys = now;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  changedFd = tty;
  tty_ = tty;
  if (tcsetattr(tty, TCSANOW, &keys) != 0) {
    Stop();
    return;
  }
  try {
    reader_ = std::thread(ReadKeys, tty_, wake_[0]);
  } catch (...) {
    Stop();
  }
}

TerminalKeys::~TerminalKeys() { Stop(); }

void TerminalKeys::Stop() {
  if (tty_ < 0) return;
  if (reader_.joinable()) {
    const char stop = 0;
    ssize_t ignored = write(wake_[1], &stop, 1);
    (void)ignored;
    reader_.join();
  }
  // Given back before the handler loses sight of it: a signal between the
  // two gives the same mode back once more.
  RestoreTerminal();
  changedFd = -1;
  close(tty_);
  tty_ = -1;
  for (int& fd : wake_) {
    close(fd);
    fd = -1;
  }
  inUse = false;
}

}  // namespace mxtool
