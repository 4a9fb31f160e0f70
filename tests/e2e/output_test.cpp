// The output backends driven directly, on media the tests make with
// libavformat/libavcodec: codecs and their settings, containers refusing what
// they cannot hold, copied streams, colour tags, depth and odd sizes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "cli_harness.h"
#include "common/host_objects.h"
#include "common/messages.h"
#include "output/output.h"
#include "common/picture.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"

namespace {

using mxtool::OutputParams;
using mxtool::OutputWriter;

// ---------------------------------------------------------------- making media

struct FrameDeleter {
  // av_frame_free takes the pointer's address and nulls it; here that is the by-value parameter,
  // so the unique_ptr's own copy is left alone.
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Returns null when the planes cannot be allocated. The format and both sides have to be set
// before av_frame_get_buffer, which sizes the planes from them; alignment 0 lets libavutil pick
// one for the CPU.
FramePtr NewFrame(AVPixelFormat format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

// A source stream the maker writes.
struct AudioSpec {
  AVCodecID codec;
  const char* language;
  // AV_DISPOSITION_ flags, put on the stream as they are.
  int disposition;
  double start;  // seconds
};
// Describes one source file. The defaults give 10 frames at 25 a second, so 0.4 s of picture.
// There is no default painter: paint must be set, because Write calls it for each frame and an
// empty std::function throws.
struct SourceSpec {
  AVCodecID videoCodec = AV_CODEC_ID_FFV1;
  AVPixelFormat format = AV_PIX_FMT_YUV420P;
  int width = 64;
  int height = 48;
  int frames = 10;
  AVRational rate{25, 1};
  double videoStart = 0;  // seconds
  std::vector<AudioSpec> audio;
  // Subtitle packets are written without an encoder, so this stream has no entry in the writer's
  // encoder list.
  bool subtitle = false;  // SubRip, French, forced, two events
  std::vector<std::pair<std::string, std::string>> tags;
  // Fills a frame (the maker's format and size) for index i.
  std::function<void(AVFrame*, int)> paint;
};

// Writes the source with libavformat: video, then the audio tracks, then the
// subtitle; false with a message on failure.
class SourceWriter {
 public:
  // Runs after an early return from Write as well, so whatever was set up by then is released
  // here. The file has to be closed first, since its handle lives inside the format context freed
  // next.
  ~SourceWriter() {
    for (AVCodecContext*& c : encoders_) avcodec_free_context(&c);
    if (format_) {
      if (format_->pb) avio_closep(&format_->pb);
      avformat_free_context(format_);
    }
  }

  // Returns "" on success and a message otherwise. One object writes one file, because the context
  // and the encoder list are filled once and released by the destructor. Stream numbers follow the
  // order of creation: video is 0, audio track t is t + 1, and the subtitle comes last. Encode and
  // the audio loop rely on that order.
  std::string Write(const std::string& path, const SourceSpec& recipe) {
    if (avformat_alloc_output_context2(&format_, nullptr, nullptr, path.c_str()) < 0) return "no container";
    for (const auto& [k, v] : recipe.tags) av_dict_set(&format_->metadata, k.c_str(), v.c_str(), 0);
    // Video.
    const AVCodec* vcodec = avcodec_find_encoder(recipe.videoCodec);
    // The first encoder added, so encoders_[0] belongs to stream 0 and audio track t finds its own
    // at t + 1.
    AVCodecContext* v = Add(vcodec);
    v->width = recipe.width;
    v->height = recipe.height;
    v->pix_fmt = recipe.format;
    // One tick per frame, so a frame's time stamp is simply its index plus the offset of the
    // start.
    v->time_base = av_inv_q(recipe.rate);
    v->framerate = recipe.rate;
    // Makes each picture a key frame, so no frame of the source depends on another.
    v->gop_size = 1;
    if (avcodec_open2(v, vcodec, nullptr) < 0) return "cannot open the video encoder";
    AVStream* vs = avformat_new_stream(format_, nullptr);
    avcodec_parameters_from_context(vs->codecpar, v);
    vs->time_base = v->time_base;
    // Audio.
    for (const AudioSpec& a : recipe.audio) {
      const AVCodec* acodec = avcodec_find_encoder(a.codec);
      if (!acodec) return std::string("no encoder for ") + avcodec_get_name(a.codec);
      AVCodecContext* c = Add(acodec);
      // Takes the first sample format the encoder lists. SetSample must be able to write it:
      // 16-bit, 32-bit or float, planar or packed.
      c->sample_fmt = acodec->sample_fmts[0];
      // Opus has no 44.1 kHz mode, so that codec gets 48 kHz.
      c->sample_rate = a.codec == AV_CODEC_ID_OPUS ? 48000 : 44100;
      const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      av_channel_layout_copy(&c->ch_layout, &stereo);
      // One tick per sample, which lets the sample position serve as the time stamp further down.
      c->time_base = AVRational{1, c->sample_rate};
      c->bit_rate = 96000;
      // Containers with this flag want the codec headers in the stream parameters instead of in
      // the packets. The encoder reads the flag while opening, so it has to be set before
      // avcodec_open2.
      if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      if (avcodec_open2(c, acodec, nullptr) < 0) return std::string("cannot open ") + acodec->name;
      AVStream* s = avformat_new_stream(format_, nullptr);
      // Copied after opening, because the encoder fills in its headers and frame size only then.
      avcodec_parameters_from_context(s->codecpar, c);
      s->time_base = c->time_base;
      av_dict_set(&s->metadata, "language", a.language, 0);
      s->disposition = a.disposition;
    }
    if (recipe.subtitle) {
      // SubRip events are plain text, so the stream is described by hand and its packets are built
      // directly from strings.
      AVStream* s = avformat_new_stream(format_, nullptr);
      s->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
      s->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
      s->time_base = AVRational{1, 1000};
      av_dict_set(&s->metadata, "language", "fre", 0);
      s->disposition = AV_DISPOSITION_FORCED;
    }
    if (avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return "cannot create " + path;
    // The muxer may replace the streams' time bases here, which is why Encode rescales each packet
    // to the stream's value at that moment instead of the one asked for above.
    if (avformat_write_header(format_, nullptr) < 0) return "cannot write the header";

    // Video frames.
    const double seconds = recipe.frames * av_q2d(av_inv_q(recipe.rate));
    // The start in frame ticks: 1.0 s at 25 frames a second is 1.0 / 0.04 = 25, so the frames are
    // stamped 25, 26 and so on.
    const int64_t videoOffset = std::llround(recipe.videoStart / av_q2d(v->time_base));
    FramePtr frame = NewFrame(recipe.format, recipe.width, recipe.height);
    for (int i = 0; i < recipe.frames; ++i) {
      // The encoder may still hold a reference to the last picture. This gives the frame its own
      // buffer again where needed, so that painting does not alter a picture already sent.
      av_frame_make_writable(frame.get());
      recipe.paint(frame.get(), i);
      frame->pts = videoOffset + i;
      if (!Encode(v, frame.get(), 0)) return "video encoding failed";
    }
    // A null frame drains the encoder; pictures it still holds back would otherwise be missing
    // from the file.
    if (!Encode(v, nullptr, 0)) return "video encoding failed";
    // Audio: a 440 Hz tone from the stream's start to the video's end.
    for (std::size_t t = 0; t < recipe.audio.size(); ++t) {
      AVCodecContext* c = encoders_[t + 1];
      // PCM encoders report a frame size of 0, meaning that they take blocks of any length; 1024
      // samples is used for them.
      const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
      const int64_t first = std::llround(recipe.audio[t].start * c->sample_rate);
      // The end is counted from time zero, not from the track's start. With video from 1.0 s for
      // 0.52 s at 44100 Hz it is sample 67032, and a track starting at 0.2 s begins at sample 8820
      // and stops at the same end.
      const int64_t end = std::llround((recipe.videoStart + seconds) * c->sample_rate);
      FramePtr samples(av_frame_alloc());
      samples->format = c->sample_fmt;
      samples->nb_samples = frameSize;
      samples->sample_rate = c->sample_rate;
      av_channel_layout_copy(&samples->ch_layout, &c->ch_layout);
      av_frame_get_buffer(samples.get(), 0);
      for (int64_t pos = first; pos < end; pos += frameSize) {
        av_frame_make_writable(samples.get());
        // The last block is cut to the samples that remain, so that the track ends with the video.
        samples->nb_samples = static_cast<int>(std::min<int64_t>(frameSize, end - pos));
        // An encoder that takes neither a short last frame nor frames of varying size gets a full
        // block instead. Its tone then runs past the end by less than one frame.
        if (!(c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) &&
            !(c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
          samples->nb_samples = frameSize;
        }
        for (int n = 0; n < samples->nb_samples; ++n) {
          // The phase comes from the absolute sample position, so the sine runs on without a jump
          // from block to block and two tracks agree at the same instant. A jump would disturb the
          // count of zero crossings in ReadTone.
          const double value = 0.3 * std::sin(2 * M_PI * 440 * static_cast<double>(pos + n) / c->sample_rate);
          for (int ch = 0; ch < 2; ++ch) SetSample(samples.get(), ch, n, value);
        }
        samples->pts = pos;
        if (!Encode(c, samples.get(), static_cast<int>(t + 1))) return "audio encoding failed";
      }
      // Drains this track's encoder before the next track starts. av_interleaved_write_frame puts
      // the packets of the different streams in order.
      if (!Encode(c, nullptr, static_cast<int>(t + 1))) return "audio encoding failed";
    }
    if (recipe.subtitle) {
      const char* const texts[] = {"Bonjour", "Au revoir"};
      for (int e = 0; e < 2; ++e) {
        AVPacket* packet = av_packet_alloc();
        const std::string text = texts[e];
        av_new_packet(packet, static_cast<int>(text.size()));
        std::memcpy(packet->data, text.data(), text.size());
        // In milliseconds, matching the time base given to the stream. For a video start of 1.0 s
        // the events begin at 1100 and 1300 and last 150 each, which leaves a gap of 50 between
        // them.
        packet->pts = packet->dts = std::llround(recipe.videoStart * 1000) + 100 + e * 200;
        packet->duration = 150;
        // The subtitle was the last stream created, so it has the highest index.
        packet->stream_index = static_cast<int>(format_->nb_streams) - 1;
        // The muxer takes over the packet's data and leaves the packet blank; the call after it
        // frees just the structure.
        av_interleaved_write_frame(format_, packet);
        av_packet_free(&packet);
      }
    }
    // Also flushes the packets still waiting to be interleaved, so the file is incomplete until
    // this has succeeded.
    if (av_write_trailer(format_) < 0) return "cannot finish";
    return "";
  }

 private:
  // The context is listed before it is opened, so the destructor frees it even when opening fails.
  AVCodecContext* Add(const AVCodec* codec) {
    encoders_.push_back(avcodec_alloc_context3(codec));
    return encoders_.back();
  }
  // Writes one sample of a stereo frame. Planar formats have a plane per channel; packed ones
  // alternate left and right in plane 0, so sample 3 of channel 1 is at index 3 * 2 + 1 = 7.
  // Formats not named in the switch are written as float.
  static void SetSample(AVFrame* f, int ch, int n, double value) {
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
    uint8_t* base = planar ? f->data[ch] : f->data[0];
    const int index = planar ? n : n * 2 + ch;
    switch (f->format) {
      case AV_SAMPLE_FMT_S16:
      case AV_SAMPLE_FMT_S16P:
        // The tone stays within 0.3 of full scale, about 9830 here, so the cast cannot overflow.
        reinterpret_cast<int16_t*>(base)[index] = static_cast<int16_t>(value * 32767);
        break;
      case AV_SAMPLE_FMT_S32:
      case AV_SAMPLE_FMT_S32P:
        reinterpret_cast<int32_t*>(base)[index] = static_cast<int32_t>(value * 2147483647.0);
        break;
      default:
        reinterpret_cast<float*>(base)[index] = static_cast<float>(value);
    }
  }
  // Sends one frame, or null to drain, and writes out the packets that are ready. One frame may
  // yield no packet or several, so the loop runs until the encoder has nothing more to give.
  bool Encode(AVCodecContext* c, AVFrame* frame, int stream) {
    if (avcodec_send_frame(c, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    int result = 0;
    while ((result = avcodec_receive_packet(c, packet)) >= 0) {
      packet->stream_index = stream;
      // From the encoder's ticks to the stream's. Picture 25 at 1/25 s becomes 1000 when the
      // container counts milliseconds.
      av_packet_rescale_ts(packet, c->time_base, format_->streams[stream]->time_base);
      // The failure is stored in result so that it both ends the loop and makes the final test
      // return false; the packet is still released first.
      if (av_interleaved_write_frame(format_, packet) < 0) result = AVERROR(EIO);
      av_packet_unref(packet);
      if (result < 0) break;
    }
    av_packet_free(&packet);
    // EAGAIN means that the encoder wants more input and EOF that it is drained. Both are normal
    // ends; another code is a failure.
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
  }

  AVFormatContext* format_ = nullptr;
  std::vector<AVCodecContext*> encoders_;
};

// A moving, slightly noisy picture, so that encoders have work to do.
void PaintMoving(AVFrame* frame, int index) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // Formats deeper than 8 bits hold each sample in 16 bits, which changes both the pointer type
  // and the scale below.
  const bool deep = desc->comp[0].depth > 8;
  // The seed depends on the index alone, so the same index gives the same picture in each run.
  // Tests that compare the sizes of two encodings rely on that.
  uint32_t noise = 12345u + static_cast<uint32_t>(index) * 7919u;
  for (int p = 0; p < 3; ++p) {
    // Negating, shifting and negating again rounds the chroma size up: a width of 65 gives -((-65)
    // >> 1) = 33, where a plain shift would give 32 and leave the last column unpainted.
    const int w = p ? -((-frame->width) >> desc->log2_chroma_w) : frame->width;
    const int h = p ? -((-frame->height) >> desc->log2_chroma_h) : frame->height;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        noise = noise * 1103515245u + 12345u;
        // Stays inside 8 bits: luma is at most 40 + 159 + 15 = 214. The chroma remainder is
        // negative where y exceeds x, so it spans 128 - 39 to 128 + 39.
        int value = p ? 128 + ((x - y + index * 3) % 40) : 40 + ((x * 3 + y * 2 + index * 5) % 160) + (noise >> 28);
        if (deep) {
          // Scales the 8-bit value to 10 bits, so 214 becomes 856. linesize counts bytes, so the
          // row is found before the cast to 16-bit samples.
          reinterpret_cast<uint16_t*>(frame->data[p] + y * frame->linesize[p])[x] = static_cast<uint16_t>(value << 2);
        } else {
          frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(value);
        }
      }
    }
  }
}

// A host frame (format 0) of the moving picture.
mxtool::FramePtr HostPicture(int width, int height, int index) {
  // The painter works on the libav frame inside the host's frame, so nothing is copied. The
  // returned pointer owns the frame.
  qhost::Frame* frame = qhost::Frame::Create(Quendra::PixelFormat::kYuv420, width, height);
  PaintMoving(frame->av(), index);
  return mxtool::FramePtr(frame);
}

// ---------------------------------------------------------------- reading media

struct InputDeleter {
  // Closes the file as well as freeing the context.
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;

// Returns null when the file cannot be opened or its streams cannot be probed.
InputPtr OpenMedia(const std::string& path) {
  AVFormatContext* context = nullptr;
  // On failure avformat_open_input frees the context itself, so there is nothing to close here,
  // unlike after the probe below.
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  // Reads some packets to fill in what headers may leave out, such as the pixel format, the frame
  // rate and the start time. The tests read those fields straight from the streams.
  if (avformat_find_stream_info(context, nullptr) < 0) {
    avformat_close_input(&context);
    return nullptr;
  }
  return InputPtr(context);
}

struct VideoRead {
  // Empty when the file was read without a complaint.
  std::string error;
  AVCodecID codec = AV_CODEC_ID_NONE;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
  std::vector<bool> keyPackets;  // in decoding order
  int64_t bytes = 0;             // of the video packets
  // Holds one entry per decoded frame, so its size is the frame count. Entries past the number to
  // keep are null and must not be dereferenced.
  std::vector<FramePtr> frames;  // decoded
  std::string userData;          // SEI user data (an encoder's settings)
  AVCodecParameters* par = nullptr;
};

// Decodes the first video stream of a file; keepFrames: how many frames to keep.
VideoRead Failed(const std::string& error) {
  // Starts from a fresh result, so fields already read before the failure are not handed on.
  VideoRead read;
  read.error = error;
  return read;
}

// Demuxes and decodes the whole file in one pass, gathering packet facts (key flags, sizes,
// leading bytes) and frames side by side. A file that cannot be opened returns at once with a
// message, while a packet that fails to decode sets the error and reading goes on, so the frame
// count still tells how much was decoded.
VideoRead ReadVideo(const std::string& path, std::size_t keepFrames = 0) {
  VideoRead read;
  InputPtr input = OpenMedia(path);
  if (!input) return Failed("cannot open " + path);
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return Failed("no video in " + path);
  AVCodecParameters* par = input->streams[index]->codecpar;
  read.codec = par->codec_id;
  read.width = par->width;
  read.height = par->height;
  read.format = static_cast<AVPixelFormat>(par->format);
  // x265 keeps its settings with the stream's headers.
  if (par->extradata) read.userData.assign(reinterpret_cast<char*>(par->extradata), par->extradata_size);
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(c, par);
  if (avcodec_open2(c, decoder, nullptr) < 0) return Failed("cannot decode " + path);
  AVPacket* packet = av_packet_alloc();
  FramePtr frame(av_frame_alloc());
  // Takes what the decoder has ready. It is called after each packet and once more after draining,
  // because decoders may hold frames back to reorder them.
  auto receive = [&] {
    while (avcodec_receive_frame(c, frame.get()) >= 0) {
      // The default of 0 keeps no pictures and just counts them, which saves memory for tests that
      // need no pixels.
      if (read.frames.size() < keepFrames || keepFrames == SIZE_MAX) {
        // The clone is a second reference to the same buffers, so the picture outlives the unref
        // below.
        read.frames.push_back(FramePtr(av_frame_clone(frame.get())));
      } else {
        read.frames.push_back(nullptr);
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet) >= 0) {
    if (packet->stream_index == index) {
      read.keyPackets.push_back(packet->flags & AV_PKT_FLAG_KEY);
      read.bytes += packet->size;
      const std::string data(reinterpret_cast<char*>(packet->data), packet->size);
      // Encoder settings come at the start of a stream, so the first few kilobytes are enough.
      // Once 4096 bytes are gathered, later packets add nothing.
      if (read.userData.size() < 4096) read.userData += data.substr(0, 4096);
      if (avcodec_send_packet(c, packet) < 0) read.error = "a packet does not decode";
      receive();
    }
    av_packet_unref(packet);
  }
  // A null packet tells the decoder that the input has ended. Without it the frames still held for
  // reordering would be missing from the count.
  avcodec_send_packet(c, nullptr);
  receive();
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return read;
}

// ---------------------------------------------------------------- the fixture

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mxtool::SetQuiet(true);
    // This level is global to the process. It hides FFmpeg's warnings and information and leaves
    // its errors visible.
    av_log_set_level(AV_LOG_ERROR);
  }
  void TearDown() override { mxtool::SetQuiet(false); }

  // Settings for a constant-rate 8-bit 4:2:0 source. The time base is the inverse of the rate, so
  // frame i can be written at time i with duration 1. Tests change single fields from here and
  // leave the rest at their defaults.
  static OutputParams Params(int width, int height, AVRational rate = {25, 1}) {
    OutputParams params;
    params.video.width = width;
    params.video.height = height;
    params.video.timeBase = av_inv_q(rate);
    params.video.frameRate = rate;
    params.video.sourceFormat = AV_PIX_FMT_YUV420P;
    return params;
  }

  // Writes `frames` moving pictures through the backend the path chooses.
  static std::string WriteMoving(const std::string& path, const OutputParams& params, int frames) {
    // Exceptions become text, so a test compares with "" for success and searches the message for
    // a refusal.
    try {
      const mxtool::OutputBackend* backend = mxtool::FindOutputBackend(path);
      if (!backend) return "no backend for " + path;
      // Runs the checks before opening, so that a refusal is reported from here with the same
      // settings the writer would get.
      mxtool::CheckOutput(*backend, path, params);
      std::unique_ptr<OutputWriter> writer = backend->open(path, params);
      for (int i = 0; i < frames; ++i) {
        mxtool::FramePtr picture = HostPicture(params.video.width, params.video.height, i);
        // The null second argument stands for the source's own decoded frame: these pictures have
        // none, so the writer has just the host's picture to work from.
        writer->Write(picture.get(), nullptr, i, 1, AV_FIELD_UNKNOWN);
      }
      // Has to be called explicitly; a writer destroyed without it removes its output.
      writer->Finish();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }

  // Looks up the encoder by its own name, not by codec, since a build of FFmpeg may decode a
  // format that it has no such encoder for.
  static bool HasEncoder(const char* name) { return avcodec_find_encoder_by_name(name) != nullptr; }

  e2e::TempDir dir_{};
};

// ---------------------------------------------------------------- codecs and settings

// The settings x264 and x265 write into their stream.
std::string SettingsText(const VideoRead& read) { return read.userData; }

// Writes 12 frames per codec and container and reads them back, checking the codec, the frame
// count, the key frame distance and, where the stream carries it, the encoder's settings text. A
// second part compares file sizes, which also covers codecs that leave no such text.
TEST_F(OutputTest, EachCodecWritesWhatFFmpegDecodesWithTheAskedSettings) {
  struct Case {
    const char* codec;
    const char* encoder;
    std::vector<const char*> files;
    AVCodecID id;
    int crf;       // -1: none asked
    int keyint;    // -1: default
    const char* settingsText;  // in the stream's SEI; null: not written there
  };
  const Case cases[] = {
      {"h264", "libx264", {"o.mp4", "o.mov", "o.mkv"}, AV_CODEC_ID_H264, 30, 5, "crf=30.0"},
      {"hevc", "libx265", {"o.mp4", "o.mov", "o.mkv"}, AV_CODEC_ID_HEVC, 30, 5, "crf=30.0"},
      {"vp9", "libvpx-vp9", {"o.webm", "o.mkv", "o.mp4"}, AV_CODEC_ID_VP9, 40, 5, nullptr},
      {"av1", "libsvtav1", {"o.webm", "o.mkv", "o.mp4"}, AV_CODEC_ID_AV1, 40, 5, nullptr},
      {"prores", "prores_ks", {"o.mov", "o.mkv"}, AV_CODEC_ID_PRORES, -1, -1, nullptr},
      {"ffv1", "ffv1", {"o.mkv"}, AV_CODEC_ID_FFV1, -1, 5, nullptr},
      {"mpeg4", "mpeg4", {"o.mp4", "o.mov", "o.mkv"}, AV_CODEC_ID_MPEG4, 4, 5, nullptr},
      {"raw", "rawvideo", {"o.mkv"}, AV_CODEC_ID_RAWVIDEO, -1, -1, nullptr},
  };
  constexpr int kFrames = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    // AV1 has two possible encoders, so a missing libsvtav1 counts as missing support only when
    // libaom-av1 is absent too.
    if (!HasEncoder(c.encoder) && !(std::string(c.codec) == "av1" && HasEncoder("libaom-av1"))) {
      // The codec must then be refused with a clear message.
      OutputParams params = Params(64, 64);
      params.encode.codec = c.codec;
      // Comparing with position 0 demands that the message begins with this text; a message
      // holding it further on would fail.
      EXPECT_EQ(WriteMoving(dir_.File(c.files[0]), params, 1).find("this FFmpeg has no encoder"), 0u);
      continue;
    }
    for (const char* file : c.files) {
      SCOPED_TRACE(file);
      OutputParams params = Params(64, 64);
      params.encode.codec = c.codec;
      params.encode.crf = c.crf;
      params.encode.keyint = c.keyint;
      const std::string path = dir_.File(file);
      ASSERT_EQ(WriteMoving(path, params, kFrames), "");
      const VideoRead read = ReadVideo(path);
      EXPECT_EQ(read.error, "");
      EXPECT_EQ(read.codec, c.id);
      // The default of ReadVideo keeps no pictures, but null entries are counted, so this still
      // checks how many frames were decoded.
      EXPECT_EQ(read.frames.size(), static_cast<std::size_t>(kFrames));
      // Has to stop the test when it fails, because the next line reads the first element.
      ASSERT_FALSE(read.keyPackets.empty());
      EXPECT_TRUE(read.keyPackets[0]);
      if (c.keyint > 0) {
        // Key frames at most keyint apart (the default would give one in 12).
        int since = 0;
        int keys = 0;
        for (bool key : read.keyPackets) {
          // Counts the packets since the last key frame. With a distance of 5 and keys at 0, 5 and
          // 10 it runs 0 to 4 again and again and stays below 5.
          since = key ? 0 : since + 1;
          keys += key;
          EXPECT_LT(since, c.keyint);
        }
        // Integer division: 12 / 5 asks for at least 2 key frames, so a stream with a single key
        // at its start fails.
        EXPECT_GE(keys, kFrames / c.keyint);
      }
      if (c.settingsText) {
        EXPECT_NE(SettingsText(read).find(c.settingsText), std::string::npos);
      }
    }
    if (c.crf >= 0) {
      // A lower crf makes a larger stream: the setting reaches the encoder.
      OutputParams fine = Params(64, 64);
      fine.encode.codec = c.codec;
      // The scales differ: for mpeg4 2 is compared with the table's 4, for the others 5 is
      // compared with 30 or 40.
      fine.encode.crf = std::string(c.codec) == "mpeg4" ? 2 : 5;
      // Dropping the first letter of "o.mp4" leaves ".mp4", so the two files become fine.mp4 and
      // coarse.mp4 in the codec's first container.
      const std::string path = dir_.File(std::string("fine") + (std::string(c.files[0]).substr(1)));
      ASSERT_EQ(WriteMoving(path, fine, kFrames), "");
      OutputParams coarse = fine;
      coarse.encode.crf = c.crf;
      const std::string coarsePath = dir_.File(std::string("coarse") + (std::string(c.files[0]).substr(1)));
      ASSERT_EQ(WriteMoving(coarsePath, coarse, kFrames), "");
      // The finer stream must be more than half as large again. Both runs encode the same
      // pictures, so the setting is the only difference between them.
      EXPECT_GT(ReadVideo(path).bytes, ReadVideo(coarsePath).bytes * 3 / 2);
    }
  }
}

// Every cell of ENCODING.md's codec and container table with the codec's
// own defaults (and the default codec of each container), from an 8-bit
// 4:2:0 and a 10-bit 4:2:2 source (into .mov at 1280x720 50p, a size
// FFmpeg's QuickTime writer gives broadcast tags to): FFmpeg decodes every
// frame without a complaint. A 10-bit 4:2:2 source into .mov defaults to
// ProRes.
TEST_F(OutputTest, EveryDefaultWritesWhatFFmpegDecodes) {
  struct Case {
    const char* codec;  // "": the container's default
    std::vector<const char*> files;
  };
  const Case cases[] = {
      {"", {"o.mp4", "o.mov", "o.mkv", "o.webm"}},
      {"h264", {"o.mp4", "o.mov", "o.mkv"}},
      {"hevc", {"o.mp4", "o.mov", "o.mkv"}},
      {"vp9", {"o.mp4", "o.mkv", "o.webm"}},
      {"av1", {"o.mp4", "o.mkv", "o.webm"}},
      {"prores", {"o.mov", "o.mkv"}},
      {"ffv1", {"o.mkv"}},
      {"mpeg4", {"o.mp4", "o.mov", "o.mkv"}},
      {"raw", {"o.mkv"}},
  };
  constexpr int kFrames = 2;
  // Both sources go through the whole table, because the default pixel format, and for .mov the
  // default codec, depend on the source.
  for (const AVPixelFormat source : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P10LE}) {
    for (const Case& c : cases) {
      for (const char* file : c.files) {
        SCOPED_TRACE(std::string(c.codec) + " " + file + " from " + av_get_pix_fmt_name(source));
        const bool quickTime = std::string(file) == "o.mov";
        // The large size is kept to .mov, where it matters; the small one keeps the many other
        // cases quick.
        OutputParams params = quickTime ? Params(1280, 720, {50, 1}) : Params(64, 64, {50, 1});
        params.video.sourceFormat = source;
        params.encode.codec = c.codec;
        const std::string path = dir_.File(file);
        const std::string written = WriteMoving(path, params, kFrames);
        // A codec this build cannot encode is passed over; another message fails the assertion
        // below.
        if (written.find("this FFmpeg has no encoder") == 0) continue;
        ASSERT_EQ(written, "");
        // The null output decodes the frames and throws them away, and -nostdin keeps the program
        // from reading the terminal. At log level error a complaint ends up in err, so an empty
        // text matters as much as the exit status: FFmpeg may report a damaged frame and still
        // return 0.
        const e2e::RunResult decode = e2e::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.err, "");
        const VideoRead read = ReadVideo(path);
        EXPECT_EQ(read.error, "");
        EXPECT_EQ(read.frames.size(), static_cast<std::size_t>(kFrames));
        if (std::string(c.codec).empty() && quickTime) {
          EXPECT_EQ(read.codec, source == AV_PIX_FMT_YUV422P10LE ? AV_CODEC_ID_PRORES : AV_CODEC_ID_H264);
        }
      }
    }
  }
}

TEST_F(OutputTest, BitrateAndPresetReachTheEncoder) {
  if (!HasEncoder("libx264")) GTEST_SKIP() << "no libx264";
  // x264 writes its rate control into the stream; the others show it in size.
  OutputParams params = Params(64, 64);
  params.encode.codec = "h264";
  // In bits a second; x264 prints kilobits, hence the 300 expected below.
  params.encode.bitrate = 300000;
  params.encode.preset = "veryfast";
  ASSERT_EQ(WriteMoving(dir_.File("abr.mp4"), params, 12), "");
  const std::string settings = SettingsText(ReadVideo(dir_.File("abr.mp4")));
  EXPECT_NE(settings.find("rc=abr"), std::string::npos) << settings;
  EXPECT_NE(settings.find("bitrate=300"), std::string::npos) << settings;
  // subme is a setting the preset decides: 2 for veryfast and 7 for medium, so it shows which
  // preset was in force.
  EXPECT_NE(settings.find("subme=2"), std::string::npos) << "veryfast: " << settings;
  // Defaults: crf 20, medium, two seconds between key frames.
  OutputParams defaults = Params(64, 64);
  ASSERT_EQ(WriteMoving(dir_.File("default.mp4"), defaults, 3), "");
  const std::string standard = SettingsText(ReadVideo(dir_.File("default.mp4")));
  // The key frame distance follows from the rate: two seconds at 25 frames a second make 50.
  for (const char* text : {"crf=20.0", "keyint=50", "subme=7"}) {
    EXPECT_NE(standard.find(text), std::string::npos) << text << " in " << standard;
  }
  for (const char* codec : {"vp9", "mpeg4"}) {
    SCOPED_TRACE(codec);
    std::vector<int64_t> sizes;
    // At 25 frames the clip lasts one second. The targets are 16 times apart but just a factor of
    // 2 is asked for, since rate control has little room to settle on so short and small a clip.
    for (int64_t bitrate : {50000, 800000}) {
      OutputParams p = Params(64, 64);
      p.encode.codec = codec;
      p.encode.bitrate = bitrate;
      const std::string path = dir_.File(std::string(codec) + std::to_string(bitrate) + ".mkv");
      ASSERT_EQ(WriteMoving(path, p, 25), "");
      sizes.push_back(ReadVideo(path).bytes);
    }
    EXPECT_GT(sizes[1], sizes[0] * 2);
  }
}

// The source's chroma layout and depth, where the encoder has them.
TEST_F(OutputTest, ThePixelFormatFollowsTheSource) {
  // Each row gives the source's format and the one the file must report. They differ for ProRes,
  // which has no 4:2:0 form, and for a canvas, where no source format is known and 8-bit 4:2:0 is
  // expected.
  struct Case {
    const char* codec;
    const char* file;
    AVPixelFormat source;
    AVPixelFormat expected;
    const char* profile;  // null: not checked
  };
  const Case cases[] = {
      {"h264", "o.mp4", AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE, "High 4:2:2"},
      {"hevc", "o.mkv", AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUV444P12LE, nullptr},
      {"vp9", "o.webm", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE, "Profile 2"},
      // FFmpeg decodes ProRes 4444 (10-bit in) as 12-bit.
      {"prores", "o.mov", AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P12LE, "4444"},
      {"prores", "o.mov", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P10LE, "HQ"},
      {"ffv1", "o.mkv", AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P, nullptr},
      {"h264", "o.mkv", AV_PIX_FMT_NONE, AV_PIX_FMT_YUV420P, "High"},  // a canvas
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + (c.source == AV_PIX_FMT_NONE ? "canvas" : av_get_pix_fmt_name(c.source)));
    OutputParams params = Params(64, 64);
    params.encode.codec = c.codec;
    params.video.sourceFormat = c.source;
    ASSERT_EQ(WriteMoving(dir_.File(c.file), params, 2), "");
    InputPtr input = OpenMedia(dir_.File(c.file));
    ASSERT_TRUE(input);
    // The output has no copied streams here, so the video is stream 0.
    const AVCodecParameters* par = input->streams[0]->codecpar;
    EXPECT_EQ(par->format, c.expected) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
    if (c.profile) {
      // The name is null for a profile that FFmpeg does not know. The "?" keeps the string from
      // being built from null and makes the comparison fail with something readable.
      const char* profile = avcodec_profile_name(par->codec_id, par->profile);
      EXPECT_EQ(std::string(profile ? profile : "?"), c.profile);
    }
  }
}

// Each row spoils one setting of an otherwise good request and lists pieces the message must
// contain, such as the containers that would do. The check and the opening are tried separately,
// so neither may depend on the other having been called.
TEST_F(OutputTest, WhatCannotBeWrittenIsRefusedBeforeAnyFrame) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(OutputParams*)> change;
    std::vector<const char*> expected;
  };
  const Case cases[] = {
      {"prores in .mp4", "o.mp4", [](OutputParams* p) { p->encode.codec = "prores"; }, {"mp4 files cannot hold prores", ".mov, .mkv"}},
      {"ffv1 in .mp4", "o.mp4", [](OutputParams* p) { p->encode.codec = "ffv1"; }, {"cannot hold ffv1", ".mkv"}},
      {"vp9 in .mov", "o.mov", [](OutputParams* p) { p->encode.codec = "vp9"; }, {"mov files cannot hold vp9", ".mp4, .mkv, .webm"}},
      {"av1 in .mov", "o.mov", [](OutputParams* p) { p->encode.codec = "av1"; }, {"mov files cannot hold av1"}},
      {"h264 in .webm", "o.webm", [](OutputParams* p) { p->encode.codec = "h264"; }, {"webm files cannot hold h264", ".mp4, .mov, .mkv"}},
      {"raw in .mp4", "o.mp4", [](OutputParams* p) { p->encode.codec = "raw"; }, {"cannot hold raw"}},
      {"raw in .mov", "o.mov", [](OutputParams* p) { p->encode.codec = "raw"; }, {"cannot hold raw", ".mkv (and .y4m)"}},
      {"unknown codec", "o.mkv", [](OutputParams* p) { p->encode.codec = "h265"; }, {"unknown codec \"h265\"", "hevc"}},
      {"crf on ffv1", "o.mkv", [](OutputParams* p) { p->encode.codec = "ffv1"; p->encode.crf = 10; }, {"ffv1 takes no --crf"}},
      {"crf out of range", "o.mp4", [](OutputParams* p) { p->encode.crf = 70; }, {"--crf 0 to 51"}},
      {"unknown preset", "o.mp4", [](OutputParams* p) { p->encode.preset = "quick"; }, {"--preset ultrafast", "medium"}},
      {"bitrate on prores", "o.mov", [](OutputParams* p) { p->encode.codec = "prores"; p->encode.bitrate = 1000; }, {"prores takes no --bitrate"}},
      {"keyint on prores", "o.mov", [](OutputParams* p) { p->encode.codec = "prores"; p->encode.keyint = 10; }, {"every prores frame is a key frame"}},
      {"pixel format the encoder lacks", "o.mp4", [](OutputParams* p) { p->encode.pixFmt = "rgb24"; }, {"--pix-fmt", "yuv420p"}},
      {"odd size in a 4:2:0 format asked", "o.mp4",
       [](OutputParams* p) { p->video.width = 63; p->encode.pixFmt = "yuv420p"; }, {"cannot encode 63x48 in yuv420p"}},
      {"pipe format not known", "-", [](OutputParams* p) { p->format = "avi"; }, {"--format yuv4mpegpipe, nut, matroska, mpegts", "avi"}},
      {"codec in a .y4m", "o.y4m", [](OutputParams* p) { p->encode.codec = "h264"; }, {"raw frames"}},
      {"zero time base", "o.mkv", [](OutputParams* p) { p->video.timeBase = {0, 1}; }, {"time base"}},
      {"picture too large", "o.mkv", [](OutputParams* p) { p->video.width = p->video.height = 16384; }, {"larger than"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The picture is 64x48, which is why the row that sets the width to 63 expects "63x48" in its
    // message.
    OutputParams params = Params(64, 48);
    c.change(&params);
    // "-" means standard output and must reach the backend lookup as it is, not as a file in the
    // test's directory.
    const std::string path = std::string(c.file) == "-" ? "-" : dir_.File(c.file);
    const mxtool::OutputBackend* backend = mxtool::FindOutputBackend(path);
    ASSERT_NE(backend, nullptr);
    std::string message;
    try {
      mxtool::CheckOutput(*backend, path, params);
    } catch (const mxtool::OutputError& error) {
      message = error.what();
    }
    ASSERT_FALSE(message.empty()) << "not refused";
    for (const char* text : c.expected) EXPECT_NE(message.find(text), std::string::npos) << message;
    // Opening refuses it too, and leaves no file.
    EXPECT_THROW(backend->open(path, params), mxtool::OutputError);
    // Standard output has no file to look for.
    if (path != "-") {
      EXPECT_FALSE(e2e::FileExists(path));
    }
  }
}

TEST_F(OutputTest, AWriterLeftUnfinishedLeavesNoFile) {
  const std::string path = dir_.File("gone.mkv");
  {
    // The inner scope destroys the writer with one frame written and Finish not called, which is
    // the state under test.
    std::unique_ptr<OutputWriter> writer = mxtool::OpenVideoOutput(path, Params(64, 48));
    mxtool::FramePtr picture = HostPicture(64, 48, 0);
    writer->Write(picture.get(), nullptr, 0, 1, AV_FIELD_UNKNOWN);
    // Time stamps must increase.
    EXPECT_THROW(writer->Write(picture.get(), nullptr, 0, 1, AV_FIELD_UNKNOWN), mxtool::OutputError);
  }
  EXPECT_FALSE(e2e::FileExists(path));
  std::unique_ptr<OutputWriter> empty = mxtool::OpenVideoOutput(path, Params(64, 48));
  // Finishing without a single frame is an error too.
  EXPECT_THROW(empty->Finish(), mxtool::OutputError);
  // The clean-up happens in the destructor, so the writer must be gone before the file is looked
  // for.
  empty.reset();
  EXPECT_FALSE(e2e::FileExists(path));
}

// ---------------------------------------------------------------- sizes

TEST_F(OutputTest, OddSizesAreKept) {
  // 65x49 cannot be halved evenly; its 4:2:0 chroma planes are 33x25. An encoder that needs even
  // sides in 4:2:0 must move to a format without subsampling instead of cropping or padding the
  // picture, so both the size and the format are checked.
  struct Case {
    const char* codec;
    const char* encoder;
    const char* file;
    AVPixelFormat expected;
  };
  const Case cases[] = {
      {"h264", "libx264", "o.mp4", AV_PIX_FMT_YUV444P},   // 4:2:0 H.264 needs even sides
      {"hevc", "libx265", "o.mkv", AV_PIX_FMT_YUV444P},
      {"vp9", "libvpx-vp9", "o.webm", AV_PIX_FMT_YUV420P},
      {"av1", "libaom-av1", "o.mkv", AV_PIX_FMT_YUV420P},  // libsvtav1 takes even sides only
      {"ffv1", "ffv1", "o.mkv", AV_PIX_FMT_YUV420P},
      {"mpeg4", "mpeg4", "o.mkv", AV_PIX_FMT_YUV420P},
      {"prores", "prores_ks", "o.mov", AV_PIX_FMT_YUV422P10LE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    // Rows whose encoder this build lacks are passed over without a failure.
    if (!HasEncoder(c.encoder)) continue;
    OutputParams params = Params(65, 49);
    params.encode.codec = c.codec;
    const std::string path = dir_.File(c.file);
    ASSERT_EQ(WriteMoving(path, params, 3), "");
    // One picture is kept for its size; the other two entries are null and just counted.
    const VideoRead read = ReadVideo(path, 1);
    EXPECT_EQ(read.width, 65);
    EXPECT_EQ(read.height, 49);
    EXPECT_EQ(read.format, c.expected) << av_get_pix_fmt_name(read.format);
    ASSERT_EQ(read.frames.size(), 3u);
    // The size in the container was checked above; this is the size the decoder delivers, and the
    // two can disagree.
    EXPECT_EQ(read.frames[0]->width, 65);
    EXPECT_EQ(read.frames[0]->height, 49);
  }
}

// ---------------------------------------------------------------- colour

// Pure red through each writer and back: YUV by the tagged matrix, and the
// tags on the stream as given; an RGB format is tagged RGB, whatever the
// source's matrix.
TEST_F(OutputTest, ColourTagsReachTheStreamAndRgbIsConvertedWithTheirMatrix) {
  struct Case {
    const char* file;
    const char* codec;
    const char* pixFmt;  // "": follow the source
    AVColorSpace matrix;
    AVColorRange range;
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
    // Worked out from the matrix. For BT.709 in limited range red gives Y = 16 + 219 * 0.2126 =
    // 63, U = 128 - 224 * 0.2126 / 1.8556 = 102 and V = 128 + 112 = 240. Full range uses 255 in
    // place of 219 and 224 and adds no 16, so 601 red has Y = 255 * 0.299 = 76.
    int y, u, v;  // red in the output's planes (8-bit): Y, U, V, or G, B, R
    AVColorSpace tagged;  // on the output
  };
  const Case cases[] = {
      {"709.mp4", "h264", "", AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709, 63, 102, 240,
       AVCOL_SPC_BT709},
      {"601.mkv", "ffv1", "", AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M, 81, 90,
       240, AVCOL_SPC_SMPTE170M},
      {"601full.mkv", "ffv1", "", AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, AVCOL_PRI_BT470BG, AVCOL_TRC_GAMMA28, 76, 85,
       255, AVCOL_SPC_BT470BG},
      {"2020.mkv", "hevc", "", AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, 74, 97,
       240, AVCOL_SPC_BT2020_NCL},
      {"709.webm", "vp9", "", AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709, 63, 102, 240,
       AVCOL_SPC_BT709},
      {"gbr.mkv", "ffv1", "gbrp10le", AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709, 0, 0, 255,
       AVCOL_SPC_RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    OutputParams params = Params(64, 48);
    params.encode.codec = c.codec;
    params.encode.pixFmt = c.pixFmt;
    // FFV1 takes no crf, so it is left unset there. For the lossy codecs a value of 1 keeps the
    // error of coding inside the tolerance of 2 used below.
    params.encode.crf = std::string(c.codec) == "ffv1" ? -1 : 1;
    params.video.matrix = c.matrix;
    params.video.range = c.range;
    params.video.primaries = c.primaries;
    params.video.transfer = c.transfer;
    const std::string path = dir_.File(c.file);
    {
      std::unique_ptr<OutputWriter> writer = mxtool::OpenVideoOutput(path, params);
      mxtool::BgraPicture red(64, 48);
      const uint8_t rgba[4] = {255, 0, 0, 255};
      red.Fill(rgba);
      // One colour over the whole picture means that neither scaling nor chroma placement can
      // change the samples, which leaves the matrix and range as what is measured.
      for (int i = 0; i < 3; ++i) writer->Write(&red, nullptr, i, 1, AV_FIELD_UNKNOWN);
      writer->Finish();
    }
    InputPtr input = OpenMedia(path);
    ASSERT_TRUE(input);
    const AVCodecParameters* par = input->streams[0]->codecpar;
    EXPECT_EQ(par->color_space, c.tagged);
    EXPECT_EQ(par->color_range, c.range);
    EXPECT_EQ(par->color_primaries, c.primaries);
    EXPECT_EQ(par->color_trc, c.transfer);
    const VideoRead read = ReadVideo(path, 1);
    ASSERT_FALSE(read.frames.empty());
    const AVFrame* f = read.frames[0].get();
    // Brings deeper samples down to 8 bits for the table: for gbrp10le the shift is 2, and 1023 >>
    // 2 = 255.
    const int shift = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format))->comp[0].depth - 8;
    const auto sample = [&](int plane, int x, int y) {
      // linesize is in bytes, so the row is found on the byte pointer and cast to 16 bits
      // afterwards.
      const uint8_t* row = f->data[plane] + y * f->linesize[plane];
      return shift > 0 ? reinterpret_cast<const uint16_t*>(row)[x] >> shift : row[x];
    };
    EXPECT_NEAR(sample(0, 20, 20), c.y, 2);
    // (10, 10) in a half-size chroma plane is the place of (20, 20) in luma. In the RGB case the
    // planes are full size, and the point is as good as another in a picture of one colour.
    EXPECT_NEAR(sample(1, 10, 10), c.u, 2);
    EXPECT_NEAR(sample(2, 10, 10), c.v, 2);
  }
}

TEST_F(OutputTest, TheDisplayMatrixIsCarriedOnTheStreamWhereTheContainerKeepsIt) {
  struct Case {
    const char* file;
    bool kept;
  };
  const Case cases[] = {{"turned.mp4", true}, {"turned.mov", true}, {"turned.mkv", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    OutputParams params = Params(64, 48);
    // The matrix is nine 32-bit numbers kept as raw bytes, 36 in all, which is the size expected
    // back from the file.
    params.video.displayMatrix.resize(9 * sizeof(int32_t));
    av_display_rotation_set(reinterpret_cast<int32_t*>(params.video.displayMatrix.data()), 90);
    ASSERT_EQ(WriteMoving(dir_.File(c.file), params, 2), "");
    InputPtr input = OpenMedia(dir_.File(c.file));
    ASSERT_TRUE(input);
    size_t size = 0;
    // Returns null when the stream has no such data; the .mkv case expects exactly that and stops
    // there.
    const uint8_t* matrix = av_stream_get_side_data(input->streams[0], AV_PKT_DATA_DISPLAYMATRIX, &size);
    ASSERT_EQ(matrix != nullptr, c.kept);
    if (!c.kept) continue;
    ASSERT_EQ(size, 36u);
    // Compares angles instead of bytes: the entries are fixed-point numbers, so a small tolerance
    // covers their rounding.
    EXPECT_NEAR(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)),
                av_display_rotation_get(reinterpret_cast<const int32_t*>(params.video.displayMatrix.data())), 0.01);
  }
}

