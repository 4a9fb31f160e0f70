/*
 * Encodes frames into a video file through FFmpeg, and single images into PNG bytes. A
 * VideoFileWriter opens encoder and container in its constructor, takes frames through Write, and
 * must be ended with Finish; Drain moves finished packets from the encoder to the container for
 * both. Close releases everything and deletes a file that is still open and unfinished. FFmpeg
 * error codes become OutputError through Check.
 */
#include "media_file.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "output.h"

namespace mxtool {
namespace {

// FFmpeg's free functions take the address of a pointer, so these deleters pass their local copy.
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// FFmpeg reports failure as a negative code; zero and positive results pass.
void Check(int result, const std::string& what) {
  if (result < 0) throw OutputError(what + ": " + AvErrorString(result));
}

}  // namespace

std::string AvErrorString(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(error, text, sizeof text);
  return text;
}

// With no codec asked for, a missing libx264 falls back to mpeg4. A codec asked for by name is
// never replaced: if its encoder is absent, this throws.
std::string EncoderFor(const std::string& codec) {
  if (codec.empty()) return avcodec_find_encoder_by_name("libx264") ? "libx264" : "mpeg4";
  const char* name = codec == "h264" ? "libx264" : codec == "mpeg4" ? "mpeg4" : codec == "ffv1" ? "ffv1" : nullptr;
  if (!name) throw OutputError("unknown codec \"" + Printable(codec) + "\" (known: h264, mpeg4, ffv1)");
  if (!avcodec_find_encoder_by_name(name)) throw OutputError("this FFmpeg has no encoder for " + codec);
  return name;
}

VideoFileWriter::VideoFileWriter(const std::string& path, const std::string& codec, int32_t width,
                                 int32_t height, AVPixelFormat pixelFormat, AVRational timeBase,
                                 AVRational frameRate)
    : path_(path) {
  codecName_ = EncoderFor(codec);
  const AVCodec* encoder = avcodec_find_encoder_by_name(codecName_.c_str());
  // For example, 640x361 is refused here for libx264 and mpeg4 but accepted for ffv1. Nothing is
  // allocated yet, so this throw needs no cleanup.
  if (codecName_ != "ffv1" && (width % 2 || height % 2)) {
    throw OutputError(codecName_ + " needs an even width and height, not " + std::to_string(width) + "x" +
                      std::to_string(height));
  }
  try {
    int result = avformat_alloc_output_context2(&format_, nullptr, nullptr, path.c_str());
    if (result < 0 || !format_) throw OutputError("no container for " + path + ": " + AvErrorString(result));
    // Anything but 1 is refused, including the negative answer FFmpeg gives when it does not know.
    if (avformat_query_codec(format_->oformat, encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
      throw OutputError(std::string(format_->oformat->name) + " files cannot hold " + codecName_);
    }
    codec_ = avcodec_alloc_context3(encoder);
    if (!codec_) throw OutputError("out of memory");
    codec_->width = width;
    codec_->height = height;
    codec_->pix_fmt = pixelFormat;
    codec_->time_base = timeBase;
    codec_->framerate = frameRate;
    codec_->gop_size = 50;
    codec_->thread_count = 0;  // as many as the encoder likes
    if (codecName_ == "libx264") {
      av_opt_set(codec_->priv_data, "preset", "fast", 0);
      av_opt_set(codec_->priv_data, "crf", "18", 0);
    } else if (codecName_ == "mpeg4") {
      // Asks for a constant quantizer of 3; global_quality is in lambda units, hence the
      // conversion factor.
      codec_->flags |= AV_CODEC_FLAG_QSCALE;
      codec_->global_quality = FF_QP2LAMBDA * 3;
    } else if (codecName_ == "ffv1") {
      // Makes every ffv1 frame a key frame, so each can be decoded on its own.
      codec_->gop_size = 1;
    }
    // Such containers keep the codec headers in the file header, not in the packets. The encoder
    // must know this before it is opened.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(codec_, encoder, nullptr), "cannot open the " + codecName_ + " encoder");
    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_) throw OutputError("out of memory");
    // This is only a request: avformat_write_header may choose another time base, which is why
    // Drain rescales every packet.
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = codec_->framerate;
    Check(avcodec_parameters_from_context(stream_->codecpar, codec_), "encoder parameters");
    if (!(format_->oformat->flags & AVFMT_NOFILE)) {
      Check(avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE), "cannot create " + path);
    }
    Check(avformat_write_header(format_, nullptr), "cannot write the header of " + path);
    headerWritten_ = true;
    packet_ = av_packet_alloc();
    if (!packet_) throw OutputError("out of memory");
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the cleanup has to
    // happen here.
    Close();
    throw;
  }
}

