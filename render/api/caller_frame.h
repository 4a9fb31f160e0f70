// The caller's frames lent to the processor as host frames, without copying
// the planes the host's formats hold as they are.
#ifndef MONTARIX_API_CALLER_FRAME_H
#define MONTARIX_API_CALLER_FRAME_H

#include <cstdint>
#include <vector>

#include "common/host_objects.h"
#include "montarix/montarix.h"

namespace mxapi {

// One plane of a caller's frame: bytes of picture per row, and rows.
struct PlaneShape {
  int32_t rowBytes = 0;
  int32_t rows = 0;
};

// Whether the format is one of montarix::PixelFormat's.
bool IsKnownFormat(montarix::PixelFormat format);
// Whether its samples are deep (16-bit words of 10 or 12 bits).
bool IsDeepFormat(montarix::PixelFormat format);
// log2 of its chroma subsampling (0 for packed RGB).
int ChromaLog2W(montarix::PixelFormat format);
int ChromaLog2H(montarix::PixelFormat format);

// How many planes frames of the format have (1 to 3).
int PlaneCount(montarix::PixelFormat format);
PlaneShape PlaneShapeOf(montarix::PixelFormat format, int plane, int32_t width, int32_t height);

// Throws montarix::Error unless width x height is a size the host composes on.
void CheckFrameSize(int32_t width, int32_t height);

// Throws montarix::Error when a plane is missing or its stride is smaller
// than its row or negative.
void CheckFrame(const montarix::Frame& frame, montarix::PixelFormat format, int32_t width, int32_t height);

// A checked caller frame as the host frame the processor composes on, for
// the lifetime of this object: planar 4:2:0/4:2:2/4:4:4 (8-bit and deep),
// P010, BGRA, RGB24 and BGR24 are lent as they are; RGBA is lent untouched as BGRA marked R G B A
// (the processor must be built with JobColour::rgbaFrames); NV12 lends its
// luma and has its chroma split into `scratch` and merged back when this
// object ends.
class LentFrame {
 public:
  LentFrame(const montarix::Frame& frame, montarix::PixelFormat format, int32_t width, int32_t height,
            std::vector<uint8_t>* scratch);
  ~LentFrame();
  LentFrame(const LentFrame&) = delete;
  LentFrame& operator=(const LentFrame&) = delete;

  Quendra::IVideoFrame* get() const { return host_.get(); }

 private:
  void GiveBack();

  montarix::Frame frame_;
  montarix::PixelFormat format_;
  int32_t width_;
  int32_t height_;
  uint8_t* chroma_ = nullptr;  // NV12: U then V, (width+1)/2 bytes a row
  bool changed_ = false;       // the caller's layout is turned and needs giving back
  mxtool::FramePtr host_;
};

}  // namespace mxapi

#endif  // MONTARIX_API_CALLER_FRAME_H
