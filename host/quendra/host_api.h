// The reference host's C++ API for host programs (the command-line tool,
// end-to-end tests): a manager that opens sources by URL, loads the plug-in
// and makes processors by name. Exported by libquendra.
#ifndef QHOST_QUENDRA_HOST_API_H
#define QHOST_QUENDRA_HOST_API_H

#include <cstdint>
#include <string>
#include <vector>

#include "quendra/host_export.h"
#include "quendra/media.h"

namespace qhost {

// Source URLs:
//   /path/file.mp4, relative/path.png, file:///path/file.mp4 (percent-escapes
//   decoded; file://localhost/... accepted): anything FFmpeg demuxes and decodes.
//   color:..., text:..., html:...: synthetic sources (colour, Pango markup).
// The host's own query parameters (astreamid, vstreamid) are taken off the
// end of a file URL before the file is opened: "?" starts a query only when
// everything after it is name=value pairs joined by "&" and at least one name
// is the host's; otherwise the "?" belongs to the file name. Other pairs in
// such a query are ignored.
//   astreamid=N: audio stream wanted (-1: none; reported back, never decoded)
//   vstreamid=N: video stream to decode (default: FFmpeg's best video stream)
//
// Errors written to the calling thread's sink (GetZelkoException):
//   10021003 "Bad pointer"            null URL or name
//   10021005                          unknown processor name
//   10021007 "No enough memory"
//   10021008                          file that is missing or cannot be opened,
//                                     read or decoded, synthetic source refused,
//                                     plug-in that cannot be loaded; the
//                                     message names the file and FFmpeg's or
//                                     the loader's reason
//   10021009                          URL scheme other than file, no video
//                                     stream (or vstreamid not a video
//                                     stream), no decoder for the video
//   10021010                          astreamid/vstreamid not a number >= -1,
//                                     picture larger than 16384 on a side
class QHOST_API Manager final : public Quendra::IAVManager {
 public:
  Manager();
  // Unloads the plug-in: release every processor made through the manager first.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Loads the plug-in with dlopen and resolves its CreateVideoProc. With a
  // null or empty path: libmontarix.so in the directory of libquendra.so,
  // then in each directory the loader searches for libquendra's own
  // dependencies (LD_LIBRARY_PATH, its run path, the system's). True when loaded
  // (also when already loaded); false with 10021008 and the loader's reason.
  bool LoadPlugin(const char* path = nullptr);
  bool HasPlugin() const { return plugin_ != nullptr; }
  // The file the plug-in was loaded from; empty when none is loaded.
  const std::string& PluginPath() const { return pluginPath_; }

  // Every name CreateVideoProc can make: the plug-in's ("VideoComposite",
  // "VideoWaterMarkEffects", when loaded) then the built-in processors.
  std::vector<std::string> ProcessorNames() const;

  // Opens a source (URL forms above). flags and reserved are not used.
  // Written, when not null: *videoStream the video stream number (-1: the
  // file has none, and no source is returned), *audioStream the first audio
  // stream or -1 (astreamid=N: N when stream N is audio, else -1; the audio
  // is never decoded), *subtitleStream the first
  // subtitle stream or -1. Synthetic sources write -1, 0, -1. Null on failure
  // with an error in the sink.
  Quendra::IVideoSource* CreateVideoSource(const char* url, int32_t flags, int32_t* audioStream,
                                           int32_t* videoStream, int32_t* subtitleStream,
                                           void* reserved) override;

  // A new processor owned by the caller: the plug-in's two through its
  // CreateVideoProc (with this manager), then the built-ins. Null with an
  // error in the sink for an unknown name.
  Quendra::IVideoProc* CreateVideoProc(const char* name) override;

 private:
  using PluginFactory = Quendra::IVideoProc* (*)(Quendra::IAVManager*, const char*);
  bool TryLoad(const std::string& path, std::string* reason);

  void* plugin_ = nullptr;
  PluginFactory pluginFactory_ = nullptr;
  std::string pluginPath_;
};

// The processor names the plug-in offers.
QHOST_API const std::vector<std::string>& PluginProcessorNames();

}  // namespace qhost

#endif  // QHOST_QUENDRA_HOST_API_H
