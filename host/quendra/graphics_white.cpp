/*
 * Re-encodes SDR graphics for HDR video by table lookup: sRGB codes to linear light, a matrix to
 * the wider primaries, then linear light to the PQ or HLG signal. The constructor does the costly
 * powers and logarithms once; the mapping methods only read its tables. Light is held as integers
 * where 65536 is graphics white, which lets a mixed value index the signal tables directly. The
 * picture methods check the pixel layout before writing, and return false for one they cannot
 * walk.
 */
#include "quendra/graphics_white.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "quendra/host_api.h"

namespace qhost {
namespace {

// Codes near black take the straight segment, the rest the power curve: 8-bit code 128 gives about
// 0.216 of white's light.
double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// SMPTE ST 2084: the signal for a light level of `nits`.
double PqSignal(double nits) {
  // For 203 nits this gives about 0.58, which is 148 in 8 bits.
  const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
               c3 = 2392.0 / 4096 * 32;
  const double y = std::pow(std::clamp(nits / 10000.0, 0.0, 1.0), m1);
  return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// ITU-R BT.2100 HLG: the signal for normalised scene light e (0..1).
double HlgSignal(double e) {
  // b and c are derived from a so that the two branches meet: at e = 1/12 both give 0.5.
  const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
  e = std::clamp(e, 0.0, 1.0);
  return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

}  // namespace

GraphicsMapping::GraphicsMapping(int transfer, double whiteNits) {
  for (int v = 0; v < 256; ++v) {
    toLinear_[v] = static_cast<uint32_t>(std::lround(SrgbToLinear(v / 255.0) * (1 << kLinearBits)));
  }
  // ITU-R BT.2087: linear BT.709 colours in BT.2020 primaries.
  const double m[3][3] = {{0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) matrix_[i][j] = static_cast<int32_t>(std::lround(m[i][j] * 16384));
  // HLG's light is the scene's: graphics white at `whiteNits` on the
  // nominal 1000 cd/m^2 display, through its system gamma of 1.2
  // (203 cd/m^2: 75 % signal, ITU-R BT.2408).
  const double hlgScale = std::pow(whiteNits / 1000.0, 1 / 1.2);
  // One entry more than 65536, because full white is itself a valid index.
  toSignal_.resize((1 << kLinearBits) + 1);
  toSignal16_.resize(toSignal_.size());
  for (std::size_t i = 0; i < toSignal_.size(); ++i) {
    const double linear = static_cast<double>(i) / (1 << kLinearBits);
    // PQ is absolute, so linear light is scaled to nits; HLG is relative, so it takes the
    // scene-light factor. Any transfer other than HLG is treated as PQ.
    const double signal = transfer == AVCOL_TRC_ARIB_STD_B67 ? HlgSignal(linear * hlgScale) : PqSignal(linear * whiteNits);
    toSignal_[i] = static_cast<uint8_t>(std::lround(std::clamp(signal, 0.0, 1.0) * 255));
    toSignal16_[i] = static_cast<uint16_t>(std::lround(std::clamp(signal, 0.0, 1.0) * 65535));
  }
  // One entry for every 16-bit code, so MapPixel16 needs no range check.
  toLinear16_.resize(65536);
  for (int v = 0; v < 65536; ++v) {
    toLinear16_[v] = static_cast<uint32_t>(std::lround(SrgbToLinear(v / 65535.0) * (1 << kLinearBits)));
  }
}

int64_t GraphicsMapping::Mix(int i, const int64_t linear[3]) const {
  // Adding 8192, half of 16384, rounds to nearest before the shift.
  const int64_t mixed = (matrix_[i][0] * linear[0] + matrix_[i][1] * linear[1] + matrix_[i][2] * linear[2] + 8192) >> 14;
  // The bound keeps the result inside the signal tables. The rounded matrix rows do not all sum to
  // 16384: for white, the third sums to 16385 and gives 65540, past the last index 65536, while
  // the first sums to 16383 and gives 65532.
  return std::clamp<int64_t>(mixed, 0, 1 << kLinearBits);
}

void GraphicsMapping::MapPixel(const uint8_t in[3], uint8_t out[3]) const {
  // All three inputs are read before any output is written, as each output depends on all of them;
  // in and out may therefore be the same array.
  const int64_t linear[3] = {toLinear_[in[0]], toLinear_[in[1]], toLinear_[in[2]]};
  for (int i = 0; i < 3; ++i) out[i] = toSignal_[static_cast<std::size_t>(Mix(i, linear))];
}

void GraphicsMapping::MapPixel16(const uint16_t in[3], uint16_t out[3]) const {
  const int64_t linear[3] = {toLinear16_[in[0]], toLinear16_[in[1]], toLinear16_[in[2]]};
  for (int i = 0; i < 3; ++i) out[i] = toSignal16_[static_cast<std::size_t>(Mix(i, linear))];
}

bool GraphicsMapping::MapToDeep(AVPixelFormat format, const uint8_t* src, int srcStride, uint8_t* dst,
                                int dstStride, int width, int height) const {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  // The loop reads whole bytes, low byte first, at a fixed step from one plane, so planar,
  // big-endian and bit-packed layouts are refused.
  if (desc == nullptr || !(desc->flags & AV_PIX_FMT_FLAG_RGB) || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) ||
      (desc->flags & AV_PIX_FMT_FLAG_BE) || desc->nb_components < 3 || desc->comp[0].shift != 0 ||
      (desc->comp[0].depth != 8 && desc->comp[0].depth != 16) || desc->comp[0].step != desc->comp[1].step) {
    return false;
  }
  const bool wide = desc->comp[0].depth == 16;
  const bool alpha = desc->nb_components == 4 && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
  const int step = desc->comp[0].step;
  const int offset[4] = {desc->comp[0].offset, desc->comp[1].offset, desc->comp[2].offset,
                         alpha ? desc->comp[3].offset : 0};
  const auto read = [wide](const uint8_t* p) -> uint16_t {
    // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535, where a
    // shift by 8 would stop at 65280. For 8-bit pictures only alpha passes through here.
    return wide ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] * 257);
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    // Each output pixel takes 8 bytes, more than an 8-bit source pixel, so such a picture cannot
    // be mapped in place: the first write would cover pixels not yet read.
    for (int x = 0; x < width; ++x, out += 8) {
      const uint8_t* pixel = in + static_cast<std::ptrdiff_t>(x) * step;
      uint16_t mapped[3];
      if (wide) {
        const uint16_t rgb[3] = {read(pixel + offset[0]), read(pixel + offset[1]), read(pixel + offset[2])};
        MapPixel16(rgb, mapped);
      } else {
        // 8-bit pictures through the 8-bit table's linear values, at 16 bits out.
        const int64_t linear[3] = {toLinear_[pixel[offset[0]]], toLinear_[pixel[offset[1]]], toLinear_[pixel[offset[2]]]};
        for (int i = 0; i < 3; ++i) mapped[i] = toSignal16_[static_cast<std::size_t>(Mix(i, linear))];
      }
      const uint16_t a = alpha ? read(pixel + offset[3]) : 65535;
      const uint16_t values[4] = {mapped[0], mapped[1], mapped[2], a};
      for (int c = 0; c < 4; ++c) {
        // Writing the low byte first by hand gives little-endian output whatever the machine's
        // byte order.
        out[2 * c] = static_cast<uint8_t>(values[c]);
        out[2 * c + 1] = static_cast<uint8_t>(values[c] >> 8);
      }
    }
  }
  return true;
}

bool GraphicsMapping::Map(AVPixelFormat format, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                          int width, int height) const {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || !(desc->flags & AV_PIX_FMT_FLAG_RGB) || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) ||
      desc->nb_components < 3 || desc->comp[0].depth != 8 || desc->comp[0].step != desc->comp[1].step ||
      desc->comp[0].shift != 0) {
    return false;
  }
  const int step = desc->comp[0].step;
  const int offset[3] = {desc->comp[0].offset, desc->comp[1].offset, desc->comp[2].offset};
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = src + static_cast<std::ptrdiff_t>(y) * srcStride;
    uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
    // Copying the whole row first carries alpha and padding across, since the loop below writes
    // only the three colour bytes. In BGRA those are at offsets 2, 1 and 0, and byte 3 stays.
    // Mapping in place skips the copy.
    if (in != out) std::copy(in, in + static_cast<std::ptrdiff_t>(width) * step, out);
    for (int x = 0; x < width; ++x) {
      const uint8_t rgb[3] = {in[x * step + offset[0]], in[x * step + offset[1]], in[x * step + offset[2]]};
      uint8_t mapped[3];
      MapPixel(rgb, mapped);
      for (int c = 0; c < 3; ++c) out[x * step + offset[c]] = mapped[c];
    }
  }
  return true;
}

}  // namespace qhost
