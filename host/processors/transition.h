// Built-in transitions: processors of mode 2 that draw a clip's picture onto
// the target themselves through ComposeOnto, over their "duration" (local time
// t from 0 to duration; t outside the span is held at its ends, a duration of
// 0 or less draws the finished state). ProcessCopy and ProcessInPlace leave
// frames unchanged (ProcessCopy returns an owned, unchanged duplicate).
#ifndef QHOST_PROCESSORS_TRANSITION_H
#define QHOST_PROCESSORS_TRANSITION_H

#include <cstdint>

#include "processors/blend.h"
#include "processors/builtin_proc.h"

namespace qhost {

// The picture's top-left corner on the canvas, as the compositor places
// pictures: hAnchor 0 left, 1 centre, 2 right; vAnchor 3 top, 4 middle,
// 5 bottom (other values: left, top); offsets x and y from that edge or line;
// the canvas is placement.width x height, or the target's size when either is
// 0 or 0xFFFF. Divisions truncate toward zero.
void PlaceImage(const Quendra::FramePlacement& placement, int32_t targetWidth,
                int32_t targetHeight, int32_t width, int32_t height, int64_t* x, int64_t* y);

// Directions of "Wipe" and "Slide": the way the edge or the picture moves.
enum class Direction { kLeft, kRight, kUp, kDown };

class Transition : public BuiltinProc {
 public:
  Quendra::IVideoFrame* ProcessCopy(const Quendra::FramePlacement& region, int32_t t,
                                    Quendra::IVideoFrame* frame) override;
  void ProcessInPlace(const Quendra::FramePlacement&, int32_t, Quendra::IVideoFrame*) override {}
  // Pairs of formats without a blend draw nothing (as the compositor's own
  // blend); null frames and unusable planes are reported.
  void ComposeOnto(const Quendra::FramePlacement& placement, int32_t t,
                   Quendra::IVideoFrame* picture, Quendra::IVideoFrame* target) override;

 protected:
  explicit Transition(const char* name);
  ~Transition() override;

  int32_t duration() const { return duration_; }
  // Declares "direction" (left, right, up or down) with its initial value.
  void DeclareDirection(const char* initial);
  Direction direction() const { return direction_; }

  // Draws `picture` for local time t; (x, y) is where the compositor would put
  // it, at full progress.
  virtual void Draw(const FrameView& picture, const FrameView& target, int64_t x, int64_t y,
                    int32_t t) = 0;

 private:
  int32_t duration_ = 1000;
  Direction direction_ = Direction::kRight;
  Quendra::IVideoFrame* output_ = nullptr;
};

}  // namespace qhost

#endif  // QHOST_PROCESSORS_TRANSITION_H
