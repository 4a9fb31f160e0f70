/*
 * Collects the raw bytes of two HDR structures, asking the container's stream first and a decoded
 * frame second. Both go through one copying helper, so the result outlives the stream and the
 * frame.
 */
#include "input/hdr_metadata.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
}

#include "common/host_objects.h"
#include "input/input_file.h"

namespace mxtool {
namespace {

// Keeps exactly sizeof(T) bytes: a longer block loses its tail, and a null or shorter one gives an
// empty vector, which the caller reads as absent.
template <typename T>
std::vector<uint8_t> BytesOf(const uint8_t* data, std::size_t size) {
  if (!data || size < sizeof(T)) return {};
  return std::vector<uint8_t>(data, data + sizeof(T));
}

}  // namespace

HdrSideData ReadHdrSideData(const InputFile& input, const std::string& file, const std::string& shown) {
  HdrSideData hdr;
  const AVStream* stream = input.video();
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
  hdr.masteringDisplay = BytesOf<AVMasteringDisplayMetadata>(data, size);
  data = av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
  hdr.contentLight = BytesOf<AVContentLightMetadata>(data, size);
  const AVColorTransferCharacteristic transfer = stream->codecpar->color_trc;
  const bool hdrTransfer = transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
  // A source that cannot seek, such as a pipe, may not yield its start to a second reader.
  if (!hdrTransfer || file == "-" || !input.seekable() ||
      (!hdr.masteringDisplay.empty() && !hdr.contentLight.empty())) {
    return hdr;
  }
  try {
    // One decoder thread, as frame threads would hold the single picture back until more packets
    // were read.
    InputFile first(file, shown, 1);
    AvFramePtr frame;
    if (!first.Decode(&frame)) return hdr;
    const AVFrameSideData* side = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    if (side && hdr.masteringDisplay.empty()) hdr.masteringDisplay = BytesOf<AVMasteringDisplayMetadata>(side->data, side->size);
    side = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    if (side && hdr.contentLight.empty()) hdr.contentLight = BytesOf<AVContentLightMetadata>(side->data, side->size);
  } catch (const HostError&) {
    // The render's own reading reports what is wrong with the file.
  }
  // After a HostError this still holds what the stream gave.
  return hdr;
}

}  // namespace mxtool
