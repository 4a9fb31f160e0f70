#include "output/partial_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "output/output.h"
#include "common/signals.h"

namespace mxtool {
namespace {

constexpr char kMark[] = ".partial-";
constexpr char kRandom[] = "XXXXXX";
bool keepExisting = false;

// When this process began (near enough: when its code was loaded). A
// partial file changed since then may belong to a writer that has not yet
// taken its lock.
const timespec kStarted = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

// The longest file name the output's folder takes.
std::size_t NameLimit(const std::string& folder) {
  const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// name cut to at most `bytes` bytes, not inside a UTF-8 character.
std::string CutName(const std::string& name, std::size_t bytes) {
  if (name.size() <= bytes) return name;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// The file a write to `path` reaches: its symbolic links followed (as
// opening it would), the last component kept when it does not exist yet.
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    char target[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
    if (length < 0) throw OutputError("cannot read the link " + path + ": " + std::strerror(errno));
    target[length] = '\0';
    const std::size_t slash = at.rfind('/');
    at = target[0] == '/' || slash == std::string::npos ? std::string(target) : at.substr(0, slash + 1) + target;
  }
  throw OutputError("cannot write " + path + ": " + std::strerror(ELOOP));
}

bool ChangedBefore(const timespec& when, const timespec& limit) {
  return when.tv_sec < limit.tv_sec || (when.tv_sec == limit.tv_sec && when.tv_nsec < limit.tv_nsec);
}

// Removes the partial files "<lead>XXXXXX<ext>" in folder that no live
// writer holds locked and that were last changed before this process began.
void RemoveStale(const std::string& folder, const std::string& lead, const std::string& ext) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const std::size_t length = lead.size() + (sizeof kRandom - 1) + ext.size();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != length || name.compare(0, lead.size(), lead) != 0 ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0) {
      continue;
    }
    const int fd = openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ChangedBefore(info.st_mtim, kStarted) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(dir), name.c_str(), 0);
    }
    close(fd);
  }
  closedir(dir);
}

}  // namespace

PartialFile::PartialFile(const std::string& output) : output_(output), target_(FollowLinks(output)) {
  const std::size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  const std::string stem = name.substr(0, name.size() - ext.size());
  // "." + stem + mark + ext must fit where the output's own name fits: the
  // stem gives way (the extension chooses the container).
  const std::size_t limit = NameLimit(folder);
  // What the final rename would refuse, said before the first frame.
  struct stat existing;
  if (stat(target_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    throw OutputError(Failure("cannot write " + output, "it is a folder"));
  }
  // A FIFO or a character device (/dev/null, a pipe a player reads) is
  // written into as it is: renaming a file over it would put a plain file in
  // its place. Sockets and block devices are not written at all.
  if (stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (!S_ISFIFO(existing.st_mode) && !S_ISCHR(existing.st_mode)) {
      throw OutputError(Failure("cannot write " + output, "it is a socket or a block device, not a file"));
    }
    if (keepExisting) throw OutputError(output + " exists (--no-overwrite)");
    direct_ = true;
    path_ = target_;
    return;
  }
  if (name.size() > limit) {
    throw OutputError(Failure("cannot write " + output, "its name is " + std::to_string(name.size()) +
                                                            " bytes long; the folder takes names of up to " +
                                                            std::to_string(limit)));
  }
  const std::size_t fixed = 1 + (sizeof kMark - 1) + (sizeof kRandom - 1) + ext.size();
  if (fixed >= limit) throw OutputError("cannot create a file next to " + output + ": its extension is too long");
  const std::string lead = "." + CutName(stem, limit - fixed) + kMark;
  RemoveStale(folder, lead, ext);
  std::string pattern = folder + lead + kRandom + ext;
  const int fd = mkostemps(pattern.data(), static_cast<int>(ext.size()), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const std::string place = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
    struct stat found;
    if (!folder.empty() && stat(place.c_str(), &found) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
      throw OutputError(Failure("cannot write " + output, "the folder " + folder + " does not exist"));
    }
    if (!folder.empty() && error == ENOTDIR) {
      throw OutputError(Failure("cannot write " + output, place + " is not a folder"));
    }
    throw OutputError(Failure("cannot create a file next to " + output, std::strerror(error)));
  }
  fd_ = fd;
  path_ = pattern;
  interruptSlot_ = RemoveOnInterrupt(path_);
  // Tells a later render that this file's writer is alive.
  flock(fd_, LOCK_EX | LOCK_NB);
  // mkostemps makes it private; a replaced output keeps its permissions, a
  // new one gets the usual ones.
  if (stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    fchmod(fd_, existing.st_mode & 0777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
}

PartialFile::~PartialFile() {
  if (!committed_ && !direct_) std::remove(path_.c_str());
  ForgetOnInterrupt(interruptSlot_);
  if (fd_ >= 0) close(fd_);
}

void PartialFile::SetKeepExisting(bool keep) { keepExisting = keep; }

void PartialFile::Commit() {
  if (direct_) {
    committed_ = true;
    return;
  }
  bool moved = false;
  if (keepExisting) {
    // Renamed only where the name is still free; file systems without that
    // rename get a link under the output's name (which fails just as well
    // when the name exists), then the partial name is dropped.
    moved = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
      moved = link(path_.c_str(), target_.c_str()) == 0;
      if (moved) unlink(path_.c_str());
    }
    if (!moved && errno == EEXIST) throw OutputError(output_ + " exists (--no-overwrite)");
  } else {
    moved = std::rename(path_.c_str(), target_.c_str()) == 0;
  }
  if (!moved) throw OutputError(Failure("cannot write " + output_, std::strerror(errno)));
  committed_ = true;
  ForgetOnInterrupt(interruptSlot_);
  interruptSlot_ = -1;
}

}  // namespace mxtool
