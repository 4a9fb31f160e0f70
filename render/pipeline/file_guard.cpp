/*
 * Refuses a command whose outputs or progress file would land on something it reads, on each
 * other, or on a file loaded into the process. CheckRenderFiles collects one job's reads and
 * targets into a CommandFiles, and CheckCommandFiles does the checking, throwing OutputError at
 * the first clash. Files are compared by FileIdentity where they have one, and otherwise by the
 * place their names lead to. The checks create and open nothing themselves, so they describe the
 * files only as they are at the time of the call.
 */
#include "pipeline/file_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/file_identity.h"
#include "common/messages.h"
#include "output/output.h"
#include "quendra/host_api.h"
#include "pipeline/render.h"

namespace mxtool {
namespace {

// "-" is the standard stream of the side it is on.
std::optional<FileIdentity> IdentityAs(const std::string& path, int stream) {
  // The caller's side decides what "-" means: with input redirected from a.mp4, a read of "-"
  // takes that file's identity and so can match an output named a.mp4.
  return path == "-" ? IdentityOfStream(stream) : IdentityOf(path);
}

std::string Shown(const std::string& path, const char* stream) {
  return path == "-" ? std::string(stream) : Printable(path);
}

// A file the command reads, as it is now.
struct Known {
  // Points into CommandFiles::reads, so that vector must neither grow nor go away while the Guard
  // lives.
  const NamedFile* read;
  // Empty when no identity was found; ReadBy then has only the name to compare.
  std::optional<FileIdentity> id;
};

bool DrawsText(const LayerSpec& layer) {
  // rfind with position 0 matches only at the start, so it is a prefix test.
  return !layer.html.empty() || layer.url.rfind("text:", 0) == 0 || layer.url.rfind("html:", 0) == 0;
}

class Guard {
 public:
  explicit Guard(const CommandFiles& files) {
    for (const NamedFile& read : files.reads) known_.push_back({&read, IdentityAs(read.path, STDIN_FILENO)});
    // Files mapped into the process or drawn from: writing into one kills
    // the render with SIGBUS.
    for (const std::string& file : LoadedFiles()) {
      AddOther(file, file == "/proc/self/exe" ? "the program itself" : "the library " + Printable(file));
    }
    if (files.drawsText) {
      for (const std::string& file : qhost::FontFiles()) AddOther(file, "the font " + Printable(file));
    }
  }

  // What `path` would destroy among the files read: empty when nothing.
  std::string ReadBy(const std::string& path, int stream) const {
    const std::optional<FileIdentity> id = IdentityAs(path, stream);
    if (id && id->Shared()) return "";
    for (const Known& k : known_) {
      // A target with an identity is matched by identity alone. One without can only match a read
      // that has none either, so the two names are compared by place; "-" is no path and stays out
      // of that.
      if (id ? k.id && !k.id->Shared() && *k.id == *id
             : path != "-" && k.read->path != "-" && !k.id && SamePlace(path, k.read->path)) {
        return k.read->what;
      }
    }
    for (const Other& other : others_) {
      if (id && other.id == *id) return other.what;
    }
    return "";
  }

 private:
  struct Other {
    FileIdentity id;
    std::string what;
  };
  void AddOther(const std::string& file, std::string what) {
    // A file without an identity is dropped, which is why Other::id needs no optional.
    if (const std::optional<FileIdentity> id = IdentityOf(file)) others_.push_back({*id, std::move(what)});
  }

