/*
 * Checks a job's files before they are used, the background video first and then the layers in
 * list order, and throws JobError at the first one refused. Paths are resolved by
 * qhost::SourceFile; an empty result or a path with nothing at it is passed over. A layer that
 * passes the file check then has its picture size measured.
 */
#include "input/named_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/messages.h"
#include "common/regular_file.h"
#include "input/picture_header.h"
#include "quendra/host_api.h"

namespace mxtool {
namespace {

// Nothing at all at the path: left to the host, which says so with its own
// error code when the file is opened.
bool Missing(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link counts as present and goes on to
  // CheckRegularFile.
  return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

void CheckNamedFiles(const Job& job, bool withBackground) {
  std::string why;
  if (withBackground && job.background.isVideo && job.background.video != "-") {
    const std::string file = qhost::SourceFile(job.background.video);
    if (!file.empty() && !Missing(file) && !CheckRegularFile(file, &why)) {
      throw JobError(Failure("cannot open background video " + Printable(job.background.video), why));
    }
  }
  const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    const std::string label = std::string(list) + "[" + std::to_string(i) + "]";
    const std::string file = qhost::SourceFile(job.layers[i].url);
    if (file.empty() || Missing(file)) continue;
    if (!CheckRegularFile(file, &why)) throw JobError(label + ": " + Failure("cannot read " + Printable(file), why));
    int64_t width = 0, height = 0;
    // A picture whose header gives no size is let through here, not refused.
    if (!ReadPictureHeader(file, &width, &height)) continue;
    // The limit is on the area, not on each side.
    if (width * height > kMaxPicturePixels) {
      throw JobError(label + ": " + Printable(job.layers[i].url) + " is " + std::to_string(width) + "x" +
                     std::to_string(height) + "; the largest picture is 8192x8192");
    }
  }
}

}  // namespace mxtool
