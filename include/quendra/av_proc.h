// Processor interfaces and the placement records every processing call takes.
#ifndef QUENDRA_AV_PROC_H
#define QUENDRA_AV_PROC_H

#include <cstddef>
#include <cstdint>

#include "zelko_string.h"

namespace Quendra {

class IVideoFrame;

// Where and how a picture goes on a frame. 16 bytes, no padding.
struct FramePlacement {
  int16_t x;
  int16_t y;
  int32_t hAnchor;  // 0 left, 1 centre, 2 right
  int32_t vAnchor;  // 3 top, 4 middle, 5 bottom
  uint16_t width;
  uint16_t height;
};

// A clip's timing, stacking and placement. 36 bytes, no padding.
struct ClipLayout {
  int32_t start;
  int32_t duration;      // -1 unbounded, -2 to the end of the source
  int32_t sourceOffset;
  uint32_t zIndex;
  int32_t loop;          // nonzero: repeat the source within a fixed duration
  FramePlacement placement;
};

static_assert(sizeof(FramePlacement) == 16, "FramePlacement is 16 bytes");
static_assert(offsetof(FramePlacement, x) == 0, "FramePlacement layout");
static_assert(offsetof(FramePlacement, y) == 2, "FramePlacement layout");
static_assert(offsetof(FramePlacement, hAnchor) == 4, "FramePlacement layout");
static_assert(offsetof(FramePlacement, vAnchor) == 8, "FramePlacement layout");
static_assert(offsetof(FramePlacement, width) == 12, "FramePlacement layout");
static_assert(offsetof(FramePlacement, height) == 14, "FramePlacement layout");
static_assert(sizeof(ClipLayout) == 36, "ClipLayout is 36 bytes");
static_assert(offsetof(ClipLayout, start) == 0, "ClipLayout layout");
static_assert(offsetof(ClipLayout, duration) == 4, "ClipLayout layout");
static_assert(offsetof(ClipLayout, sourceOffset) == 8, "ClipLayout layout");
static_assert(offsetof(ClipLayout, zIndex) == 12, "ClipLayout layout");
static_assert(offsetof(ClipLayout, loop) == 16, "ClipLayout layout");
static_assert(offsetof(ClipLayout, placement) == 20, "ClipLayout layout");

// Anchor values of FramePlacement.
namespace Anchor {
constexpr int32_t kLeft = 0;
constexpr int32_t kCentre = 1;
constexpr int32_t kRight = 2;
constexpr int32_t kTop = 3;
constexpr int32_t kMiddle = 4;
constexpr int32_t kBottom = 5;
}  // namespace Anchor

// Process modes reported by GetProcessMode.
namespace ProcessMode {
constexpr int32_t kInPlace = 1;
constexpr int32_t kCopyFirst = 2;  // copy when first to change a picture, in place afterwards
constexpr int32_t kCopy = 4;
}  // namespace ProcessMode

// The time value that means "the frame's own time stamp".
constexpr int32_t kFrameTime = INT32_MIN;

// Common face of every processor. Slots 0-7; no destructor slot.
class IAVProc {
 public:
  virtual void* GetInterface(const char* name) = 0;
  virtual void Release() = 0;
  virtual int32_t GetKindCode() = 0;
  virtual int32_t GetProcessMode() = 0;
  virtual const char* GetName() = 0;
  virtual bool SetProperty(const char* name, const char* value) = 0;
  virtual const char* GetProperty(const char* name, int32_t* type) = 0;
  virtual IStrings* GetPropertyNames() = 0;

 protected:
  ~IAVProc() = default;
};

// A video processor: IAVProc's eight slots, then slots 8-12.
class IVideoProc : public IAVProc {
 public:
  virtual bool Seek(int32_t t) = 0;
  virtual int32_t CanSeek() = 0;
  virtual IVideoFrame* ProcessCopy(const FramePlacement& region, int32_t t, IVideoFrame* frame) = 0;
  virtual void ProcessInPlace(const FramePlacement& region, int32_t t, IVideoFrame* frame) = 0;
  virtual void ComposeOnto(const FramePlacement& placement, int32_t t, IVideoFrame* picture,
                           IVideoFrame* target) = 0;

 protected:
  ~IVideoProc() = default;
};

}  // namespace Quendra

#endif  // QUENDRA_AV_PROC_H
