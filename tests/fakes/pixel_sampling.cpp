/*
 * Reads and writes single pixels of fake frames as 8-bit colour, whatever the storage. FamilyOf
 * tells a caller which reader fits a format; the readers do not check this themselves. Reading
 * takes its plane shifts and sample size from the frame's layout, while the writers assume a fixed
 * full-resolution arrangement.
 */
#include "pixel_sampling.h"

#include "frame_layout.h"
#include "quendra/media.h"

namespace fakes {
namespace {

namespace PF = Quendra::PixelFormat;

// Byte positions of R, G, B and A (-1: opaque) in one pixel.
struct RgbOrder {
  int r, g, b, a;
};

RgbOrder OrderOf(int32_t format) {
  switch (format) {
    case PF::kBgra32: return {2, 1, 0, 3};
    case PF::kBgr0: return {2, 1, 0, -1};
    case PF::kBgr24: return {2, 1, 0, -1};
    case PF::kRgb24: return {0, 1, 2, -1};
    case PF::kRgba32: return {0, 1, 2, 3};
    case PF::kArgb32: return {1, 2, 3, 0};
    case PF::kAbgr32: return {3, 2, 1, 0};
    case PF::kRgb0: return {0, 1, 2, -1};
    default: return {0, 1, 2, -1};
  }
}

bool ChromaSwapped(int32_t format) { return format == PF::kYvu420 || format == PF::kYvu422; }

}  // namespace

// Formats outside both groups, such as kP010, kYuyv422 and kRgb48, end up as kNone.
ColourFamily FamilyOf(int32_t format) {
  if (IsPlanarYuv(format) || IsDeepPlanarYuv(format)) return ColourFamily::kYuv;
  if (IsBytePackedRgb(format)) return ColourFamily::kRgb;
  return ColourFamily::kNone;
}

Yuva ReadYuva(const FakeFrame& frame, int32_t x, int32_t y) {
  const FrameLayout& layout = frame.layout();
  auto sample = [&](int plane) {
    const PlaneShape& shape = layout.planes[plane];
    const int bytes = layout.sampleBytes;  // deep samples: the high byte
    // The shifts map a picture position to its shared chroma sample, and the last byte of a sample
    // is its high one. For x = 5, xShift 1 and two bytes, the index is 2 * 2 + 1 = 5.
    return frame.Row(plane, y >> shape.yShift)[(x >> shape.xShift) * bytes + bytes - 1];
  };
  uint8_t first = sample(1);
  uint8_t second = sample(2);
  bool swapped = ChromaSwapped(frame.format());
  // Planes 1 and 2 trade places for the V-first formats, so the result is always in U, V order.
  // Without a fourth plane the pixel is opaque.
  return Yuva{sample(0), swapped ? second : first, swapped ? first : second,
              layout.planeCount == 4 ? sample(3) : uint8_t{255}};
}

Rgba ReadRgba(const FakeFrame& frame, int32_t x, int32_t y) {
  const uint8_t* pixel = frame.Row(0, y) + x * frame.layout().bytesPerPixel;
  RgbOrder order = OrderOf(frame.format());
  // The sign test must come first, since -1 is no valid offset into the pixel.
  return Rgba{pixel[order.r], pixel[order.g], pixel[order.b],
              order.a < 0 ? uint8_t{255} : pixel[order.a]};
}

void WriteYuva444(FakeFrame& frame, int32_t x, int32_t y, Yuva c) {
  const int bytes = frame.layout().sampleBytes;  // format 125: c * 257
  const uint8_t values[4] = {c.y, c.u, c.v, c.a};
  for (int k = 0; k < 4; ++k) {
    // Repeating the byte scales 8 bits to the full 16-bit range: 128 becomes 0x8080, which is 128
    // * 257 = 32896.
    for (int b = 0; b < bytes; ++b) frame.Row(k, y)[x * bytes + b] = values[k];
  }
}

void WriteBgra32(FakeFrame& frame, int32_t x, int32_t y, Rgba c) {
  uint8_t* pixel = frame.Row(0, y) + x * 4;
  pixel[0] = c.b;
  pixel[1] = c.g;
  pixel[2] = c.r;
  pixel[3] = c.a;
}

}  // namespace fakes
