// Sources that demux and decode a file with libavformat and libavcodec.
#ifndef QHOST_QUENDRA_FILE_SOURCE_H
#define QHOST_QUENDRA_FILE_SOURCE_H

#include <cstdint>
#include <string>

#include "quendra/media.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace qhost {

class Frame;

// Times are milliseconds from the video stream's start. A frame's duration
// runs to the next frame's time (so times and durations tile exactly); the
// last frame's runs to the file's length where the file gives one, else it
// comes from its packet or the frame rate. A file holding a
// single picture (PNG, JPEG, a one-frame GIF) delivers it once, then reports
// its end; Seek to any time delivers it again. Decoded formats without a host
// code (and YUV of the other range than the host's, SetConverterColour:
// limited by default) are converted to the nearest code: YUV in the host's
// range of the same chroma layout, 35/60 for YUV with alpha, 30 for RGB,
// palette and grey with alpha.
class FileSource final : public Quendra::IVideoSource {
 public:
  // Opens the file's video stream (videoStream -1: the best one) and decodes
  // its first frame. Null with *error and *code (10021008: cannot open, read
  // or decode, with the file name and FFmpeg's reason; 10021009: no video
  // stream or no decoder) on failure.
  static FileSource* Open(const std::string& path, int32_t videoStream, std::string* error, int32_t* code);

  int32_t VideoStream() const { return stream_; }
  // The first stream of an FFmpeg media type, -1 when there is none.
  int32_t FirstStream(int type) const;
  // Whether stream `index` exists and is of the FFmpeg media type.
  bool IsStreamOfType(int32_t index, int type) const;
  bool IsStill() const { return still_; }

  void* GetInterface(const char* name) override;
  // The next ReadFrame delivers the frame shown at t (the last one starting
  // at or before t; the first one for t before it); past the last frame's end
  // the source is at its end. Seeks to a key frame before t and decodes
  // forward from it (packets before that key frame left out; pictures
  // that end by t passed over), stepping further back while the first picture
  // decoded starts after t; demuxers that land past t (by decoding time, by
  // bytes) are covered alike.
  bool Seek(int32_t t) override;
  int32_t GetDuration() override { return duration_; }
  // True with a frame lent until the next ReadFrame or Release; false
  // at the end, or for a frame that could not be delivered (the next call
  // goes on with the frame after it).
  bool ReadFrame(int32_t* a, Quendra::IVideoFrame** frame, int32_t* b, int32_t flags) override;
  bool IsEnd() override;
  void Release() override;

 private:
  struct Decoded {
    AVFrame* frame = nullptr;
    int32_t time = 0;
    int32_t naturalDuration = 0;  // from the packet or the frame rate
  };

  struct NormaliserKey {
    int width = 0;
    int height = 0;
    int format = -1;
    bool fullRange = false;
    int32_t code = -1;
    int matrix = 2;  // the stream's AVColorSpace
    bool toFullRange = false;  // the host's range
    bool operator==(const NormaliserKey& o) const {
      return width == o.width && height == o.height && format == o.format && fullRange == o.fullRange &&
             code == o.code && matrix == o.matrix && toFullRange == o.toFullRange;
    }
  };

  static SwsContext* MakeNormaliser(const NormaliserKey& key);

  explicit FileSource(const std::string& path) : path_(path) {}
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool OpenInput(int32_t videoStream, std::string* error, int32_t* code);
  void CloseInput();
  bool DecodeNext(Decoded* out);
  void Drop(Decoded* decoded);
  void FillQueue();
  int32_t LastFrameDuration(const Decoded& last) const;
  // Puts the demuxer at the key frame before t (t 0: the file's first
  // picture, checked, or the file opened again); false with an error in the
  // sink when the file cannot be opened again.
  bool Rewind(int32_t t);
  bool Reopen();
  Frame* Deliver(const Decoded& decoded, int32_t duration);
  int32_t ToMs(int64_t ts) const;

  std::string path_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* normaliser_ = nullptr;
  NormaliserKey normaliserKey_;
  int32_t stream_ = -1;
  int64_t startPts_ = 0;
  int32_t defaultDuration_ = 40;
  int32_t duration_ = 0;
  bool inputDone_ = false;
  bool decoderDone_ = false;
  int32_t lastEnd_ = 0;
  int lastError_ = 0;  // the last FFmpeg error met while reading or decoding
  bool awaitKey_ = false;  // after a seek: packets up to the first key frame are skipped
  int32_t firstTime_ = 0;  // the time of the first picture
  Decoded next_;
  Decoded after_;
  bool still_ = false;
  bool stillDelivered_ = false;
  Frame* current_ = nullptr;
};

}  // namespace qhost

#endif  // QHOST_QUENDRA_FILE_SOURCE_H
