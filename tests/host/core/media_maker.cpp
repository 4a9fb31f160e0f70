/*
 * Generates small media files by filling frames with computed patterns, encoding them through
 * libavcodec and storing the packets. The writers follow one path: VideoEncoder creates an
 * unopened context, the caller sets its options, and the encoder is then opened and handed either
 * to Mux for a container or to WriteSinglePacket for a still image. Patterns are chosen so that a
 * decoded picture can be identified again, which is what FrameOfLuma and NumberOfPicture do.
 * Writers report failure as a text and success as an empty string. The remaining functions derive
 * damaged or misleading files from raw bytes and manage the directory that holds the results.
 */
#include "media_maker.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace hosttest {
namespace {

// Joins the step that failed with FFmpeg's text for the error code; av_strerror writes a generic
// text when it does not know the code.
std::string Why(const char* what, int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(error, text, sizeof text);
  return std::string(what) + ": " + text;
}

using FillFrame = std::function<void(AVFrame*, int)>;

// Encodes `count` frames (filled by fill) with an opened encoder into a
// container chosen by the file name.
std::string Mux(const std::string& path, AVCodecContext* encoder, int count, const FillFrame& fill,
                const char* format_name = nullptr, int64_t firstPts = 0, bool editList = false) {
  // The encoder must already be open, because its parameters are copied into the stream below. It
  // stays the caller's to free, while everything allocated here is released at the end on success
  // and failure alike.
  AVFormatContext* output = nullptr;
  int result = avformat_alloc_output_context2(&output, nullptr, format_name, path.c_str());
  if (result < 0) return Why("output", result);
  std::string error;
  AVStream* stream = avformat_new_stream(output, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // Moves every packet the encoder has ready into the file. One frame sent may yield no packet or
  // several when B-frames are in use, so this runs after each send and once more after the flush.
  auto drain = [&]() -> int {
    for (;;) {
      int r = avcodec_receive_packet(encoder, packet);
      // EAGAIN means the encoder wants more input and EOF that it is fully flushed; neither is a
      // failure, so both end the loop with 0.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      // Every picture lasts one frame period, the last one included.
      if (packet->duration == 0 && encoder->codec_type == AVMEDIA_TYPE_VIDEO) packet->duration = 1;
      // The muxer may replace the stream's time base while writing the header, so it is read here
      // for each packet. With Matroska's milliseconds, for example, time stamp 3 at 25 fps becomes
      // 120.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(output, packet);
      if (r < 0) return r;
    }
  };
  result = avcodec_parameters_from_context(stream->codecpar, encoder);
  // Only a request: avformat_write_header settles the final value.
  stream->time_base = encoder->time_base;
  if (result >= 0) result = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE);
  AVDictionary* options = nullptr;
  // No edit list unless asked: the MP4 muxer would otherwise cut the last frame's span.
  const bool mov_family = std::strcmp(output->oformat->name, "mp4") == 0 || std::strcmp(output->oformat->name, "mov") == 0;
  // Set explicitly both ways, so the result does not depend on the muxer's default. Other muxers
  // do not have this option, hence the check of the format name.
  if (mov_family) av_dict_set(&options, "use_editlist", editList ? "1" : "0", 0);
  if (result >= 0) result = avformat_write_header(output, &options);
  // avformat_write_header leaves the entries it did not use in the dictionary, so it has to be
  // freed here whatever the result.
  av_dict_free(&options);
  for (int i = 0; result >= 0 && i < count; ++i) {
    // Drops this function's reference to the previous buffers. The encoder may still hold its own
    // references to them for reordering, so each picture gets new buffers instead of overwriting
    // the old ones.
    av_frame_unref(frame);
    if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
      frame->format = encoder->pix_fmt;
      frame->width = encoder->width;
      frame->height = encoder->height;
    } else {
      frame->format = encoder->sample_fmt;
      // An encoder that accepts any number of samples, as PCM does, reports a frame size of 0;
      // such frames get 1024 samples.
      frame->nb_samples = encoder->frame_size > 0 ? encoder->frame_size : 1024;
      frame->sample_rate = encoder->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    }
    result = av_frame_get_buffer(frame, 0);
    if (result < 0) break;
    fill(frame, i);
    // Time stamps count in the encoder's time base: frames for video, samples for audio. The third
    // audio frame of 1024 samples therefore starts at 2048. firstPts shifts video only.
    frame->pts = encoder->codec_type == AVMEDIA_TYPE_VIDEO ? firstPts + i : int64_t{i} * frame->nb_samples;
    result = avcodec_send_frame(encoder, frame);
    if (result >= 0) result = drain();
  }
  // A null frame starts the flush; without it, pictures held back for B-frames would be missing
  // from the end of the file.
  if (result >= 0) result = avcodec_send_frame(encoder, nullptr);
  if (result >= 0) result = drain();
  // Writes out packets still queued for interleaving and completes the container, so it has to
  // come after the last drain.
  if (result >= 0) result = av_write_trailer(output);
  if (result < 0) error = Why("muxing", result);
  // The I/O context was opened here and is not closed by avformat_free_context, so it must go
  // first, while output still exists.
  if (output->pb) avio_closep(&output->pb);
  avformat_free_context(output);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return error;
}

