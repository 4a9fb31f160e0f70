#include "pipeline/budget.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "quendra/host_api.h"

#include "common/messages.h"
#include "job/motion.h"
#include "input/frame_adapter.h"
#include "input/input_file.h"
#include "pipeline/render.h"

namespace mxtool {
namespace {

constexpr int64_t kMiB = 1 << 20;
// The program itself with FFmpeg, Pango and the plug-in loaded.
constexpr int64_t kBaseBytes = 64 * kMiB;
// A demuxer and decoder's fixed cost (contexts, tables, packet buffers).
constexpr int64_t kDecoderBytes = 6 * kMiB;
// Frames a video decoder holds besides one per thread: references and the
// frame being shown.
constexpr int64_t kDecoderFrames = 8;
// Frames of a clip's or watermark's video besides the decoder's: at most
// two frame threads, two frames read ahead and the one being read, and the
// two the source keeps for times.
constexpr int64_t kClipFrames = 7;

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int64_t frameBytes = 0;  // one decoded frame
  bool still = true;       // one picture (PNG, JPEG): no reference frames
};

int64_t FrameBytes(int32_t width, int32_t height, int format) {
  const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(format), width, height, 1);
  return bytes > 0 ? bytes : int64_t{width} * height * 4;
}

// A file's picture size and format from its header. Formats that only
// state their size in the coded data (PNG and other image pipes) are
// probed with their first packet, which for a still is the whole picture
// compressed, never decoded here.
bool ReadPicture(const std::string& url, Picture* picture) {
  const std::string file = qhost::SourceFile(url);
  if (file.empty()) return false;
  AVFormatContext* context = nullptr;
  std::string error;
  if (qhost::OpenMediaInput(file, false, &context, &error) < 0) return false;
  int stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecParameters* par = stream >= 0 ? context->streams[stream]->codecpar : nullptr;
  if (par && (par->width <= 0 || par->height <= 0 || par->format < 0)) {
    if (avformat_find_stream_info(context, nullptr) >= 0) {
      stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      par = stream >= 0 ? context->streams[stream]->codecpar : nullptr;
    }
  }
  bool ok = false;
  if (par && par->width > 0 && par->height > 0) {
    picture->width = par->width;
    picture->height = par->height;
    const AVPixelFormat format = par->format >= 0 ? static_cast<AVPixelFormat>(par->format) : AV_PIX_FMT_RGBA;
    // Decoded pictures other than 8-bit 4:2:0 reach the processor converted
    // to 32-bit BGRA or 4:4:4 with alpha: count the larger of the two.
    picture->frameBytes = std::max(FrameBytes(par->width, par->height, format),
                                   format == AV_PIX_FMT_YUV420P ? 0 : int64_t{par->width} * par->height * 4);
    const AVStream* s = context->streams[stream];
    picture->still = s->nb_frames == 1 || (s->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 ||
                     std::string(context->iformat->name).find("_pipe") != std::string::npos ||
                     std::string(context->iformat->name) == "image2";
    ok = true;
  }
  avformat_close_input(&context);
  return ok;
}

std::string SizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// The largest side the animation gives a layer.
constexpr int32_t kMaxAnimatedSide = 8192;

// A layer's size on the video when the job gives it, else 0.
int32_t LayerSide(const SideSpec& side, int32_t video, uint16_t placed) {
  if (side.kind == SideSpec::Kind::kPercent) return static_cast<int32_t>(side.value * video / 100.0 + 0.5);
  if (side.kind == SideSpec::Kind::kPixels) return static_cast<int32_t>(side.value);
  return placed == 0xFFFF ? 0 : placed;
}

// The most a layer's keys make of it (one side alone keeping the source's
// aspect), within the sides the animation allows; its own size when it has
// no keys that size it.
BoxSize LargestSize(const LayerSpec& layer, BoxSize rest, int32_t sourceWidth, int32_t sourceHeight) {
  BoxSize most = rest;
  bool sized = false;
  for (const KeyFrame& key : layer.keyframes) {
    if (!key.width && !key.height) continue;
    sized = true;
    int64_t w = key.width.value_or(0);
    int64_t h = key.height.value_or(0);
    if (!key.height && sourceWidth > 0) h = w * sourceHeight / sourceWidth;
    if (!key.width && sourceHeight > 0) w = h * sourceWidth / sourceHeight;
    most.width = static_cast<int32_t>(std::max<int64_t>(most.width, std::min<int64_t>(w, kMaxAnimatedSide)));
    most.height = static_cast<int32_t>(std::max<int64_t>(most.height, std::min<int64_t>(h, kMaxAnimatedSide)));
  }
  if (sized) {
    most.width = std::clamp(most.width, 16, kMaxAnimatedSide);
    most.height = std::clamp(most.height, 16, kMaxAnimatedSide);
  }
  return most;
}

// What a layer's size, keys, angle and tile add: the picture at the largest
// size it is drawn (three times for one that stays that size: scaled,
// converted and low-passed for the frame's chroma; twice when keys resize
// it, made anew each time), the turned box the "Rotate" effect makes of it (with the
// copy the compositor draws from), and a tile's whole-frame picture.
int64_t DrawnBytes(const LayerSpec& layer, BoxSize rest, const Picture* picture, int32_t videoWidth,
                   int32_t videoHeight, std::string* what) {
  const BoxSize most = LargestSize(layer, rest, picture ? picture->width : 0, picture ? picture->height : 0);
  const bool resized = most.width != rest.width || most.height != rest.height;
  const int64_t scaled = int64_t{most.width} * most.height * 4;
  int64_t bytes = (resized ? 2 : 3) * scaled;
  if (resized) *what += ", keyed to " + SizeText(most.width, most.height);
  if (layer.angle != 0 || layer.tile.on) {
    const BoxSize turned = TurnedBox(most.width, most.height, layer.angle);
    bytes += 2 * int64_t{turned.width} * turned.height * 4;
    if (layer.angle != 0) *what += ", turned in " + SizeText(turned.width, turned.height);
  }
  if (layer.tile.on && videoWidth > 0 && videoHeight > 0) {
    bytes += int64_t{videoWidth} * videoHeight * 4;
    *what += ", tiled over " + SizeText(videoWidth, videoHeight);
  }
  return bytes;
}

MemoryCost LayerCost(const LayerSpec& layer, const std::string& label, int32_t videoWidth, int32_t videoHeight) {
  MemoryCost cost;
  int32_t width = LayerSide(layer.width, videoWidth, layer.layout.placement.width);
  int32_t height = LayerSide(layer.height, videoHeight, layer.layout.placement.height);
  Picture picture;
  if (ReadPicture(layer.url, &picture)) {
    // One side given: the other follows the aspect.
    if (width > 0 && height <= 0) height = static_cast<int32_t>(int64_t{width} * picture.height / picture.width);
    if (height > 0 && width <= 0) width = static_cast<int32_t>(int64_t{height} * picture.width / picture.height);
    if (width <= 0) width = picture.width, height = picture.height;
    // Decoded frames (of the threads, read ahead and references for a
    // video), the converted picture, and the scaled one the processor keeps.
    const int64_t decoded = picture.still ? 1 : kClipFrames + kDecoderFrames;
    // A still is also converted twice on its way to the processor's copy.
    const int64_t converted = (picture.still ? 2 : 1) * int64_t{picture.width} * picture.height * 4;
    std::string drawn;
    const int64_t scaled = DrawnBytes(layer, {width, height}, &picture, videoWidth, videoHeight, &drawn);
    cost.bytes = kDecoderBytes + decoded * picture.frameBytes + converted + scaled;
    cost.what = label + " (" + Printable(layer.url) + ", " + SizeText(picture.width, picture.height) +
                (picture.still ? " picture" : " video") + drawn + ")";
    return cost;
  }
  // A colour, a text or a file that cannot be read now (the render will
  // say why): the picture at the size it is drawn, a text at most 4096 a side.
  if (width <= 0 || height <= 0) {
    width = std::max(width, 1024);
    height = std::max(height, 256);
  }
  std::string drawn;
  cost.bytes = int64_t{width} * height * 4 + DrawnBytes(layer, {width, height}, nullptr, videoWidth, videoHeight, &drawn);
  cost.what = label + " (" + Printable(layer.url) + ", " + SizeText(width, height) + drawn + ")";
  return cost;
}

}  // namespace

