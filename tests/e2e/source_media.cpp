/*
 * Builds small synthetic media clips with the FFmpeg libraries, then reads media files back so
 * that timing, colour and content can be compared with what was asked for. WriteSource adds the
 * streams to a Ctx, writes the header, pushes generated pictures and a sine tone through Encode,
 * then writes the trailer. Probe reads packets without decoding, while DecodeRgb, DecodeLuma and
 * FrameHashes walk decoded frames through Input::EachFrame. Remux joins both halves by copying
 * packets from an Input to a Ctx. Functions that can fail return false and put the reason in the
 * caller's error string.
 */
#include "source_media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace e2e {
namespace {

// Owns the output side of one write, so an early return at any stage releases whatever has been
// created so far. The position in codecs matters: WriteSource puts video at 0 and audio track i at
// i + 1, the same numbers as their streams.
struct Ctx {
  AVFormatContext* format = nullptr;
  std::vector<AVCodecContext*> codecs;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Ctx() {
    for (AVCodecContext*& c : codecs) avcodec_free_context(&c);
    av_frame_free(&frame);
    av_packet_free(&packet);
    // The I/O handle hangs off format, so it has to be closed before format is freed. Containers
    // flagged AVFMT_NOFILE do their own I/O and have no handle to close here.
    if (format && format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
    avformat_free_context(format);
  }
};

std::string Err(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

// Returns false in every case, so callers can report and leave with a single return statement.
// FFmpeg's text is appended only for negative codes; the default 0 leaves the message as given.
bool Fail(std::string* error, const std::string& what, int code = 0) {
  *error = what + (code < 0 ? ": " + Err(code) : "");
  return false;
}

// Sends one frame (null: flush) and writes what comes out.
bool Encode(Ctx& ctx, AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error) {
  int result = avcodec_send_frame(codec, frame);
  if (result < 0) return Fail(error, "encoding", result);
  // One frame can yield zero, one or several packets, so the encoder is drained after each send.
  // EAGAIN means it wants more input and EOF means a flush has finished; both are normal ends
  // here.
  for (;;) {
    result = avcodec_receive_packet(codec, ctx.packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return Fail(error, "encoding", result);
    // The encoder stamps packets in its own time base, but avformat_write_header may have replaced
    // the one asked for on the stream. Without this step a clip could play at the wrong speed.
    av_packet_rescale_ts(ctx.packet, codec->time_base, stream->time_base);
    ctx.packet->stream_index = stream->index;
    // This call takes over the packet's data and leaves ctx.packet blank, which is why the loop
    // can reuse it without an unref.
    result = av_interleaved_write_frame(ctx.format, ctx.packet);
    if (result < 0) return Fail(error, "writing", result);
  }
}

// Draws a horizontal luma ramp with markers on top and neutral chroma. Sample values are worked
// out on the 8-bit scale and shifted up to the format's depth: at 10 bits the shift is 2, so
// limited range runs from 64 to 940.
void FillPicture(const SourceSpec& recipe, int index, AVFrame* frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  const int depth = desc->comp[0].depth;
  const bool wide = depth > 8;
  const int shift = depth - 8;
  const bool full = recipe.range == AVCOL_RANGE_JPEG;
  const int lo = (full ? 0 : 16) << shift;
  const int hi = (full ? 255 : 235) << shift;
  // Formats deeper than 8 bits hold each sample in two bytes, so x counts samples, not bytes,
  // while linesize is in bytes in both cases.
  const auto put = [&](int plane, int x, int y, int value) {
    uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
    if (wide) reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value);
    else row[x] = static_cast<uint8_t>(value);
  };
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      int value;
      if (recipe.rampLevels > 1) {
        // Splits the width into rampLevels flat bars. With width 64 and 4 levels, x = 63 gives
        // level 3, and 8-bit limited range then yields 16 + 3 * 219 / 3 = 235, so the last bar
        // reaches hi exactly.
        const int level = x * recipe.rampLevels / frame->width;
        value = lo + level * (hi - lo) / (recipe.rampLevels - 1);
      } else {
        // The smooth ramp divides by width - 1 so that the last column lands on hi; the max keeps
        // a one-pixel-wide picture from dividing by zero.
        value = lo + (hi - lo) * x / std::max(1, frame->width - 1);
      }
      // The order of these overrides matters. The bright corner and the numbered block replace the
      // ramp, and combing comes last, so it also darkens the odd rows of both blocks.
      if (x < 16 && y < 16) value = hi;
      if (recipe.numbered && x >= 24 && x < 40 && y < 16) value = NumberedLuma(index) << shift;
      // Darkens odd rows by 100 on the 8-bit scale, which makes the two fields differ. A value of
      // 235 becomes 135, and the clamp stops dark samples from dropping below lo.
      if (recipe.combed && y % 2) value = std::max(lo, value - (100 << shift));
      put(0, x, y, value);
    }
  }
  // Rounds up so that odd sizes keep their last chroma column and row: a width of 5 with halved
  // chroma gives 3 samples.
  const int cw = AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w);
  const int ch = AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h);
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < ch; ++y) {
      // Mid-scale chroma carries no colour, so the picture is grey whatever matrix the recipe
      // names.
      for (int x = 0; x < cw; ++x) put(p, x, y, 128 << shift);
    }
  }
}