// Returns a context that is allocated but not open, so the caller can still set options, and must
// free it with avcodec_free_context. On an unknown encoder name it returns null and sets the error
// text.
AVCodecContext* VideoEncoder(const char* name, AVPixelFormat format, int width, int height, int fps,
                             std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) {
    *error = std::string("no encoder ") + name;
    return nullptr;
  }
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = format;
  // One tick is one frame, which lets Mux use plain frame numbers as time stamps.
  encoder->time_base = AVRational{1, fps};
  encoder->framerate = AVRational{fps, 1};
  return encoder;
}

// Has to run after all fields and private options are set, since avcodec_open2 configures the
// encoder from them. The codec is the one given when the context was allocated.
std::string OpenEncoder(AVCodecContext* encoder) {
  int result = avcodec_open2(encoder, encoder->codec, nullptr);
  return result < 0 ? Why("encoder", result) : "";
}

// Encodes one picture and writes the packet as the whole file (PNG, JPEG).
std::string WriteSinglePacket(const std::string& path, AVCodecContext* encoder, const FillFrame& fill) {
  // Opens the encoder itself, so callers pass a context that is configured but not yet open.
  std::string error = OpenEncoder(encoder);
  if (!error.empty()) return error;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  frame->format = encoder->pix_fmt;
  frame->width = encoder->width;
  frame->height = encoder->height;
  int result = av_frame_get_buffer(frame, 0);
  if (result >= 0) {
    fill(frame, 0);
    result = avcodec_send_frame(encoder, frame);
  }
  // Flushing straight away makes an encoder that buffers input give up its picture, so the single
  // receive below gets the packet.
  if (result >= 0) result = avcodec_send_frame(encoder, nullptr);
  if (result >= 0) result = avcodec_receive_packet(encoder, packet);
  if (result >= 0) {
    // No muxer is involved: for these image formats the packet already is a complete file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(packet->data), packet->size);
    if (!out) error = "write " + path;
  } else {
    error = Why("encode", result);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  return error;
}

}  // namespace

// The step of 9 leaves a gap between the tolerances that FrameOfLuma accepts. Values fit in a byte
// up to index 26, which gives 254.
int LumaOfFrame(int index) { return 20 + 9 * index; }

// Inverts LumaOfFrame with a tolerance of 3 either way. Luma 31 gives (31 - 20 + 4) / 9 = 1, whose
// exact value 29 is 2 away, so the answer is 1. Luma 24 gives index 0, but 20 is 4 away, so it is
// rejected, as is 25, which lies 4 below 29.
int FrameOfLuma(int luma) {
  const int index = (luma - 20 + 4) / 9;
  if (luma < 16 || std::abs(LumaOfFrame(index) - luma) > 3) return -1;
  return index;
}

