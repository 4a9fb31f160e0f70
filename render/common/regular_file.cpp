#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mxtool {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

std::string NotRegular(mode_t mode) { return std::string("it is ") + KindOf(mode) + ", not a regular file"; }

// Why open() failed, in the words of what stands at the path when the
// system's reason does not say it (a socket gives "No such device or
// address", a link to nothing "No such file or directory").
std::string OpenFailure(const std::string& path, int error) {
  struct stat info;
  if (error == ENOENT && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return "it is a symbolic link to a missing file";
  }
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return NotRegular(info.st_mode);
  return std::strerror(error);
}

}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) close(fd_);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool OpenRegularFile(const std::string& path, OpenFile* file, std::string* why) {
  // O_NONBLOCK: a FIFO without a writer opens at once instead of waiting;
  // O_NOCTTY: a terminal named here never becomes ours.
  OpenFile opened(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!opened.is_open()) {
    *why = OpenFailure(path, errno);
    return false;
  }
  struct stat info;
  if (fstat(opened.fd(), &info) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = NotRegular(info.st_mode);
    return false;
  }
  const int flags = fcntl(opened.fd(), F_GETFL);
  if (flags < 0 || fcntl(opened.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  *file = std::move(opened);
  return true;
}

bool CheckRegularFile(const std::string& path, std::string* why) {
  OpenFile file;
  return OpenRegularFile(path, &file, why);
}

bool ReadRegularFile(const std::string& path, std::size_t limit, std::string* text, std::string* why,
                     bool allowStandardInput, struct stat* info) {
  OpenFile file;
  const bool standardInput = allowStandardInput && path == "-";
  if (!standardInput && !OpenRegularFile(path, &file, why)) return false;
  const int fd = standardInput ? STDIN_FILENO : file.fd();
  const std::string tooLarge = "it is larger than " + ByteSizeText(limit);
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!standardInput && static_cast<std::size_t>(status.st_size) > limit) {
    *why = tooLarge;
    return false;
  }
  std::string read_so_far;
  char buffer[65536];
  for (;;) {
    // One byte past the limit tells a file over it; no more is read.
    const std::size_t room = limit + 1 - read_so_far.size();
    const ssize_t got = read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    read_so_far.append(buffer, static_cast<std::size_t>(got));
    if (read_so_far.size() > limit) {
      *why = tooLarge;
      return false;
    }
  }
  *text = std::move(read_so_far);
  if (info) *info = status;
  return true;
}

std::string ByteSizeText(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace mxtool