VideoFileWriter::~VideoFileWriter() { Close(); }

// Can run again after a first call, because the pointers it frees are reset to null. stream_
// belongs to format_ and goes with it.
void VideoFileWriter::Close() {
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  if (format_) {
    // Read before avio_closep clears pb. If the file could not be opened, pb is null and nothing
    // at that path is deleted.
    bool opened = format_->pb != nullptr;
    if (opened) avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
    if (opened && !finished_) std::remove(path_.c_str());
  }
}

// Writes out all packets the encoder has ready. Without flush, EAGAIN means it wants more frames;
// with flush, the loop runs until the encoder reports its end.
void VideoFileWriter::Drain(bool flush) {
  for (;;) {
    int result = avcodec_receive_packet(codec_, packet_);
    if (result == AVERROR(EAGAIN) && !flush) return;
    if (result == AVERROR_EOF) return;
    Check(result, "encoding failed");
    // With a codec time base of 1/25 and a stream time base of 1/12800, timestamp 3 becomes 1536.
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    result = av_interleaved_write_frame(format_, packet_);
    // Done before the result is checked, so the packet is empty even when Check throws.
    av_packet_unref(packet_);
    Check(result, "cannot write to " + path_);
  }
}

// The frame's timestamp must count in the timeBase given to the constructor. One call may write no
// packet or several, since encoders may hold frames back.
void VideoFileWriter::Write(AVFrame* frame) {
  if (finished_) throw OutputError("the file is finished");
  if (frame->width != codec_->width || frame->height != codec_->height || frame->format != codec_->pix_fmt) {
    throw OutputError("frames of one file must keep their size and format");
  }
  Check(avcodec_send_frame(codec_, frame), "encoding failed");
  // Draining after each frame keeps room in the encoder; a full one would refuse the next frame,
  // which counts as an error here.
  Drain(false);
}

void VideoFileWriter::Finish() {
  if (finished_) return;
  // A null frame tells the encoder that no more input comes. The held-back packets must be written
  // before the trailer, and the trailer before the file is closed.
  Check(avcodec_send_frame(codec_, nullptr), "encoding failed");
  Drain(true);
  Check(av_write_trailer(format_), "cannot finish " + path_);
  // Closing writes out buffered data, so it can fail too; finished_ is set only after it succeeds.
  Check(avio_closep(&format_->pb), "cannot close " + path_);
  finished_ = true;
}

// Reads rows of RGBA or, without alpha, RGB bytes that lie stride bytes apart, and returns a
// complete PNG file in memory.
std::vector<uint8_t> EncodePng(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                               bool withAlpha) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!encoder) throw OutputError("this FFmpeg has no PNG encoder");
  std::unique_ptr<AVCodecContext, CodecContextDeleter> codec(avcodec_alloc_context3(encoder));
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!codec || !frame || !packet) throw OutputError("out of memory");
  const AVPixelFormat format = withAlpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  codec->width = width;
  codec->height = height;
  codec->pix_fmt = format;
  codec->time_base = AVRational{1, 25};
  Check(avcodec_open2(codec.get(), encoder, nullptr), "cannot open the PNG encoder");
  frame->width = width;
  frame->height = height;
  frame->format = format;
  Check(av_frame_get_buffer(frame.get(), 0), "out of memory");
  const int32_t rowBytes = width * (withAlpha ? 4 : 3);
  // Rows are copied one by one because both sides may pad them: 5 RGB pixels fill 15 bytes, while
  // linesize may be larger.
  for (int32_t y = 0; y < height; ++y) {
    std::copy(pixels + static_cast<std::ptrdiff_t>(y) * stride,
              pixels + static_cast<std::ptrdiff_t>(y) * stride + rowBytes,
              frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0]);
  }
  Check(avcodec_send_frame(codec.get(), frame.get()), "PNG encoding failed");
  // The flush follows the single frame at once, so the loop below simply reads until the end of
  // the stream.
  Check(avcodec_send_frame(codec.get(), nullptr), "PNG encoding failed");
  std::vector<uint8_t> bytes;
  for (;;) {
    int result = avcodec_receive_packet(codec.get(), packet.get());
    if (result == AVERROR_EOF) break;
    Check(result, "PNG encoding failed");
    bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
    av_packet_unref(packet.get());
  }
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw OutputError("cannot create " + path);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first in the condition so that the file is closed even after a short write; it
  // can also report a late write error.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    // Removes the partial file, so a failed write does not leave a damaged one behind.
    std::remove(path.c_str());
    throw OutputError("cannot write " + path);
  }
}

}  // namespace mxtool