std::vector<MemoryCost> EstimateMemory(const Job& job, Quendra::IAVManager*, int32_t width, int32_t height,
                                       int decoderThreads, const WriterMemory* writer, bool onePicture) {
  if (decoderThreads <= 0) decoderThreads = BackgroundDecoderThreads();
  std::vector<MemoryCost> costs;
  Picture background;
  if (job.background.isVideo) {
    if (ReadPicture(job.background.video, &background) && (width <= 0 || height <= 0)) {
      width = background.width;
      height = background.height;
    }
  } else {
    if (width <= 0 || height <= 0) {
      width = job.background.canvas.width;
      height = job.background.canvas.height;
    }
    background.width = width;
    background.height = height;
    // Canvas frames are made in the canvas's own format.
    const AVPixelFormat format = AvFormatOfCode(job.background.canvas.format);
    background.frameBytes = format == AV_PIX_FMT_NONE ? int64_t{width} * height * 4 : FrameBytes(width, height, format);
  }
  if (width <= 0 || height <= 0) {
    // Nothing known of the video: the layers are still counted.
    width = height = 0;
  }
  const int64_t videoFrame = std::max<int64_t>(background.frameBytes, int64_t{width} * height * 3 / 2);
  costs.push_back({"the program and its libraries", kBaseBytes});
  if (job.background.isVideo && background.width > 0) {
    if (background.still) {
      costs.push_back({"background picture (" + SizeText(background.width, background.height) + ")",
                       kDecoderBytes + background.frameBytes});
    } else {
      costs.push_back({"background decoder (" + SizeText(background.width, background.height) + ", " +
                           std::to_string(decoderThreads) + " threads)",
                       kDecoderBytes + (decoderThreads + kDecoderFrames) * background.frameBytes});
    }
  }
  if (width > 0) {
    // Besides those between the stages, a piece's first frame is composed
    // once more on a copy; one picture (or a background that is one) is
    // composed where it lies.
    const int64_t inFlight = onePicture || (job.background.isVideo && background.still) ? 1 : FramesInFlight() + 1;
    costs.push_back({"frames in flight (" + std::to_string(inFlight) + " of " + SizeText(width, height) + ")",
                     inFlight * videoFrame});
  }
  if (writer && writer->bytes > 0) costs.push_back({writer->what, writer->bytes});
  const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    costs.push_back(LayerCost(job.layers[i], std::string(list) + "[" + std::to_string(i) + "]", width, height));
  }
  std::stable_sort(costs.begin(), costs.end(),
                   [](const MemoryCost& a, const MemoryCost& b) { return a.bytes > b.bytes; });
  return costs;
}

