// Opening media files for demuxing, by one set of rules for every reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "quendra/host_api.h"
#include "quendra/host_error.h"

namespace qhost {
namespace {

// What the last refused open on this thread was refused for. Demuxers open
// files on the thread that reads them, and the context may already be gone
// when its opening fails, so the reason is kept beside it, not in it.
enum class Refusal { kNone, kNotRegular, kOtherFile };
thread_local Refusal lastRefusal = Refusal::kNone;

// A context's opaque while OpenMediaInput owns it, and once it has refused to
// open another file. Demuxers that open other files make contexts of their
// own with this callback and without the mark.
char mainFileMark;
char refusedOtherFileMark;

// Opens a path without waiting on it (a FIFO would hold open() until a writer
// comes): the descriptor of a regular file, else a negative FFmpeg error
// (*notRegular when the file is there but of another kind).
int OpenRegular(const char* path, bool* notRegular) {
  *notRegular = false;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return AVERROR(errno);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = AVERROR(errno);
    ::close(fd);
    return error;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    *notRegular = true;
    return AVERROR(EINVAL);
  }
  return fd;
}

int OpenWithWhitelist(AVIOContext** pb, const char* url, int flags, const AVIOInterruptCB* interrupt,
                      const char* whitelist) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", whitelist, 0);
  const int result = avio_open2(pb, url, flags, interrupt, &options);
  av_dict_free(&options);
  return result;
}

// Opens a regular file for reading through the descriptor its check was
// made on (its /proc/self/fd link), so nothing can be swapped in between.
int OpenCheckedFile(AVIOContext** pb, const std::string& path, int flags, const AVIOInterruptCB* interrupt) {
  const std::string by_name = "file:" + path;
  bool not_regular = false;
  const int fd = OpenRegular(path.c_str(), &not_regular);
  if (fd < 0) {
    if (not_regular) lastRefusal = Refusal::kNotRegular;
    return fd;
  }
  char by_descriptor[40];
  std::snprintf(by_descriptor, sizeof by_descriptor, "file:/proc/self/fd/%d", fd);
  int result = OpenWithWhitelist(pb, by_descriptor, flags, interrupt, "file");
  // Without /proc the name is opened again; it was a regular file a moment ago.
  if (result == AVERROR(ENOENT)) result = OpenWithWhitelist(pb, by_name.c_str(), flags, interrupt, "file");
  ::close(fd);
  return result;
}

