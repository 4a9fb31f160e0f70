/*
 * Translates between the interface's integer pixel codes and FFmpeg's formats through one table,
 * searched in order. Codes 12 and 13 share their FFmpeg formats with 0 and 4, so the format alone
 * does not tell the chroma order; InterfacePlane supplies that difference. HasAlpha and
 * FrameSizeInRange answer from FFmpeg's own descriptors and size check.
 */
#include "quendra/pixel_format.h"

#include <cstdint>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace qhost {
namespace {

struct CodeEntry {
  int32_t code;
  AVPixelFormat format;
};

// Swapped-chroma codes (12, 13) come after their plain twins so that the
// reverse lookup finds 0 and 4 first.
constexpr CodeEntry kCodes[] = {
    {0, AV_PIX_FMT_YUV420P},     {1, AV_PIX_FMT_YUYV422},     {2, AV_PIX_FMT_RGB24},
    {3, AV_PIX_FMT_BGR24},       {4, AV_PIX_FMT_YUV422P},     {5, AV_PIX_FMT_YUV444P},
    {6, AV_PIX_FMT_YUV410P},     {7, AV_PIX_FMT_YUV411P},     {12, AV_PIX_FMT_YUV420P},
    {13, AV_PIX_FMT_YUV422P},    {27, AV_PIX_FMT_RGB565LE},   {28, AV_PIX_FMT_RGB555LE},
    {29, AV_PIX_FMT_BGR0},       {30, AV_PIX_FMT_BGRA},       {35, AV_PIX_FMT_YUVA420P},
    {43, AV_PIX_FMT_RGB48LE},    {44, AV_PIX_FMT_BGR48LE},    {45, AV_PIX_FMT_RGBA64LE},
    {46, AV_PIX_FMT_BGRA64LE},   {47, AV_PIX_FMT_RGBA},       {48, AV_PIX_FMT_ARGB},
    {49, AV_PIX_FMT_ABGR},       {50, AV_PIX_FMT_RGB0},       {60, AV_PIX_FMT_YUVA444P},
    // Deep colour: 16-bit little-endian samples.
    {100, AV_PIX_FMT_YUV420P10LE},  {101, AV_PIX_FMT_YUV422P10LE},  {102, AV_PIX_FMT_YUV444P10LE},
    {103, AV_PIX_FMT_YUVA420P10LE}, {104, AV_PIX_FMT_YUVA422P10LE}, {105, AV_PIX_FMT_YUVA444P10LE},
    {110, AV_PIX_FMT_YUV420P12LE},  {111, AV_PIX_FMT_YUV422P12LE},  {112, AV_PIX_FMT_YUV444P12LE},
    {114, AV_PIX_FMT_YUVA422P12LE}, {115, AV_PIX_FMT_YUVA444P12LE}, {120, AV_PIX_FMT_YUV420P16LE},
    {121, AV_PIX_FMT_YUV422P16LE},  {122, AV_PIX_FMT_YUV444P16LE},  {123, AV_PIX_FMT_YUVA420P16LE},
    {124, AV_PIX_FMT_YUVA422P16LE}, {125, AV_PIX_FMT_YUVA444P16LE}, {130, AV_PIX_FMT_P010LE},
    {131, AV_PIX_FMT_P016LE},
};

}  // namespace

// An unlisted code gives AV_PIX_FMT_NONE, which HasAlpha relies on.
AVPixelFormat ToAvFormat(int32_t code) {
  for (const CodeEntry& entry : kCodes) {
    if (entry.code == code) return entry.format;
  }
  return AV_PIX_FMT_NONE;
}

// The first match wins, so the round trip is not exact: 12 becomes YUV420P and comes back as 0. An
// unlisted format gives -1.
int32_t FromAvFormat(AVPixelFormat format) {
  for (const CodeEntry& entry : kCodes) {
    if (entry.format == format) return entry.code;
  }
  return -1;
}

// Swaps planes 1 and 2 for the swapped-chroma codes: 3 - 1 is 2 and 3 - 2 is 1. Plane 0 and other
// codes pass unchanged, and applying it twice restores the index.
int InterfacePlane(int32_t code, int index) {
  if ((code == 12 || code == 13) && (index == 1 || index == 2)) return 3 - index;
  return index;
}

bool HasAlpha(int32_t code) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(ToAvFormat(code));
  // An unknown code has no descriptor and counts as having no alpha.
  return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

bool FrameSizeInRange(int32_t width, int32_t height) {
  // Rejecting values below 1 first keeps a negative side from turning into a huge unsigned one in
  // the casts below.
  if (width < 1 || width > kMaxFrameSide || height < 1 || height > kMaxFrameSide) return false;
  // av_frame_get_buffer checks the size without a format, as if 8 bytes a
  // pixel; a format's own, smaller line would pass sizes it then refuses.
  return av_image_check_size2(static_cast<unsigned>(width), static_cast<unsigned>(height), INT64_MAX,
                              AV_PIX_FMT_NONE, 0, nullptr) >= 0;
}

}  // namespace qhost
