/*
 * Decides whether paths and descriptors lead to the same file by asking the system for device and
 * inode, and falls back to comparing name and folder for files not made yet. It also lists the
 * files mapped into the running process.
 */
#include "common/file_identity.h"

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mxtool {
namespace {

FileIdentity From(const struct stat& info) {
  FileIdentity id;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  id.mode = info.st_mode;
  return id;
}

std::string LastName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Only character devices count; mode plays no part in operator==.
bool FileIdentity::Shared() const { return S_ISCHR(mode); }

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return std::nullopt;
  return From(info);
}

std::optional<FileIdentity> IdentityOfStream(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return std::nullopt;
  return From(info);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/out.mp4" the slash is at 0, and a plain substr would give an empty folder instead of the
  // root.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SamePlace(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  const std::optional<FileIdentity> fa = IdentityOf(a);
  const std::optional<FileIdentity> fb = IdentityOf(b);
  // If only one of the two exists they cannot be the same file, so the name comparison below is
  // for two missing files.
  if (fa || fb) return fa && fb && *fa == *fb;
  // A path ending in a slash has an empty last name and never matches here.
  if (LastName(a) != LastName(b) || LastName(a).empty()) return false;
  const std::optional<FileIdentity> da = IdentityOf(FolderOf(a));
  const std::optional<FileIdentity> db = IdentityOf(FolderOf(b));
  return da && db && *da == *db;
}

std::vector<std::string> LoadedFiles() {
  std::vector<std::string> files{"/proc/self/exe"};
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, std::size_t, void* data) {
        // The program itself and the kernel's vDSO have no name here.
        if (info->dlpi_name && info->dlpi_name[0] == '/') {
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        }
        // A nonzero result would end the walk at this library.
        return 0;
      },
      &files);
  return files;
}

}  // namespace mxtool