TEST_F(OutputTest, PngTurnsYuvIntoRgbWithTheVideosMatrix) {
  struct Case {
    AVColorSpace matrix;
    int y, u, v;  // limited-range red of that matrix
  };
  // Both triples are pure red, each under its own matrix, so a writer that ignored the tag would
  // fail one of them. The BT.601 triple read with BT.709 gives a green of about 24, well outside
  // the tolerance of 3.
  const Case cases[] = {{AVCOL_SPC_BT709, 63, 102, 240}, {AVCOL_SPC_SMPTE170M, 81, 90, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(av_color_space_name(c.matrix));
    mxtool::FramePtr frame(qhost::Frame::Create(Quendra::PixelFormat::kYuv420, 16, 16));
    AVFrame* av = static_cast<qhost::Frame*>(frame.get())->av();
    for (int p = 0; p < 3; ++p) {
      const int value = p == 0 ? c.y : p == 1 ? c.u : c.v;
      // Fills 16 rows of luma and 8 of each chroma plane. It goes row by row because linesize may
      // be larger than the visible width.
      for (int y = 0; y < (p ? 8 : 16); ++y) std::memset(av->data[p] + y * av->linesize[p], value, p ? 8 : 16);
    }
    OutputParams params = Params(16, 16);
    params.video.matrix = c.matrix;
    const std::string path = dir_.File("red.png");
    std::unique_ptr<OutputWriter> writer = mxtool::OpenPngOutput(path, params);
    writer->Write(frame.get(), nullptr, 0, 1, AV_FIELD_UNKNOWN);
    writer->Finish();
    e2e::Png png;
    std::string error;
    ASSERT_TRUE(e2e::ReadPng(path, &png, &error)) << error;
    // A point in the middle of the 16x16 picture, away from its edges.
    const std::array<int, 4> red = png.At(8, 8);
    EXPECT_NEAR(red[0], 255, 3);
    EXPECT_NEAR(red[1], 0, 3);
    EXPECT_NEAR(red[2], 0, 3);
  }
}

TEST_F(OutputTest, Y4mKeepsTheSourcesChromaDepthAndRate) {
  struct Case {
    AVPixelFormat source;
    AVChromaLocation location;
    const char* colourTag;
    // Samples per pixel times bytes per sample: 4:2:0 has 1.5 samples, so 3 / 2 bytes at 8 bits
    // and 3 at 10 bits, where each sample fills two bytes. 4:4:4 at 12 bits needs 3 * 2 = 6.
    int bytesPerFrame;  // of 64x48
  };
  const Case cases[] = {
      {AV_PIX_FMT_NONE, AVCHROMA_LOC_UNSPECIFIED, " C420jpeg ", 64 * 48 * 3 / 2},
      {AV_PIX_FMT_YUV420P, AVCHROMA_LOC_LEFT, " C420mpeg2 ", 64 * 48 * 3 / 2},
      {AV_PIX_FMT_YUV422P, AVCHROMA_LOC_UNSPECIFIED, " C422 ", 64 * 48 * 2},
      {AV_PIX_FMT_YUV444P, AVCHROMA_LOC_UNSPECIFIED, " C444 ", 64 * 48 * 3},
      {AV_PIX_FMT_YUV420P10LE, AVCHROMA_LOC_UNSPECIFIED, " C420p10 ", 64 * 48 * 3},
      {AV_PIX_FMT_YUV444P12LE, AVCHROMA_LOC_UNSPECIFIED, " C444p12 ", 64 * 48 * 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colourTag);
    // The header must show this exact fraction, so a rate rounded to 29.97 or 30 on the way would
    // be noticed.
    OutputParams params = Params(64, 48, {30000, 1001});
    params.video.sourceFormat = c.source;
    params.video.chromaLocation = c.location;
    const std::string path = dir_.File("o.y4m");
    ASSERT_EQ(WriteMoving(path, params, 2), "");
    // Read as plain bytes instead of through FFmpeg, since the exact header text and file length
    // are what is checked.
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string bytes;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    // The header is the first line, including its newline; frame data begins right after it.
    const std::string header = bytes.substr(0, bytes.find('\n') + 1);
    EXPECT_NE(header.find(" W64 H48 "), std::string::npos) << header;
    EXPECT_NE(header.find(" F30000:1001 "), std::string::npos) << header;
    EXPECT_NE((header + " ").find(c.colourTag), std::string::npos) << header;
    // Each frame is the six bytes "FRAME" and a newline followed by its planes. For 8-bit 4:2:0
    // that is 6 + 4608, so two frames add 9228 bytes to the header; padding within the rows would
    // break the sum.
    EXPECT_EQ(bytes.size(), header.size() + 2 * (6 + static_cast<std::size_t>(c.bytesPerFrame)));
  }
}

// ---------------------------------------------------------------- depth

// A 10-bit ramp decoded by the host (which hands on its 10 bits) and by
// FFmpeg (the original): the FFV1 output keeps every level, and a patch
// composed into the host's frame is written at its own 10-bit value.
TEST_F(OutputTest, TenBitSourceKeepsItsLevelsWhereNothingWasComposed) {
  // Odd sides, so the chroma planes are 640x360 and rounding them down would lose a column and a
  // row. The width also has to exceed the 877 luma levels for the ramp to reach each of them.
  constexpr int kWidth = 1279;
  constexpr int kHeight = 719;
  SourceSpec recipe;
  recipe.format = AV_PIX_FMT_YUV420P10LE;
  recipe.width = kWidth;
  recipe.height = kHeight;
  recipe.frames = 2;
  recipe.paint = [](AVFrame* f, int) {
    for (int p = 0; p < 3; ++p) {
      const int w = p ? (f->width + 1) / 2 : f->width;
      const int h = p ? (f->height + 1) / 2 : f->height;
      for (int y = 0; y < h; ++y) {
        // The ramp rises by 876 / 1278 of a level per pixel, less than one, so the integer
        // division repeats some levels but skips none: x = 0 gives 64 and x = 1278 gives 940.
        auto* row = reinterpret_cast<uint16_t*>(f->data[p] + y * f->linesize[p]);
        // Luma: every level from 64 to 940 across the width; chroma: a slow ramp.
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint16_t>(p ? 448 + (x + y) % 128 : 64 + x * 876 / (w - 1));
      }
    }
  };
  const std::string source = dir_.File("ramp10.mkv");
  ASSERT_EQ(SourceWriter().Write(source, recipe), "");

  // The host's decoding, as the render gets it, and FFmpeg's original.
  qhost::Manager manager;
  // Empties the message sink first, so that the text shown on a failure belongs to this source.
  mxtool::ClearSink();
  mxtool::SourcePtr host(manager.CreateVideoSource(source.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(host) << mxtool::SinkText();
  // Both pictures are kept, because they are handed to the writer as the originals and serve as
  // the reference afterwards.
  const VideoRead original = ReadVideo(source, 2);
  ASSERT_EQ(original.frames.size(), 2u);

  OutputParams params = Params(kWidth, kHeight);
  params.encode.codec = "ffv1";
  params.video.sourceFormat = AV_PIX_FMT_YUV420P10LE;
  const std::string path = dir_.File("out10.mkv");
  constexpr int kPatch = 16;  // a square composed at (100, 100) in frame 1
  {
    std::unique_ptr<OutputWriter> writer = mxtool::OpenVideoOutput(path, params);
    for (int i = 0; i < 2; ++i) {
      Quendra::IVideoFrame* frame = nullptr;
      int32_t a = 0, b = 0;
      ASSERT_TRUE(host->ReadFrame(&a, &frame, &b, 0)) << mxtool::SinkText();
      // The patch below writes 16-bit samples, so the test must stop here if the host hands out
      // 8-bit pictures.
      ASSERT_EQ(frame->GetFormat(), Quendra::PixelFormat::kYuv420P10);
      // Frame 0 stays as decoded, so it shows the untouched case, while frame 1 differs from its
      // original inside the patch alone.
      if (i == 1) {
        mxtool::PlaneRows luma = mxtool::ReadPlane(frame, 0);
        for (int y = 100; y < 100 + kPatch; ++y) {
          // ReadPlane gives read-only rows; the cast lets the test write into the host's frame in
          // place, the way a composed picture would have changed it.
          auto* row = reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(luma.row0) + y * luma.step);
          // 801 is not a multiple of 4, so a path through 8 bits could not bring it back: 801 >> 2
          // is 200, and 200 << 2 is 800. It is also far from the ramp's values here, which begin
          // at 64 + 100 * 876 / 1278 = 132.
          for (int x = 100; x < 100 + kPatch; ++x) row[x] = 801;
        }
      }
      // The host's picture and its original go in together, so the writer can compare them.
      writer->Write(frame, original.frames[i].get(), i, 1, AV_FIELD_UNKNOWN);
    }
    writer->Finish();
  }
  const VideoRead out = ReadVideo(path, 2);
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(out.width, kWidth);
  EXPECT_EQ(out.height, kHeight);
  EXPECT_EQ(out.format, AV_PIX_FMT_YUV420P10LE);
  ASSERT_EQ(out.frames.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const AVFrame* o = out.frames[i].get();
    const AVFrame* s = original.frames[i].get();
    int differing = 0;
    std::set<int> levels;
    for (int p = 0; p < 3; ++p) {
      const int w = p ? (kWidth + 1) / 2 : kWidth;
      const int h = p ? (kHeight + 1) / 2 : kHeight;
      for (int y = 0; y < h; ++y) {
        const auto* orow = reinterpret_cast<const uint16_t*>(o->data[p] + y * o->linesize[p]);
        const auto* srow = reinterpret_cast<const uint16_t*>(s->data[p] + y * s->linesize[p]);
        for (int x = 0; x < w; ++x) {
          // The patch exists in the luma of frame 1 alone. The chroma under it was not touched and
          // must still equal the source.
          const bool inPatch = i == 1 && p == 0 && x >= 100 && x < 100 + kPatch && y >= 100 && y < 100 + kPatch;
          if (inPatch) {
            ASSERT_EQ(orow[x], 801) << x << "," << y;
          } else {
            // Counts instead of asserting, so that a general fault gives one number and not a
            // message for each of many thousands of samples.
            differing += orow[x] != srow[x];
          }
          // The top row holds the whole ramp and lies above the patch, which starts at row 100.
          if (p == 0 && y == 0) levels.insert(orow[x]);
        }
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(levels.size(), 877u);  // 64..940: every 10-bit level, not 8-bit steps
  }
}

// ---------------------------------------------------------------- copied streams

struct StreamFacts {
  AVMediaType type;
  AVCodecID codec;
  std::string language;
  // Holds just the default, forced and comment flags; ReadStreams masks out the rest.
  int disposition;
  double start;     // seconds
  double duration;  // seconds, from the packets
};

// Reads the packets first and the stream fields afterwards, because a subtitle's start and each
// duration come from the packets. A file that cannot be opened gives an empty list, which the
// callers' size checks catch. tags receives the file's own tags with keys in lower case.
std::vector<StreamFacts> ReadStreams(const std::string& path, std::map<std::string, std::string>* tags) {
  std::vector<StreamFacts> facts;
  InputPtr input = OpenMedia(path);
  if (!input) return facts;
  // Subtitles: the first event with text (.mp4 fills the time before it
  // with an empty one).
  std::vector<int64_t> first(input->nb_streams, AV_NOPTS_VALUE);
  std::vector<int64_t> end(input->nb_streams, AV_NOPTS_VALUE);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input.get(), packet) >= 0) {
    const int s = packet->stream_index;
    const bool subtitle = input->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
    // An empty event in .mp4 text is just its two-byte length field, so subtitle packets of up to
    // 2 bytes are taken as filler.
    if (packet->pts != AV_NOPTS_VALUE && (!subtitle || packet->size > 2)) {
      // The smallest time stamp, not the first one met, since packets come in decoding order and
      // may be stamped out of order.
      if (first[s] == AV_NOPTS_VALUE || packet->pts < first[s]) first[s] = packet->pts;
      // The latest end over the packets; a stream with no time stamp yet starts from this packet's
      // own.
      end[s] = std::max(end[s] == AV_NOPTS_VALUE ? packet->pts : end[s], packet->pts + packet->duration);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* st = input->streams[i];
    const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0);
    const double tb = av_q2d(st->time_base);
    // Start as players see it: the first packet, or the edit list's start.
    const bool subtitle = st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
    // The stream's start time would count the empty filler event of a subtitle, so subtitles use
    // the first real packet instead.
    const double start = st->start_time != AV_NOPTS_VALUE && !subtitle ? st->start_time * tb : first[i] * tb;
    facts.push_back({st->codecpar->codec_type, st->codecpar->codec_id, lang ? lang->value : "",
                     st->disposition & (AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED | AV_DISPOSITION_COMMENT),
                     start, (end[i] - first[i]) * tb});
  }
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with this flag matches each entry, and passing the last one back in moves on to
  // the next.
  while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    std::string key = entry->key;
    // Containers differ in the case of their tag names, Matroska for one writing capitals, so the
    // keys are folded for the tests to look up. tolower needs a value in the range of unsigned
    // char, hence the inner cast.
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    (*tags)[key] = entry->value;
  }
  return facts;
}

// The tone of an audio stream's first channel: its level and how often it
// crosses zero (a 440 Hz sine at 0.3: RMS 0.21, 880 crossings a second).
struct Tone {
  double rms = 0;
  double crossingsPerSecond = 0;
  double seconds = 0;  // of the samples decoded
  int frameSize = 0;   // samples of an encoder frame (where unknown, of the first one decoded)
  int rate = 0;
};

// Returns one sample of the first channel, scaled to -1 to 1. A packed stereo frame has that
// channel at each second place, so sample 5 is at index 10; a planar one has it alone in plane 0.
double SampleAt(const AVFrame* f, int n) {
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
  const int index = planar ? n : n * f->ch_layout.nb_channels;
  // Folds each planar format onto its packed twin, so one case serves both; the index above
  // already accounts for the layout.
  switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(f->format))) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f->data[0])[index] / 32768.0;
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(f->data[0])[index] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[index];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(f->data[0])[index];
    // An unknown format reads as silence, which makes the level check fail instead of passing
    // unnoticed.
    default: return 0;
  }
}