// Every file a demuxer opens comes through here. Only the main file passes
// (some demuxers open it again by name, image sequences once per picture);
// playlists and lists that name other files are refused. The main file is
// checked on the descriptor that is read (OpenCheckedFile).
int OpenOnlyTheMainFile(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                        AVDictionary**) {
  const bool main_context = context->opaque == &mainFileMark || context->opaque == &refusedOtherFileMark;
  if (!main_context || url == nullptr || context->url == nullptr || std::strcmp(url, context->url) != 0) {
    if (main_context) context->opaque = &refusedOtherFileMark;
    lastRefusal = Refusal::kOtherFile;
    return AVERROR(EPERM);
  }
  // Called from FFmpeg's C code: nothing may be thrown through it.
  try {
    const std::string name = url;
    if (name == "pipe:0") return OpenWithWhitelist(pb, url, flags, &context->interrupt_callback, "pipe");
    if (name.compare(0, 5, "file:") != 0 || (flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
    return OpenCheckedFile(pb, name.substr(5), flags, &context->interrupt_callback);
  } catch (...) {
    return AVERROR(ENOMEM);
  }
}

// Demuxers whose input names other files or streams they then open in
// contexts of their own (past the callback): lists, playlists, manifests,
// session descriptions and scripts.
bool OpensOtherFiles(const char* name) {
  static const char* const kRefused[] = {"concat", "hls", "dash", "imf", "sdp", "rtp", "rtsp",
                                         "vapoursynth", "avisynth"};
  for (const char* refused : kRefused) {
    if (std::strcmp(name, refused) == 0) return true;
  }
  return false;
}

// Every demuxer of this FFmpeg but those, as a format whitelist.
const std::string& AllowedDemuxers() {
  static const std::string allowed = [] {
    std::string names;
    void* iterator = nullptr;
    while (const AVInputFormat* format = av_demuxer_iterate(&iterator)) {
      if (OpensOtherFiles(format->name)) continue;
      if (!names.empty()) names += ',';
      names += format->name;
    }
    return names;
  }();
  return allowed;
}

// Whether the demuxer FFmpeg finds for a file is one of those (for a file
// that failed to open on the whitelist): probed on the file's first bytes.
bool ProbesAsList(const std::string& file) {
  const std::string url = "file:" + file;
  AVIOContext* pb = nullptr;
  if (OpenCheckedFile(&pb, file, AVIO_FLAG_READ, nullptr) < 0) return false;
  const AVInputFormat* format = nullptr;
  const bool list = av_probe_input_buffer2(pb, &format, url.c_str(), nullptr, 0, 0) >= 0 && format != nullptr &&
                    OpensOtherFiles(format->name);
  avio_closep(&pb);
  return list;
}

}  // namespace

bool RefusedOtherFile(const AVFormatContext* context) {
  return context != nullptr && context->opaque == &refusedOtherFileMark;
}

std::string NotRegularMessage(const std::string& file) {
  return "Can't open '" + file + "': it is not a regular file (a directory, FIFO, socket or device)";
}

std::string OtherFileRefusedMessage(const std::string& file) {
  return "Can't open '" + file + "': it opens other files (a playlist or a list), which is refused";
}

int OpenMediaInput(const std::string& file, bool readStdin, AVFormatContext** context, std::string* error) {
  *context = nullptr;
  const bool stdinPipe = readStdin && file == "-";
  const std::string quoted = "'" + file + "'";
  if (!stdinPipe) {
    // Told apart before FFmpeg sees the name: a FIFO, socket or device would
    // block or read for ever, and only the program's own input reads a pipe.
    struct stat info;
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      *error = NotRegularMessage(file);
      return AVERROR(EINVAL);
    }
  }
  // Only the file protocol: a name must never reach the network or another
  // protocol, whatever it looks like. (Strings first: nothing after the
  // context is made may throw.)
  const std::string url = stdinPipe ? "pipe:0" : "file:" + file;
  const std::string& demuxers = AllowedDemuxers();
  AVFormatContext* opened = avformat_alloc_context();
  if (opened == nullptr) {
    *error = "No enough memory";
    return AVERROR(ENOMEM);
  }
  opened->io_open = OpenOnlyTheMainFile;
  opened->opaque = &mainFileMark;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", stdinPipe ? "pipe" : "file", 0);
  // A name is a name: no image-sequence patterns ("%d", globs) in file names.
  av_dict_set(&options, "pattern_type", "none", 0);
  av_dict_set(&options, "format_whitelist", demuxers.c_str(), 0);
  lastRefusal = Refusal::kNone;
  int result = avformat_open_input(&opened, url.c_str(), nullptr, &options);  // frees the context on failure
  av_dict_free(&options);
  if (result >= 0 && RefusedOtherFile(opened)) {
    // A demuxer that went on without the files it names is refused all the same.
    avformat_close_input(&opened);
    result = AVERROR(EPERM);
  }
  if (result < 0) {
    if (lastRefusal == Refusal::kNone && result == AVERROR(EINVAL) && !stdinPipe && ProbesAsList(file))
      lastRefusal = Refusal::kOtherFile;
    if (lastRefusal == Refusal::kOtherFile) {
      *error = OtherFileRefusedMessage(file);
    } else if (lastRefusal == Refusal::kNotRegular) {
      *error = NotRegularMessage(file);
    } else {
      *error = "Can't open " + quoted + ": " + AvErrorText(result);
    }
    lastRefusal = Refusal::kNone;
    *context = nullptr;
    return result;
  }
  *context = opened;
  return result;
}

}  // namespace qhost
