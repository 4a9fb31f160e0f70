// Where rendered frames go: a small table of backends chosen by the output
// file's extension, "-" (standard output, container by --format) or --null.
#ifndef MONTARIX_TOOL_OUTPUT_H
#define MONTARIX_TOOL_OUTPUT_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "job/job.h"
#include "quendra/media.h"

struct AVChapter;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace mxtool {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the output's video stream is, known before the first frame.
struct VideoStreamInfo {
  int32_t width = 0;   // of the frames given to Write (upright when rotated); 0: the first frame's
  int32_t height = 0;
  // The background's decoded format: its depth and chroma layout are kept
  // where the encoder can; AV_PIX_FMT_NONE for a canvas background.
  AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
  // The background's codec and its profile (-99, FF_PROFILE_UNKNOWN: none
  // said): a ProRes source is written as ProRes of its profile by default.
  AVCodecID sourceCodec = AV_CODEC_ID_NONE;
  int sourceProfile = -99;
  AVRational timeBase{1, 1000};  // of Write's pts and duration
  AVRational frameRate{0, 1};    // nominal rate; {0, 1}: variable or unknown
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;  // as decided by the input side (untagged SD: BT.601, HD: BT.709)
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  std::vector<uint8_t> displayMatrix;  // 9 int32 to carry on the stream (--no-autorotate); empty: none
  AVRational sampleAspect{0, 1};       // pixel aspect ratio; {0, 1}: unknown
  AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
  // AV_FIELD_TT / AV_FIELD_BB: the frames hold two fields, top or bottom one
  // first, and are encoded and tagged so; AV_FIELD_PROGRESSIVE: whole
  // pictures (deinterlaced); AV_FIELD_UNKNOWN: nothing said.
  AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
  // The frames' colour is premultiplied by their alpha (a canvas): writers
  // divide it out, so files hold straight colour.
  bool premultiplied = false;
  std::vector<uint8_t> masteringDisplay;  // an AVMasteringDisplayMetadata to carry; empty: none
  std::vector<uint8_t> contentLight;      // an AVContentLightMetadata to carry; empty: none
  std::string timecode;                   // of the first frame ("01:00:01:00"), for a tmcd track or tag; empty: none
};

// A chapter of the background cut to the span rendered, in its own time base.
struct KeptChapter {
  const AVChapter* source = nullptr;  // its id, time base and title
  int64_t start = 0;
  int64_t end = 0;
};

// The background's other streams, copied packet for packet.
struct CopiedStreams {
  const AVFormatContext* source = nullptr;  // the background's demuxer: stream parameters, time bases,
                                            // language/disposition, container metadata (title, creation_time)
  std::vector<int> streams;                 // its stream indices whose packets come through WritePacket
  std::vector<int> attachments;             // its attachment streams (fonts), kept where the container holds them
  std::vector<KeptChapter> chapters;        // its chapters within the span rendered
};

struct OutputParams {
  EncodeSettings encode;  // job.h
  std::string format;     // container name for "-" (nut, matroska, mpegts, yuv4mpegpipe); empty: by extension
  VideoStreamInfo video;
  CopiedStreams copied;
  std::vector<std::pair<std::string, std::string>> tags;  // container metadata to add (segment tags)
};

class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  // Appends one composed frame (any host format; the writer converts it) with
  // its pts and duration in video.timeBase. `original` is the background's
  // decoded frame before composing, in video.sourceFormat, or null: a writer
  // deeper than 8 bits keeps the pixels composing left unchanged at their full
  // depth. `fields`: how this frame holds its fields (AV_FIELD_TT, _BB or
  // _PROGRESSIVE; AV_FIELD_UNKNOWN: as video.fieldOrder says), flagged on
  // it where the stream is interlaced. Throws OutputError.
  virtual void Write(Quendra::IVideoFrame* frame, const AVFrame* original, int64_t pts, int64_t duration,
                     AVFieldOrder fields) = 0;
  // A packet of copied stream `sourceStream` (an entry of copied.streams), in
  // that stream's own time base; the writer rescales, interleaves, re-encodes
  // (audio the container cannot hold: AAC in .mp4/.mov), converts (subtitles
  // to mov_text) or drops it (with a warning naming the stream, once).
  // The packet's contents are taken: it is left blank.
  virtual void WritePacket(AVPacket* packet, int sourceStream) = 0;
  // Completes the file. Throws OutputError. A writer destroyed without
  // Finish leaves no file behind.
  virtual void Finish() = 0;
};

struct OutputBackend {
  const char* name;
  const char* extensions[4];  // lower case, with the dot; unused entries null
  bool singleFrame;           // takes one picture, not a sequence
  const char* description;
  std::unique_ptr<OutputWriter> (*open)(const std::string& path, const OutputParams& params);
  // What CheckOutput asks of this backend; null: nothing beyond the common checks.
  void (*check)(const std::string& path, const OutputParams& params) = nullptr;
};

// The backend for a file name by its extension (case-insensitive), or null;
// "-" gives the pipe backend.
const OutputBackend* FindOutputBackend(const std::string& path);

// --null: decodes and processes, writes nothing.
const OutputBackend* NullOutputBackend();

// Every backend with a file extension, for help texts; ends with an entry
// whose name is null.
const OutputBackend* OutputBackends();

// Whether the output (path, or "-" with `format`) keeps the tags by which
// join places a piece: Matroska and WebM do, MP4 and the rest do not.
bool KeepsPieceTags(const std::string& path, const std::string& format);

// Checks everything that can be known before rendering (codec in this
// FFmpeg, container can hold it, sizes the encoder/pixel format can hold,
// pipe format known) and throws OutputError with a clear message.
void CheckOutput(const OutputBackend& backend, const std::string& path, const OutputParams& params);

// What a writer holds at its peak, known before the first frame: an
// encoder's look-ahead, reference and thread frames at the chosen settings,
// a picture writer's converted copy; nothing for writers that hold no frame.
struct WriterMemory {
  std::string what;  // "encoder libx264 (medium, 22 threads: 92 frames)"
  int64_t bytes = 0;
};
// Throws OutputError as CheckOutput does (writer_memory.cpp).
WriterMemory EstimateWriterMemory(const OutputBackend& backend, const std::string& path, const OutputParams& params);

// The part of CheckOutput every backend shares: sizes, time base, frame rate,
// display matrix.
void CheckStreamInfo(const VideoStreamInfo& video);

// The backends' openers and checks (output_*.cpp).
std::unique_ptr<OutputWriter> OpenVideoOutput(const std::string& path, const OutputParams& params);
std::unique_ptr<OutputWriter> OpenPipeOutput(const std::string& path, const OutputParams& params);
std::unique_ptr<OutputWriter> OpenY4mOutput(const std::string& path, const OutputParams& params);
std::unique_ptr<OutputWriter> OpenPngOutput(const std::string& path, const OutputParams& params);
std::unique_ptr<OutputWriter> OpenNullOutput(const std::string& path, const OutputParams& params);
void CheckVideoOutput(const std::string& path, const OutputParams& params);
void CheckPipeOutput(const std::string& path, const OutputParams& params);
void CheckY4mOutput(const std::string& path, const OutputParams& params);
void CheckPngOutput(const std::string& path, const OutputParams& params);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_OUTPUT_H
