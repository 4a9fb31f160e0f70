#include "output/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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

constexpr char kMark[] = ".partial-XXXXXX";
bool keepExisting = false;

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

}  // namespace

PartialFile::PartialFile(const std::string& output) : output_(output) {
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  const std::string stem = name.substr(0, name.size() - ext.size());
  // "." + stem + mark + ext must fit where the output's own name fits: the
  // stem gives way (the extension chooses the container).
  const std::size_t limit = NameLimit(folder);
  const std::size_t fixed = 1 + (sizeof kMark - 1) + ext.size();
  if (fixed >= limit) throw OutputError("cannot create a file next to " + output + ": its extension is too long");
  std::string pattern = folder + "." + CutName(stem, limit - fixed) + kMark + ext;
  const int fd = mkstemps(pattern.data(), static_cast<int>(ext.size()));
  if (fd < 0) {
    const int error = errno;
    struct stat place;
    if (!folder.empty() && (stat(folder.c_str(), &place) != 0 || !S_ISDIR(place.st_mode))) {
      throw OutputError(Failure("cannot write " + output, "the folder " + folder + " does not exist"));
    }
    throw OutputError(Failure("cannot create a file next to " + output, std::strerror(error)));
  }
  // mkstemps makes it private; the output gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  path_ = pattern;
  interruptSlot_ = RemoveOnInterrupt(path_);
}

PartialFile::~PartialFile() {
  if (!committed_) std::remove(path_.c_str());
  ForgetOnInterrupt(interruptSlot_);
}

void PartialFile::SetKeepExisting(bool keep) { keepExisting = keep; }

void PartialFile::Commit() {
  bool moved = false;
  if (keepExisting) {
    // Renamed only where the name is still free; file systems without that
    // rename get a link under the output's name (which fails just as well
    // when the name exists), then the partial name is dropped.
    moved = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, output_.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
      moved = link(path_.c_str(), output_.c_str()) == 0;
      if (moved) unlink(path_.c_str());
    }
    if (!moved && errno == EEXIST) throw OutputError(output_ + " exists (--no-overwrite)");
  } else {
    moved = std::rename(path_.c_str(), output_.c_str()) == 0;
  }
  if (!moved) throw OutputError(Failure("cannot write " + output_, std::strerror(errno)));
  committed_ = true;
  ForgetOnInterrupt(interruptSlot_);
  interruptSlot_ = -1;
}

}  // namespace mxtool
