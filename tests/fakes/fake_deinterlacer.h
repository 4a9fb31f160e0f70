// The host's deinterlacer. Deinterlace works in place on frames whose samples are
// bytes (planar YUV, byte-packed RGB, 1): in every plane, each odd picture row
// becomes the rounded average of the rows above and below it (the last row,
// when odd, a copy of the row above). Other formats are recorded and left alone.
#ifndef MONTARIX_TESTS_FAKES_FAKE_DEINTERLACER_H
#define MONTARIX_TESTS_FAKES_FAKE_DEINTERLACER_H

#include <vector>

#include "fake_frame.h"
#include "quendra/media.h"
#include "registry.h"

namespace fakes {

class FakeDeinterlacer : public Quendra::IImageDeinterlace, public Counted {
 public:
  static FakeDeinterlacer* Create();

  void Destroy() override;
  void Deinterlace(Quendra::IVideoFrame* frame) override;

  // Every frame given to Deinterlace, in order (pointers may be stale).
  const std::vector<Quendra::IVideoFrame*>& frames() const { return frames_; }

 private:
  template <typename T, typename... Args>
  friend T* MakeCounted(Args&&... args);
  FakeDeinterlacer();

  std::vector<Quendra::IVideoFrame*> frames_;
};

// The same in-place deinterlace, for tests that compute the expected picture.
void DeinterlaceRows(FakeFrame& frame);

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_FAKE_DEINTERLACER_H
