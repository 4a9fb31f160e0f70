// --null: every frame is decoded and processed, nothing is written.
extern "C" {
#include <libavcodec/packet.h>
}

#include "output/output.h"

namespace mxtool {
namespace {

class NullOutput final : public OutputWriter {
 public:
  void Write(Quendra::IVideoFrame* frame, const AVFrame*, int64_t, int64_t, AVFieldOrder) override {
    if (!frame) throw OutputError("no frame to write");
  }
  void WritePacket(AVPacket* packet, int) override {
    if (packet) av_packet_unref(packet);
  }
  void Finish() override {}
};

}  // namespace

std::unique_ptr<OutputWriter> OpenNullOutput(const std::string&, const OutputParams&) {
  return std::make_unique<NullOutput>();
}

}  // namespace mxtool
