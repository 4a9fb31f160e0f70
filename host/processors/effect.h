// Built-in effects: processors of mode 2 that change a picture's pixels.
// ProcessInPlace works on the frame given; ProcessCopy on a duplicate that the
// effect owns until its next ProcessCopy or its Release. Every effect declares
// "duration" (the length of its span; the time t it receives runs from 0 at
// the span's start).
#ifndef QHOST_PROCESSORS_EFFECT_H
#define QHOST_PROCESSORS_EFFECT_H

#include "processors/builtin_proc.h"
#include "processors/pixel_layout.h"

namespace qhost {

class Effect : public BuiltinProc {
 public:
  Quendra::IVideoFrame* ProcessCopy(const Quendra::FramePlacement& region, int32_t t,
                                    Quendra::IVideoFrame* frame) override;
  void ProcessInPlace(const Quendra::FramePlacement& region, int32_t t,
                      Quendra::IVideoFrame* frame) override;
  void ComposeOnto(const Quendra::FramePlacement&, int32_t, Quendra::IVideoFrame*,
                   Quendra::IVideoFrame*) override {}

 protected:
  explicit Effect(const char* name);
  ~Effect() override;

  int32_t duration() const { return duration_; }

  // Changes the picture for local time t.
  virtual void Apply(const FrameView& view, const PixelLayout& layout, int32_t t) = 0;

 private:
  void ApplyTo(Quendra::IVideoFrame* frame, int32_t t);

  int32_t duration_ = 1000;
  Quendra::IVideoFrame* output_ = nullptr;
};

}  // namespace qhost

#endif  // QHOST_PROCESSORS_EFFECT_H
