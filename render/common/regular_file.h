// Files a job or a command names (jobs, pictures, clips, backgrounds),
// opened for reading by one rule: without waiting on them (open() of a FIFO
// waits for a writer, a device may never end), only when they are regular
// files, and read up to a limit and no further.
#ifndef MONTARIX_RENDER_REGULAR_FILE_H
#define MONTARIX_RENDER_REGULAR_FILE_H

#include <cstddef>
#include <string>

struct stat;

namespace mxtool {

// A descriptor open for reading, closed with its object.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens path for reading when it is a regular file (following links), its
// descriptor blocking again for the reads. Otherwise false, and *why says
// what stands there: "it is a FIFO, not a regular file" (a character device,
// a block device, a directory, a socket), "it is a symbolic link to a
// missing file", or the system's reason ("No such file or directory").
bool OpenRegularFile(const std::string& path, OpenFile* file, std::string* why);

// Only the check: true when path is a regular file that can be opened for
// reading, else false with *why as above. Nothing is read.
bool CheckRegularFile(const std::string& path, std::string* why);

// The whole file into *text, when it is a regular file of at most `limit`
// bytes; "-" is standard input where allowStandardInput (a pipe on purpose,
// read as it comes, to the same limit). False with *why otherwise, a file
// over the limit with "it is larger than LIMIT" ("16 MiB"); at most
// limit + 1 bytes are ever read. *info (when given) is the file's status
// as read (fstat of the descriptor the text came from).
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string* text, std::string* why,
                     bool allowStandardInput = false, struct stat* info = nullptr);

// The byte count in the form messages give it: "16 MiB", "64 KiB", "100 bytes".
std::string ByteSizeText(std::size_t bytes);

}  // namespace mxtool

#endif  // MONTARIX_RENDER_REGULAR_FILE_H
