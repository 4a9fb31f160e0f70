// Owning handles for FFmpeg's frames and packets.
#ifndef MONTARIX_TOOL_AV_PTR_H
#define MONTARIX_TOOL_AV_PTR_H

#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace mxtool {

// av_frame_free takes the pointer's address and nulls it; here that touches only the by-value
// parameter.
struct AvFrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;

// As with frames, freeing also drops the packet's reference to its data.
struct AvPacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;

}  // namespace mxtool

#endif  // MONTARIX_TOOL_AV_PTR_H
