// The background video as the tool reads it: its demuxer and video decoder.
// Packets of the other streams it keeps are handed on untouched, in their
// own time bases.
#ifndef MONTARIX_TOOL_INPUT_FILE_H
#define MONTARIX_TOOL_INPUT_FILE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "common/av_ptr.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace mxtool {

// Threads of the background video's decoder when decoding sets a render's
// pace (no output, raw frames, a quick encoder), and when an encoder that
// runs threads of its own does.
int BackgroundDecoderThreads();
int DecoderThreadsBesideEncoder();

class InputFile {
 public:
  // file: a path, or "-" for standard input (a pipe). `shown` names it in
  // messages. Throws HostError when it cannot be opened, holds no video or
  // has no decoder for it.
  //
  // Strict: the first sign of damage (a packet the demuxer or decoder
  // refuses, a picture decoded with errors, the video ending before its
  // container said) throws HostError; the decoders are asked to refuse
  // damage they would conceal. Otherwise damaged pictures are left out or
  // concealed, and WarnDamage says what happened.
  InputFile(const std::string& file, const std::string& shown, int decoderThreads, bool strict = false);
  // The file as messages name it.
  const std::string& shown() const { return shown_; }
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const AVFormatContext* format() const { return format_; }
  const AVStream* video() const;
  int videoIndex() const { return videoIndex_; }
  AVRational timeBase() const;
  // The video stream's first time stamp (when it gives none: its first
  // decoded frame's, once decoded; 0 before).
  int64_t startPts() const { return startPts_; }
  AVPixelFormat pixelFormat() const;
  int width() const;
  int height() const;
  bool seekable() const;
  // The video's length in ms from its start; -1 when unknown.
  int64_t DurationMs() const;
  // Its display matrix (9 int32), null when it has none.
  const int32_t* DisplayMatrix() const;
  // The nominal frame rate when constant, {0, 1} when variable or unknown.
  AVRational NominalRate() const;
  // One frame's span at the nominal rate, in the video's time base (1 when unknown).
  int64_t FrameStep() const;
  // ms from the video stream's start of a time stamp in time base tb.
  int64_t ToMs(int64_t ts, AVRational tb) const;

  // One warning of what was concealed and where the video ended early, if
  // it did; once, after the last frame was decoded.
  void WarnDamage();

  // The streams whose packets Decode hands to `sink` (with the stream index).
  void Copy(std::vector<int> streams, std::function<void(AvPacketPtr, int)> sink);

  // Seeks so that decoding goes on at a key frame displayed at or before
  // video time stamp pts, so that the frames decoded from there are those a
  // decode from the start gives. Demuxers that seek by bytes or by decoding
  // time (MPEG-TS, MPEG-PS) can land past that frame or mid-picture: the
  // packets read are checked, and the seek goes back further until a key
  // frame at or before pts comes first (at worst, to the start). False (the
  // position kept) when the input cannot seek.
  bool SeekTo(int64_t pts);

  // The next decoded video frame in display order, its best_effort_timestamp
  // its time stamp (a frame without one follows the one before); false at
  // the end of the video. Packets of copied streams read on the way go to the sink.
  bool Decode(AvFramePtr* frame);

  // The frame the next Decode gives, decoded now and kept for it; null at
  // the end of the video. A seek drops it.
  const AVFrame* Peek();

  // Reads the rest of the input for the copied streams, until `done` says
  // of a packet (stream, ms from the video's start) that it is past what
  // is wanted, for every copied stream, or the input ends.
  void DrainCopied(const std::function<bool(int, int64_t)>& done);

  // Makes reading give up (from any thread) where FFmpeg looks at the
  // interrupt flag: between packets and in the demuxers' own loops. A read
  // blocked on a pipe still waits for its next bytes.
  void Interrupt() { interrupted_ = true; }

  // Time stamps of every video packet in the input, read without decoding
  // and sorted, where the last one ends and (when asked) how many video
  // packets there are; false when some packet has none. Leaves the input at
  // its start (seekable inputs only).
  bool ScanVideoTimes(std::vector<int64_t>* times, int64_t* endPts, int64_t* packets = nullptr);

 private:
  bool ReadPacket();
  // A decoded frame's display time in the video's time base (NOPTS when
  // neither it nor the frames before it give one).
  int64_t DisplayTime(const AVFrame& frame);
  // A sign of damage at time stamp pts (of the video's time base; NOPTS:
  // unknown): thrown when strict, else counted.
  void Damaged(const std::string& cause, int64_t pts);
  // At the end of the video: whether it ended before its container said.
  void CheckEnd();
  int64_t ExpectedEndMs() const;
  // Whether the container's lengths say where it ends, counted from 0, not
  // how long it is (Matroska's segment duration and DURATION tags).
  bool LengthsCountFromZero() const;
  void Hand(int stream);
  // One av_seek_frame to video time stamp ts (the start when at or before
  // it), then the packets up to the first video key frame: its time stamp
  // in *keyPts (INT64_MAX when none came), the other streams' packets read
  // on the way kept in queued_ to be read again.
  bool SeekOnce(int64_t ts, int64_t* keyPts);
  void ClearQueued();
  void SeekToStart();

  static int IsInterrupted(void* self);

  std::string shown_;
  std::atomic<bool> interrupted_{false};
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  // Packets read while seeking, handed out by ReadPacket before new ones.
  std::deque<AVPacket*> queued_;
  AvFramePtr peeked_;
  int videoIndex_ = -1;
  int64_t startPts_ = 0;
  std::vector<bool> copied_;
  std::function<void(AvPacketPtr, int)> sink_;
  bool startFromFrame_ = false;
  int64_t lastPts_ = INT64_MIN;  // AV_NOPTS_VALUE
  int64_t lastDuration_ = 1;
  bool partlyStamped_ = false;  // some pictures came without a time stamp
  bool inputDone_ = false;
  bool decoderDone_ = false;
  int badPackets_ = 0;
  int lastError_ = 0;
  bool strict_ = false;
  bool sought_ = false;       // frames before the end may have been skipped
  int64_t decodedFrames_ = 0;
  int64_t damaged_ = 0;       // damaged packets and pictures concealed
  std::string firstDamage_;   // the first one's cause, with its time
  std::string shortEnd_;      // where the video ended early; empty when it did not
  bool warned_ = false;
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_INPUT_FILE_H
