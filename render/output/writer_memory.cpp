// What each writer holds while it writes. The encoders' figures follow what
// they keep at their settings; the constants were measured as the peak
// resident set of the tool less that of the same job written to nothing
// (720p, 1080p and 2160p, on 15 cores; bench/memory_estimate.sh), and on
// fewer cores the encoders run fewer threads and hold less.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include "common/threads.h"
#include "output/encoder.h"
#include "output/output.h"
#include "output/output_video.h"

namespace mxtool {
namespace {

constexpr int64_t kMiB = 1 << 20;

struct X26xPreset {
  const char* name;
  int lookahead;  // rc-lookahead
  int bframes;
  int refs;
};

// x264's presets (x265's look-ahead differs; see below).
const X26xPreset kX264Presets[] = {
    {"ultrafast", 0, 0, 1}, {"superfast", 0, 3, 1}, {"veryfast", 10, 3, 1}, {"faster", 20, 3, 2},
    {"fast", 30, 3, 2},     {"medium", 40, 3, 3},   {"slow", 50, 3, 5},     {"slower", 60, 3, 8},
    {"veryslow", 60, 8, 16}, {"placebo", 60, 16, 16},
};
const X26xPreset kX265Presets[] = {
    {"ultrafast", 5, 3, 1},  {"superfast", 10, 3, 1}, {"veryfast", 15, 4, 2}, {"faster", 15, 4, 2},
    {"fast", 15, 4, 3},      {"medium", 20, 4, 3},    {"slow", 25, 4, 4},     {"slower", 40, 8, 5},
    {"veryslow", 40, 8, 5},  {"placebo", 60, 8, 5},
};

const X26xPreset& PresetOf(const X26xPreset* table, std::size_t count, const std::string& name) {
  for (std::size_t i = 0; i < count; ++i) {
    if (name == table[i].name) return table[i];
  }
  return table[5];  // medium
}

// Samples per pixel and bytes per sample of the encoder's pictures, as a
// factor of 8-bit 4:2:0 (1.5 bytes a pixel), in sixths.
int64_t SizeSixths(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc) return 6;
  const int64_t chroma = desc->nb_components < 3 ? 0 : 2 * 4 / ((1 << desc->log2_chroma_w) * (1 << desc->log2_chroma_h));
  const int64_t samplesQuarters = 4 + chroma + (desc->nb_components == 4 || desc->nb_components == 2 ? 4 : 0);
  const int64_t bytes = desc->comp[0].depth > 8 ? 2 : 1;
  return samplesQuarters * bytes;  // 4:2:0 8-bit: 6
}

std::string Frames(int64_t frames) { return std::to_string(frames) + " frames"; }

WriterMemory EncoderMemory(const VideoEncoding& encoding, int32_t width, int32_t height) {
  const std::string name = encoding.encoder ? encoding.encoder->name : "";
  const int64_t pixels = int64_t{width} * height;
  const int64_t scale = SizeSixths(encoding.pixelFormat);  // of 8-bit 4:2:0, in sixths
  const int cores = CoresToUse();
  WriterMemory memory;
  if (name == "libx264") {
    // Frame threads (--threads, else 1.5 a core; at most one per two rows of macroblocks),
    // each with a frame being coded and one waiting in the synchronous
    // look-ahead, the rate control's look-ahead, B-frames and references;
    // an x264 picture (padded planes, its half-size copies, motion data)
    // takes about 4 bytes a pixel at 8-bit 4:2:0.
    const X26xPreset& preset = PresetOf(kX264Presets, std::size(kX264Presets), encoding.preset);
    const int64_t asked = ThreadLimit() > 0 ? ThreadLimit() : cores * 3 / 2;
    const int64_t threads = std::clamp<int64_t>(asked, 1, std::max<int64_t>(1, (height + 15) / 16 / 2));
    const int64_t frames = 2 * threads + preset.lookahead + preset.bframes + preset.refs + 2;
    memory.bytes = 50 * kMiB + frames * pixels * 4 * scale / 6;
    memory.what = "encoder libx264 (" + encoding.preset + ", " + std::to_string(threads) + " threads: " +
                  Frames(frames) + ")";
  } else if (name == "libx265") {
    // Frame threads as x265 picks them, about 5 bytes a pixel each frame.
    const X26xPreset& preset = PresetOf(kX265Presets, std::size(kX265Presets), encoding.preset);
    const int64_t threads = cores >= 32 ? 6 : cores >= 16 ? 5 : cores >= 8 ? 3 : cores >= 4 ? 2 : 1;
    const int64_t frames = preset.lookahead + preset.bframes + preset.refs + 2 * threads + 2;
    memory.bytes = 75 * kMiB + frames * pixels * 5 * scale / 6;
    memory.what = "encoder libx265 (" + encoding.preset + ", " + std::to_string(threads) + " frame threads: " +
                  Frames(frames) + ")";
  } else if (name == "libvpx-vp9") {
    // 25 frames of lag, references with wide borders, row threads.
    memory.bytes = 107 * kMiB + pixels * 114 * scale / 6;
    memory.what = "encoder libvpx-vp9 (25 frames of lag and references)";
  } else if (name == "libsvtav1" || name == "libaom-av1") {
    memory.bytes = 575 * kMiB + pixels * 547 * scale / 6;
    memory.what = "encoder " + name + " (look-ahead, references and their analysis)";
  } else if (name == "prores_ks") {
    // Measured on its 10-bit 4:2:2 pictures (16 sixths).
    memory.bytes = pixels * 84 * scale / 16;
    memory.what = "encoder prores_ks (one picture per slice thread)";
  } else if (name == "ffv1") {
    memory.bytes = pixels * 166 * scale / 6;
    memory.what = "encoder ffv1 (its slices' sample buffers and packet)";
  } else if (name == "mpeg4") {
    memory.bytes = pixels * 46 * scale / 6;
    memory.what = "encoder mpeg4 (references and B-frames)";
  } else if (name == "rawvideo") {
    memory.bytes = pixels * 3 * scale / 6;
    memory.what = "raw frames (one converted)";
  } else {
    memory.bytes = 160 * pixels * 3 / 2;
    memory.what = "encoder " + name + " (160 frames of look-ahead)";
  }
  return memory;
}

}  // namespace

WriterMemory EstimateWriterMemory(const OutputBackend& backend, const std::string& path, const OutputParams& params) {
  const int64_t pixels = int64_t{params.video.width} * params.video.height;
  const std::string kind = backend.name;
  if (kind == "null") return {"no writer (--null)", 0};
  if (kind == "png") return {"PNG encoder (its RGBA copy and packet)", 2 * pixels * 4};
  if (kind == "y4m") return {"raw frames (one converted)", pixels * 3};
  return EncoderMemory(EncodingForPath(path, params), params.video.width, params.video.height);
}

}  // namespace mxtool
