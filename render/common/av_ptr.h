// Owning handles for FFmpeg's frames, packets, codec contexts and opened inputs.
#ifndef MONTARIX_TOOL_AV_PTR_H
#define MONTARIX_TOOL_AV_PTR_H

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace mxtool {

struct AvFrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;

struct AvPacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;

struct AvCodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;

// An input opened with avformat_open_input (or qhost::OpenMediaInput).
struct AvInputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using AvInputPtr = std::unique_ptr<AVFormatContext, AvInputCloser>;

}  // namespace mxtool

#endif  // MONTARIX_TOOL_AV_PTR_H