// Opens the encoder first and creates the stream from it afterwards, because opening can fill in
// extradata that the stream's parameters must carry. On success out and stream are borrowed
// pointers; ctx keeps ownership.
bool AddVideo(const SourceSpec& recipe, Ctx& ctx, AVCodecContext** out, AVStream** stream, std::string* error) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(recipe.videoCodec.c_str());
  if (!encoder) return Fail(error, "no encoder " + recipe.videoCodec);
  AVCodecContext* c = avcodec_alloc_context3(encoder);
  // Handing the context to ctx before anything can fail lets its destructor free it on the error
  // returns below.
  ctx.codecs.push_back(c);
  c->width = recipe.width;
  c->height = recipe.height;
  c->pix_fmt = recipe.pixelFormat;
  // With a fixed rate one tick is one frame, so timestamps are plain frame numbers. Explicit times
  // need millisecond ticks, and the frame rate is then left unknown as 0/1.
  c->time_base = recipe.timesMs.empty() ? av_inv_q(recipe.rate) : AVRational{1, 1000};
  c->framerate = recipe.timesMs.empty() ? recipe.rate : AVRational{0, 1};
  c->gop_size = 12;
  // Without B-frames, packets leave the encoder in display order.
  c->max_b_frames = 0;
  c->colorspace = recipe.matrix;
  c->color_range = recipe.range;
  c->color_primaries = recipe.primaries;
  c->color_trc = recipe.transfer;
  if (recipe.videoCodec == "mpeg4" || recipe.videoCodec == "mpeg2video") c->bit_rate = 4000000;
  if (recipe.interlaced) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  // Some containers keep codec headers once in the file header instead of in the packets. The flag
  // has to be set before avcodec_open2 to have an effect.
  if (ctx.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (recipe.videoCodec == "libx264") {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "qp", "0", 0);
  }
  int result = avcodec_open2(c, encoder, &options);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
  // not opening worked.
  av_dict_free(&options);
  if (result < 0) return Fail(error, "opening " + recipe.videoCodec, result);
  AVStream* s = avformat_new_stream(ctx.format, nullptr);
  if (!s) return Fail(error, "no stream");
  s->time_base = c->time_base;
  avcodec_parameters_from_context(s->codecpar, c);
  if (recipe.rotation != 0) {
    // A display matrix is nine 32-bit integers. It is attached to the stream before the header is
    // written, and the pixels themselves are not rotated.
    uint8_t* data = av_stream_new_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!data) return Fail(error, "no side data");
    av_display_rotation_set(reinterpret_cast<int32_t*>(data), recipe.rotation);
  }
  *out = c;
  *stream = s;
  return true;
}

