// What a command may write to: never a file it reads. Files are compared
// by device and inode, as the host opens them, so links, hard links and
// other spellings of one file (/dev/stdout, /proc/self/fd/N) are caught.
#ifndef MONTARIX_TOOL_FILE_GUARD_H
#define MONTARIX_TOOL_FILE_GUARD_H

#include <string>
#include <vector>

#include "job/job.h"

namespace mxtool {

struct RenderRequest;

// A file the command reads or writes, with what it is to the user.
struct NamedFile {
  std::string path;  // "-": standard input or output
  std::string what;  // read: "the job file j2.json"; written: whose output ("of a.mp4"), or empty
};

// Every file one command reads and writes, known before anything is opened.
struct CommandFiles {
  std::vector<NamedFile> reads;
  std::vector<NamedFile> writes;  // the outputs
  std::string progress;             // --progress; "-": standard output; empty: none
  bool drawsText = false;           // the system's fonts are read
};

// Adds the files a job reads (its background's and layers'); jobName, when
// given, says whose they are in messages.
void AddJobReads(const Job& job, const std::string& jobName, CommandFiles* files);

// Throws OutputError, before anything is opened or created, when an output
// or the progress file is a file the command reads (the fonts it draws with
// and the program's own libraries, the plug-in among them, included), when
// two of them are one file or one stream, or when the progress file is a
// folder or cannot be written.
void CheckCommandFiles(const CommandFiles& files);

// The same for one render: the job's files, the request's output and
// progress file.
void CheckRenderFiles(const Job& job, const RenderRequest& request);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_FILE_GUARD_H
