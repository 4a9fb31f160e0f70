/*
 * Builds test pictures in GStreamer's raw video formats, moves them in and out of GstBuffers, and
 * turns them into RGB for comparison. Picture holds rows tightly packed while GStreamer may pad
 * them, so the layout table in Planes is what both sides share: the pattern is generated, copied,
 * read back and converted by walking its entries in the same order. A format missing from that
 * table makes these steps throw. The remaining helpers write caps strings, take errors off a bus
 * and run ffmpeg to make input files.
 */
#include "gst_frames.h"

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace gsttest {

// The tests also walk this table to check that the element's error text names each format, so a
// row added here is expected there too. The size is repeated in the header's declaration.
const FormatCase kFormats[6] = {
    {"I420", "yuv420p", false}, {"Y42B", "yuv422p", false}, {"Y444", "yuv444p", false},
    {"NV12", "nv12", false},    {"BGRA", "bgra", true},     {"RGBA", "rgba", true},
};

namespace {

// Size of one plane in bytes, not pixels, and without row padding.
struct Plane {
  int rowBytes;
  int rows;
};

// Lists the planes in memory order. Halved chroma sides round up, so odd sizes keep their last
// column and row: I420 at 5x3 gives 5x3, 3x2 and 3x2, 27 bytes in all, and NV12 gives 5x3 and 6x2,
// the same total.
std::vector<Plane> Planes(GstVideoFormat format, int w, int h) {
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  switch (format) {
    case GST_VIDEO_FORMAT_I420: return {{w, h}, {cw, ch}, {cw, ch}};
    case GST_VIDEO_FORMAT_Y42B: return {{w, h}, {cw, h}, {cw, h}};
    case GST_VIDEO_FORMAT_Y444: return {{w, h}, {w, h}, {w, h}};
    case GST_VIDEO_FORMAT_NV12: return {{w, h}, {2 * cw, ch}};
    case GST_VIDEO_FORMAT_BGRA:
    case GST_VIDEO_FORMAT_RGBA: return {{4 * w, h}};
    case GST_VIDEO_FORMAT_RGB:
    case GST_VIDEO_FORMAT_BGR: return {{3 * w, h}};
    // Deep: two bytes a sample.
    case GST_VIDEO_FORMAT_I420_10LE:
    case GST_VIDEO_FORMAT_I420_12LE: return {{2 * w, h}, {2 * cw, ch}, {2 * cw, ch}};
    case GST_VIDEO_FORMAT_I422_10LE:
    case GST_VIDEO_FORMAT_I422_12LE: return {{2 * w, h}, {2 * cw, h}, {2 * cw, h}};
    case GST_VIDEO_FORMAT_Y444_10LE:
    case GST_VIDEO_FORMAT_Y444_12LE: return {{2 * w, h}, {2 * w, h}, {2 * w, h}};
    // Each chroma column holds two interleaved samples of two bytes, hence 4 * cw: a width of 5
    // gives 12 bytes.
    case GST_VIDEO_FORMAT_P010_10LE: return {{2 * w, h}, {4 * cw, ch}};
    default: throw std::invalid_argument("no test layout for this format");
  }
}

}  // namespace

Picture MakePattern(const std::string& gstFormat, int width, int height) {
  Picture picture;
  picture.format = gst_video_format_from_string(gstFormat.c_str());
  picture.width = width;
  picture.height = height;
  const GstVideoFormatInfo* info = gst_video_format_get_info(picture.format);
  if (GST_VIDEO_FORMAT_INFO_DEPTH(info, 0) > 8) {
    // Deep ramps of every level between the 8-bit steps, little-endian, in
    // the bits the format holds them in (P010: the high ones).
    const int depth = GST_VIDEO_FORMAT_INFO_DEPTH(info, 0);
    const int shift = GST_VIDEO_FORMAT_INFO_SHIFT(info, 0);
    int index = 0;
    for (const Plane& plane : Planes(picture.format, width, height)) {
      for (int y = 0; y < plane.rows; ++y) {
        for (int x = 0; x < plane.rowBytes / 2; ++x) {
          // The range scales with the depth: 10 bits give levels 64 to 863, 12 bits give 256 to
          // 3455, both inside limited range. The index term starts each plane's ramp at a
          // different level, so swapped planes show.
          const int level = (64 << (depth - 10)) + (x * 7 + y * 5 + index * 300) % (800 << (depth - 10));
          const int value = level << shift;
          picture.bytes.push_back(static_cast<uint8_t>(value));
          picture.bytes.push_back(static_cast<uint8_t>(value >> 8));
        }
      }
      ++index;
    }
    return picture;
  }
  const bool rgb = picture.format == GST_VIDEO_FORMAT_BGRA || picture.format == GST_VIDEO_FORMAT_RGBA;
  int index = 0;
  for (const Plane& plane : Planes(picture.format, width, height)) {
    for (int y = 0; y < plane.rows; ++y) {
      for (int x = 0; x < plane.rowBytes; ++x) {
        // Alpha is the fourth byte in both BGRA and RGBA, so one test serves the two.
        if (rgb && x % 4 == 3) {
          picture.bytes.push_back(255);
        } else {
          const int channel = rgb ? x % 4 : index;
          const int column = rgb ? x / 4 : x;
          // Values run from 20 to 219, inside the limited range of luma and chroma, and the modulo
          // keeps the cast from wrapping. For RGB, the four bytes of a pixel share a column and
          // the channels differ by 60.
          picture.bytes.push_back(static_cast<uint8_t>(20 + (column * 5 + y * 3 + channel * 60) % 200));
        }
      }
    }
    ++index;
  }
  return picture;
}

// The caller owns the returned buffer. The picture's bytes must fill every plane that Planes
// lists, since the copy doesn't check their number.
GstBuffer* ToBuffer(const Picture& picture, GstClockTime pts, GstClockTime duration) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, picture.format, picture.width, picture.height);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstVideoFrame frame;
  gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE);
  const uint8_t* from = picture.bytes.data();
  int p = 0;
  for (const Plane& plane : Planes(picture.format, picture.width, picture.height)) {
    auto* to = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
    // Copies row by row because the stride can exceed the row: an I420 luma row of 5 bytes sits in
    // a stride of 8 by default. The source advances by rowBytes, the target by stride.
    for (int y = 0; y < plane.rows; ++y, from += plane.rowBytes) std::memcpy(to + y * stride, from, plane.rowBytes);
    ++p;
  }
  gst_video_frame_unmap(&frame);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DURATION(buffer) = duration;
  return buffer;
}

