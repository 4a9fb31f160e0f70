/*
 * Works out a layer's corner, size and opacity for a time on its own clock. Building a LayerMotion
 * turns the sparse keyframes into complete keys once; At then blends the two keys around the time,
 * or, without keys, starts from the layout's resting place and applies bounce or jump. At changes
 * no state, so frames may be asked for in any order and the same inputs give the same pose.
 * Corners are worked out for the turned box, while the width and height returned are those of the
 * unturned picture.
 */
#include "job/motion.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mxtool {
namespace {

constexpr uint16_t kSourceSide = 0xFFFF;

}  // namespace

// A key with every value filled in, its corner worked out from its anchors.
struct LayerMotion::Key {
  int32_t time = 0;
  Easing easing = Easing::kLinear;
  // Kept as doubles so that a blend between keys is rounded once, in KeyedPose.
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double opacity = 1;
};

namespace {

int32_t Round(double value) { return static_cast<int32_t>(std::lround(value)); }

using RestSize = BoxSize;
using KeyValues = LayerMotion::Key;

}  // namespace

// Each extent is rounded up to an even number. The 1e-9 absorbs the error of sine and cosine:
// 100x50 at 90 degrees gives 50x100, where without it the width would come out as 52. An unturned
// picture returns early and keeps an odd size.
BoxSize TurnedBox(int32_t w, int32_t h, double degrees) {
  if (degrees == 0) return {w, h};
  const double a = degrees * 3.14159265358979323846 / 180;
  const double c = std::fabs(std::cos(a));
  const double s = std::fabs(std::sin(a));
  return {std::max(2, static_cast<int32_t>(std::ceil(w * c + h * s - 1e-9) + 1) & ~1),
          std::max(2, static_cast<int32_t>(std::ceil(w * s + h * c - 1e-9) + 1) & ~1)};
}