// Decodes the whole stream and measures it in one pass. A stream that cannot be opened gives a
// Tone of zeros, which does not match the expected level.
Tone ReadTone(const std::string& path, int stream) {
  Tone tone;
  InputPtr input = OpenMedia(path);
  if (!input || stream >= static_cast<int>(input->nb_streams)) return tone;
  const AVCodecParameters* par = input->streams[stream]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(c, par);
  if (avcodec_open2(c, decoder, nullptr) < 0) return tone;
  // Zero for codecs without a fixed frame size, such as PCM; the first decoded frame then supplies
  // the number.
  tone.frameSize = par->frame_size;
  tone.rate = c->sample_rate;
  AVPacket* packet = av_packet_alloc();
  FramePtr frame(av_frame_alloc());
  double sum = 0;
  int64_t count = 0;
  int64_t crossings = 0;
  int sign = 0;  // of the last sample clear of the noise around 0
  auto receive = [&] {
    while (avcodec_receive_frame(c, frame.get()) >= 0) {
      if (tone.frameSize == 0) tone.frameSize = frame->nb_samples;
      for (int n = 0; n < frame->nb_samples; ++n) {
        const double v = SampleAt(frame.get(), n);
        sum += v * v;
        // Values within 0.05 of zero count as neither sign, so coding noise around a crossing
        // cannot add extra ones. A crossing is counted once the signal has passed clearly to the
        // other side.
        const int now = v > 0.05 ? 1 : v < -0.05 ? -1 : 0;
        if (now != 0) {
          // The first clear sample has nothing before it to compare with, so it sets the sign
          // without counting.
          crossings += sign != 0 && now != sign;
          sign = now;
        }
        ++count;
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(c, packet) >= 0) receive();
    av_packet_unref(packet);
  }
  // Drains the decoder. The last samples matter, because the copied-streams test compares the
  // decoded lengths.
  avcodec_send_packet(c, nullptr);
  receive();
  av_packet_free(&packet);
  if (count > 0) {
    tone.rms = std::sqrt(sum / count);
    // Crossings per sample times samples per second. 880 crossings in 48000 samples at 48 kHz give
    // 880 a second, two for each period of 440 Hz.
    tone.crossingsPerSecond = static_cast<double>(crossings) * c->sample_rate / count;
    tone.seconds = static_cast<double>(count) / c->sample_rate;
  }
  avcodec_free_context(&c);
  return tone;
}

// Copies a source's streams through a writer: a picture per video packet,
// the other packets as they come.
std::string CopyThrough(const std::string& source, const std::string& output, const std::vector<int>& copied,
                        const std::vector<std::pair<std::string, std::string>>& tags = {}) {
  // The input is declared before the writer and so outlives it, which is needed because the
  // parameters hold a plain pointer to it. Returns "" on success, as WriteMoving does.
  InputPtr input = OpenMedia(source);
  if (!input) return "cannot open " + source;
  // Relies on the video being stream 0, as SourceWriter makes it.
  const AVStream* video = input->streams[0];
  OutputParams params;
  params.video.width = video->codecpar->width;
  params.video.height = video->codecpar->height;
  // Taking the source's own time base lets the packets' time stamps be handed to the writer
  // without conversion.
  params.video.timeBase = video->time_base;
  params.video.frameRate = video->avg_frame_rate;
  params.copied.source = input.get();
  params.copied.streams = copied;
  params.tags = tags;
  try {
    const mxtool::OutputBackend* backend = mxtool::FindOutputBackend(output);
    mxtool::CheckOutput(*backend, output, params);
    std::unique_ptr<OutputWriter> writer = backend->open(output, params);
    AVPacket* packet = av_packet_alloc();
    // The writer may throw in the middle of the loop; the guard then frees the packet on the way
    // to the handler.
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> guard(packet, [](AVPacket* p) { av_packet_free(&p); });
    int index = 0;
    while (av_read_frame(input.get(), packet) >= 0) {
      if (packet->stream_index == 0) {
        // The source's video is not decoded. Each of its packets supplies just the timing for a
        // freshly painted picture.
        mxtool::FramePtr picture = HostPicture(params.video.width, params.video.height, index++);
        writer->Write(picture.get(), nullptr, packet->pts, packet->duration, AV_FIELD_UNKNOWN);
        av_packet_unref(packet);
      } else if (std::find(copied.begin(), copied.end(), packet->stream_index) != copied.end()) {
        writer->WritePacket(packet, packet->stream_index);
        av_packet_unref(packet);
      } else {
        av_packet_unref(packet);
      }
    }
    writer->Finish();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// One source goes through four containers that keep or re-encode its streams in different ways.
// The late video and the staggered audio starts make a lost offset visible, which streams starting
// together at zero would hide.
TEST_F(OutputTest, CopiedStreamsKeepLanguageDispositionStartAndTheFilesTags) {
  // Video from 1 s; two audio tracks from 0 s and 0.2 s; a forced subtitle.
  SourceSpec recipe;
  // 13 frames at 25 a second last 0.52 s, so the video runs from 1.0 to 1.52 s. The tracks run
  // from 0 and 0.2 s to that same end.
  recipe.frames = 13;
  recipe.videoStart = 1.0;
  // Built, then moved in: GCC 12 at -O3 warns falsely (-Wnonnull) of an
  // initializer list copied into the empty vector.
  recipe.audio = std::vector<AudioSpec>{{AV_CODEC_ID_FLAC, "ger", AV_DISPOSITION_DEFAULT, 0.0},
                                      {AV_CODEC_ID_PCM_S16LE, "eng", AV_DISPOSITION_COMMENT, 0.2}};
  recipe.subtitle = true;
  recipe.tags = {{"title", "Two tracks"}, {"creation_time", "2024-05-01T10:00:00.000000Z"}};
  recipe.paint = PaintMoving;
  const std::string source = dir_.File("source.mkv");
  ASSERT_EQ(SourceWriter().Write(source, recipe), "");
  std::map<std::string, std::string> sourceTags;
  const std::vector<StreamFacts> in = ReadStreams(source, &sourceTags);
  // Video, two audio tracks and the subtitle; the loops below index streams 1 to 3 on the strength
  // of this.
  ASSERT_EQ(in.size(), 4u);

  struct Case {
    const char* file;
    std::vector<AVCodecID> codecs;  // of streams 1-3 in the output
    double tolerance;               // of the start offsets, seconds
    int dispositions;      // the flags the container keeps (.mp4/.mov: one default track of a kind)
    bool subtitleLanguage;  // FFmpeg reads none from a .mov text track
  };
  constexpr int kAll = AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED | AV_DISPOSITION_COMMENT;
  const Case cases[] = {
      {"kept.mkv", {AV_CODEC_ID_FLAC, AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_SUBRIP}, 0.002, kAll, true},
      {"aac.mp4", {AV_CODEC_ID_AAC, AV_CODEC_ID_AAC, AV_CODEC_ID_MOV_TEXT}, 0.03, 0, true},
      {"pcm.mov", {AV_CODEC_ID_AAC, AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_MOV_TEXT}, 0.03, 0, false},
      {"opus.webm", {AV_CODEC_ID_OPUS, AV_CODEC_ID_OPUS, AV_CODEC_ID_WEBVTT}, 0.03,
       AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir_.File(c.file);
    // The tag given here is added to those of the source, and both kinds are looked for at the
    // end.
    ASSERT_EQ(CopyThrough(source, path, {1, 2, 3}, {{"comment", "piece 1 of 2"}}), "");
    std::map<std::string, std::string> tags;
    const std::vector<StreamFacts> out = ReadStreams(path, &tags);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].type, AVMEDIA_TYPE_VIDEO);
    for (int s = 1; s < 4; ++s) {
      SCOPED_TRACE(s);
      EXPECT_EQ(out[s].codec, c.codecs[s - 1]) << avcodec_get_name(out[s].codec);
      if (s < 3 || c.subtitleLanguage) {
        EXPECT_EQ(out[s].language, in[s].language);
      }
      // Both sides are masked with the flags the container keeps. A mask of 0, as for .mp4 and
      // .mov, therefore compares nothing.
      EXPECT_EQ(out[s].disposition & c.dispositions, in[s].disposition & c.dispositions);
      // The offset to the video, as in the source.
      EXPECT_NEAR(out[s].start - out[0].start, in[s].start - in[0].start, c.tolerance);
      if (out[s].type == AVMEDIA_TYPE_AUDIO) {
        EXPECT_NEAR(out[s].duration, in[s].duration, 0.06);
        // The samples themselves survive re-encoding: the same tone.
        const Tone tone = ReadTone(path, s);
        // The RMS of a sine is its peak over the square root of 2, here 0.212.
        EXPECT_NEAR(tone.rms, 0.3 / std::sqrt(2.0), 0.02);
        EXPECT_NEAR(tone.crossingsPerSecond, 880, 20);
        // Its tail too: the decoded audio is no shorter than the source's,
        // and longer by at most the last packet's padding (and, where the
        // container keeps it, as FFmpeg's .mp4 does for a track that starts
        // late, the encoder's priming): two encoder frames.
        const Tone from = ReadTone(source, s);
        // The small allowance covers rounding of the two lengths, not a lost packet.
        EXPECT_GE(tone.seconds, from.seconds - 1e-4);
        // For AAC with 1024 samples a frame at 44.1 kHz the allowance is 2 * 1024 / 44100, about
        // 46 ms.
        EXPECT_LE(tone.seconds, from.seconds + 2.0 * tone.frameSize / tone.rate);
      }
    }
    // Priming samples of a re-encoded track may move every stream alike.
    EXPECT_NEAR(out[0].start, in[0].start, c.tolerance);
    EXPECT_EQ(tags["title"], "Two tracks");
    // The first 19 characters end with the seconds; containers may write the fraction and the zone
    // differently.
    EXPECT_EQ(tags["creation_time"].substr(0, 19), "2024-05-01T10:00:00");
    EXPECT_EQ(tags["comment"], "piece 1 of 2");
  }
}

TEST_F(OutputTest, StreamsAContainerCannotHoldAreDroppedAndTheVideoWritten) {
  SourceSpec recipe;
  recipe.audio = std::vector<AudioSpec>{{AV_CODEC_ID_FLAC, "ger", AV_DISPOSITION_DEFAULT, 0.0}};
  recipe.subtitle = true;
  recipe.paint = PaintMoving;
  const std::string source = dir_.File("source.mkv");
  ASSERT_EQ(SourceWriter().Write(source, recipe), "");
  // YUV4MPEG2 holds one video stream and nothing else.
  const std::string y4m = dir_.File("o.y4m");
  // Streams 1 and 2 are asked for although the container has no room for them. The empty result
  // shows that they are dropped without an error.
  ASSERT_EQ(CopyThrough(source, y4m, {1, 2}), "");
  std::map<std::string, std::string> tags;
  const std::vector<StreamFacts> out = ReadStreams(y4m, &tags);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type, AVMEDIA_TYPE_VIDEO);
  // The recipe's default of 10 frames; dropping the other streams must not cost a picture.
  EXPECT_EQ(ReadVideo(y4m).frames.size(), 10u);
}

// Standard output: the container --format names, read back by FFmpeg.
TEST_F(OutputTest, StandardOutputWritesTheAskedContainer) {
  struct Case {
    const char* format;
    // Compared as a whole with the name FFmpeg gives its reader, and one reader serves both
    // Matroska and WebM, hence the joined name.
    const char* demuxer;  // as FFmpeg names what it reads
    AVCodecID codec;
  };
  const Case cases[] = {
      {"", "yuv4mpegpipe", AV_CODEC_ID_RAWVIDEO},
      {"nut", "nut", AV_CODEC_ID_RAWVIDEO},
      {"matroska", "matroska,webm", AV_CODEC_ID_H264},
      {"mpegts", "mpegts", AV_CODEC_ID_H264},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.demuxer);
    const std::string path = dir_.File("stdout.bin");
    OutputParams params = Params(64, 48);
    params.format = c.format;
    // Keeps a second handle on the real standard output, so that it can be put back after the run.
    const int saved = dup(STDOUT_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Checked before the redirection, so that a failure here still prints where it can be seen.
    ASSERT_GE(file, 0);
    // Text the test framework has buffered must leave before the switch. Otherwise it would land
    // in the file ahead of the media.
    std::fflush(stdout);
    dup2(file, STDOUT_FILENO);
    // Descriptor 1 now refers to the same open file, so this handle is no longer needed.
    close(file);
    const std::string error = WriteMoving("-", params, 4);
    // Flushed while the redirection still stands, so that buffered output goes to the file and not
    // to the terminal.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Asserted after standard output has been restored. A failure earlier would leave the function
    // with the redirection in place and send its message into the file.
    ASSERT_EQ(error, "");
    InputPtr input = OpenMedia(path);
    ASSERT_TRUE(input);
    EXPECT_EQ(std::string(input->iformat->name), c.demuxer);
    EXPECT_EQ(input->streams[0]->codecpar->codec_id, c.codec);
    const VideoRead read = ReadVideo(path);
    EXPECT_EQ(read.frames.size(), 4u);
  }
}

}  // namespace
