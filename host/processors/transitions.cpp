/*
 * Draws the three transitions, each turning local time into one varying quantity: opacity for a
 * fade, the visible part for a wipe, the position for a slide. The base class supplies the
 * picture's final corner, and each Draw ends in a single BlendPicture call.
 */
#include "processors/transitions.h"

#include "processors/progress.h"
#include "processors/transition.h"

namespace qhost {
namespace {

Rect Whole(const FrameView& picture) { return Rect{0, 0, picture.width, picture.height}; }

class FadeTransition final : public Transition {
 public:
  FadeTransition() : Transition("Fade") {}

 private:
  void Draw(const FrameView& picture, const FrameView& target, int64_t x, int64_t y,
            int32_t t) override {
    BlendPicture(picture, Whole(picture), target, x, y, ProgressFactor(t, duration()));
  }
};

class Wipe final : public Transition {
 public:
  Wipe() : Transition("Wipe") { DeclareDirection("right"); }

 private:
  void Draw(const FrameView& picture, const FrameView& target, int64_t x, int64_t y,
            int32_t t) override {
    Rect part = Whole(picture);
    const bool across = direction() == Direction::kLeft || direction() == Direction::kRight;
    const int side = across ? picture.width : picture.height;
    // Truncation shows a row or column only once it is fully reached: a side of 5 at half time
    // shows 2.
    const int shown = static_cast<int>(ProgressOf(side, t, duration()));
    switch (direction()) {
      case Direction::kRight: part.width = shown; break;
      // The visible strip grows from the far side: 200 wide with 50 shown starts at 150.
      case Direction::kLeft: part.x = side - shown; part.width = shown; break;
      case Direction::kDown: part.height = shown; break;
      case Direction::kUp: part.y = side - shown; part.height = shown; break;
    }
    // The target corner moves by the same offset as the part, so the picture stands still while
    // the edge travels.
    BlendPicture(picture, part, target, x + part.x, y + part.y, 255);
  }
};

class Slide final : public Transition {
 public:
  Slide() : Transition("Slide") { DeclareDirection("left"); }

 private:
  void Draw(const FrameView& picture, const FrameView& target, int64_t x, int64_t y,
            int32_t t) override {
    // Start just outside the target on the side the picture comes from.
    int64_t from_x = x, from_y = y;
    // Only the axis of movement gets a new start; on the other the distance is 0 and the position
    // stays final.
    switch (direction()) {
      case Direction::kLeft: from_x = target.width; break;
      case Direction::kRight: from_x = -int64_t{picture.width}; break;
      case Direction::kUp: from_y = target.height; break;
      case Direction::kDown: from_y = -int64_t{picture.height}; break;
    }
    // Moving left to x = 100 on a target 1920 wide, half time gives 1920 + (-1820 / 2) = 1010.
    const int64_t at_x = from_x + ProgressOf(x - from_x, t, duration());
    const int64_t at_y = from_y + ProgressOf(y - from_y, t, duration());
    BlendPicture(picture, Whole(picture), target, at_x, at_y, 255);
  }
};

}  // namespace

// An exception from new passes through these makers; CreateBuiltinProc catches it in its guard.
Quendra::IVideoProc* MakeFadeTransition() { return new FadeTransition(); }
Quendra::IVideoProc* MakeWipe() { return new Wipe(); }
Quendra::IVideoProc* MakeSlide() { return new Slide(); }

}  // namespace qhost
