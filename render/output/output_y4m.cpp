// .y4m: raw pictures in the YUV4MPEG2 container, in the source's chroma
// layout and depth where the format has them (4:2:0, 4:2:2, 4:4:4; 8, 10,
// 12 or 16 bits), with its frame rate and colour range.
#include "common/messages.h"
#include "output/output.h"
#include "output/output_video.h"

namespace mxtool {
namespace {

const VideoTarget kY4m = {"yuv4mpegpipe", "raw"};

}  // namespace

void CheckY4mOutput(const std::string&, const OutputParams& params) {
  if (!params.encode.codec.empty() && params.encode.codec != "raw") {
    throw OutputError(".y4m files hold raw frames; codec \"" + Printable(params.encode.codec) + "\" does not apply");
  }
  CheckVideoTarget(kY4m, params);
}

std::unique_ptr<OutputWriter> OpenY4mOutput(const std::string& path, const OutputParams& params) {
  CheckY4mOutput(path, params);
  return OpenVideoTarget(path, params, kY4m);
}

}  // namespace mxtool
