/*
 * Describes how each caller pixel format lies in memory, checks a caller's frame against that, and
 * lends it to the host as a frame over the same memory. LayoutOf is the one table the rest reads:
 * PlaneShapeOf turns its rows into byte sizes, which CheckFrame compares with the strides and
 * LentFrame uses to size its buffers. LentFrame does not check sizes, pointers or strides itself,
 * so CheckFrameSize and CheckFrame must have passed first. NV12 alone takes a detour: the
 * constructor splits its chroma into scratch and GiveBack merges it back.
 */
#include "api/caller_frame.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
}

#include "common/av_ptr.h"
#include "quendra/frame.h"

namespace mxapi {
namespace {

using montarix::PixelFormat;

constexpr int32_t kMaxSide = 16384;  // the host's largest frame side

// How a caller's format is laid out, and the host frame the processor sees.
struct Layout {
  // Goes to qhost::Frame::Adopt with the frame; NV12 shares I420's and RGBA shares BGRA's, as they
  // are lent in those shapes.
  int32_t code;
  AVPixelFormat format;
  int planes;        // the caller's
  int sampleBytes;   // 1, or 2 for the deep formats
  int chromaW;       // log2 of the chroma subsampling; -1: packed pixels of `sampleBytes` bytes
  int chromaH;
  bool pairs;        // plane 1 holds U and V interleaved
};

Layout LayoutOf(PixelFormat format) {
  switch (format) {
    // NV12 is lent as 4:2:0 with its chroma split; P010 as it is (the host has P010).
    case PixelFormat::kI420: return {0, AV_PIX_FMT_YUV420P, 3, 1, 1, 1, false};
    case PixelFormat::kNV12: return {0, AV_PIX_FMT_YUV420P, 2, 1, 1, 1, true};
    case PixelFormat::kI422: return {4, AV_PIX_FMT_YUV422P, 3, 1, 1, 0, false};
    case PixelFormat::kI444: return {5, AV_PIX_FMT_YUV444P, 3, 1, 0, 0, false};
    // R G B A is lent as B G R A: the job's pictures are made R G B A for it.
    case PixelFormat::kBGRA:
    case PixelFormat::kRGBA: return {30, AV_PIX_FMT_BGRA, 1, 4, -1, -1, false};
    case PixelFormat::kRGB24: return {2, AV_PIX_FMT_RGB24, 1, 3, -1, -1, false};
    case PixelFormat::kBGR24: return {3, AV_PIX_FMT_BGR24, 1, 3, -1, -1, false};
    case PixelFormat::kI420_10: return {100, AV_PIX_FMT_YUV420P10LE, 3, 2, 1, 1, false};
    case PixelFormat::kI422_10: return {101, AV_PIX_FMT_YUV422P10LE, 3, 2, 1, 0, false};
    case PixelFormat::kI444_10: return {102, AV_PIX_FMT_YUV444P10LE, 3, 2, 0, 0, false};
    case PixelFormat::kP010: return {130, AV_PIX_FMT_P010LE, 2, 2, 1, 1, true};
    case PixelFormat::kI420_12: return {110, AV_PIX_FMT_YUV420P12LE, 3, 2, 1, 1, false};
    case PixelFormat::kI422_12: return {111, AV_PIX_FMT_YUV422P12LE, 3, 2, 1, 0, false};
    case PixelFormat::kI444_12: return {112, AV_PIX_FMT_YUV444P12LE, 3, 2, 0, 0, false};
  }
  // The switch has no default, so a value cast from outside the enum ends here; IsKnownFormat
  // relies on this throw.
  throw montarix::Error("unknown pixel format");
}

// Given to av_buffer_create because a null callback would make FFmpeg free the caller's memory
// with its own default.
void LendNothingFreed(void*, uint8_t*) {}

}  // namespace

bool IsKnownFormat(PixelFormat format) {
  try {
    LayoutOf(format);
    return true;
  } catch (const montarix::Error&) {
    return false;
  }
}

bool IsDeepFormat(PixelFormat format) {
  if (!IsKnownFormat(format)) return false;
  const Layout layout = LayoutOf(format);
  // For packed formats sampleBytes is the size of a whole pixel, so it tells the sample depth only
  // where chromaW is not -1.
  return layout.sampleBytes == 2 && layout.chromaW >= 0;
}

// The -1 that marks packed pixels becomes 0, no subsampling; an unknown format throws.
int ChromaLog2W(PixelFormat format) { return std::max(0, LayoutOf(format).chromaW); }
int ChromaLog2H(PixelFormat format) { return std::max(0, LayoutOf(format).chromaH); }

int PlaneCount(PixelFormat format) { return LayoutOf(format).planes; }

PlaneShape PlaneShapeOf(PixelFormat format, int plane, int32_t width, int32_t height) {
  const Layout layout = LayoutOf(format);
  // Sides within kMaxSide keep the product far inside int32_t: 16384 pixels of 4 bytes are 65536.
  if (layout.chromaW < 0) return {layout.sampleBytes * width, height};  // packed pixels
  if (plane == 0) return {layout.sampleBytes * width, height};
  // Rounded up, so an odd last column or row keeps its chroma: 5x3 in 4:2:0 gives w = (5 + 1) >> 1
  // = 3 and h = 2. A row of plane 1 is then 3 bytes in I420, 6 in NV12 and 12 in P010.
  const int32_t w = (width + (1 << layout.chromaW) - 1) >> layout.chromaW;
  const int32_t h = (height + (1 << layout.chromaH) - 1) >> layout.chromaH;
  return {layout.sampleBytes * w * (layout.pairs ? 2 : 1), h};
}

void CheckFrameSize(int32_t width, int32_t height) {
  const std::string frame = "a frame of " + std::to_string(width) + "x" + std::to_string(height) + " cannot be composed";
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    throw montarix::ArgumentError(frame + " (sides 1 to " + std::to_string(kMaxSide) + ")");
  }
  // FFmpeg's frames hold 8 x (width + 128) x (height + 128) < 2^31 - 1 bytes.
  if (av_image_check_size2(static_cast<unsigned>(width), static_cast<unsigned>(height), INT64_MAX, AV_PIX_FMT_NONE,
                           0, nullptr) < 0) {
    throw montarix::ArgumentError(frame + ": more pixels than a frame holds ((width + 128) x (height + 128) must be at "
                                  "most " + std::to_string(INT_MAX / 8) + "; the largest square is 16255x16255)");
  }
}