void CheckMemoryBudget(const Job& job, Quendra::IAVManager* manager, int32_t width, int32_t height,
                       int64_t limitBytes, int decoderThreads, const WriterMemory* writer, bool onePicture) {
  if (limitBytes <= 0) limitBytes = DefaultMemoryLimit();
  const std::vector<MemoryCost> costs = EstimateMemory(job, manager, width, height, decoderThreads, writer, onePicture);
  int64_t total = 0;
  for (const MemoryCost& cost : costs) total += cost.bytes;
  if (IsDebug()) {
    std::string parts;
    for (std::size_t i = 0; i < costs.size() && i < 3; ++i) {
      parts += (i ? "; " : "") + costs[i].what + ": " + ByteSizeText(costs[i].bytes);
    }
    Debug("memory: about " + ByteSizeText(total) + " of a limit of " + ByteSizeText(limitBytes) + " (" + parts + ")");
  }
  if (total <= limitBytes) return;
  std::string biggest;
  for (std::size_t i = 0; i < costs.size() && i < 3; ++i) {
    biggest += (i ? "; " : "") + costs[i].what + ": " + ByteSizeText(costs[i].bytes);
  }
  // Many layers can each be small and still be what the figure is made of.
  const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
  const std::string prefix = std::string(list) + "[";
  int64_t layers = 0;
  for (const MemoryCost& cost : costs) {
    if (cost.what.compare(0, prefix.size(), prefix) == 0) layers += cost.bytes;
  }
  if (job.layers.size() > 3) {
    biggest += "; the " + std::to_string(job.layers.size()) + " " + list + " with their pictures in all: " +
               ByteSizeText(layers);
  }
  throw JobError("the job needs about " + ByteSizeText(total) + " of memory, more than the limit of " +
                 ByteSizeText(limitBytes) + " (--memory-limit); the biggest costs: " + biggest);
}

