/*
 * Re-encodes one audio stream: packets are decoded, resampled to a format the encoder takes, cut
 * into encoder-sized frames and handed to the muxer. Write pushes a packet through Decoded, which
 * fills a sample queue, and Encode, which empties it through SendToEncoder. Attach must come
 * before the first encoded packet, since its stream index is read there, and Finish comes last to
 * flush each stage in turn. One running sample count, nextPts_, times the whole output.
 */
#include "output/audio_transcoder.h"

#include <algorithm>
#include <climits>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "common/av_error.h"
#include "output/media_file.h"
#include "output/muxer.h"
#include "output/output.h"

namespace mxtool {
namespace {

void Check(int result, const std::string& what) { CheckAv<OutputError>(result, what); }

// For a list of 48000, 24000 and 16000, a source at 22050 gets 24000 and one at 96000 gets 48000.
// Going up first keeps the source's full bandwidth where the encoder can.
int ChooseRate(const AVCodec* encoder, int source) {
  const int* rates = encoder->supported_samplerates;
  // No list means the encoder names no limits, so the source's rate is kept, or 48000 when that is
  // unknown.
  if (!rates || source <= 0) return source > 0 ? source : 48000;
  int best = 0;
  for (const int* r = rates; *r; ++r) {
    if (*r == source) return source;
    // The lowest rate above the source's, else the highest below it.
    if (*r > source && (best < source || *r < best)) best = *r;
    // Holds only while no higher rate has been found; best starts at 0, which counts as below the
    // source.
    if (*r < source && best < source && *r > best) best = *r;
  }
  return best ? best : source;
}

void ChooseLayout(const AVCodec* encoder, const AVChannelLayout& source, AVChannelLayout* out) {
  AVChannelLayout wanted;
  // A layout with no known speaker order, or an invalid one, is replaced by the default for its
  // channel count, or by stereo when there is no count.
  if (source.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&source) == 0) {
    av_channel_layout_default(&wanted, source.nb_channels > 0 ? source.nb_channels : 2);
  } else {
    av_channel_layout_copy(&wanted, &source);
  }
  const AVChannelLayout* layouts = encoder->ch_layouts;
  // The struct is handed over as it is, so *out now owns what wanted held and wanted must not be
  // released here.
  if (!layouts) {
    *out = wanted;
    return;
  }
  const AVChannelLayout* sameCount = nullptr;
  const AVChannelLayout* stereo = nullptr;
  const AVChannelLayout stereoLayout = AV_CHANNEL_LAYOUT_STEREO;
  // The list ends with a zeroed layout, which has no channels.
  for (const AVChannelLayout* l = layouts; l->nb_channels; ++l) {
    if (av_channel_layout_compare(l, &wanted) == 0) {
      *out = wanted;
      return;
    }
    if (!sameCount && l->nb_channels == wanted.nb_channels) sameCount = l;
    if (!stereo && av_channel_layout_compare(l, &stereoLayout) == 0) stereo = l;
  }
  av_channel_layout_uninit(&wanted);
  // Without an exact match, the same channel count comes first, then stereo, then the encoder's
  // first layout: six channels into an encoder with mono and stereo become stereo.
  av_channel_layout_copy(out, sameCount ? sameCount : stereo ? stereo : layouts);
}

}  // namespace