void CheckFrame(const montarix::Frame& frame, PixelFormat format, int32_t width, int32_t height) {
  for (int p = 0; p < PlaneCount(format); ++p) {
    const PlaneShape shape = PlaneShapeOf(format, p, width, height);
    if (frame.data[p] == nullptr) throw montarix::ArgumentError("frame plane " + std::to_string(p) + " is missing (null)");
    // A row is at least one byte, so this also refuses zero and negative strides.
    if (frame.stride[p] < shape.rowBytes) {
      throw montarix::ArgumentError("frame plane " + std::to_string(p) + ": stride " + std::to_string(frame.stride[p]) +
                            " is less than its row of " + std::to_string(shape.rowBytes) + " bytes");
    }
  }
}

// The frame's pointers and strides are copied, but the pixels and `scratch` stay the caller's:
// both must outlive this object, and `scratch` must not be resized meanwhile, since chroma_ points
// into it.
LentFrame::LentFrame(const montarix::Frame& frame, PixelFormat format, int32_t width, int32_t height,
                     std::vector<uint8_t>* scratch)
    : frame_(frame), format_(format), width_(width), height_(height) {
  const Layout layout = LayoutOf(format);
  uint8_t* data[3] = {frame.data[0], frame.data[1], frame.data[2]};
  int32_t stride[3] = {frame.stride[0], frame.stride[1], frame.stride[2]};
  int hostPlanes = layout.planes;
  if (format == PixelFormat::kNV12) {
    const PlaneShape chroma = PlaneShapeOf(PixelFormat::kI420, 1, width, height);
    const std::size_t planeBytes = static_cast<std::size_t>(chroma.rowBytes) * chroma.rows;
    // Holds all of U, then all of V, with no padding: 1920x1080 needs 2 x 960 x 540 = 1036800
    // bytes. A vector reused for frames of one size allocates only once.
    scratch->resize(2 * planeBytes);
    chroma_ = scratch->data();
    for (int32_t y = 0; y < chroma.rows; ++y) {
      const uint8_t* uv = frame.data[1] + static_cast<std::ptrdiff_t>(y) * frame.stride[1];
      uint8_t* u = chroma_ + static_cast<std::size_t>(y) * chroma.rowBytes;
      uint8_t* v = u + planeBytes;
      for (int32_t x = 0; x < chroma.rowBytes; ++x) {
        u[x] = uv[2 * x];
        v[x] = uv[2 * x + 1];
      }
    }
    data[1] = chroma_;
    data[2] = chroma_ + planeBytes;
    stride[1] = stride[2] = chroma.rowBytes;
    hostPlanes = 3;
    changed_ = true;
  }

  mxtool::AvFramePtr av(av_frame_alloc());
  if (!av) throw montarix::Error("out of memory");
  av->format = layout.format;
  av->width = width;
  av->height = height;
  // The split planes have I420's shape; NV12's own would count plane 1 at twice its width.
  const PixelFormat hostShape = format == PixelFormat::kNV12 ? PixelFormat::kI420 : format;
  for (int p = 0; p < hostPlanes; ++p) {
    const PlaneShape shape = PlaneShapeOf(hostShape, p, width, height);
    // The last row counts only its picture bytes, since the caller's memory may end there: a 4x2
    // luma plane with stride 8 is 8 x 1 + 4 = 12 bytes.
    const std::size_t bytes = static_cast<std::size_t>(stride[p]) * (shape.rows - 1) + shape.rowBytes;
    // The caller keeps the memory: the buffer only marks it writable.
    av->buf[p] = av_buffer_create(data[p], bytes, LendNothingFreed, nullptr, 0);
    if (!av->buf[p]) throw montarix::Error("out of memory");
    av->data[p] = data[p];
    av->linesize[p] = stride[p];
  }
  qhost::Frame* host = qhost::Frame::Adopt(av.release(), layout.code);
  host_.reset(host);
  if (!host_) {
    // A constructor that throws runs no destructor, so the chroma is given back here.
    GiveBack();
    throw montarix::Error("the frame cannot be handed to the host (out of memory?)");
  }
  // BGRA and RGBA arrive with the same code and AVPixelFormat, so this mark is all that tells them
  // apart.
  host->SetRedBlueSwapped(format == PixelFormat::kRGBA);
}

LentFrame::~LentFrame() {
  // Reset by hand because a member is otherwise destroyed only after the body, which would be
  // after the merge.
  host_.reset();
  GiveBack();
}

void LentFrame::GiveBack() {
  if (!changed_) return;
  // Cleared first, so a second call writes nothing over the caller's plane.
  changed_ = false;
  const PlaneShape chroma = PlaneShapeOf(PixelFormat::kI420, 1, width_, height_);
  const std::size_t planeBytes = static_cast<std::size_t>(chroma.rowBytes) * chroma.rows;
  for (int32_t y = 0; y < chroma.rows; ++y) {
    // Written through the caller's own stride; bytes past the picture in each row stay as they
    // were.
    uint8_t* uv = frame_.data[1] + static_cast<std::ptrdiff_t>(y) * frame_.stride[1];
    const uint8_t* u = chroma_ + static_cast<std::size_t>(y) * chroma.rowBytes;
    const uint8_t* v = u + planeBytes;
    for (int32_t x = 0; x < chroma.rowBytes; ++x) {
      uv[2 * x] = u[x];
      uv[2 * x + 1] = v[x];
    }
  }
}

}  // namespace mxapi