namespace {

// The control group's memory limit (cgroup v2 memory.max along the
// process's group and its parents, else v1 memory.limit_in_bytes); -1 when
// none is set.
int64_t CgroupMemoryLimit() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  int64_t limit = -1;
  auto take = [&limit](const std::string& file) {
    std::ifstream in(file);
    std::string value;
    if (!(in >> value) || value == "max") return;
    char* end = nullptr;
    const long long bytes = std::strtoll(value.c_str(), &end, 10);
    // v1 writes "no limit" as a number near 2^63.
    if (end && *end == 0 && bytes > 0 && bytes < (int64_t{1} << 60)) {
      limit = limit < 0 ? bytes : std::min<int64_t>(limit, bytes);
    }
  };
  while (std::getline(groups, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path.find("..") != std::string::npos) continue;
    const bool v2 = line.compare(0, 2, "0:") == 0 && controllers.empty();
    const bool v1 = !v2 && ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (!v2 && !v1) continue;
    const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    const char* file = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    for (;;) {
      take(root + (path == "/" ? "" : path) + file);
      const std::size_t slash = path.find_last_of('/');
      if (path.empty() || path == "/" || slash == std::string::npos) break;
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
  }
  return limit;
}

}  // namespace

int64_t MemoryLimitOf(int64_t cgroupLimit, int64_t physical) {
  int64_t memory = physical > 0 ? physical : int64_t{4} << 30;
  if (cgroupLimit > 0) memory = std::min(memory, cgroupLimit);
  const int64_t margin = std::clamp<int64_t>(memory / 8, 256 * kMiB, int64_t{4} << 30);
  return std::max<int64_t>(memory - margin, memory / 2);
}

int64_t DefaultMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const int64_t physical = pages > 0 && pageSize > 0 ? int64_t{pages} * pageSize : -1;
  return MemoryLimitOf(CgroupMemoryLimit(), physical);
}

int64_t ParseByteSize(const std::string& text) {
  if (text.empty() || text.size() > 24) return -1;
  double value = 0;
  char suffix = 0;
  char tail = 0;
  const int got = std::sscanf(text.c_str(), "%lf%c%c", &value, &suffix, &tail);
  if (!(text[0] >= '0' && text[0] <= '9')) return -1;
  double scale = 1;
  if (got == 2) {
    switch (suffix) {
      case 'k': case 'K': scale = 1024.0; break;
      case 'm': case 'M': scale = 1024.0 * 1024; break;
      case 'g': case 'G': scale = 1024.0 * 1024 * 1024; break;
      case 't': case 'T': scale = 1024.0 * 1024 * 1024 * 1024; break;
      default: return -1;
    }
  } else if (got != 1) {
    return -1;
  }
  const double bytes = value * scale;
  if (!(bytes >= 1) || bytes > 9.0e18) return -1;
  return static_cast<int64_t>(bytes);
}

std::string ByteSizeText(int64_t bytes) {
  char text[32];
  if (bytes >= (int64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f GiB", bytes / 1073741824.0);
  } else if (bytes >= kMiB) {
    std::snprintf(text, sizeof text, "%.0f MiB", bytes / 1048576.0);
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(bytes), bytes == 1 ? "byte" : "bytes");
  }
  return text;
}

}  // namespace mxtool