AudioTranscoder::AudioTranscoder(const AVStream* source, AVCodecID target, Muxer& muxer) : muxer_(muxer) {
  // A constructor that throws never gets its destructor run, so the handler has to free what was
  // made so far.
  try {
    const AVCodecParameters* par = source->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) throw OutputError(std::string("this FFmpeg cannot decode ") + avcodec_get_name(par->codec_id));
    const AVCodec* encoder = avcodec_find_encoder(target);
    if (!encoder) throw OutputError(std::string("this FFmpeg has no ") + avcodec_get_name(target) + " encoder");
    decoder_ = avcodec_alloc_context3(decoder);
    encoder_ = avcodec_alloc_context3(encoder);
    FollowLogLevel(decoder_);
    FollowLogLevel(encoder_);
    decoded_ = av_frame_alloc();
    chunk_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!decoder_ || !encoder_ || !decoded_ || !chunk_ || !packet_) throw OutputError("out of memory");
    Check(avcodec_parameters_to_context(decoder_, par), "audio parameters");
    // Decoded rescales time stamps from this unit, so it has to match the source stream's.
    decoder_->pkt_timebase = source->time_base;
    Check(avcodec_open2(decoder_, decoder, nullptr), std::string("cannot open the ") + decoder->name + " decoder");

    encoder_->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // Read from the opened decoder, since opening it may correct the rate and layout the container
    // gave.
    encoder_->sample_rate = ChooseRate(encoder, decoder_->sample_rate);
    ChooseLayout(encoder, decoder_->ch_layout, &encoder_->ch_layout);
    // 64 kbit/s a channel: 128000 for stereo, with the cap reached at eight channels.
    encoder_->bit_rate = std::min<int64_t>(64000 * encoder_->ch_layout.nb_channels, 512000);
    // One tick is one sample, which lets nextPts_ advance by plain sample counts.
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    // Must be set before the encoder opens, as that is when it puts its headers in extradata.
    if (muxer.needsGlobalHeader()) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(encoder_, encoder, nullptr), std::string("cannot open the ") + encoder->name + " encoder");
    // Encoders that take frames of any length report 0 and get 1024.
    frameSize_ = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;

    Check(swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate,
                              &decoder_->ch_layout, decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr),
          "audio resampler");
    Check(swr_init(resampler_), "audio resampler");
    // Four frames is just the starting size; av_audio_fifo_write enlarges the queue when needed.
    fifo_ = av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, frameSize_ * 4);
    if (!fifo_) throw OutputError("out of memory");

    chunk_->format = encoder_->sample_fmt;
    chunk_->sample_rate = encoder_->sample_rate;
    Check(av_channel_layout_copy(&chunk_->ch_layout, &encoder_->ch_layout), "audio layout");
    // av_frame_get_buffer sizes the buffer from the format, layout and sample count, so all three
    // are set before it.
    chunk_->nb_samples = frameSize_;
    Check(av_frame_get_buffer(chunk_, 0), "out of memory");
  } catch (...) {
    Free();
    throw;
  }
}

AudioTranscoder::~AudioTranscoder() { Free(); }

// Copies the opened encoder's parameters, extradata included. The stream is borrowed: Free does
// not release it.
void AudioTranscoder::Attach(AVStream* out) {
  out_ = out;
  Check(avcodec_parameters_from_context(out->codecpar, encoder_), "audio parameters");
  out->time_base = encoder_->time_base;
}

// Also runs on a half-built object, so members may still be null.
void AudioTranscoder::Free() {
  avcodec_free_context(&decoder_);
  avcodec_free_context(&encoder_);
  swr_free(&resampler_);
  if (fifo_) av_audio_fifo_free(fifo_);
  fifo_ = nullptr;
  av_frame_free(&decoded_);
  av_frame_free(&chunk_);
  av_packet_free(&packet_);
  // The samples and the array of channel pointers are two allocations; the samples go first, as
  // they are reached through the array.
  if (converted_) av_freep(&converted_[0]);
  av_freep(&converted_);
}

// Empties the caller's packet even when decoding fails, because it is released before the result
// is checked.
void AudioTranscoder::Write(AVPacket* packet) {
  if (finished_) throw OutputError("the audio stream is finished");
  const int sent = avcodec_send_packet(decoder_, packet);
  av_packet_unref(packet);
  // A damaged packet loses its own samples, not the stream.
  if (sent < 0 && sent != AVERROR_INVALIDDATA) Check(sent, "audio decoding failed");
  // Drains the decoder after each packet, so the next send finds it ready for input.
  Decoded();
  Encode(false);
}

