/*
 * Compresses one picture to PNG in memory with FFmpeg's encoder, and writes byte buffers to disk.
 * Both report failure by throwing OutputError, and a failed write leaves no partial file behind.
 */
#include "output/media_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "common/av_error.h"
#include "common/av_ptr.h"
#include "output/output.h"

namespace mxtool {
namespace {

void Check(int result, const std::string& what) { CheckAv<OutputError>(result, what); }

}  // namespace

std::vector<uint8_t> EncodePng(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                               bool withAlpha) {
  return EncodePng(pixels, stride, width, height, withAlpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
}

std::vector<uint8_t> EncodePng(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                               AVPixelFormat format) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!encoder) throw OutputError("this FFmpeg has no PNG encoder");
  // Owning pointers, so each throw below releases whatever was allocated.
  AvCodecContextPtr codec(avcodec_alloc_context3(encoder));
  AvFramePtr frame(av_frame_alloc());
  AvPacketPtr packet(av_packet_alloc());
  if (!codec || !frame || !packet) throw OutputError("out of memory");
  FollowLogLevel(codec.get());
  codec->width = width;
  codec->height = height;
  codec->pix_fmt = format;
  // A PNG has no timing, but FFmpeg refuses to open a video encoder without a time base.
  codec->time_base = AVRational{1, 25};
  Check(avcodec_open2(codec.get(), encoder, nullptr), "cannot open the PNG encoder");
  frame->width = width;
  frame->height = height;
  frame->format = format;
  Check(av_frame_get_buffer(frame.get(), 0), "out of memory");
  // The bytes of pixels in a row, without padding: 100 RGBA pixels give 400. Only plane 0 is
  // filled, so the format has to be a packed one.
  const int32_t rowBytes = av_image_get_linesize(format, width, 0);
  if (rowBytes <= 0) throw OutputError("PNG pictures take no such pixels");
  // Row by row, because the caller's stride and the frame's linesize may differ.
  for (int32_t y = 0; y < height; ++y) {
    std::copy(pixels + static_cast<std::ptrdiff_t>(y) * stride,
              pixels + static_cast<std::ptrdiff_t>(y) * stride + rowBytes,
              frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0]);
  }
  Check(avcodec_send_frame(codec.get(), frame.get()), "PNG encoding failed");
  // A null frame ends the input; the loop below then drains packets until AVERROR_EOF.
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
  // fclose stands first so that it runs even after a short write. It also flushes, so a full disk
  // may show only here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    std::remove(path.c_str());
    throw OutputError("cannot write " + path);
  }
}

}  // namespace mxtool
