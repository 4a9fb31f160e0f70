/*
 * Holds what the transitions share: placing a picture, the duration and direction properties, and
 * the guarded entries the host calls. ComposeOnto views both frames, has PlaceImage work out the
 * final corner and hands that to the subclass's Draw. Errors are raised inside as exceptions and
 * end at the guard, so a failed call draws nothing further or returns null.
 */
#include "processors/transition.h"

#include "processors/proc_error.h"

namespace qhost {
namespace {

// Throws instead of returning false, so call it only inside a guard.
void View(Quendra::IVideoFrame* frame, FrameView* view) {
  std::string error;
  if (!ViewFrame(frame, view, &error)) QHOST_RAISE(ZelkoError::kNotSupported, error);
}

}  // namespace

void PlaceImage(const Quendra::FramePlacement& placement, int32_t targetWidth,
                int32_t targetHeight, int32_t width, int32_t height, int64_t* x, int64_t* y) {
  // One unusable side discards both: a 0 x 480 placement takes the target's width and height, not
  // its own 480.
  const bool own = placement.width == 0 || placement.width == 0xFFFF || placement.height == 0 ||
                   placement.height == 0xFFFF;
  const int64_t cw = own ? targetWidth : placement.width;
  const int64_t ch = own ? targetHeight : placement.height;
  switch (placement.hAnchor) {
    // Each half is truncated by itself: a canvas of 100 and a picture 51 wide give 50 - 25 = 25,
    // where halving the difference would give 24.
    case Quendra::Anchor::kCentre: *x = cw / 2 + placement.x - width / 2; break;
    case Quendra::Anchor::kRight: *x = cw + placement.x - width; break;
    default: *x = placement.x; break;
  }
  switch (placement.vAnchor) {
    case Quendra::Anchor::kMiddle: *y = ch / 2 + placement.y - height / 2; break;
    case Quendra::Anchor::kBottom: *y = ch + placement.y - height; break;
    default: *y = placement.y; break;
  }
}

Transition::Transition(const char* name) : BuiltinProc(name) {
  DeclareProperty("duration", PropertyType::kInt32, "1000", [this](const std::string& text) {
    ReadInt("duration", text, INT32_MIN, INT32_MAX, &duration_);
  });
}

Transition::~Transition() {
  if (output_ != nullptr) output_->Release();
}

void Transition::DeclareDirection(const char* initial) {
  DeclareProperty("direction", PropertyType::kText, initial, [this](const std::string& text) {
    static const struct {
      const char* name;
      Direction direction;
    } kNames[] = {{"left", Direction::kLeft},
                  {"right", Direction::kRight},
                  {"up", Direction::kUp},
                  {"down", Direction::kDown}};
    // The match is exact. An unknown word raises before direction_ is touched, so the previous
    // direction stays in force.
    for (const auto& entry : kNames) {
      if (text == entry.name) {
        direction_ = entry.direction;
        return;
      }
    }
    QHOST_RAISE(ZelkoError::kValueOutOfRange,
                "Property direction takes left, right, up or down, not \"" + text + "\"");
  });
}

Quendra::IVideoFrame* Transition::ProcessCopy(const Quendra::FramePlacement&, int32_t,
                                              Quendra::IVideoFrame* frame) {
  return Guarded<Quendra::IVideoFrame*>(nullptr, [&] {
    if (frame == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    Quendra::IVideoFrame* copy = frame->Duplicate();
    if (copy == nullptr) QHOST_RAISE(ZelkoError::kNoMemory, "No enough memory");
    // The old copy is released only once the new one exists, so a failed Duplicate leaves output_
    // as it was. The transition holds its reference to the returned frame until the next
    // successful call or its own destruction.
    if (output_ != nullptr) output_->Release();
    output_ = copy;
    return copy;
  });
}

void Transition::ComposeOnto(const Quendra::FramePlacement& placement, int32_t t,
                             Quendra::IVideoFrame* picture, Quendra::IVideoFrame* target) {
  GuardedVoid([&] {
    if (picture == nullptr || target == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    FrameView source, destination;
    View(picture, &source);
    View(target, &destination);
    int64_t x = 0, y = 0;
    PlaceImage(placement, destination.width, destination.height, source.width, source.height, &x,
               &y);
    Draw(source, destination, x, y, t);
  });
}

}  // namespace qhost
