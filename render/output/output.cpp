/*
 * Maps an output path to the backend that writes it and rejects bad stream descriptions before
 * rendering starts. Backends are constant table entries holding an opener and an optional check,
 * so callers choose one with FindOutputBackend, pass it to CheckOutput, and then open it through
 * its function pointer. The pipe and null backends have no extension and stand outside the
 * searched table.
 */
#include "output/output.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include "output/muxer.h"

namespace mxtool {
namespace {

// The last entry's null name ends the loop in FindOutputBackend, so new backends go before it.
const OutputBackend kBackends[] = {
    {"video", {".mp4", ".mov", ".mkv", ".webm"}, false,
     "encoded video (--codec h264|hevc|vp9|av1|prores|ffv1|mpeg4) with the background's audio and subtitles",
     OpenVideoOutput, CheckVideoOutput},
    {"y4m", {".y4m", nullptr, nullptr, nullptr}, false, "raw frames (YUV4MPEG2) at the source's chroma and depth",
     OpenY4mOutput, CheckY4mOutput},
    {"png", {".png", nullptr, nullptr, nullptr}, true, "one picture, with alpha when the frame has it",
     OpenPngOutput, CheckPngOutput},
    {nullptr, {nullptr, nullptr, nullptr, nullptr}, false, nullptr, nullptr, nullptr},
};

const OutputBackend kPipe = {"pipe", {nullptr, nullptr, nullptr, nullptr}, false,
                             "standard output, in the container --format names (nut, matroska, mpegts, "
                             "yuv4mpegpipe; default yuv4mpegpipe)",
                             OpenPipeOutput, CheckPipeOutput};

const OutputBackend kNull = {"null", {nullptr, nullptr, nullptr, nullptr}, false,
                             "decodes and processes every frame, writes nothing", OpenNullOutput, nullptr};

}  // namespace

const OutputBackend* OutputBackends() { return kBackends; }

const OutputBackend* NullOutputBackend() { return &kNull; }

const OutputBackend* FindOutputBackend(const std::string& path) {
  if (path == "-") return &kPipe;
  const std::string ext = FileExtension(path);
  for (const OutputBackend* backend = kBackends; backend->name; ++backend) {
    for (const char* candidate : backend->extensions) {
      // Unused slots are null and must be skipped before the comparison, since a std::string
      // cannot be compared with a null pointer. A path without an extension matches nothing.
      if (candidate && ext == candidate) return backend;
    }
  }
  return nullptr;
}

void CheckStreamInfo(const VideoStreamInfo& video) {
  if (video.width < 0 || video.height < 0) throw OutputError("the picture size is negative");
  // A zero width or height means the size comes from the first frame, so the limit is tested only
  // when both are known.
  if (video.width > 0 && video.height > 0 && av_image_check_size(video.width, video.height, 0, nullptr) < 0) {
    throw OutputError("a picture of " + std::to_string(video.width) + "x" + std::to_string(video.height) +
                      " is larger than FFmpeg's frames hold");
  }
  if (video.timeBase.num <= 0 || video.timeBase.den <= 0) {
    throw OutputError("the video time base " + std::to_string(video.timeBase.num) + "/" +
                      std::to_string(video.timeBase.den) + " is not a positive fraction");
  }
  // {0, 1} passes, as it stands for a variable or unknown rate; a zero denominator does not.
  if (video.frameRate.num < 0 || video.frameRate.den <= 0) {
    throw OutputError("the frame rate " + std::to_string(video.frameRate.num) + "/" +
                      std::to_string(video.frameRate.den) + " is not a fraction of at least 0");
  }
  if (!video.displayMatrix.empty() && video.displayMatrix.size() != 9 * sizeof(int32_t)) {
    throw OutputError("a display matrix is 9 numbers of 4 bytes, not " + std::to_string(video.displayMatrix.size()) +
                      " bytes");
  }
}

// The common checks run first, so a backend's own check can rely on a positive time base and sizes
// that are not negative.
void CheckOutput(const OutputBackend& backend, const std::string& path, const OutputParams& params) {
  CheckStreamInfo(params.video);
  if (backend.check) backend.check(path, params);
}

bool KeepsPieceTags(const std::string& path, const std::string& format) {
  // "clip.mkv" maps to "matroska" and gives true; "-" with an empty format gives false.
  const std::string container = path == "-" ? format : ContainerForPath(path);
  return container == "matroska" || container == "webm";
}

}  // namespace mxtool