// Encodes recipe.frames pictures in order, then flushes. When timesMs is used it must hold at
// least that many entries, since it is indexed by frame number.
bool WriteVideo(const SourceSpec& recipe, Ctx& ctx, AVCodecContext* c, AVStream* s, std::string* error) {
  for (int i = 0; i < recipe.frames; ++i) {
    // A fresh buffer is taken for each picture because the encoder may still hold a reference to
    // the previous one.
    av_frame_unref(ctx.frame);
    ctx.frame->format = c->pix_fmt;
    ctx.frame->width = c->width;
    ctx.frame->height = c->height;
    if (av_frame_get_buffer(ctx.frame, 0) < 0) return Fail(error, "out of memory");
    FillPicture(recipe, i, ctx.frame);
    ctx.frame->interlaced_frame = recipe.interlaced;
    ctx.frame->top_field_first = recipe.interlaced;
    // Converts the start delay to encoder ticks. At 25 frames per second a delay of 200 ms becomes
    // 5, so frame 0 gets timestamp 5; with explicit times the ticks are already milliseconds.
    const int64_t offset = av_rescale_q(recipe.videoStartMs, AVRational{1, 1000}, c->time_base);
    ctx.frame->pts = offset + (recipe.timesMs.empty() ? i : recipe.timesMs[i]);
    if (!Encode(ctx, c, s, ctx.frame, error)) return false;
  }
  return Encode(ctx, c, s, nullptr, error);
}

// Appends a 48 kHz stereo encoder and its stream, using the first sample format the encoder lists.
// The sample format must be one that FillAudio can write.
bool AddAudio(Ctx& ctx, const std::string& name, int track, std::string* error) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
  if (!encoder) return Fail(error, "no encoder " + name);
  AVCodecContext* c = avcodec_alloc_context3(encoder);
  ctx.codecs.push_back(c);
  c->sample_rate = 48000;
  c->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&c->ch_layout, 2);
  c->bit_rate = 128000;
  c->time_base = AVRational{1, c->sample_rate};
  if (ctx.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(c, encoder, nullptr);
  if (result < 0) return Fail(error, "opening " + name, result);
  AVStream* s = avformat_new_stream(ctx.format, nullptr);
  if (!s) return Fail(error, "no stream");
  s->time_base = c->time_base;
  avcodec_parameters_from_context(s->codecpar, c);
  static const char* const kLanguages[] = {"eng", "fra", "deu", "spa"};
  // Languages repeat after four tracks, so track 4 is tagged "eng" like track 0.
  av_dict_set(&s->metadata, "language", kLanguages[track % 4], 0);
  return true;
}

// Writes a 440 Hz tone from time zero to the end of the video, including any start delay, so audio
// covers the gap before the first picture.
bool FillAudio(const SourceSpec& recipe, Ctx& ctx, std::size_t codecIndex, AVStream* s, std::string* error) {
  AVCodecContext* c = ctx.codecs[codecIndex];
  // 25 frames at 25/1 give 1000 ms. With explicit times the last picture has no successor to set
  // its length, so 33 ms is allowed for it.
  const int64_t videoMs = recipe.timesMs.empty() ? av_rescale(recipe.frames, 1000 * int64_t{recipe.rate.den}, recipe.rate.num)
                                               : recipe.timesMs.back() + 33;
  const int64_t total = (recipe.videoStartMs + videoMs) * c->sample_rate / 1000;
  // Encoders that accept any block size report 0 here, and 1024 samples are used instead.
  const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  // Blocks are full-sized to the end, so audio can run slightly past total: 48000 samples in
  // blocks of 1024 take 47 blocks, or 48128 samples.
  for (int64_t done = 0; done < total; done += frameSize) {
    av_frame_unref(ctx.frame);
    ctx.frame->format = c->sample_fmt;
    ctx.frame->nb_samples = frameSize;
    ctx.frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&ctx.frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(ctx.frame, 0) < 0) return Fail(error, "out of memory");
    const bool planar = av_sample_fmt_is_planar(c->sample_fmt);
    const int channels = c->ch_layout.nb_channels;
    for (int i = 0; i < frameSize; ++i) {
      // Using done + i keeps the sine's phase continuous across blocks. The factor 0.3 leaves
      // headroom below full scale.
      const double v = 0.3 * std::sin(2 * M_PI * 440.0 * static_cast<double>(done + i) / c->sample_rate);
      for (int ch = 0; ch < channels; ++ch) {
        const int plane = planar ? ch : 0;
        // Planar formats keep a separate buffer for each channel. Packed ones interleave them in
        // plane 0, so in stereo sample 10 of channel 1 sits at index 21.
        const int at = planar ? i : i * channels + ch;
        switch (c->sample_fmt) {
          case AV_SAMPLE_FMT_FLTP: case AV_SAMPLE_FMT_FLT:
            reinterpret_cast<float*>(ctx.frame->data[plane])[at] = static_cast<float>(v); break;
          case AV_SAMPLE_FMT_S16P: case AV_SAMPLE_FMT_S16:
            reinterpret_cast<int16_t*>(ctx.frame->data[plane])[at] = static_cast<int16_t>(v * 32767); break;
          case AV_SAMPLE_FMT_S32P: case AV_SAMPLE_FMT_S32:
            reinterpret_cast<int32_t*>(ctx.frame->data[plane])[at] = static_cast<int32_t>(v * 2147483647.0); break;
          default: return Fail(error, "unexpected sample format");
        }
      }
    }
    // The audio time base is one sample, so the running sample count is the timestamp.
    ctx.frame->pts = done;
    if (!Encode(ctx, c, s, ctx.frame, error)) return false;
  }
  return Encode(ctx, c, s, nullptr, error);
}

}  // namespace

