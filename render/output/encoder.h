// Video encoders: the codecs --codec names, their defaults, the pixel format
// chosen for a source, and opening the encoder with the asked settings.
#ifndef MONTARIX_TOOL_ENCODER_H
#define MONTARIX_TOOL_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct AVCodec;
struct AVCodecContext;

namespace mxtool {

struct OutputParams;
struct VideoStreamInfo;

// A row of the codec table (see ENCODING.md for the defaults and why).
struct VideoCodecSpec {
  const char* name;         // as --codec takes it
  const char* encoders[2];  // FFmpeg encoders, the first present is used
  int32_t defaultCrf;       // -1: the codec takes no --crf
  const char* defaultPreset;  // null: the codec takes no --preset
  int32_t defaultKeyint;    // 0: two seconds of frames (50 when the rate is unknown); 1: every frame
  bool takesBitrate;
  bool oddSubsampled;       // holds odd sizes with subsampled chroma
};

// Every codec --codec knows, in the order help texts list them.
const std::vector<VideoCodecSpec>& VideoCodecs();

// What a video stream is encoded with; every choice made, before any frame.
struct VideoEncoding {
  const VideoCodecSpec* traits = nullptr;
  const AVCodec* encoder = nullptr;
  AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
  int32_t crf = -1;  // -1: none
  std::string preset;
  int64_t bitrate = 0;
  int32_t keyint = 0;
  AVRational timeBase{1, 1000};  // the encoder's
  std::vector<std::string> notes;  // what the choice loses, for warnings
};

// The encoding for params in `container` (a muxer name). The frame size is
// params.video's, or width x height when given. `defaultCodec` is used when
// params.encode.codec is empty. Throws OutputError for an unknown codec, one
// this FFmpeg lacks, a container that cannot hold it, a size or pixel format
// it cannot encode, or settings it does not take.
VideoEncoding ChooseVideoEncoding(const OutputParams& params, const std::string& container,
                                  const std::string& defaultCodec, int32_t width, int32_t height);

// The codec a file of `container` gets when none is asked: VP9 in WebM;
// in QuickTime, ProRes for a ProRes source or a 4:2:2 one deeper than 8 bits
// (the intermediate such sources come from and go back to); else H.264.
std::string DefaultVideoCodec(const std::string& container, const VideoStreamInfo& video);

// Whether frames of this field order hold two fields.
inline bool IsInterlaced(AVFieldOrder order) { return order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE; }

// An opened encoder for frames of width x height in encoding.pixelFormat.
// Throws OutputError.
AVCodecContext* OpenVideoEncoder(const VideoEncoding& encoding, const OutputParams& params, int32_t width,
                                 int32_t height, bool globalHeader);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_ENCODER_H
