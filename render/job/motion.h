// Where a moving layer is on each frame: its keyframes, bounce or jump
// worked out for a time on its own clock. Pure arithmetic on the job's
// records, so a whole render and its pieces place every frame alike.
#ifndef MONTARIX_TOOL_MOTION_H
#define MONTARIX_TOOL_MOTION_H

#include <cstdint>
#include <vector>

#include "job/job.h"

namespace mxtool {

// What motion needs to know of the picture and the layer.
struct MotionFrame {
  int32_t videoWidth = 0;  // the picture composed on
  int32_t videoHeight = 0;
  int32_t sourceWidth = 0;  // the layer's source picture, for the aspect of keys that give one side
  int32_t sourceHeight = 0;
  uint64_t seed = 0;       // of --jump's places
  uint64_t layerIndex = 0;  // so that two jumping layers go their own ways
};

// A layer on one frame: its top-left corner on the picture (whole pixels),
// its size and its opacity (0 to 1).
struct LayerPose {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  double opacity = 1;
  bool operator==(const LayerPose& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height && opacity == o.opacity;
  }
  bool operator!=(const LayerPose& o) const { return !(*this == o); }
};

struct BoxSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The box a picture of w x h fills once the host's "Rotate" effect has
// turned it by `degrees` (its rule: the turned corners' extent, plus one,
// made even); w x h itself when it is not turned.
BoxSize TurnedBox(int32_t w, int32_t h, double degrees);

// True when the layer moves, resizes or fades by itself (keyframes, bounce, jump).
bool LayerMoves(const LayerSpec& layer);

// The left edge (or top) of a picture of `size` anchored by the compositor's
// rule on a frame side: near edge + offset, centred + offset, far edge + offset.
int32_t AnchoredEdge(int32_t anchor, int32_t nearAnchor, int32_t frameSide, int32_t size, int32_t offset);

// A layer's motion worked out once for the poses of many frames: its keys
// filled in, each pose found from the keys' segment it falls in (a binary
// search), so a frame costs the same with ten keys or half a million.
class LayerMotion {
 public:
  LayerMotion(const LayerSpec& layer, const MotionFrame& frame);
  ~LayerMotion();
  LayerMotion(LayerMotion&&) noexcept;
  LayerMotion& operator=(LayerMotion&&) noexcept;
  // As PoseAt.
  LayerPose At(int64_t localMs) const;

  struct Key;

 private:
  LayerSpec layer_;  // its placement, angle, bounce and jump; no keys
  MotionFrame frame_;
  std::vector<Key> keys_;
};

// The layer at `localMs` (ms since its start; before its first key the
// first key holds, after the last the last). The layer's layout gives what
// no key says: its resolved size (placement.width/height, 65535 the
// source's), offsets and anchors, opacity 1.
LayerPose PoseAt(const LayerSpec& layer, const MotionFrame& frame, int64_t localMs);

// The ease of a span at u (0 to 1) of its length.
double Eased(Easing easing, double u);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_MOTION_H
