// Media files the end-to-end tests make with libavformat and libavcodec, and
// reading back what the tool wrote as a player would.
#ifndef TESTS_E2E_SOURCE_MEDIA_H
#define TESTS_E2E_SOURCE_MEDIA_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVStream;

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace e2e {

// A video of a luma ramp (left dark, right light, `rampLevels` distinct
// values across the width) with a white 16x16 block at the stored picture's
// top-left corner, optionally with sine audio tracks and a subtitle.
struct SourceSpec {
  std::string path;                 // container by extension (.mp4, .mkv, .nut)
  std::string videoCodec = "libx264";  // an encoder name: libx264, mpeg4, ffv1
  int width = 160;
  int height = 120;
  AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
  AVRational rate{30, 1};           // frames i at i / rate, unless times are given
  int frames = 30;
  std::vector<int64_t> timesMs;     // variable rate: each frame's time in ms
  int64_t videoStartMs = 0;         // video begins this long after the audio
  int rampLevels = 0;               // 0: a smooth ramp over the full range
  int rotation = 0;                 // display matrix of av_display_rotation_set(rotation); 0: none
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  std::vector<std::string> audio;   // one encoder name per audio track ("aac", "libmp3lame"), languages eng, fra, ...
  bool subtitle = false;            // a SubRip track (Matroska)
  bool interlaced = false;          // frames coded as interlaced, top field first (mpeg2video)
  bool combed = false;              // odd lines 100 luma levels darker than even ones
  bool numbered = false;            // a 16x16 block at (24, 0) of luma NumberedLuma(frame index)
};

// The numbered block's 8-bit luma in frame i.
int NumberedLuma(int frame);

// False with *error when this FFmpeg cannot make it.
bool WriteSource(const SourceSpec& recipe, std::string* error);

struct StreamInfo {
  std::string type;   // "video", "audio", "subtitle"
  std::string codec;
  std::string language;
  int64_t startMs = 0;          // first packet's time, ms
  int64_t endMs = 0;            // end of its last packet, ms
  int64_t packets = 0;
  std::vector<int64_t> ptsMs;   // video: every frame's time in ms, sorted
  std::vector<int64_t> pts;     // video: in the stream's time base
  AVRational timeBase{0, 1};
  int width = 0;
  int height = 0;
  std::string pixelFormat;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  bool displayMatrix = false;
};

// Every stream of a file, read packet by packet; false with *error.
bool Probe(const std::string& path, std::vector<StreamInfo>* streams, std::string* error);

// Frame `index` of the file's video decoded to RGB (rows of width * 3 bytes)
// with the matrix and range the file declares, as a player shows it.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::array<int, 3> At(int x, int y) const;
};
bool DecodeRgb(const std::string& path, int index, RgbPicture* out, std::string* error);

// Frame `index` as decoded, its first plane's samples (8 or 16 bits each
// widened to int) and its format's name.
bool DecodeLuma(const std::string& path, int index, std::vector<int>* luma, int* width, std::string* format,
                std::string* error);

// A hash of every decoded frame's planes, in order.
bool FrameHashes(const std::string& path, std::vector<uint64_t>* hashes, std::string* error);

// Copies every stream of `in` into `out` (the container by its extension),
// packets untouched; `edit` may change each output stream (its side data)
// before the header is written. For container spellings the ffmpeg program
// cannot write.
bool Remux(const std::string& in, const std::string& out, const std::function<void(AVStream*)>& edit,
           std::string* error);

// An opaque colour PNG of w x h, written with libavcodec.
bool WritePng(const std::string& path, int width, int height, const std::array<uint8_t, 3>& rgb, std::string* error);

}  // namespace e2e

#endif  // TESTS_E2E_SOURCE_MEDIA_H
