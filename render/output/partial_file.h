// The file a render writes before it is renamed over the output.
#ifndef MONTARIX_TOOL_PARTIAL_FILE_H
#define MONTARIX_TOOL_PARTIAL_FILE_H

#include <string>

namespace mxtool {

// A hidden file in the output's folder (so the rename stays on one file
// system), keeping the output's extension (the writers choose their container
// by it), its name shortened to fit where the output's fits. Removed unless
// Commit renamed it (also when the tool is interrupted), so a failed render
// leaves an older output as it was.
//
// An output that is a FIFO or a character device is written in place, with
// no partial file. An output that is a symbolic link is written through it: the partial file
// lies next to the link's final target and replaces that, and the link stays.
// An output replaced keeps its permissions. The partial file is locked while
// its writer lives; partial files of the same output whose writer is gone
// (killed outright) are removed when the next one is made. Throws OutputError.
class PartialFile {
 public:
  explicit PartialFile(const std::string& output);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  const std::string& path() const { return path_; }
  void Commit();

  // When set (--no-overwrite), Commit refuses an output that exists by then,
  // atomically, instead of replacing it.
  static void SetKeepExisting(bool keep);

 private:
  std::string output_;  // as the user named it, for messages
  std::string target_;  // the file replaced: output_ with its links followed
  std::string path_;
  int fd_ = -1;         // holds the lock
  bool committed_ = false;
  bool direct_ = false;     // the output is a FIFO or device, written in place
  int interruptSlot_ = -1;  // removed by the interrupt handler too
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_PARTIAL_FILE_H