// Compression is kept light in each branch below, because the frame number is read back from the
// luma and must stay within the tolerance of FrameOfLuma.
std::string WriteClip(const std::string& path, const ClipSpec& entry) {
  std::string error;
  AVCodecContext* encoder =
      VideoEncoder(entry.encoder, AV_PIX_FMT_YUV420P, entry.width, entry.height, entry.fps, &error);
  if (encoder == nullptr) return error;
  encoder->gop_size = entry.gop;
  encoder->max_b_frames = entry.bFrames;
  encoder->thread_count = 1;
  if (std::strcmp(entry.encoder, "libvpx-vp9") == 0) {
    // Every coded frame shown, none held back.
    av_opt_set(encoder->priv_data, "deadline", "realtime", 0);
    av_opt_set(encoder->priv_data, "cpu-used", "8", 0);
    av_opt_set(encoder->priv_data, "lag-in-frames", "0", 0);
    av_opt_set(encoder->priv_data, "auto-alt-ref", "0", 0);
    av_opt_set(encoder->priv_data, "crf", "10", 0);
    // With a bit rate of 0, libvpx-vp9 treats crf as a constant quality instead of a limit within
    // a rate.
    encoder->bit_rate = 0;
  } else if (std::strcmp(entry.encoder, "libx264") == 0) {
    // These are libx264's private options, so they go through priv_data by name; log=-1 in
    // x264-params silences the library.
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    av_opt_set(encoder->priv_data, "crf", "12", 0);
    av_opt_set(encoder->priv_data, "x264-params", "log=-1", 0);
  } else {
    // A fixed quantiser in place of rate control. global_quality is in lambda units, so the
    // quantiser 2 is scaled by FF_QP2LAMBDA.
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * 2;
  }
  const char* dot = std::strrchr(path.c_str(), '.');
  // These containers store the codec headers once, in the file header, so the encoder has to put
  // them into its extradata. The flag only works if set before the encoder is opened.
  if (dot && (std::strcmp(dot, ".mp4") == 0 || std::strcmp(dot, ".mkv") == 0 || std::strcmp(dot, ".webm") == 0))
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  error = OpenEncoder(encoder);
  if (error.empty()) {
    error = Mux(path, encoder, entry.frames, [](AVFrame* frame, int i) {
      // Filled row by row, since linesize may be larger than the visible width.
      for (int y = 0; y < frame->height; ++y) std::memset(frame->data[0] + y * frame->linesize[0], LumaOfFrame(i), frame->width);
      // Chroma planes have half the size, rounded up: a picture 5 wide has 3 chroma columns. The
      // value 128 is neutral, leaving pure grey.
      for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (frame->height + 1) / 2; ++y)
          std::memset(frame->data[p] + y * frame->linesize[p], 128, (frame->width + 1) / 2);
    });
  }
  avcodec_free_context(&encoder);
  return error;
}