// Gives neighbouring frames clearly different luma so a decoded picture can be traced to its
// number. Values stay within 20 to 219 for non-negative input and repeat after 200 frames: frame
// 28 gives 216, frame 29 wraps to 23.
int NumberedLuma(int frame) { return 20 + (frame * 7) % 200; }

// The streams must exist before avformat_write_header, and packets may only follow it. The
// container is chosen from the extension of recipe.path.
bool WriteSource(const SourceSpec& recipe, std::string* error) {
  // This setting is process-wide, so it also quietens FFmpeg logging elsewhere in the program.
  av_log_set_level(AV_LOG_ERROR);
  Ctx ctx;
  int result = avformat_alloc_output_context2(&ctx.format, nullptr, nullptr, recipe.path.c_str());
  if (result < 0) return Fail(error, "no container for " + recipe.path, result);
  ctx.frame = av_frame_alloc();
  ctx.packet = av_packet_alloc();
  AVCodecContext* video = nullptr;
  AVStream* videoStream = nullptr;
  // Video has to be added first, because the audio loop below finds both its encoder and its
  // stream at i + 1.
  if (!AddVideo(recipe, ctx, &video, &videoStream, error)) return false;
  for (std::size_t i = 0; i < recipe.audio.size(); ++i) {
    if (!AddAudio(ctx, recipe.audio[i], static_cast<int>(i), error)) return false;
  }
  AVStream* subtitle = nullptr;
  if (recipe.subtitle) {
    subtitle = avformat_new_stream(ctx.format, nullptr);
    // Subtitles need no encoder: the text goes straight into packets, so the stream's type and
    // codec are set by hand.
    subtitle->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    subtitle->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    subtitle->time_base = AVRational{1, 1000};
    av_dict_set(&subtitle->metadata, "language", "eng", 0);
  }
  result = avio_open(&ctx.format->pb, recipe.path.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) return Fail(error, "cannot create " + recipe.path, result);
  result = avformat_write_header(ctx.format, nullptr);
  if (result < 0) return Fail(error, "header", result);
  if (!WriteVideo(recipe, ctx, video, videoStream, error)) return false;
  // Audio is sent after the whole video, leaving av_interleaved_write_frame to buffer packets and
  // order them by time.
  for (std::size_t i = 0; i < recipe.audio.size(); ++i) {
    if (!FillAudio(recipe, ctx, i + 1, ctx.format->streams[i + 1], error)) return false;
  }
  if (subtitle) {
    for (int64_t at : {200, 700}) {
      static const char kText[] = "Hello";
      AVPacket* p = ctx.packet;
      av_packet_unref(p);
      // The size leaves out the string's terminating zero, so the packet holds the five letters
      // only.
      if (av_new_packet(p, sizeof kText - 1) < 0) return Fail(error, "out of memory");
      std::copy(kText, kText + sizeof kText - 1, p->data);
      // Times are converted from milliseconds because the header step may have changed the
      // stream's time base. The two cues cover 200 to 500 ms and 700 to 1000 ms.
      p->pts = p->dts = av_rescale_q(at, AVRational{1, 1000}, subtitle->time_base);
      p->duration = av_rescale_q(300, AVRational{1, 1000}, subtitle->time_base);
      p->stream_index = subtitle->index;
      p->flags |= AV_PKT_FLAG_KEY;
      result = av_interleaved_write_frame(ctx.format, p);
      if (result < 0) return Fail(error, "writing the subtitle", result);
    }
  }
  // Also flushes packets still waiting in the interleaving queue, so it must come after the last
  // write.
  result = av_write_trailer(ctx.format);
  if (result < 0) return Fail(error, "trailer", result);
  return true;
}

