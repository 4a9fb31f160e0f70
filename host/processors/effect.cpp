/*
 * Carries a frame from the framework's calls to a derived effect's Apply. ProcessInPlace and
 * ProcessCopy both go through ApplyTo, which views the frame, finds its layout and settles the
 * time.
 */
#include "processors/effect.h"

#include "processors/proc_error.h"
#include "quendra/frame.h"

namespace qhost {

Effect::Effect(const char* name) : BuiltinProc(name) {
  // Takes the whole int32 range, so negative lengths reach the derived effects, which must handle
  // them.
  DeclareProperty("duration", PropertyType::kInt32, "1000", [this](const std::string& text) {
    ReadInt("duration", text, INT32_MIN, INT32_MAX, &duration_);
  });
}

Effect::~Effect() {
  if (output_ != nullptr) output_->Release();
}

void Effect::ApplyTo(Quendra::IVideoFrame* frame, int32_t t) {
  FrameView view;
  std::string error;
  if (!ViewFrame(frame, &view, &error)) QHOST_RAISE(ZelkoError::kNotSupported, error);
  // A B G R A frame holding R G B A bytes (composed onto an RGBA frame).
  if (view.code == Quendra::PixelFormat::kBgra32 && RedBlueSwapped(frame)) view.format = AV_PIX_FMT_RGBA;
  PixelLayout layout;
  if (!DescribeLayout(view.format, &layout, true)) {
    QHOST_RAISE(ZelkoError::kNotSupported, std::string(GetName()) + " does not work on pixel format " +
                                               std::to_string(view.code));
  }
  Apply(view, layout, EffectiveTime(t, frame));
}

Quendra::IVideoFrame* Effect::ProcessCopy(const Quendra::FramePlacement&, int32_t t,
                                          Quendra::IVideoFrame* frame) {
  return Guarded<Quendra::IVideoFrame*>(nullptr, [&] {
    if (frame == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    Quendra::IVideoFrame* copy = frame->Duplicate();
    if (copy == nullptr) QHOST_RAISE(ZelkoError::kNoMemory, "No enough memory");
    try {
      // The time comes from the frame given, not from the duplicate.
      ApplyTo(copy, EffectiveTime(t, frame));
    } catch (...) {
      // Until output_ takes it, nothing else owns the copy; a failed call frees it here and leaves
      // the previous result in place.
      copy->Release();
      throw;
    }
    // Released only now, so that the previous result may be the frame given.
    if (output_ != nullptr) output_->Release();
    // The effect keeps ownership, so the caller must not release the returned frame.
    output_ = copy;
    return copy;
  });
}

void Effect::ProcessInPlace(const Quendra::FramePlacement&, int32_t t, Quendra::IVideoFrame* frame) {
  GuardedVoid([&] {
    if (frame == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    ApplyTo(frame, t);
  });
}

}  // namespace qhost
