// Audio the output container cannot hold as it is: decoded, resampled to
// what the target encoder takes, and encoded (AAC in .mp4/.mov, Opus in
// WebM), its time stamps starting where the source's do.
#ifndef MONTARIX_TOOL_AUDIO_TRANSCODER_H
#define MONTARIX_TOOL_AUDIO_TRANSCODER_H

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "output/stream_copy.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct SwrContext;

namespace mxtool {

class AudioTranscoder final : public StreamRoute {
 public:
  // Throws OutputError when the source cannot be decoded or the target
  // encoded.
  AudioTranscoder(const AVStream* source, AVCodecID target, Muxer& muxer);
  ~AudioTranscoder() override;
  AudioTranscoder(const AudioTranscoder&) = delete;
  AudioTranscoder& operator=(const AudioTranscoder&) = delete;

  void Attach(AVStream* out) override;
  void Write(AVPacket* packet) override;
  void Finish() override;

 private:
  void Decoded();                // resamples and queues what the decoder gives
  void Queue(const uint8_t* const* samples, int count);
  void Encode(bool last);        // encodes the queue's whole frames (and the rest when last)
  void SendToEncoder(AVFrame* frame);
  void Free();

  Muxer& muxer_;
  AVStream* out_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVFrame* chunk_ = nullptr;     // one encoder frame, reused
  AVPacket* packet_ = nullptr;
  uint8_t** converted_ = nullptr;  // resampler output, grown when needed
  int convertedCapacity_ = 0;
  int frameSize_ = 0;
  int64_t nextPts_ = INT64_MIN;  // in 1/sample rate
  bool finished_ = false;
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_AUDIO_TRANSCODER_H
