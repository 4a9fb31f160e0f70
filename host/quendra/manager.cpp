/*
 * Finds and loads the processor plug-in, and makes video processors by name and video sources by
 * URL. LoadPlugin settles which path to use, and TryLoad keeps the handle, factory and path that
 * CreateVideoProc and the copying constructor rely on; until then only built-in processors can be
 * made. CreateVideoSource parses the URL and opens either a synthetic source or a file, with the
 * settings the constructor derived from the job's colour. Both Create methods run inside Guarded
 * and report a failure before returning null.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include <string>

extern "C" {
#include <libavutil/avutil.h>
}

#include "processors/proc_error.h"
#include "processors/registry.h"
#include "quendra/colour.h"
#include "quendra/file_source.h"
#include "quendra/host_api.h"
#include "quendra/host_error.h"
#include "quendra/source_url.h"
#include "text/synthetic_source.h"

namespace qhost {
namespace {

constexpr const char* kPluginFile = "libmontarix.so";

// stat follows symbolic links, so a link to a regular file passes; a missing or unreadable path
// counts as false. It also serves ParseSourceUrl as its file test.
bool IsRegularFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The directory of the object this code is linked into (libquendra.so, or a
// program that links the host statically), with a trailing '/'.
std::string HostDirectory() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&HostDirectory), &info) == 0 || info.dli_fname == nullptr) return "";
  // The loader's name may be relative or a symbolic link, so the directory is taken from the
  // resolved path: /opt/a/libquendra.so gives "/opt/a/".
  char* resolved = realpath(info.dli_fname, nullptr);
  if (resolved == nullptr) return "";
  const std::string file = resolved;
  free(resolved);
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

// The directories the loader searches for libraries this code depends on
// (LD_LIBRARY_PATH, the object's run path, the system's), asked of the loader
// itself: a bare dlopen may run on behalf of an interposed dlopen (sanitizer
// runtimes do that) and then misses the object's own run path.
std::vector<std::string> LoaderSearchDirectories() {
  std::vector<std::string> directories;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&LoaderSearchDirectories), &info) == 0) return directories;
  // RTLD_NOLOAD only fetches a handle to the object already in memory. If that yields nothing, the
  // main program's handle is used; either one is a counted reference, given back by the dlclose
  // below.
  void* self = info.dli_fname ? dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
  if (self == nullptr) self = dlopen(nullptr, RTLD_LAZY);
  if (self == nullptr) return directories;
  Dl_serinfo size;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<unsigned char> buffer(size.dls_size);
    Dl_serinfo* search = reinterpret_cast<Dl_serinfo*>(buffer.data());
    // The size request is repeated on the real buffer because RTLD_DI_SERINFO needs dls_size and
    // dls_cnt filled in there before it writes the paths.
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, search) == 0 && dlinfo(self, RTLD_DI_SERINFO, search) == 0) {
      for (unsigned i = 0; i < search->dls_cnt; ++i) {
        // Only absolute directories: an empty run path entry reads as ".",
        // and a plug-in must never come from wherever the program was started.
        const char* name = search->dls_serpath[i].dls_name;
        if (name != nullptr && name[0] == '/') directories.push_back(name);
      }
    }
  }
  dlclose(self);
  return directories;
}

void WriteStream(int32_t* place, int32_t value) {
  if (place != nullptr) *place = value;
}

}  // namespace

const std::vector<std::string>& PluginProcessorNames() {
  static const std::vector<std::string> names = {"VideoComposite", "VideoWaterMarkEffects"};
  return names;
}

Manager::Manager() : Manager(JobColour{}) {}

Manager::Manager(const JobColour& colour) : colour_(colour), settings_(ColourSettings::Make(colour)) {}

// Shares the plug-in of `loaded` but keeps its own colour. The extra dlopen gives this manager its
// own reference, so the two can be destroyed in either order. If the object is no longer loaded,
// this manager simply starts without a plug-in.
Manager::Manager(const Manager& loaded, const JobColour& colour) : Manager(colour) {
  if (loaded.plugin_ == nullptr) return;
  // The same object again: the loader only counts it.
  plugin_ = dlopen(loaded.pluginPath_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (plugin_ == nullptr) return;
  pluginFactory_ = loaded.pluginFactory_;
  pluginPath_ = loaded.pluginPath_;
}

// The last dlclose may unmap the plug-in's code, so nothing its factory made may be used after
// that.
Manager::~Manager() {
  if (plugin_ != nullptr) dlclose(plugin_);
}

// Sets the members only once both the library and its factory symbol are found, so a failed try
// leaves the manager as it was and just fills *reason. RTLD_NOW makes unresolved functions fail
// here instead of at their first call.
bool Manager::TryLoad(const std::string& path, std::string* reason) {
  // Clears an older error, so that the text read below belongs to this dlopen.
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    *reason = text ? text : "unknown reason";
    return false;
  }
  void* symbol = dlsym(handle, "CreateVideoProc");
  if (symbol == nullptr) {
    *reason = "'" + path + "' does not export CreateVideoProc";
    dlclose(handle);
    return false;
  }
  plugin_ = handle;
  pluginFactory_ = reinterpret_cast<PluginFactory>(symbol);
  Dl_info info;
  // Keeps the name the loader itself uses for the object, which the copying constructor later
  // reopens with RTLD_NOLOAD.
  pluginPath_ = (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) ? info.dli_fname : path;
  return true;
}

// Once a plug-in is loaded, further calls succeed without looking at `path`. Otherwise the order
// is: the given path, MONTARIX_PLUGIN, MONTARIX_PLUGIN_DIR, the host's own directory, then the
// loader's directories.
bool Manager::LoadPlugin(const char* path) {
  if (plugin_ != nullptr) return true;
  std::string reason;
  if (path != nullptr && *path != '\0') {
    if (TryLoad(path, &reason)) return true;
    QHOST_REPORT(ZelkoError::kFailure, "Can't load the plug-in '" + std::string(path) + "': " + reason);
    return false;
  }
  // A plug-in the environment names is the one used, or none.
  std::string named;
  if (const char* file = std::getenv("MONTARIX_PLUGIN"); file != nullptr && *file != '\0') {
    named = file;
  } else if (const char* dir = std::getenv("MONTARIX_PLUGIN_DIR"); dir != nullptr && *dir != '\0') {
    named = std::string(dir) + "/" + kPluginFile;
  }
  // The name is not empty, so this call takes the branch above and returns its result; a bad
  // environment setting never falls through to the search.
  if (!named.empty()) return LoadPlugin(named.c_str());
  std::vector<std::string> candidates;
  const std::string host_directory = HostDirectory();
  if (!host_directory.empty()) candidates.push_back(host_directory + kPluginFile);
  for (const std::string& directory : LoaderSearchDirectories()) candidates.push_back(directory + "/" + kPluginFile);
  // Missing candidates leave `reason` alone, so the final report carries the last real load
  // failure, or "not found" if there was none.
  for (const std::string& candidate : candidates) {
    // A file that is there but cannot be loaded is the reason to report.
    if (IsRegularFile(candidate) && TryLoad(candidate, &reason)) return true;
  }
  QHOST_REPORT(ZelkoError::kFailure,
               "Can't load the plug-in " + std::string(kPluginFile) + ": " +
                   (reason.empty() ? "not found beside libquendra.so or in the loader's search path" : reason));
  return false;
}

// Gives an empty string both for a URL that does not parse and for a synthetic source; the
// parser's error is dropped, not reported.
std::string SourceFile(const std::string& url) {
  SourceRequest request;
  std::string error;
  int32_t code = 0;
  if (!ParseSourceUrl(url, &IsRegularFile, &request, &error, &code) || request.synthetic) return std::string();
  return request.path;
}

std::vector<std::string> Manager::ProcessorNames() const {
  std::vector<std::string> names;
  if (plugin_ != nullptr) names = PluginProcessorNames();
  for (const std::string& name : BuiltinProcNames()) names.push_back(name);
  return names;
}

Quendra::IVideoProc* Manager::CreateVideoProc(const char* name) {
  return Guarded<Quendra::IVideoProc*>(nullptr, [&]() -> Quendra::IVideoProc* {
    if (name == nullptr) {
      QHOST_REPORT(ZelkoError::kBadPointer, "Bad pointer");
      return nullptr;
    }
    if (pluginFactory_ != nullptr) {
      for (const std::string& plugin_name : PluginProcessorNames()) {
        // A null from the plug-in is final: no built-in of the same name is tried.
        if (plugin_name == name) return pluginFactory_(this, name);  // the plug-in reports its own failures
      }
    }
    if (Quendra::IVideoProc* builtin = CreateBuiltinProc(name)) return builtin;
    // Only picks the message. With a factory present a plug-in name has already returned above, so
    // a match here means that no plug-in is loaded.
    bool plugin_name = false;
    for (const std::string& known : PluginProcessorNames()) plugin_name = plugin_name || known == name;
    QHOST_REPORT(ZelkoError::kNotFound,
                 plugin_name ? "The plug-in is not loaded, so no '" + std::string(name) + "' can be made"
                             : "No processor is named '" + std::string(name) + "'");
    return nullptr;
  });
}

Quendra::IVideoSource* Manager::CreateVideoSource(const char* url, int32_t, int32_t* audioStream,
                                                  int32_t* videoStream, int32_t* subtitleStream, void*) {
  return Guarded<Quendra::IVideoSource*>(nullptr, [&]() -> Quendra::IVideoSource* {
    // Set before anything can fail, so that after an error no output holds a stale stream number.
    WriteStream(audioStream, -1);
    WriteStream(videoStream, -1);
    WriteStream(subtitleStream, -1);
    if (url == nullptr) {
      QHOST_REPORT(ZelkoError::kBadPointer, "Bad pointer");
      return nullptr;
    }
    SourceRequest request;
    std::string error;
    int32_t code = ZelkoError::kFailure;
    if (!ParseSourceUrl(url, &IsRegularFile, &request, &error, &code)) {
      QHOST_REPORT(code, error);
      return nullptr;
    }
    if (request.synthetic) {
      Quendra::IVideoSource* source = CreateSyntheticSource(request.scheme, request.path, request.params, settings_, &error);
      if (source == nullptr) {
        QHOST_REPORT(ZelkoError::kFailure, error.empty() ? "Can't create a " + request.scheme + " source" : error);
        return nullptr;
      }
      // A synthetic source reports just video stream 0; audio and subtitles stay at -1.
      WriteStream(videoStream, 0);
      return source;
    }
    FileSource* source = FileSource::Open(request.path, request.videoStream, settings_, &error, &code);
    if (source == nullptr) {
      QHOST_REPORT(code, error);
      return nullptr;
    }
    WriteStream(videoStream, source->VideoStream());
    int32_t audio = source->FirstStream(AVMEDIA_TYPE_AUDIO);
    if (request.audioGiven) {  // -1: the caller wants no audio
      // A requested stream that is not audio gives -1 instead of falling back to the first audio
      // stream.
      audio = source->IsStreamOfType(request.audioStream, AVMEDIA_TYPE_AUDIO) ? request.audioStream : -1;
    }
    WriteStream(audioStream, audio);
    WriteStream(subtitleStream, source->FirstStream(AVMEDIA_TYPE_SUBTITLE));
    return source;
  });
}

}  // namespace qhost