// The picture size is fixed, because the eight blocks of 8 pixels that carry the number span
// exactly the 64 columns of kNumberedWidth.
std::string WriteNumberedClip(const std::string& path, const NumberedClipSpec& entry) {
  std::string error;
  AVCodecContext* encoder =
      VideoEncoder(entry.encoder, AV_PIX_FMT_YUV420P, kNumberedWidth, kNumberedHeight, entry.fps, &error);
  if (encoder == nullptr) return error;
  encoder->gop_size = entry.gop;
  encoder->max_b_frames = entry.bFrames;
  encoder->thread_count = 1;
  if (std::strcmp(entry.encoder, "libvpx-vp9") == 0) {
    av_opt_set(encoder->priv_data, "deadline", "realtime", 0);
    av_opt_set(encoder->priv_data, "cpu-used", "8", 0);
    av_opt_set(encoder->priv_data, "lag-in-frames", "0", 0);
    av_opt_set(encoder->priv_data, "crf", "20", 0);
    encoder->bit_rate = 0;
    // Equal minimum and maximum distances ask for key frames at a regular spacing of one GOP.
    encoder->keyint_min = entry.gop;
  } else if (std::strcmp(entry.encoder, "libx264") == 0) {
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    av_opt_set(encoder->priv_data, "crf", "20", 0);
    // Key frames only where the GOP says, B-frames wherever they fit.
    av_opt_set(encoder->priv_data, "x264-params",
               entry.openGop ? "log=-1:scenecut=0:b-adapt=0:open-gop=1" : "log=-1:scenecut=0:b-adapt=0", 0);
    encoder->keyint_min = entry.gop;
  } else {
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * 4;
  }
  const char* dot = std::strrchr(path.c_str(), '.');
  // Transport streams and AVI are left without the flag, so the codec headers stay inside the
  // stream itself.
  if (dot && std::strcmp(dot, ".ts") != 0 && std::strcmp(dot, ".avi") != 0) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  error = OpenEncoder(encoder);
  if (error.empty()) {
    error = Mux(
        path, encoder, entry.frames,
        [](AVFrame* frame, int i) {
          for (int y = 0; y < frame->height; ++y) {
            uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
              // Block x / 8 shows bit x / 8 of the frame number. For frame 5 (binary 101), columns
              // 0 to 7 and 16 to 23 are 235 and the others 16. The eight blocks hold numbers up to
              // 255. Below them the texture stays within 64 to 191 and moves 3 pixels to the left
              // with each frame: at x 10, y 20 in frame 5 it is 64 + 65 = 129.
              row[x] = y < 16 ? ((i >> (x / 8)) & 1 ? 235 : 16)
                              : static_cast<uint8_t>(64 + ((x + 2 * y + 3 * i) & 0x7F));
            }
          }
          for (int p = 1; p < 3; ++p)
            for (int y = 0; y < frame->height / 2; ++y)
              std::memset(frame->data[p] + y * frame->linesize[p], 128, frame->width / 2);
        },
        nullptr, entry.startFrames, entry.editList);
  }
  avcodec_free_context(&encoder);
  return error;
}

// Expects a full-size picture as WriteNumberedClip makes it: the samples read lie in row 8, up to
// column 60. The pitch is the distance between rows in bytes.
int NumberOfPicture(const uint8_t* luma, int pitch) {
  int number = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // Samples the centre of each 8x16 block, where blur from neighbouring blocks and from the
    // texture below is least.
    const int sample = luma[8 * pitch + 8 * bit + 4];
    // Anything from 91 to 159 is too far from both black and white to decide, so the whole picture
    // is refused instead of giving a wrong number. With only blocks 0 and 2 bright, the result is
    // 1 + 4 = 5.
    if (sample > 90 && sample < 160) return -1;
    if (sample >= 160) number |= 1 << bit;
  }
  return number;
}

// Only the exact name libvpx-vp9 takes the VP9 settings below; other names get the VP8 ones.
std::string WriteAlphaWebm(const std::string& path, const char* encoderName, int frames, int width, int height) {
  std::string error;
  AVCodecContext* encoder = VideoEncoder(encoderName, AV_PIX_FMT_YUVA420P, width, height, 10, &error);
  if (encoder == nullptr) return error;
  encoder->thread_count = 1;
  encoder->gop_size = 5;
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(encoder->priv_data, "deadline", "realtime", 0);
  av_opt_set(encoder->priv_data, "cpu-used", "8", 0);
  av_opt_set(encoder->priv_data, "lag-in-frames", "0", 0);
  if (std::strcmp(encoderName, "libvpx-vp9") == 0) {
    av_opt_set(encoder->priv_data, "crf", "10", 0);
    encoder->bit_rate = 0;
  } else {
    encoder->bit_rate = 2000000;  // VP8 takes a quality only within a rate
    // Caps the quantiser, so that even the worst picture keeps its luma close to the value
    // written.
    encoder->qmax = 10;
    av_opt_set(encoder->priv_data, "auto-alt-ref", "0", 0);  // refused with alpha
  }
  error = OpenEncoder(encoder);
  if (error.empty()) {
    error = Mux(path, encoder, frames, [](AVFrame* frame, int i) {
      for (int y = 0; y < frame->height; ++y) {
        std::memset(frame->data[0] + y * frame->linesize[0], LumaOfFrame(i), frame->width);
        // Alpha is the fourth plane and has full resolution, like luma, so it is filled in the
        // same row loop. With an odd width the middle column is transparent.
        uint8_t* alpha = frame->data[3] + y * frame->linesize[3];
        for (int x = 0; x < frame->width; ++x) alpha[x] = x < frame->width / 2 ? 255 : 0;
      }
      for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (frame->height + 1) / 2; ++y)
          std::memset(frame->data[p] + y * frame->linesize[p], 128, (frame->width + 1) / 2);
    });
  }
  avcodec_free_context(&encoder);
  return error;
}

