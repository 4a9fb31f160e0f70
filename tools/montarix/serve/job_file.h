// The job file as the page holds it: its text with the identity of the file
// it came from, and the save that replaces it only while it is still that
// file with that text (compare and swap), through the link that names it.
#ifndef MONTARIX_TOOL_SERVE_JOB_FILE_H
#define MONTARIX_TOOL_SERVE_JOB_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace mxtool {

// Which file, and which version of it: device and inode, size, times.
struct JobFileId {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec mtime{};
  timespec ctime{};
  bool SameFile(const JobFileId& o) const { return device == o.device && inode == o.inode; }
  bool operator==(const JobFileId& o) const;
};

JobFileId IdOfStatus(const struct stat& info);
// The file the path names now, through links; size -1 when there is none.
JobFileId IdOfPath(const std::string& path);

struct JobFileText {
  std::string text;
  JobFileId id;  // of the file the text was read from
};

// Reads the job file (through its link) by the library's rule: a regular
// file of bounded size, never waited on. Throws JobError.
JobFileText ReadJobFileText(const std::string& path);

// The save was refused: the file changed on disk since it was read.
class JobFileChanged : public std::runtime_error {
 public:
  JobFileChanged() : std::runtime_error("the job changed on disk; the page now shows it") {}
};

// Writes text into the file the path names now (its link resolved at this
// moment and kept), atomically and keeping the file's mode, when that file
// is still the one `read` came from and still holds its text; otherwise
// throws JobFileChanged and leaves the file as the other writer left it.
// Throws OutputError naming the file when the write fails.
void ReplaceJobFile(const std::string& path, const JobFileText& read, const std::string& text);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SERVE_JOB_FILE_H
