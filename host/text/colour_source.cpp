/*
 * Parses the options of a one-colour source, paints a single picture once, and then replays that
 * picture as a timed sequence. Create checks everything before it allocates, and the finished
 * source owns the frame until Release deletes the source. Seek and ReadFrame share one frame
 * index, from which the next start time and the end are computed, so reading never repaints
 * pixels.
 */
#include "text/colour_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "processors/proc_error.h"
#include "quendra/frame.h"
#include "text/source_params.h"

namespace qhost {

ColourSource* ColourSource::Create(const std::string& body,
                                   const std::vector<std::pair<std::string, std::string>>& params,
                                   const std::shared_ptr<const ColourSettings>& settings, std::string* error) {
  Rgba colour;
  if (!ParseColour(body, &colour)) {
    *error = "A color: source takes a colour RRGGBB or RRGGBBAA, not '" + body + "'";
    return nullptr;
  }
  SourceParams p;
  int32_t width = 64, height = 64, duration = -1, frame_duration = kDefaultFrameDuration;
  double fps = 0;
  if (!p.Take(params, {"width", "height", "duration", "fps", "frameduration"}, "color", error) ||
      !p.Int("width", 1, kMaxSide, &width, error) || !p.Int("height", 1, kMaxSide, &height, error) ||
      !p.Int("frameduration", 1, INT32_MAX, &frame_duration, error) ||
      !p.Decimal("fps", 0.01, 1000, &fps, error)) {
    return nullptr;
  }
  if (p.Has("duration") && !p.Int("duration", -1, INT32_MAX, &duration, error)) return nullptr;
  // Zero lies inside the -1 to INT32_MAX range accepted above, so it needs its own refusal.
  if (duration == 0) {
    *error = "Parameter 'duration' of a color: source takes -1 or 1 to 2147483647, not '0'";
    return nullptr;
  }
  if (p.Has("fps") && p.Has("frameduration")) {
    *error = "A color: source takes fps or frameduration, not both";
    return nullptr;
  }
  // Rounds to whole milliseconds: 30 fps gives 33.3, so 33. The floor of 1 keeps the divisor in
  // Seek from being zero.
  if (p.Has("fps")) frame_duration = std::max(1, static_cast<int32_t>(std::lround(1000.0 / fps)));
  if (duration < 0) duration = INT32_MAX;

  Frame* frame = Frame::Create(Quendra::PixelFormat::kBgra32, width, height);
  if (frame == nullptr) {
    *error = "No enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
             " color: source";
    return nullptr;
  }
  frame->SetColour(settings);
  int32_t line = 0, pitch = 0, rows = 0;
  uint8_t* plane = frame->GetPlane(0, &line, &pitch, &rows);
  const uint8_t pixel[4] = {colour.b, colour.g, colour.r, colour.a};
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* row = plane + static_cast<ptrdiff_t>(y) * pitch;
    for (int32_t x = 0; x < width; ++x) std::memcpy(row + 4 * x, pixel, 4);
  }
  ColourSource* source = new (std::nothrow) ColourSource(frame, duration, frame_duration);
  if (source == nullptr) {
    // The source never took ownership, so the frame is released here; the null source is then
    // returned below.
    frame->Release();
    *error = "No enough memory";
  }
  return source;
}

ColourSource::~ColourSource() { frame_->Release(); }

void* ColourSource::GetInterface(const char* name) {
  return Guarded<void*>(nullptr, [&]() -> void* {
    if (name == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    QHOST_RAISE(ZelkoError::kNotSupported, name);
  });
}

bool ColourSource::Seek(int32_t t) {
  if (t >= duration_) {
    // Rounds up to the first index whose time reaches the duration: 100 ms of 40 ms frames gives
    // 139 / 40 = 3, and 3 * 40 = 120 is past the end. The 64-bit sum cannot overflow for an
    // unbounded duration.
    next_ = (int64_t{duration_} + frameDuration_ - 1) / frameDuration_;  // the end
  } else {
    next_ = t <= 0 ? 0 : t / frameDuration_;
  }
  return true;
}

bool ColourSource::IsEnd() { return NextTime() >= duration_; }

bool ColourSource::ReadFrame(int32_t*, Quendra::IVideoFrame** frame, int32_t*, int32_t) {
  return Guarded(false, [&] {
    if (frame == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    *frame = nullptr;
    if (IsEnd()) return false;
    const int64_t time = NextTime();
    frame_->SetTime(static_cast<int32_t>(time));
    // Shortens the last frame: with 100 ms and 40 ms frames, the one at 80 lasts 20.
    frame_->SetDuration(static_cast<int32_t>(std::min<int64_t>(frameDuration_, duration_ - time)));
    ++next_;
    *frame = frame_;
    return true;
  });
}

void ColourSource::Release() { delete this; }

}  // namespace qhost