  std::vector<Known> known_;
  std::vector<Other> others_;
};

// Whether two written names are one file or one stream.
bool SameTarget(const std::string& a, const std::string& b) {
  if (a == "-" && b == "-") return true;
  const std::optional<FileIdentity> ia = IdentityAs(a, STDOUT_FILENO);
  const std::optional<FileIdentity> ib = IdentityAs(b, STDOUT_FILENO);
  // Comes after the "-" pair, so two uses of standard output count as one target even when its
  // identity is shared.
  if (ia && ia->Shared()) return false;
  if (ia && ib) return *ia == *ib;
  // At least one side has no identity, as with an output not yet created, so the names decide.
  return a != "-" && b != "-" && SamePlace(a, b);
}

void CheckProgressWritable(const std::string& progress) {
  // Built before the system calls, so that it cannot disturb errno between a failure and its
  // message.
  const std::string shown = Printable(progress);
  struct stat target;
  if (stat(progress.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) throw OutputError("the progress file " + shown + " is a folder");
    if (access(progress.c_str(), W_OK) != 0) {
      throw OutputError("cannot write the progress file " + shown + ": " + std::strerror(errno));
    }
    return;
  }
  // A new file: its folder must take it.
  if (errno != ENOENT) throw OutputError("cannot write the progress file " + shown + ": " + std::strerror(errno));
  // Adding an entry to a folder takes both write and search permission. A missing folder also gave
  // ENOENT above, and is reported here.
  if (access(FolderOf(progress).c_str(), W_OK | X_OK) != 0) {
    throw OutputError("cannot write the progress file " + shown + ": " + std::strerror(errno));
  }
}

}  // namespace

// Appends, so calls for several jobs add up in one CommandFiles, and drawsText once set stays set.
// A source that SourceFile maps to no file adds no read, but its layer still counts for drawsText.
void AddJobReads(const Job& job, const std::string& jobName, CommandFiles* files) {
  const std::string whose = "an input of the job" + (jobName.empty() ? std::string() : " " + jobName);
  const auto add = [&](const std::string& url) {
    // Read as the host reads it, so every spelling of a file is caught.
    const std::string file = url == "-" ? url : qhost::SourceFile(url);
    if (!file.empty()) files->reads.push_back({file, whose + " (" + Printable(url) + ")"});
  };
  if (job.background.isVideo) add(job.background.video);
  for (const LayerSpec& layer : job.layers) {
    add(layer.url);
    files->drawsText = files->drawsText || DrawsText(layer);
  }
}

void CheckCommandFiles(const CommandFiles& files) {
  const std::string& progress = files.progress;
  const bool checkProgress = !progress.empty();
  // With nothing to write there is nothing to clash, and the cost of identifying every read,
  // library and font is spared.
  if (!checkProgress && files.writes.empty()) return;
  const Guard guard(files);
  const auto named = [](const NamedFile& output) {
    return Shown(output.path, "standard output") + (output.what.empty() ? "" : " (" + output.what + ")");
  };
  for (std::size_t i = 0; i < files.writes.size(); ++i) {
    const std::string& output = files.writes[i].path;
    const std::string read = guard.ReadBy(output, STDOUT_FILENO);
    if (!read.empty()) {
      throw OutputError("the output " + named(files.writes[i]) + " is " + read +
                        ", which this command reads: give the output another name");
    }
    for (std::size_t k = 0; k < i; ++k) {
      if (output != "-" && SameTarget(output, files.writes[k].path)) {
        throw OutputError("the outputs " + named(files.writes[k]) + " and " + named(files.writes[i]) + " are one file");
      }
    }
  }
  if (!checkProgress) return;
  const std::string shown = Shown(progress, "standard output");
  for (const NamedFile& output : files.writes) {
    if (!SameTarget(progress, output.path)) continue;
    // Also reached when just one of them is "-" and standard output is redirected into the other.
    if (output.path == "-" || progress == "-") {
      throw OutputError("-o " + Printable(output.path) + " and --progress " + Printable(progress) +
                        " would both write to standard output: give --progress a file");
    }
    throw OutputError("the progress file " + shown + " is the output" +
                      (files.writes.size() > 1 ? " " + named(output) : std::string()));
  }
  const std::string read = guard.ReadBy(progress, STDOUT_FILENO);
  if (!read.empty()) throw OutputError("the progress file " + shown + " is " + read + ", which this command reads");
  // Left until the clashes are ruled out, so those are reported first; standard output has no path
  // to test.
  if (progress != "-") CheckProgressWritable(progress);
}

void CheckRenderFiles(const Job& job, const RenderRequest& request) {
  CommandFiles files;
  AddJobReads(job, "", &files);
  // A null output writes no file, but a progress file is still checked against the job's reads.
  if (!request.nullOutput) files.writes.push_back({request.outputPath, ""});
  files.progress = request.progressFile;
  CheckCommandFiles(files);
}

}  // namespace mxtool