// WriteSinglePacket opens the encoder, so there is no OpenEncoder call here. The frame rate has no
// effect on the picture; it only gives the context a valid time base.
std::string WritePng(const std::string& path, int width, int height) {
  std::string error;
  AVCodecContext* encoder = VideoEncoder("png", AV_PIX_FMT_RGBA, width, height, 25, &error);
  if (encoder == nullptr) return error;
  error = WriteSinglePacket(path, encoder, [](AVFrame* frame, int) {
    for (int y = 0; y < frame->height; ++y) {
      uint8_t* row = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < frame->width; ++x) {
        // Left of the middle the pixel is 255, 0, 0, 255, and from the middle on 0, 0, 255, 128,
        // in R, G, B, A order.
        const bool left = x < frame->width / 2;
        const uint8_t pixel[4] = {static_cast<uint8_t>(left ? 255 : 0), 0, static_cast<uint8_t>(left ? 0 : 255),
                                  static_cast<uint8_t>(left ? 255 : 128)};
        std::memcpy(row + 4 * x, pixel, 4);
      }
    }
  });
  avcodec_free_context(&encoder);
  return error;
}

// Samples are written byte by byte in the order the pixel format names, so the result does not
// depend on the byte order of the machine.
std::string WritePng16(const std::string& path, int width, int height) {
  std::string error;
  AVCodecContext* encoder = VideoEncoder("png", AV_PIX_FMT_RGBA64BE, width, height, 25, &error);
  if (encoder == nullptr) return error;
  error = WriteSinglePacket(path, encoder, [](AVFrame* frame, int) {
    for (int y = 0; y < frame->height; ++y) {
      uint8_t* row = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < frame->width; ++x) {
        // A width of 1 would divide by zero, so its only column is black. At width 5, column 2
        // gets 2 * 65535 / 4 = 32767, stored as the bytes 127 and 255. The product fits an int for
        // x up to 32768.
        const int v = frame->width > 1 ? x * 65535 / (frame->width - 1) : 0;
        for (int c = 0; c < 4; ++c) {
          const int value = c == 3 ? 65535 : v;
          row[8 * x + 2 * c] = static_cast<uint8_t>(value >> 8);  // big-endian
          row[8 * x + 2 * c + 1] = static_cast<uint8_t>(value);
        }
      }
    }
  });
  avcodec_free_context(&encoder);
  return error;
}

