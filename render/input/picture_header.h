// The size a still picture states in its first bytes, read without
// decoding it: a picture too large to decode is refused at once.
#ifndef MONTARIX_TOOL_PICTURE_HEADER_H
#define MONTARIX_TOOL_PICTURE_HEADER_H

#include <cstdint>
#include <string>

namespace mxtool {

// The decoders' limit in pixels: 8192 x 8192.
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

// Width and height from the header of a PNG, JPEG or GIF file; false when
// the file is none of them, is not a regular file (it is opened by the one
// rule of common/regular_file.h, never waited on), cannot be read or its
// header is cut short.
bool ReadPictureHeader(const std::string& path, int64_t* width, int64_t* height);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_PICTURE_HEADER_H
