// Sources that demux and decode a file with libavformat and libavcodec.
#ifndef QHOST_QUENDRA_FILE_SOURCE_H
#define QHOST_QUENDRA_FILE_SOURCE_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "quendra/media.h"
#include "quendra/picture_pool.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace qhost {

class Frame;
struct ColourSettings;

// Times are milliseconds from the video stream's start. A frame's duration
// runs to the next frame's time (so times and durations tile exactly); the
// last frame's runs to the file's length where the file gives one, else it
// comes from its packet or the frame rate. A file holding a
// single picture (PNG, JPEG, a one-frame GIF) delivers it once, then reports
// its end; Seek to any time delivers it again. Decoded formats without a host
// code (and YUV of the other range than the job colour's: limited by
// default) are converted to the nearest code: YUV in the host's
// range of the same chroma layout, 35/60 for YUV with alpha, 30 for RGB,
// palette and grey with alpha; deeper samples keep their depth (16-bit
// YUV of the same chroma layout, 4:4:4 where there is none, or 16-bit RGB
// 43/45, as PNG's 16 bits a channel).
//
// A video (not a single picture) is decoded ahead of the reader on a thread
// of the source's own, from the first ReadFrame after opening or seeking:
// while the caller composes one frame the next ones are decoded and made
// ready to lend (copied out of the decoder's hands, converted), so a clip's
// decoding overlaps the rest of the caller's work. At most kReadAhead frames
// wait; Seek stops the thread and drops them before it moves. The source is
// still driven by one thread at a time, as every source is.
class FileSource final : public Quendra::IVideoSource {
 public:
  // Opens the file's video stream (videoStream -1: the best one) and decodes
  // its first frame. Null with *error and *code (10021008: cannot open, read
  // or decode, with the file name and FFmpeg's reason; 10021009: no video
  // stream or no decoder) on failure. Frames carry `colour` and leave in
  // its YUV range.
  static FileSource* Open(const std::string& path, int32_t videoStream,
                          const std::shared_ptr<const ColourSettings>& colour, std::string* error, int32_t* code);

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
  // A decoded picture. Once ready, `frame` is one to lend, of its own and
  // in host format `code`, or (code -1) one that cannot be delivered, kept
  // for its times. Pictures passed over by a seek are never readied.
  struct Decoded {
    AVFrame* frame = nullptr;
    bool ready = false;
    int32_t code = -1;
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
    bool toFullRange = false;  // the job colour's range
    int toMatrix = 2;          // and matrix
    bool operator==(const NormaliserKey& o) const {
      return width == o.width && height == o.height && format == o.format && fullRange == o.fullRange &&
             code == o.code && matrix == o.matrix && toFullRange == o.toFullRange && toMatrix == o.toMatrix;
    }
  };

  static SwsContext* MakeNormaliser(const NormaliserKey& key);

  FileSource(const std::string& path, std::shared_ptr<const ColourSettings> colour)
      : path_(path), colour_(std::move(colour)) {}
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool OpenInput(int32_t videoStream, std::string* error, int32_t* code);
  void CloseInput();
  // Decoding and readying are run by one thread at a time: the read-ahead
  // thread while it runs, else the caller's.
  bool DecodeNext(Decoded* out);
  void Ready(Decoded* decoded);
  // The next picture: from the read-ahead thread (started here) when `ahead`,
  // else decoded on the caller's thread.
  bool NextDecoded(Decoded* out, bool ahead);
  void ReadAhead();
  void StopReadAhead();
  void Drop(Decoded* decoded);
  void FillQueue(bool ahead = false);
  int32_t LastFrameDuration(const Decoded& last) const;
  // Puts the demuxer at the key frame before t (t 0: the file's first
  // picture, checked, or the file opened again); false with an error in the
  // sink when the file cannot be opened again.
  bool Rewind(int32_t t);
  bool Reopen();
  // The host frame of a picture (readied here if it is not yet), taking
  // its frame (`keep`: a copy, for a single picture delivered again after
  // each seek).
  Frame* Deliver(Decoded* decoded, int32_t duration, bool keep);
  int32_t ToMs(int64_t ts) const;

  std::string path_;
  std::shared_ptr<const ColourSettings> colour_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* normaliser_ = nullptr;
  NormaliserKey normaliserKey_;
  PicturePool pool_;  // the copied and converted pictures lent out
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

  static constexpr std::size_t kReadAhead = 2;
  std::thread ahead_;
  std::mutex aheadMutex_;
  std::condition_variable aheadChanged_;
  std::deque<Decoded> aheadFrames_;
  bool aheadStop_ = false;
  bool aheadEnded_ = false;
  bool aheadFailed_ = false;  // no thread could be started: decode on the caller's
};

}  // namespace qhost

#endif  // QHOST_QUENDRA_FILE_SOURCE_H
