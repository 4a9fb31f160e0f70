#include "serve/job_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "common/regular_file.h"
#include "job/job.h"
#include "output/output.h"

namespace mxtool {
namespace {

[[noreturn]] void CannotWrite(const std::string& path, const std::string& cause) {
  throw OutputError(Failure("cannot write " + path, cause));
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the file at path is the one read, with the text read.
bool StillHolds(const std::string& path, const JobFileText& read) {
  std::string text;
  std::string why;
  struct stat info {};
  if (!ReadRegularFile(path, kMaxJobFileBytes, &text, &why, false, &info)) return false;
  return IdOfStatus(info).SameFile(read.id) && text == read.text;
}

// The file's new text beside it, in a temporary file of its mode; its name.
std::string WriteBeside(const std::string& target, const std::string& text, mode_t mode) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "/." + name + ".saving-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) CannotWrite(target, std::strerror(errno));
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = errno ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (error == 0 && fchmod(fd, mode & 07777) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    CannotWrite(target, std::strerror(error));
  }
  return temp;
}

}  // namespace

bool JobFileId::operator==(const JobFileId& o) const {
  return SameFile(o) && size == o.size && SameTime(mtime, o.mtime) && SameTime(ctime, o.ctime);
}

JobFileId IdOfStatus(const struct stat& info) {
  JobFileId id;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  id.size = info.st_size;
  id.mtime = info.st_mtim;
  id.ctime = info.st_ctim;
  return id;
}

JobFileId IdOfPath(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? IdOfStatus(info) : JobFileId{};
}

JobFileText ReadJobFileText(const std::string& path) {
  JobFileText read;
  struct stat info {};
  read.text = ReadJobFile(path, &info);
  read.id = IdOfStatus(info);
  return read;
}

void ReplaceJobFile(const std::string& path, const JobFileText& read, const std::string& text) {
  // The file the link names at this moment: written there, the link kept.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    if (errno == ENOENT) throw JobFileChanged();
    CannotWrite(path, std::strerror(errno));
  }
  const std::string target = resolved;
  std::free(resolved);
  struct stat info;
  if (stat(target.c_str(), &info) != 0 || !IdOfStatus(info).SameFile(read.id)) throw JobFileChanged();

  const std::string temp = WriteBeside(target, text, info.st_mode);
  if (!StillHolds(target, read)) {
    unlink(temp.c_str());
    throw JobFileChanged();
  }
  // Swapped, not renamed over: the file taken out is then checked once more,
  // so a writer that came between the check and the swap gets its file back.
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    if (StillHolds(temp, read)) {
      unlink(temp.c_str());
      return;
    }
    renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    unlink(temp.c_str());
    throw JobFileChanged();
  }
  // File systems without the swap: renamed over, right after the check.
  const int swapError = errno;
  if ((swapError == EINVAL || swapError == ENOSYS || swapError == ENOTSUP) && rename(temp.c_str(), target.c_str()) == 0) {
    return;
  }
  const int error = swapError == EINVAL || swapError == ENOSYS || swapError == ENOTSUP ? errno : swapError;
  unlink(temp.c_str());
  CannotWrite(target, std::strerror(error));
}

}  // namespace mxtool