namespace {

// Each side is decided by itself, so a fixed width can go with the source's height.
RestSize LayerSize(const LayerSpec& layer, const MotionFrame& frame) {
  const Quendra::FramePlacement& p = layer.layout.placement;
  return {p.width == kSourceSide ? frame.sourceWidth : p.width, p.height == kSourceSide ? frame.sourceHeight : p.height};
}

// These variables start from the layout and live across the loop, so a value set by one key holds
// until a later key changes it. With x 100 in the first key and only y 50 in the second, the
// second sits at 100, 50.
std::vector<KeyValues> FilledKeys(const LayerSpec& layer, const MotionFrame& frame) {
  const Quendra::FramePlacement& p = layer.layout.placement;
  const RestSize rest = LayerSize(layer, frame);
  int32_t x = p.x;
  int32_t y = p.y;
  int32_t hAnchor = p.hAnchor;
  int32_t vAnchor = p.vAnchor;
  double width = rest.width;
  double height = rest.height;
  double opacity = 1;
  std::vector<KeyValues> keys;
  keys.reserve(layer.keyframes.size());
  const bool aspect = frame.sourceWidth > 0 && frame.sourceHeight > 0;
  for (const KeyFrame& key : layer.keyframes) {
    if (key.x) x = *key.x;
    if (key.y) y = *key.y;
    if (key.hAnchor) hAnchor = *key.hAnchor;
    if (key.vAnchor) vAnchor = *key.vAnchor;
    if (key.width) width = *key.width;
    if (key.height) height = *key.height;
    // One side alone keeps the source's aspect.
    if (key.width && !key.height && aspect) width = *key.width, height = std::round(width * frame.sourceHeight / frame.sourceWidth);
    // For a 1920x1080 source, a key with only height 540 gets width 960. When the source size is
    // unknown, the side not given keeps its carried value.
    if (key.height && !key.width && aspect) height = *key.height, width = std::round(height * frame.sourceWidth / frame.sourceHeight);
    if (key.opacity) opacity = *key.opacity;
    KeyValues v;
    v.time = key.time;
    v.easing = key.easing;
    v.width = width;
    v.height = height;
    v.opacity = opacity;
    // Anchored as the compositor anchors the picture it is given: the turned one.
    const RestSize box = TurnedBox(static_cast<int32_t>(width), static_cast<int32_t>(height), layer.angle);
    v.left = AnchoredEdge(hAnchor, Quendra::Anchor::kLeft, frame.videoWidth, box.width, x);
    v.top = AnchoredEdge(vAnchor, Quendra::Anchor::kTop, frame.videoHeight, box.height, y);
    keys.push_back(v);
  }
  return keys;
}


// Needs at least one key. The search starts at the second key, so the index never falls below 0
// and a time before the first key selects the first.
LayerPose KeyedPose(const std::vector<KeyValues>& keys, int64_t t) {
  // The segment t falls in: the last key at or before it (the first
  // before any).
  const auto after = std::upper_bound(keys.begin() + 1, keys.end(), t,
                                      [](int64_t time, const KeyValues& key) { return time < key.time; });
  const std::size_t i = static_cast<std::size_t>(after - keys.begin()) - 1;
  KeyValues v = keys[i];
  // Before the first key and after the last there is nothing to blend, and the key holds as it is.
  if (i + 1 < keys.size() && t > keys[i].time) {
    const double u = static_cast<double>(t - keys[i].time) / (keys[i + 1].time - keys[i].time);
    // The key that starts a segment sets its easing. Between left 0 at 0 ms and left 200 at 1000
    // ms, time 250 gives 50 when linear and 31 with ease-in-out (0.15625 of the way).
    const double e = Eased(keys[i].easing, u);
    const KeyValues& b = keys[i + 1];
    v.left += (b.left - v.left) * e;
    v.top += (b.top - v.top) * e;
    v.width += (b.width - v.width) * e;
    v.height += (b.height - v.height) * e;
    v.opacity += (b.opacity - v.opacity) * e;
  }
  return {Round(v.left), Round(v.top), Round(v.width), Round(v.height), std::clamp(v.opacity, 0.0, 1.0)};
}

// u folded into 0..range as a point bouncing between the two ends.
double Reflect(double u, double range) {
  // With no room to move, fmod by zero would give NaN.
  if (range <= 0) return 0;
  // One full trip there and back is twice the range: with range 100, 130 folds to 70 and 250 to
  // 50.
  double m = std::fmod(u, 2 * range);
  if (m < 0) m += 2 * range;
  return m <= range ? m : 2 * range - m;
}

// Unsigned arithmetic wraps by definition, so the result is the same on each platform. Changing a
// constant moves the places of jumping layers.
uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

bool LayerMoves(const LayerSpec& layer) { return !layer.keyframes.empty() || layer.bounce > 0 || layer.jump > 0; }

// The near anchor's value plus one means centred, and other values mean the far edge. Centred, a
// size of 401 on a side of 1920 with offset 10 starts at 960 + 10 - 200 = 770. At the far edge a
// negative offset moves the picture inward.
int32_t AnchoredEdge(int32_t anchor, int32_t nearAnchor, int32_t frameSide, int32_t size, int32_t offset) {
  if (anchor == nearAnchor) return offset;
  if (anchor == nearAnchor + 1) return frameSide / 2 + offset - size / 2;
  return frameSide - size + offset;
}

double Eased(Easing easing, double u) {
  u = std::clamp(u, 0.0, 1.0);
  switch (easing) {
    case Easing::kHold:
      // The value stays put for the whole span; the change comes when KeyedPose selects the next
      // key at its own time.
      return 0;
    case Easing::kEaseInOut:
      return u * u * (3 - 2 * u);
    case Easing::kLinear:
      break;
  }
  return u;
}

// Copies just the fields At reads, so the keyframe list is not held twice. Sides are taken from
// the placement, so percentages must be resolved to pixels before this.
LayerMotion::LayerMotion(const LayerSpec& layer, const MotionFrame& frame) : frame_(frame) {
  layer_.layout = layer.layout;
  layer_.bounce = layer.bounce;
  layer_.jump = layer.jump;
  layer_.angle = layer.angle;
  if (!layer.keyframes.empty()) keys_ = FilledKeys(layer, frame);
}

// Defined here because the header only declares Key, and the vector of keys needs the complete
// type to destroy or move it.
LayerMotion::~LayerMotion() = default;
LayerMotion::LayerMotion(LayerMotion&&) noexcept = default;
LayerMotion& LayerMotion::operator=(LayerMotion&&) noexcept = default;

LayerPose PoseAt(const LayerSpec& layer, const MotionFrame& frame, int64_t localMs) {
  return LayerMotion(layer, frame).At(localMs);
}

LayerPose LayerMotion::At(int64_t localMs) const {
  if (!keys_.empty()) return KeyedPose(keys_, localMs);
  const LayerSpec& layer = layer_;
  const MotionFrame& frame = frame_;
  const Quendra::FramePlacement& p = layer.layout.placement;
  const RestSize rest = LayerSize(layer, frame);
  LayerPose pose;
  pose.width = rest.width;
  pose.height = rest.height;
  const RestSize box = TurnedBox(rest.width, rest.height, layer.angle);
  pose.left = AnchoredEdge(p.hAnchor, Quendra::Anchor::kLeft, frame.videoWidth, box.width, p.x);
  pose.top = AnchoredEdge(p.vAnchor, Quendra::Anchor::kTop, frame.videoHeight, box.height, p.y);
  // A box larger than the frame has range 0, so bounce and jump pin it to the edge at 0.
  const int32_t rangeX = std::max(0, frame.videoWidth - box.width);
  const int32_t rangeY = std::max(0, frame.videoHeight - box.height);
  const int64_t t = std::max<int64_t>(0, localMs);
  if (layer.bounce > 0) {
    // From where it rests, down and to the right, turning back at each edge.
    const double travelled = layer.bounce * static_cast<double>(t) / 1000.0;
    // The speed is in pixels per second along each axis. At 100 from a rest of 20 with range 300,
    // after 4 s the sum is 420, which folds back to 180.
    pose.left = Round(Reflect(std::clamp(pose.left, 0, rangeX) + travelled, rangeX));
    pose.top = Round(Reflect(std::clamp(pose.top, 0, rangeY) + travelled, rangeY));
  } else if (layer.jump > 0) {
    const uint64_t slot = static_cast<uint64_t>(t / layer.jump);
    // Depends only on the seed, the layer and the slot, so a frame's place needs no earlier frame.
    // With a jump of 2000 ms, time 4500 is in slot 2.
    const uint64_t h = Mix(Mix(frame.seed) ^ Mix(frame.layerIndex + 0x5851F42D4C957F2Dull) ^ Mix(~slot));
    // The low half of the hash places the left edge and the high half the top. The + 1 lets the
    // far edge be reached and avoids a remainder by zero when the range is 0.
    pose.left = static_cast<int32_t>((h & 0xFFFFFFFFull) % (static_cast<uint64_t>(rangeX) + 1));
    pose.top = static_cast<int32_t>((h >> 32) % (static_cast<uint64_t>(rangeY) + 1));
  }
  return pose;
}

}  // namespace mxtool