namespace {

// Owns a demuxer and, if asked for, a video decoder. Open must succeed before OpenDecoder, and
// OpenDecoder before EachFrame; Probe and Remux need only Open.
struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  int video = -1;
  ~Input() {
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
  bool Open(const std::string& path, std::string* error) {
    int result = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (result < 0) return Fail(error, "cannot open " + path, result);
    result = avformat_find_stream_info(format, nullptr);
    if (result < 0) return Fail(error, "cannot read " + path, result);
    return true;
  }
  bool OpenDecoder(std::string* error) {
    video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return Fail(error, "no video");
    const AVCodec* codec = avcodec_find_decoder(format->streams[video]->codecpar->codec_id);
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[video]->codecpar);
    decoder->pkt_timebase = format->streams[video]->time_base;
    const int result = avcodec_open2(decoder, codec, nullptr);
    if (result < 0) return Fail(error, "no decoder", result);
    return true;
  }
  // Calls fn(frame) for each decoded frame until it returns false.
  template <typename Fn>
  bool EachFrame(Fn fn, std::string* error) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool go = true;
    bool ended = false;
    // Asks for a frame first and feeds a packet only on EAGAIN, so the decoder has room when a
    // packet is sent. Other decoder errors end the walk just as the end of the stream does,
    // without setting error.
    while (go) {
      int result = avcodec_receive_frame(decoder, frame);
      if (result == 0) {
        go = fn(frame);
        // The picture is released as soon as fn returns, so a callback must copy what it wants to
        // keep.
        av_frame_unref(frame);
        continue;
      }
      if (result == AVERROR_EOF || (result != AVERROR(EAGAIN))) break;
      if (ended) break;
      if (av_read_frame(format, packet) < 0) {
        ended = true;
        // A null packet puts the decoder into draining mode, which brings out the frames it has
        // held back. The ended flag stops the loop from reading the file again afterwards.
        avcodec_send_packet(decoder, nullptr);
        continue;
      }
      if (packet->stream_index == video) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    (void)error;
    return true;
  }
};

}  // namespace

