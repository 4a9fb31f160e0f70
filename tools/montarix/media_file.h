// Encoding pictures into files with FFmpeg: a video file writer and a PNG
// encoder working on FFmpeg frames. The output backends are built on them;
// tests use them to make their own media.
#ifndef MONTARIX_TOOL_MEDIA_FILE_H
#define MONTARIX_TOOL_MEDIA_FILE_H

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "job.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace mxtool {

// Writes frames of one size and FFmpeg format into a container chosen by the
// file name (.mp4, .mkv, ...). Every failure throws OutputError; a writer
// destroyed before Finish removes its file.
class VideoFileWriter {
 public:
  // codec: "h264" (libx264), "mpeg4" or "ffv1"; empty: h264 when this
  // FFmpeg has libx264, else mpeg4.
  VideoFileWriter(const std::string& path, const std::string& codec, int32_t width, int32_t height,
                  AVPixelFormat format, AVRational timeBase, AVRational frameRate);
  ~VideoFileWriter();
  VideoFileWriter(const VideoFileWriter&) = delete;
  VideoFileWriter& operator=(const VideoFileWriter&) = delete;

  // The frame must have the writer's size and format; pts and duration in
  // the writer's time base.
  void Write(AVFrame* frame);
  void Finish();
  const std::string& codecName() const { return codecName_; }

 private:
  void Drain(bool flush);
  // Frees everything; removes the file unless it was finished.
  void Close();

  std::string path_;
  std::string codecName_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool headerWritten_ = false;
  bool finished_ = false;
};

// The encoder's name for a codec choice ("h264" -> "libx264", empty -> the
// default); throws OutputError for an unknown codec or one this FFmpeg lacks.
std::string EncoderFor(const std::string& codec);

// A PNG file's bytes for a picture of rgb24 or rgba rows. Throws OutputError.
std::vector<uint8_t> EncodePng(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                               bool withAlpha);

// Writes bytes to path (replacing it). Throws OutputError.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// FFmpeg's text for an error number.
std::string AvErrorString(int error);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_MEDIA_FILE_H
