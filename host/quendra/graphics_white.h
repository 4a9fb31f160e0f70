// RGB graphics (logos, text) composed onto HDR video: their signal values,
// meant for an SDR display whose white is paper white, re-encoded for the
// video's transfer so that their white shows at a chosen light level
// instead of the transfer's peak.
#ifndef QHOST_QUENDRA_GRAPHICS_WHITE_H
#define QHOST_QUENDRA_GRAPHICS_WHITE_H

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace qhost {

// The tables of one mapping: sRGB codes to linear light in BT.709
// primaries, BT.709 to BT.2020 primaries, linear light to the HDR signal.
class GraphicsMapping {
 public:
  // transfer: AVCOL_TRC_SMPTE2084 (PQ) or AVCOL_TRC_ARIB_STD_B67 (HLG);
  // whiteNits: the light level graphics white is shown at.
  GraphicsMapping(int transfer, double whiteNits);

  // Maps the colour components of `width` x `height` 8-bit packed RGB
  // pixels of `format` (alpha and padding untouched) from src to dst.
  // False for a format it does not know (nothing written).
  bool Map(AVPixelFormat format, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
           int height) const;

  // The same for pictures going to deep video: packed RGB of 8 or 16 bits a
  // component (with or without alpha) from src into `width` x `height`
  // RGBA64LE pixels at dst, the signal computed at 16 bits and alpha carried
  // (opaque where the picture has none). False for a format it does not know.
  bool MapToDeep(AVPixelFormat format, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width,
                 int height) const;

  // One pixel, for tests: r, g, b in and out.
  void MapPixel(const uint8_t in[3], uint8_t out[3]) const;
  // One pixel at 16 bits: 16-bit r, g, b in, the 16-bit signal out.
  void MapPixel16(const uint16_t in[3], uint16_t out[3]) const;

 private:
  static constexpr int kLinearBits = 16;  // linear light, 1 << 16 = graphics white
  int64_t Mix(int i, const int64_t linear[3]) const;
  uint32_t toLinear_[256];
  int32_t matrix_[3][3];              // BT.709 to BT.2020 primaries, in 1/16384
  std::vector<uint8_t> toSignal_;     // linear light (0 .. 1 << 16) to the 8-bit HDR signal
  std::vector<uint32_t> toLinear16_;  // 16-bit sRGB codes to linear light
  std::vector<uint16_t> toSignal16_;  // linear light to the 16-bit HDR signal
};

}  // namespace qhost

#endif  // QHOST_QUENDRA_GRAPHICS_WHITE_H