// Fills one entry per stream from the container's parameters, then reads the packets for counts
// and times. Nothing is decoded.
bool Probe(const std::string& path, std::vector<StreamInfo>* streams, std::string* error) {
  Input in;
  if (!in.Open(path, error)) return false;
  streams->assign(in.format->nb_streams, StreamInfo());
  for (unsigned i = 0; i < in.format->nb_streams; ++i) {
    const AVStream* s = in.format->streams[i];
    StreamInfo& info = (*streams)[i];
    const char* type = av_get_media_type_string(s->codecpar->codec_type);
    info.type = type ? type : "other";
    info.codec = avcodec_get_name(s->codecpar->codec_id);
    if (const AVDictionaryEntry* lang = av_dict_get(s->metadata, "language", nullptr, 0)) info.language = lang->value;
    info.timeBase = s->time_base;
    info.width = s->codecpar->width;
    info.height = s->codecpar->height;
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(s->codecpar->format));
      info.pixelFormat = name ? name : "";
    }
    info.matrix = s->codecpar->color_space;
    info.range = s->codecpar->color_range;
    info.primaries = s->codecpar->color_primaries;
    info.transfer = s->codecpar->color_trc;
    info.displayMatrix = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, nullptr) != nullptr;
    // Inverted extremes let the first timestamp win both comparisons below. A stream with no
    // timestamps keeps them and is reset to 0 after the loop.
    info.startMs = INT64_MAX;
    info.endMs = INT64_MIN;
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(in.format, packet) >= 0) {
    StreamInfo& info = (*streams)[packet->stream_index];
    const AVRational tb = in.format->streams[packet->stream_index]->time_base;
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    ++info.packets;
    if (ts != AV_NOPTS_VALUE) {
      const int64_t ms = av_rescale_q(ts, tb, AVRational{1, 1000});
      info.startMs = std::min(info.startMs, ms);
      // Adds the duration before converting, so only one rounding takes place. In a 1/25 time
      // base, timestamp 24 with duration 1 gives a start of 960 ms and an end of 1000 ms.
      info.endMs = std::max(info.endMs, av_rescale_q(ts + packet->duration, tb, AVRational{1, 1000}));
      if (info.type == "video") {
        info.pts.push_back(ts);
        info.ptsMs.push_back(ms);
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  for (StreamInfo& info : *streams) {
    // Packets arrive in decoding order, which differs from display order when there are B-frames.
    std::sort(info.pts.begin(), info.pts.end());
    std::sort(info.ptsMs.begin(), info.ptsMs.end());
    if (info.startMs == INT64_MAX) info.startMs = info.endMs = 0;
  }
  return true;
}

std::array<int, 3> RgbPicture::At(int x, int y) const {
  // Rows are packed with no padding, three bytes per pixel, as DecodeRgb lays them out. The
  // coordinates must lie inside the picture.
  const uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
  return {p[0], p[1], p[2]};
}

// Converts the frame at the zero-based index, counted in decoder output order, to full-range RGB.
// Stopping the walk at that frame avoids decoding the rest.
bool DecodeRgb(const std::string& path, int index, RgbPicture* out, std::string* error) {
  Input in;
  if (!in.Open(path, error) || !in.OpenDecoder(error)) return false;
  int seen = 0;
  bool found = false;
  in.EachFrame([&](AVFrame* frame) {
    if (seen++ != index) return true;
    // The frame's own matrix wins, then the decoder's. Anything other than BT.709 or BT.2020
    // non-constant luminance, including unspecified, is treated as BT.601.
    const AVColorSpace space = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace : in.decoder->colorspace;
    const int cs = space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : space == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020 : SWS_CS_ITU601;
    // Only an explicit full-range tag counts as full; an untagged frame is expanded as limited
    // range.
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                     nullptr, nullptr, nullptr);
    if (!sws) return false;
    // The swscale context does not learn the frame's matrix or range from sws_getContext, so they
    // are set here. The final values mean zero brightness shift and unit contrast and saturation
    // in 16.16 fixed point.
    sws_setColorspaceDetails(sws, sws_getCoefficients(cs), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                             1 << 16);
    out->width = frame->width;
    out->height = frame->height;
    out->pixels.assign(static_cast<std::size_t>(frame->width) * frame->height * 3, 0);
    uint8_t* dst[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
    int lines[4] = {frame->width * 3, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, lines);
    sws_freeContext(sws);
    found = true;
    return false;
  }, error);
  if (!found) return Fail(error, "no frame " + std::to_string(index) + " in " + path);
  return true;
}

// Returns the stored luma samples without range or colour conversion, row by row with padding
// removed. A 10-bit limited-range white therefore reads as 940, not 235.
bool DecodeLuma(const std::string& path, int index, std::vector<int>* luma, int* width, std::string* format,
                std::string* error) {
  Input in;
  if (!in.Open(path, error) || !in.OpenDecoder(error)) return false;
  int seen = 0;
  bool found = false;
  in.EachFrame([&](AVFrame* frame) {
    if (seen++ != index) return true;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    *format = desc->name;
    *width = frame->width;
    luma->clear();
    for (int y = 0; y < frame->height; ++y) {
      const uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
      for (int x = 0; x < frame->width; ++x) {
        luma->push_back(desc->comp[0].depth > 8 ? reinterpret_cast<const uint16_t*>(row)[x] : row[x]);
      }
    }
    found = true;
    return false;
  }, error);
  if (!found) return Fail(error, "no frame " + std::to_string(index) + " in " + path);
  return true;
}

// Produces one hash per decoded frame, in output order, from the raw plane bytes, so two files can
// be compared picture by picture.
bool FrameHashes(const std::string& path, std::vector<uint64_t>* hashes, std::string* error) {
  Input in;
  if (!in.Open(path, error) || !in.OpenDecoder(error)) return false;
  hashes->clear();
  in.EachFrame([&](AVFrame* frame) {
    uint64_t hash = 1469598103934665603ull;
    int lines[4] = {0, 0, 0, 0};
    // Gives the bytes of real picture data in a row. The frame's own linesize may include padding
    // with arbitrary content, which would make equal pictures hash differently.
    av_image_fill_linesizes(lines, static_cast<AVPixelFormat>(frame->format), frame->width);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    for (int p = 0; p < 4 && frame->data[p]; ++p) {
      // Planes 1 and 2 may have fewer rows: a 4:2:0 picture 48 rows high has 24 in each chroma
      // plane.
      const int rows = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
      for (int y = 0; y < rows; ++y) {
        const uint8_t* row = frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p];
        // Multiplying after each XOR makes the result depend on byte order, so swapped pixels
        // change the hash too.
        for (int x = 0; x < lines[p]; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
      }
    }
    hashes->push_back(hash);
    return true;
  }, error);
  return true;
}

// Copies packets into a new container without re-encoding. Codec parameters and time bases are
// carried over, but metadata such as language tags is not; edit runs on each new stream before the
// header is written, while changes can still reach it.
bool Remux(const std::string& in, const std::string& out, const std::function<void(AVStream*)>& edit,
           std::string* error) {
  Input source;
  if (!source.Open(in, error)) return false;
  Ctx ctx;
  int result = avformat_alloc_output_context2(&ctx.format, nullptr, nullptr, out.c_str());
  if (result < 0) return Fail(error, "no container for " + out, result);
  for (unsigned i = 0; i < source.format->nb_streams; ++i) {
    AVStream* s = avformat_new_stream(ctx.format, nullptr);
    if (!s) return Fail(error, "no stream");
    result = avcodec_parameters_copy(s->codecpar, source.format->streams[i]->codecpar);
    if (result < 0) return Fail(error, "copying the stream", result);
    // Codec tags are specific to a container, so clearing the copied one lets the new muxer choose
    // its own.
    s->codecpar->codec_tag = 0;
    s->time_base = source.format->streams[i]->time_base;
    if (edit) edit(s);
  }
  result = avio_open(&ctx.format->pb, out.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) return Fail(error, "cannot create " + out, result);
  result = avformat_write_header(ctx.format, nullptr);
  if (result < 0) return Fail(error, "header", result);
  ctx.packet = av_packet_alloc();
  while (av_read_frame(source.format, ctx.packet) >= 0) {
    const AVStream* from = source.format->streams[ctx.packet->stream_index];
    // Streams were created in the source's order, so one index serves both sides. The output time
    // base is read after the header, when it is final.
    av_packet_rescale_ts(ctx.packet, from->time_base, ctx.format->streams[ctx.packet->stream_index]->time_base);
    result = av_interleaved_write_frame(ctx.format, ctx.packet);
    if (result < 0) return Fail(error, "writing", result);
  }
  result = av_write_trailer(ctx.format);
  if (result < 0) return Fail(error, "trailer", result);
  return true;
}

// Writes a single-colour picture. Each step runs only if the earlier ones succeeded, and all paths
// after allocation reach the shared cleanup at the end.
bool WritePng(const std::string& path, int width, int height, const std::array<uint8_t, 3>& rgb, std::string* error) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!encoder) return Fail(error, "no PNG encoder");
  AVCodecContext* c = avcodec_alloc_context3(encoder);
  c->width = width;
  c->height = height;
  c->pix_fmt = AV_PIX_FMT_RGB24;
  c->time_base = AVRational{1, 25};
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = avcodec_open2(c, encoder, nullptr) >= 0;
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = width;
  frame->height = height;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  if (ok) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) std::copy(rgb.begin(), rgb.end(), frame->data[0] + y * frame->linesize[0] + x * 3);
    }
  }
  // The null frame flushes the encoder, so the single packet is available even if the encoder
  // delays its output.
  ok = ok && avcodec_send_frame(c, frame) >= 0 && avcodec_send_frame(c, nullptr) >= 0 &&
       avcodec_receive_packet(c, packet) >= 0;
  if (ok) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ok = file && std::fwrite(packet->data, 1, packet->size, file) == static_cast<std::size_t>(packet->size);
    // The close comes first in the expression so that it happens even after a failed write. Its
    // result counts because buffered data may only reach the disk at that point.
    if (file) ok = std::fclose(file) == 0 && ok;
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  if (!ok) return Fail(error, "cannot write " + path);
  return true;
}

}  // namespace e2e