// Undoes ToBuffer, dropping the padding. The caller keeps its reference to the buffer and must
// pass the format and size it was made with.
Picture FromBuffer(GstBuffer* buffer, GstVideoFormat format, int width, int height) {
  Picture picture;
  picture.format = format;
  picture.width = width;
  picture.height = height;
  GstVideoInfo info;
  gst_video_info_set_format(&info, format, width, height);
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) throw std::runtime_error("cannot map the buffer");
  int p = 0;
  for (const Plane& plane : Planes(format, width, height)) {
    const auto* from = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    // Taken from the mapped frame rather than computed, so a buffer whose video meta sets its own
    // strides is read correctly.
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
    for (int y = 0; y < plane.rows; ++y) {
      picture.bytes.insert(picture.bytes.end(), from + y * stride, from + y * stride + plane.rowBytes);
    }
    ++p;
  }
  gst_video_frame_unmap(&frame);
  return picture;
}

// Expects one of the formats in kFormats; the YUV path reads 8-bit samples.
std::vector<uint8_t> ToRgb(const Picture& picture) {
  const int w = picture.width;
  const int h = picture.height;
  if (picture.format == GST_VIDEO_FORMAT_RGBA) return picture.bytes;
  if (picture.format == GST_VIDEO_FORMAT_BGRA) {
    std::vector<uint8_t> rgba(picture.bytes);
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    return rgba;
  }
  // NV12 is composed as 4:2:0 with its chroma split; so is it read here.
  const std::vector<Plane> planes = Planes(picture.format, w, h);
  std::vector<uint8_t> planar = picture.bytes;
  AVPixelFormat source = picture.format == GST_VIDEO_FORMAT_Y42B   ? AV_PIX_FMT_YUV422P
                         : picture.format == GST_VIDEO_FORMAT_Y444 ? AV_PIX_FMT_YUV444P
                                                                   : AV_PIX_FMT_YUV420P;
  if (picture.format == GST_VIDEO_FORMAT_NV12) {
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    // Samples in one chroma plane, half the interleaved bytes. At 5x3, luma is 15 and chroma 6, so
    // U goes to bytes 15 to 20 and V to 21 to 26.
    const std::size_t chroma = planes[1].rowBytes / 2 * static_cast<std::size_t>(planes[1].rows);
    planar.resize(luma + 2 * chroma);
    for (std::size_t i = 0; i < chroma; ++i) {
      // Reads from picture.bytes, not planar: writing the second U at byte 16 would otherwise
      // destroy the first V before it was read.
      planar[luma + i] = picture.bytes[luma + 2 * i];
      planar[luma + chroma + i] = picture.bytes[luma + 2 * i + 1];
    }
  }
  const uint8_t* src[3];
  int srcStride[3];
  std::size_t offset = 0;
  for (int p = 0; p < 3; ++p) {
    const Plane plane = picture.format == GST_VIDEO_FORMAT_NV12 ? (p == 0 ? planes[0] : Plane{planes[1].rowBytes / 2, planes[1].rows})
                                                                : planes[p];
    src[p] = planar.data() + offset;
    srcStride[p] = plane.rowBytes;
    offset += static_cast<std::size_t>(plane.rowBytes) * plane.rows;
  }
  std::vector<uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  SwsContext* context = sws_alloc_context();
  const int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
  av_opt_set_int(context, "srcw", w, 0);
  av_opt_set_int(context, "srch", h, 0);
  av_opt_set_int(context, "src_format", source, 0);
  av_opt_set_int(context, "dstw", w, 0);
  av_opt_set_int(context, "dsth", h, 0);
  av_opt_set_int(context, "dst_format", AV_PIX_FMT_RGB24, 0);
  av_opt_set_int(context, "sws_flags", flags, 0);
  av_opt_set_int(context, "src_range", 0, 0);
  av_opt_set_int(context, "dst_range", 1, 0);
  if (sws_init_context(context, nullptr, nullptr) < 0) throw std::runtime_error("swscale refuses the conversion");
  const int* table = sws_getCoefficients(SWS_CS_ITU601);
  // Selects BT.601 with limited range in and full range out; 0 and the two 1 << 16 values (1.0 in
  // 16.16 fixed point) leave brightness, contrast and saturation unchanged.
  sws_setColorspaceDetails(context, table, 0, table, 1, 0, 1 << 16, 1 << 16);
  uint8_t* dst[1] = {rgb.data()};
  const int dstStride[1] = {3 * w};
  sws_scale(context, src, srcStride, 0, h, dst, dstStride);
  sws_freeContext(context);
  return rgb;
}

