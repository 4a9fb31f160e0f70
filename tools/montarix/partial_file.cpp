/*
 * Lets an output be written under a temporary name and moved into place when complete. The
 * constructor creates the file in the output's own folder, so Commit can rename it within one file
 * system; the destructor removes it unless Commit succeeded.
 */
#include "partial_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output.h"

namespace mxtool {

PartialFile::PartialFile(const std::string& output) : output_(output) {
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  // "out/clip.mp4" gives "out/.clip.mp4.partial-XXXXXX.mp4"; the extension stays last because the
  // container is chosen by it.
  std::string pattern = folder + "." + name + ".partial-XXXXXX" + ext;
  const int fd = mkstemps(pattern.data(), static_cast<int>(ext.size()));
  if (fd < 0) throw OutputError("cannot create a file next to " + output + ": " + std::strerror(errno));
  // mkstemps makes it private; the output gets the usual permissions.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is restored at once.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  path_ = pattern;
}

PartialFile::~PartialFile() {
  if (!committed_) std::remove(path_.c_str());
}

void PartialFile::Commit() {
  if (std::rename(path_.c_str(), output_.c_str()) != 0) {
    throw OutputError("cannot write " + output_ + ": " + std::strerror(errno));
  }
  committed_ = true;
}

}  // namespace mxtool