// The format is an AVPixelFormat passed as an int, which keeps FFmpeg types out of the header. It
// has to be planar YUV with two bytes per sample in native byte order, because the planes are
// written as uint16_t.
std::string WriteDeepRamp(const std::string& path, int format, int width, int height) {
  std::string error;
  const AVPixelFormat pixels = static_cast<AVPixelFormat>(format);
  AVCodecContext* encoder = VideoEncoder("ffv1", pixels, width, height, 10, &error);
  if (encoder == nullptr) return error;
  // FFV1 hands over its configuration as extradata, which the container stores in its header.
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  encoder->thread_count = 1;
  error = OpenEncoder(encoder);
  if (error.empty()) {
    error = Mux(path, encoder, 2, [](AVFrame* frame, int) {
      const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
      // The 8-bit levels are scaled up by the extra bits. For 10 bits the shift is 2, so black is
      // 16 << 2 = 64, white 64 + (219 << 2) = 940 and neutral chroma 512.
      const int shift = desc->comp[0].depth - 8;
      for (int p = 0; p < 3; ++p) {
        // Chroma size comes from the format's subsampling, rounded up for odd sizes; with 4:4:4
        // both shifts are 0 and the planes are as large as luma.
        const int w = p ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
        const int h = p ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        for (int y = 0; y < h; ++y) {
          auto* row = reinterpret_cast<uint16_t*>(frame->data[p] + y * frame->linesize[p]);
          for (int x = 0; x < w; ++x) {
            // The ramp reaches white exactly in the last column. At 10 bits and width 5, column 2
            // is 64 + 2 * 876 / 4 = 502. The max keeps a width of 1 from dividing by zero.
            row[x] = static_cast<uint16_t>(p ? 128 << shift : (16 << shift) + x * (219 << shift) / std::max(1, w - 1));
          }
        }
      }
    });
  }
  avcodec_free_context(&encoder);
  return error;
}

std::string WriteWebp(const std::string& path, int width, int height) {
  std::string error;
  AVCodecContext* encoder = VideoEncoder("libwebp", AV_PIX_FMT_BGRA, width, height, 25, &error);
  if (encoder == nullptr) return error;
  // Lossless coding keeps the colours exact in the opaque half, so they can be compared without a
  // tolerance.
  av_opt_set(encoder->priv_data, "lossless", "1", 0);
  error = WriteSinglePacket(path, encoder, [](AVFrame* frame, int) {
    for (int y = 0; y < frame->height; ++y) {
      uint8_t* row = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < frame->width; ++x) {
        // With an odd height the middle row belongs to the transparent half.
        const bool top = y < frame->height / 2;
        const uint8_t pixel[4] = {0, static_cast<uint8_t>(top ? 255 : 0), 0, static_cast<uint8_t>(top ? 255 : 0)};
        std::memcpy(row + 4 * x, pixel, 4);  // B G R A
      }
    }
  });
  avcodec_free_context(&encoder);
  return error;
}

std::string WriteJpeg(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::string error;
  // With 4:4:4 sampling the chroma planes are as large as luma, so one loop with the same width
  // and height fills all three.
  AVCodecContext* encoder = VideoEncoder("mjpeg", AV_PIX_FMT_YUVJ444P, width, height, 25, &error);
  if (encoder == nullptr) return error;
  encoder->flags |= AV_CODEC_FLAG_QSCALE;
  encoder->global_quality = FF_QP2LAMBDA * 1;
  // Tells the encoder that the planes use the full range of 0 to 255, in line with the conversion
  // below.
  encoder->color_range = AVCOL_RANGE_JPEG;
  // Full-range BT.601, as JPEG stores it.
  const int y = static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
  const int u = static_cast<int>(128 - 0.168736 * r - 0.331264 * g + 0.5 * b + 0.5);
  const int v = static_cast<int>(128 + 0.5 * r - 0.418688 * g - 0.081312 * b + 0.5);
  const int values[3] = {y, u, v};
  error = WriteSinglePacket(path, encoder, [&](AVFrame* frame, int) {
    for (int p = 0; p < 3; ++p)
      for (int row = 0; row < frame->height; ++row)
        std::memset(frame->data[p] + row * frame->linesize[p], values[p], frame->width);
  });
  avcodec_free_context(&encoder);
  return error;
}

