#include "pipeline/file_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/messages.h"
#include "output/output.h"
#include "quendra/host_api.h"
#include "pipeline/render.h"

namespace mxtool {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The job's input that is `target`, as the user wrote it; empty when none is.
std::string InputThatIs(const Job& job, const struct stat& target) {
  std::vector<std::string> inputs;
  if (job.background.isVideo) inputs.push_back(job.background.video);
  for (const LayerSpec& layer : job.layers) inputs.push_back(layer.url);
  for (const std::string& url : inputs) {
    // Read as the host reads it, so every spelling of a file is caught.
    const std::string file = qhost::SourceFile(url);
    struct stat input;
    if (!file.empty() && stat(file.c_str(), &input) == 0 && SameFile(input, target)) return url;
  }
  return {};
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether two paths name one file: the same file where one exists, else the
// same name in the same folder (so "out.mp4" and "./out.mp4" agree before
// either is made).
bool SamePlace(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty() || a == "-" || b == "-") return false;
  if (a == b) return true;
  struct stat sa, sb;
  const bool hasA = stat(a.c_str(), &sa) == 0;
  const bool hasB = stat(b.c_str(), &sb) == 0;
  if (hasA || hasB) return hasA && hasB && SameFile(sa, sb);
  if (LastName(a) != LastName(b)) return false;
  return stat(FolderOf(a).c_str(), &sa) == 0 && stat(FolderOf(b).c_str(), &sb) == 0 && SameFile(sa, sb);
}

}  // namespace

void CheckNotAnInput(const Job& job, const std::string& output) {
  struct stat target;
  if (stat(output.c_str(), &target) != 0) return;
  const std::string input = InputThatIs(job, target);
  if (!input.empty()) {
    throw OutputError("the output " + Printable(output) + " is an input of the job (" + Printable(input) + ")");
  }
}

void CheckProgressTarget(const Job& job, const RenderRequest& request) {
  const std::string& progress = request.progressFile;
  if (progress.empty()) return;
  const bool videoToStdout = !request.nullOutput && request.outputPath == "-";
  if (progress == "-") {
    if (videoToStdout) {
      throw OutputError("-o - and --progress - would both write to standard output: give --progress a file");
    }
    return;
  }
  const std::string shown = Printable(progress);
  if (!request.nullOutput && SamePlace(progress, request.outputPath)) {
    throw OutputError("the progress file " + shown + " is the output");
  }
  struct stat target;
  const bool exists = stat(progress.c_str(), &target) == 0;
  const int error = errno;
  if (exists) {
    if (S_ISDIR(target.st_mode)) throw OutputError("the progress file " + shown + " is a folder");
    const std::string input = InputThatIs(job, target);
    if (!input.empty()) {
      throw OutputError("the progress file " + shown + " is an input of the job (" + Printable(input) + ")");
    }
  }
  for (const std::string& kept : request.keptFiles) {
    if (SamePlace(progress, kept)) {
      throw OutputError("the progress file " + shown + " is a file this command reads or writes (" + Printable(kept) +
                        ")");
    }
  }
  if (!exists) {
    // A new file: its folder must take it.
    if (error != ENOENT) throw OutputError("cannot write the progress file " + shown + ": " + std::strerror(error));
    if (access(FolderOf(progress).c_str(), W_OK | X_OK) != 0) {
      throw OutputError("cannot write the progress file " + shown + ": " + std::strerror(errno));
    }
    return;
  }
  if (access(progress.c_str(), W_OK) != 0) {
    throw OutputError("cannot write the progress file " + shown + ": " + std::strerror(errno));
  }
}

}  // namespace mxtool
