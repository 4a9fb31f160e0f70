// Media files the host tests make for themselves with libavcodec/libavformat.
#ifndef TESTS_HOST_CORE_MEDIA_MAKER_H
#define TESTS_HOST_CORE_MEDIA_MAKER_H

#include <cstdint>
#include <string>

namespace hosttest {

struct ClipSpec {
  const char* encoder;  // libavcodec encoder name
  int fps;
  int frames;
  int width;
  int height;
  int gop;
  int bFrames;
};

// Flat luma per frame, so that the frame number survives lossy coding.
int LumaOfFrame(int index);
// The frame number a decoded luma value stands for, -1 when none is near.
int FrameOfLuma(int luma);

// Writes a clip whose frame i has luma LumaOfFrame(i) and neutral chroma.
// The container follows the file extension. Returns an empty string on
// success, else what failed.
std::string WriteClip(const std::string& path, const ClipSpec& entry);

// A clip for seeking: frame i carries i in binary in its top 16 rows (eight
// 8x16 blocks, bit k at block k: white 1, black 0), below that a texture that
// moves with every frame, so encoders code real motion. Time stamps are
// i + startFrames in units of 1/fps; editList asks the MP4/MOV muxers for
// an edit list (else they write none and the stream keeps its start offset).
struct NumberedClipSpec {
  const char* encoder;
  int fps;
  int frames;
  int gop;
  int bFrames;
  int startFrames;
  bool editList;
  bool openGop = false;  // libx264: GOPs that open onto the one before
};
constexpr int kNumberedWidth = 64;
constexpr int kNumberedHeight = 48;
std::string WriteNumberedClip(const std::string& path, const NumberedClipSpec& entry);
// The number a decoded luma plane carries, -1 when a block is unclear.
int NumberOfPicture(const uint8_t* luma, int pitch);

// A WebM with alpha (encoder "libvpx-vp9" or "libvpx", yuva420p) of `frames`
// frames at 10 fps: the left half opaque, the right half fully transparent;
// luma LumaOfFrame(i).
std::string WriteAlphaWebm(const std::string& path, const char* encoderName, int frames, int width, int height);

// A PNG (rgba) of width x height: the left half opaque red, the right half
// blue with alpha 128.
std::string WritePng(const std::string& path, int width, int height);

// A PNG of 16 bits a channel (rgba64): a grey ramp across the width, value
// x * 65535 / (width - 1), alpha opaque.
std::string WritePng16(const std::string& path, int width, int height);

// An FFV1 Matroska clip of 2 frames at 10 fps in a 16-bit-container YUV
// format (yuv420p10le, yuv444p12le, ...): luma a ramp across the width from
// black to white of the format's depth (limited range), chroma neutral.
std::string WriteDeepRamp(const std::string& path, int format, int width, int height);

// A lossless WebP with alpha: the top half opaque green, the bottom half fully
// transparent.
std::string WriteWebp(const std::string& path, int width, int height);

// A baseline JPEG of a flat colour given in RGB.
std::string WriteJpeg(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b);

// An animated GIF of `frames` frames, 100 ms each; frame i is grey 40 * i.
std::string WriteGif(const std::string& path, int frames, int width, int height);

// A WAV file of 0.2 s of silence: a file without a video stream.
std::string WriteWav(const std::string& path);

// A Matroska file whose stream 0 is audio (PCM) and stream 1 video (MPEG-4,
// 25 fps, `frames` frames numbered as in WriteClip).
std::string WriteAudioAndVideo(const std::string& path, int frames);

// A copy of a PNG whose header claims width x height (checksum fixed).
std::string WritePngClaimingSize(const std::string& from, const std::string& to, uint32_t width, uint32_t height);

// Copies the first `keep` fraction of a file.
std::string WriteTruncatedCopy(const std::string& from, const std::string& to, double keep);

// A file of pseudo-random bytes.
std::string WriteGarbage(const std::string& path, size_t bytes);

// A fresh directory for one test program's media, removed by the caller
// (RemoveDir keeps it when QHOST_KEEP_MEDIA is set, to look at the files).
std::string MakeTempDir();
void RemoveDir(const std::string& dir);

}  // namespace hosttest

#endif  // TESTS_HOST_CORE_MEDIA_MAKER_H
