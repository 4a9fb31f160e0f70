// Small pieces of FFmpeg work the output backends share: a PNG encoder,
// writing a file's bytes (FFmpeg's error texts: common/av_error.h).
#ifndef MONTARIX_TOOL_MEDIA_FILE_H
#define MONTARIX_TOOL_MEDIA_FILE_H

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "common/av_error.h"

namespace mxtool {

// A PNG file's bytes for a picture of rgb24 or rgba rows. Throws OutputError.
std::vector<uint8_t> EncodePng(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                               bool withAlpha);
// The same for rows of any format the PNG encoder takes (rgb48be and
// rgba64be for 16 bits a channel).
std::vector<uint8_t> EncodePng(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                               AVPixelFormat format);

// Writes bytes to path (replacing it). Throws OutputError.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_MEDIA_FILE_H