void AudioTranscoder::Decoded() {
  for (;;) {
    const int result = avcodec_receive_frame(decoder_, decoded_);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    if (result == AVERROR_INVALIDDATA) continue;
    Check(result, "audio decoding failed");
    // INT64_MIN means nothing has been decoded yet. Only the first frame's time is used, so 90000
    // in 1/90000 s starts the output at 48000 for 48 kHz; from there Encode counts samples.
    if (nextPts_ == INT64_MIN) {
      const int64_t pts = decoded_->best_effort_timestamp;
      nextPts_ = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, decoder_->pkt_timebase, encoder_->time_base);
    }
    // An upper bound that includes samples the resampler held back from earlier calls.
    const int room = swr_get_out_samples(resampler_, decoded_->nb_samples);
    Check(room, "audio resampling failed");
    if (room > convertedCapacity_) {
      if (converted_) av_freep(&converted_[0]);
      av_freep(&converted_);
      // Zeroed before allocating, so a failure does not leave a capacity for a buffer that is
      // gone.
      convertedCapacity_ = 0;
      Check(av_samples_alloc_array_and_samples(&converted_, nullptr, encoder_->ch_layout.nb_channels, room,
                                               encoder_->sample_fmt, 0),
            "out of memory");
      convertedCapacity_ = room;
    }
    const int count = swr_convert(resampler_, converted_, convertedCapacity_,
                                  const_cast<const uint8_t**>(decoded_->extended_data), decoded_->nb_samples);
    // Released before the check, so a failed conversion does not keep the frame.
    av_frame_unref(decoded_);
    Check(count, "audio resampling failed");
    Queue(converted_, count);
  }
}

void AudioTranscoder::Queue(const uint8_t* const* samples, int count) {
  if (count <= 0) return;
  void** data = reinterpret_cast<void**>(const_cast<uint8_t**>(samples));
  if (av_audio_fifo_write(fifo_, data, count) < count) {
    throw OutputError("out of memory");
  }
}

// A null frame starts the flush, and the loop then runs to the end of the stream; with a real
// frame it stops once the encoder wants more input.
void AudioTranscoder::SendToEncoder(AVFrame* frame) {
  Check(avcodec_send_frame(encoder_, frame), "audio encoding failed");
  for (;;) {
    const int result = avcodec_receive_packet(encoder_, packet_);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    Check(result, "audio encoding failed");
    packet_->stream_index = out_->index;
    packet_->time_base = encoder_->time_base;
    muxer_.Write(packet_);
    av_packet_unref(packet_);
  }
}

// Takes whole frames only, leaving the rest queued for later packets; with last set it empties the
// queue.
void AudioTranscoder::Encode(bool last) {
  while (av_audio_fifo_size(fifo_) >= frameSize_ || (last && av_audio_fifo_size(fifo_) > 0)) {
    // The encoder may still hold a reference to the previous chunk's buffer; this gives the frame
    // its own copy before it is overwritten.
    Check(av_frame_make_writable(chunk_), "out of memory");
    const int count = std::min(frameSize_, av_audio_fifo_size(fifo_));
    chunk_->nb_samples = frameSize_;
    if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(chunk_->data), count) < count) {
      throw OutputError("audio queue failed");
    }
    // Reached only on the last chunk. With 1500 samples queued and frames of 1024, the second
    // holds 476: it is sent short if the encoder allows that, else filled with 548 samples of
    // silence.
    if (count < frameSize_) {
      if (encoder_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) {
        chunk_->nb_samples = count;
      } else {
        av_samples_set_silence(chunk_->data, count, frameSize_ - count, encoder_->ch_layout.nb_channels,
                               encoder_->sample_fmt);
      }
    }
    chunk_->pts = nextPts_;
    // Padding is counted too, as the encoder received it.
    nextPts_ += chunk_->nb_samples;
    SendToEncoder(chunk_);
  }
}

void AudioTranscoder::Finish() {
  if (finished_) return;
  // Set before the work, so a second call does nothing even if this one throws, and Write refuses
  // further packets.
  finished_ = true;
  // A null packet makes the decoder give up the frames it has delayed.
  Check(avcodec_send_packet(decoder_, nullptr), "audio decoding failed");
  Decoded();
  // With no frame decoded there is no output buffer and nothing queued, so just the encoder is
  // flushed.
  if (nextPts_ != INT64_MIN) {
    // What the resampler still holds.
    for (;;) {
      // Null input drains the resampler's delay, repeated until it returns nothing, and before
      // Encode(true) so that this tail joins the last chunk.
      const int count = swr_convert(resampler_, converted_, convertedCapacity_, nullptr, 0);
      Check(count, "audio resampling failed");
      if (count == 0) break;
      Queue(converted_, count);
    }
    Encode(true);
  }
  // Must follow the last chunk, because an encoder takes no more frames once its flush has begun.
  SendToEncoder(nullptr);
}

}  // namespace mxtool