std::string WriteGif(const std::string& path, int frames, int width, int height) {
  std::string error;
  AVCodecContext* encoder = VideoEncoder("gif", AV_PIX_FMT_RGB8, width, height, 10, &error);
  if (encoder == nullptr) return error;
  error = OpenEncoder(encoder);
  if (error.empty()) {
    error = Mux(path, encoder, frames, [](AVFrame* frame, int i) {
      // rgb8 is 3-3-2 bits; grey levels of 40 * i land on its nearest codes.
      const int level = 40 * i;
      // Puts the top 3 bits of the level into red and green and the top 2 into blue. Frame 3 has
      // level 120, so red and green are 3 and blue is 1: 96 + 12 + 1 = 109. The level fits a byte
      // up to frame 6.
      const uint8_t pixel = static_cast<uint8_t>(((level >> 5) << 5) | ((level >> 5) << 2) | (level >> 6));
      for (int y = 0; y < frame->height; ++y) std::memset(frame->data[0] + y * frame->linesize[0], pixel, frame->width);
    });
  }
  avcodec_free_context(&encoder);
  return error;
}

std::string WriteWav(const std::string& path) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->sample_fmt = AV_SAMPLE_FMT_S16;
  encoder->sample_rate = 8000;
  // One tick is one sample, matching the audio time stamps that Mux computes.
  encoder->time_base = AVRational{1, 8000};
  av_channel_layout_default(&encoder->ch_layout, 1);
  std::string error = OpenEncoder(encoder);
  if (error.empty()) {
    error = Mux(path, encoder, 2, [](AVFrame* frame, int) {
      // Mono 16-bit samples take 2 bytes each and all lie in the first plane.
      std::memset(frame->data[0], 0, static_cast<size_t>(frame->nb_samples) * 2);
    });
  }
  avcodec_free_context(&encoder);
  return error;
}

// Does by hand what Mux does for a single stream, since two encoders have to feed one output here.
std::string WriteAudioAndVideo(const std::string& path, int frames) {
  std::string error;
  AVFormatContext* output = nullptr;
  int result = avformat_alloc_output_context2(&output, nullptr, "matroska", path.c_str());
  if (result < 0) return Why("output", result);
  AVCodecContext* audio = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE));
  audio->sample_fmt = AV_SAMPLE_FMT_S16;
  audio->sample_rate = 8000;
  audio->time_base = AVRational{1, 8000};
  av_channel_layout_default(&audio->ch_layout, 1);
  AVCodecContext* video = VideoEncoder("mpeg4", AV_PIX_FMT_YUV420P, 64, 48, 25, &error);
  video->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_GLOBAL_HEADER;
  video->global_quality = FF_QP2LAMBDA * 2;
  error = OpenEncoder(audio);
  if (error.empty()) error = OpenEncoder(video);
  // Creation order decides the stream index, so audio must come first. The encoders array follows
  // the same order, and index s means the same stream in both.
  AVStream* streams[2] = {avformat_new_stream(output, nullptr), avformat_new_stream(output, nullptr)};
  AVCodecContext* encoders[2] = {audio, video};
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  for (int s = 0; error.empty() && s < 2; ++s) {
    if (avcodec_parameters_from_context(streams[s]->codecpar, encoders[s]) < 0) error = "parameters";
    streams[s]->time_base = encoders[s]->time_base;
  }
  if (error.empty() && (avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
                        avformat_write_header(output, nullptr) < 0))
    error = "header";
  // Sends one frame to encoder s and writes all packets it has ready; a null frame flushes that
  // encoder. False means that sending or writing failed.
  auto send = [&](int s, AVFrame* input) {
    if (avcodec_send_frame(encoders[s], input) < 0) return false;
    while (avcodec_receive_packet(encoders[s], packet) == 0) {
      if (packet->duration == 0 && s == 1) packet->duration = 1;
      av_packet_rescale_ts(packet, encoders[s]->time_base, streams[s]->time_base);
      packet->stream_index = s;
      if (av_interleaved_write_frame(output, packet) < 0) return false;
    }
    return true;
  };
  // Audio and video advance together, so the muxer has little to queue while it interleaves. Time
  // stamps count samples for audio and pictures for video: picture 5 goes with sample 1600, both
  // at 200 ms.
  for (int i = 0; error.empty() && i < frames; ++i) {
    // 320 samples of silence per picture: 40 ms each.
    av_frame_unref(frame);
    frame->format = audio->sample_fmt;
    frame->nb_samples = 320;
    frame->sample_rate = 8000;
    av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) error = "audio buffer";
    std::memset(frame->data[0], 0, 640);
    frame->pts = int64_t{i} * 320;
    if (error.empty() && !send(0, frame)) error = "audio";
    // The same AVFrame serves both streams; the unref clears the audio fields and buffer before
    // the video ones are set.
    av_frame_unref(frame);
    frame->format = video->pix_fmt;
    frame->width = video->width;
    frame->height = video->height;
    if (av_frame_get_buffer(frame, 0) < 0) error = "video buffer";
    // The plane sizes here are written out for the 64 x 48 picture requested from VideoEncoder
    // above and have to change with it.
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < (p ? 24 : 48); ++y)
        std::memset(frame->data[p] + y * frame->linesize[p], p ? 128 : LumaOfFrame(i), p ? 32 : 64);
    frame->pts = i;
    if (error.empty() && !send(1, frame)) error = "video";
  }
  // Both encoders are flushed before the trailer, because no packet may be written after it.
  if (error.empty() && (!send(0, nullptr) || !send(1, nullptr) || av_write_trailer(output) < 0)) error = "trailer";
  if (output->pb) avio_closep(&output->pb);
  avformat_free_context(output);
  avcodec_free_context(&audio);
  avcodec_free_context(&video);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return error;
}