std::string RawCaps(const std::string& gstFormat, int width, int height) {
  return "video/x-raw,format=" + gstFormat + ",width=" + std::to_string(width) + ",height=" + std::to_string(height) +
         ",framerate=25/1";
}

std::string PopError(GstBus* bus) {
  // Returns at once rather than waiting, and discards messages of other types queued before the
  // error. Each call removes one error, so a second call reports the next one or "".
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  if (!message) return "";
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  std::string text = error && error->message ? error->message : "(no message)";
  g_clear_error(&error);
  gst_message_unref(message);
  return text;
}

// The prefix keeps the result non-empty on failure even if ffmpeg printed nothing.
std::string Ffmpeg(std::vector<std::string> args) {
  const e2e::RunResult run = e2e::RunProgram(e2e::FfmpegArgv(std::move(args)));
  return run.status == 0 ? "" : "ffmpeg failed: " + run.err;
}

std::string WriteLogo(const e2e::TempDir& dir) {
  const std::string path = dir.File("logo.png");
  // Alpha rises from 60 at the left column to 60 + 4 * 39 = 216 at the right, so every pixel is
  // partly transparent and blending is exercised throughout.
  const std::string failure =
      Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=40x28", "-vf",
              "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='60+4*X'", "-frames:v", "1", path});
  return failure.empty() ? path : "";
}

}  // namespace gsttest
