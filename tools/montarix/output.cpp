/*
 * Maps an output path to the backend that writes it. The path's lower-cased extension is compared
 * with a static table in order, and the first entry listing it wins; without a match the result is
 * null.
 */
#include "output.h"

#include <cctype>

namespace mxtool {
namespace {

// The entry with a null name ends the table: loops stop on it, so new backends go before it.
const OutputBackend kBackends[] = {
    {"video", {".mp4", ".mkv", nullptr}, false,
     "H.264 (libx264) when available, else MPEG-4 part 2; --codec h264|mpeg4|ffv1 (ffv1: .mkv only)",
     OpenVideoOutput},
    {"y4m", {".y4m", nullptr, nullptr}, false, "raw 4:2:0 frames (YUV4MPEG2)", OpenY4mOutput},
    {"png", {".png", nullptr, nullptr}, true, "one picture, with alpha when the frame has it",
     OpenPngOutput},
    {nullptr, {nullptr, nullptr, nullptr}, false, nullptr, nullptr},
};

std::string LowerExtension(const std::string& path) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "out.d/clip" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

const OutputBackend* OutputBackends() { return kBackends; }

const OutputBackend* FindOutputBackend(const std::string& path) {
  const std::string ext = LowerExtension(path);
  for (const OutputBackend* backend = kBackends; backend->name; ++backend) {
    for (const char* candidate : backend->extensions) {
      if (candidate && ext == candidate) return backend;
    }
  }
  return nullptr;
}

}  // namespace mxtool
