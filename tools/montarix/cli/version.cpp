/*
 * Builds the text of the version option, setting the version of each library the tool was compiled
 * against beside the one it runs with. Triple writes FFmpeg's packed version numbers, and
 * LoadedLibrary searches the objects loaded in this process for the file an encoder library comes
 * from. VersionText joins both into one string and prints nothing itself.
 */
#include "cli/version.h"

#include <link.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <cairo.h>
#include <pango/pango.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#ifndef MONTARIX_VERSION
// Used when the build doesn't define the version.
#define MONTARIX_VERSION "unknown"
#endif

namespace mxcli {
namespace {

// FFmpeg packs major, minor and micro as 16, 8 and 8 bits from the top: 0x3C1B64 gives 60.27.100.
std::string Triple(unsigned version) {
  return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

// The file name (after its links) of a loaded library whose name starts so.
std::string LoadedLibrary(const std::string& prefix) {
  struct Search {
    std::string prefix;
    std::string found;
  } search{prefix, {}};
  // The callback must be a plain function pointer, so the lambda captures nothing and reaches the
  // search through the data argument.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        const std::size_t slash = path.rfind('/');
        // Compares only the part after the last slash: "/usr/lib/libx264.so.164" matches the
        // prefix "libx264.so". An object without a name gives an empty path and doesn't match.
        if (path.compare(slash == std::string::npos ? 0 : slash + 1, s->prefix.size(), s->prefix) != 0) return 0;
        char real[PATH_MAX];
        // Following the links turns a short name into that of the real file, which often carries
        // the full version. If that fails, the path as loaded is used.
        const std::string file = realpath(path.c_str(), real) ? std::string(real) : path;
        s->found = file.substr(file.rfind('/') + 1);
        // A value other than zero ends the walk, so the first match is the one reported.
        return 1;
      },
      &search);
  return search.found;
}

}  // namespace

std::string VersionText() {
  std::string text = "montarix " MONTARIX_VERSION "\n";
  // The built numbers come from the headers at compile time, the running ones from calls into the
  // loaded libraries; they differ when a shared library was replaced after the build.
  const struct {
    const char* name;
    unsigned built;
    unsigned running;
  } kFfmpeg[] = {
      {"libavutil", LIBAVUTIL_VERSION_INT, avutil_version()},
      {"libavcodec", LIBAVCODEC_VERSION_INT, avcodec_version()},
      {"libavformat", LIBAVFORMAT_VERSION_INT, avformat_version()},
      {"libswscale", LIBSWSCALE_VERSION_INT, swscale_version()},
      {"libswresample", LIBSWRESAMPLE_VERSION_INT, swresample_version()},
  };
  text += std::string("FFmpeg ") + av_version_info() + "\n";
  for (const auto& lib : kFfmpeg) {
    text += std::string("  ") + lib.name + " " + Triple(lib.built);
    if (lib.running != lib.built) text += " (running " + Triple(lib.running) + ")";
    text += "\n";
  }
  text += std::string("Pango ") + PANGO_VERSION_STRING;
  // Made a std::string so that the characters are compared and not two addresses.
  if (std::string(pango_version_string()) != PANGO_VERSION_STRING) {
    text += std::string(" (running ") + pango_version_string() + ")";
  }
  text += std::string("\nCairo ") + CAIRO_VERSION_STRING;
  if (std::string(cairo_version_string()) != CAIRO_VERSION_STRING) {
    text += std::string(" (running ") + cairo_version_string() + ")";
  }
  text += "\nVideo encoders (--codec: FFmpeg's encoder, its library):\n";
  const struct {
    const char* codec;
    const char* encoder;
    const char* library;  // the file's name starts so; null: inside libavcodec
  } kEncoders[] = {
      {"h264", "libx264", "libx264.so"},       {"hevc", "libx265", "libx265.so"},
      {"vp9", "libvpx-vp9", "libvpx.so"},      {"av1", "libsvtav1", "libSvtAv1Enc.so"},
      {"av1", "libaom-av1", "libaom.so"},      {"prores", "prores_ks", nullptr},
      {"ffv1", "ffv1", nullptr},               {"mpeg4", "mpeg4", nullptr},
  };
  for (const auto& e : kEncoders) {
    text += std::string("  ") + e.codec + ": " + e.encoder;
    if (!avcodec_find_encoder_by_name(e.encoder)) {
      text += " (not in this FFmpeg)\n";
      continue;
    }
    const std::string file = e.library ? LoadedLibrary(e.library) : "";
    // No file name means that the table gives no library, or that none with that prefix is loaded
    // as a shared object.
    text += file.empty() ? " (libavcodec)" : " (" + file + ")";
    text += "\n";
  }
  text.pop_back();  // the caller ends the last line
  return text;
}

}  // namespace mxcli
