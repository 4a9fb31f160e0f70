// The colours of one job's pictures: the YUV colour (matrix and range) its
// frames are in, the chroma layout pictures are composed for and the mapping
// RGB graphics take onto HDR video; and swscale set to a YUV colour.
#ifndef QHOST_QUENDRA_COLOUR_H
#define QHOST_QUENDRA_COLOUR_H

#include <memory>

struct SwsContext;

namespace qhost {

class GraphicsMapping;
struct JobColour;

struct YuvColour {
  int matrix;      // an AVColorSpace value; BT.601 when unspecified or unknown
  bool fullRange;  // samples span 0-255, else 16-235 (chroma 16-240)
  bool operator==(const YuvColour& o) const { return matrix == o.matrix && fullRange == o.fullRange; }
};

// The chroma subsampling (log2 per side, 0 to 2) of the frames composed onto.
struct ChromaTarget {
  int log2w;
  int log2h;
  bool operator==(const ChromaTarget& o) const { return log2w == o.log2w && log2h == o.log2h; }
};

// One job's conversion settings, fixed once made: a manager holds them and
// hands them to the sources it opens, which stamp the frames they deliver;
// a converter converts each picture by the settings its frame carries and
// stamps its output with them. Frames without any are converted by
// Defaults() (BT.601, limited range, no chroma target, no mapping).
struct ColourSettings {
  YuvColour yuv{2, false};    // 2: AVCOL_SPC_UNSPECIFIED
  ChromaTarget chroma{0, 0};
  std::shared_ptr<const GraphicsMapping> graphics;  // null: RGB pictures go as they are
  int transfer = 2;           // the AVColorTransferCharacteristic the mapping is for
  double graphicsWhite = 0;   // cd/m^2 of the mapping's white
  bool rgbaFrames = false;    // format-30 output is written R G B A (JobColour::rgbaFrames)

  static std::shared_ptr<const ColourSettings> Make(const JobColour& colour);
  static const std::shared_ptr<const ColourSettings>& Defaults();
  bool SameAs(const ColourSettings& o) const {
    return yuv == o.yuv && chroma == o.chroma && rgbaFrames == o.rgbaFrames && (graphics != nullptr) == (o.graphics != nullptr) &&
           (graphics == nullptr || (transfer == o.transfer && graphicsWhite == o.graphicsWhite));
  }
};

// A swscale context from one size and FFmpeg format to another, its YUV
// sides in the colours given (RGB sides are full range). The ranges are set
// before the context is initialised (swscale picks a plain copy for equal
// formats otherwise, whatever the ranges say), the matrices after. Null when
// swscale refuses the conversion.
SwsContext* MakeSwsContext(int srcWidth, int srcHeight, int srcFormat, const YuvColour& source, int dstWidth,
                           int dstHeight, int dstFormat, const YuvColour& destination, int flags, int threads = 1);

}  // namespace qhost

#endif  // QHOST_QUENDRA_COLOUR_H