// Changes only the header fields and their checksum; the compressed pixel data still describes the
// old size. A source that cannot be read gives no bytes and is reported as short.
std::string WritePngClaimingSize(const std::string& from, const std::string& to, uint32_t width, uint32_t height) {
  std::ifstream in(from, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), ..., CRC after 13 data bytes.
  if (bytes.size() < 33) return "short PNG";
  // PNG stores numbers with the highest byte first: a width of 70000 (0x11170) becomes 00 01 11
  // 70.
  for (int i = 0; i < 4; ++i) {
    bytes[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    bytes[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, but not
  // the length. It must be computed after the new size is in place, or a decoder would reject the
  // header for its checksum and not for its size. PNG's CRC starts from all ones and is inverted
  // at the end.
  const uint32_t crc =
      av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, bytes.data() + 12, 17) ^ UINT32_MAX;
  for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  std::ofstream out(to, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? "" : "write " + to;
}

// keep must lie between 0 and 1, as the byte count is not clamped. The product is rounded down:
// half of 1001 bytes is 500. A source that is missing or empty is reported as an error.
std::string WriteTruncatedCopy(const std::string& from, const std::string& to, double keep) {
  std::ifstream in(from, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return "empty " + from;
  std::ofstream out(to, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() * keep));
  return out ? "" : "write " + to;
}

std::string WriteGarbage(const std::string& path, size_t bytes) {
  // The fixed seed gives the same bytes in every run, so a failing test can be repeated.
  std::mt19937 random(1234);
  std::vector<char> data(bytes);
  for (char& c : data) c = static_cast<char>(random());
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return out ? "" : "write " + path;
}

std::string MakeTempDir() {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal. The returned string copies the name before the array goes out of scope.
  char pattern[] = "/tmp/qhost-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

// Goes one level deep: unlink does not remove subdirectories, and a directory that still contains
// one stays, because rmdir needs it empty. An empty name, which MakeTempDir returns on failure, is
// ignored.
void RemoveDir(const std::string& dir) {
  if (getenv("QHOST_KEEP_MEDIA")) return;
  if (dir.empty()) return;
  if (DIR* handle = opendir(dir.c_str())) {
    while (dirent* entry = readdir(handle)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
    }
    closedir(handle);
  }
  rmdir(dir.c_str());
}

}  // namespace hosttest
