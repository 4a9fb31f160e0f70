// One file under all its names. Links, hard links, /dev/stdout,
// /proc/self/fd/N and the standard streams are told apart by device and
// inode, never by how they are spelled.
#ifndef MONTARIX_TOOL_FILE_IDENTITY_H
#define MONTARIX_TOOL_FILE_IDENTITY_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace mxtool {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
  // A terminal or the null device: written and read by many at once, and
  // nothing kept in it to destroy.
  bool Shared() const;
};

// The file a path leads to, links followed; nullopt when there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The file an open descriptor is (0 standard input, 1 standard output).
std::optional<FileIdentity> IdentityOfStream(int fd);

// Whether two paths name one file: the same file where either exists, else
// the same last name in the same folder (so "out.mp4" and "./out.mp4"
// agree before either is made).
bool SamePlace(const std::string& a, const std::string& b);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// The program's own file and every shared library mapped into it (the
// plug-in among them): files that must not change while it runs.
std::vector<std::string> LoadedFiles();

}  // namespace mxtool

#endif  // MONTARIX_TOOL_FILE_IDENTITY_H
