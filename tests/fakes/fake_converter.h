// The host's image converter: converts and scales (nearest neighbour) a FakeFrame
// of format 0, 12, 35, 4, 13, 5, 6, 7, 60 or of a byte-packed RGB format (2, 3,
// 29, 30, 47-50) into format 60 or 30, with the formulas of colour.h. Alpha comes
// from the source's alpha (35, 60, 30, 47, 48, 49), 255 otherwise. Source rows are
// read in picture order, whatever the source's orientation; the output is top-down
// with no padding unless SetConverterOutput (host_exports.h) says otherwise, keeps
// the source's time and duration, is owned by the converter and reused while its
// size and format stay the same.
#ifndef MONTARIX_TESTS_FAKES_FAKE_CONVERTER_H
#define MONTARIX_TESTS_FAKES_FAKE_CONVERTER_H

#include <cstdint>
#include <vector>

#include "fake_frame.h"
#include "quendra/media.h"
#include "registry.h"

namespace fakes {

class FakeConverter : public Quendra::IImageConverter, public Counted {
 public:
  // width and height both 0: keep the source's size.
  static FakeConverter* Create(int32_t format, int32_t width, int32_t height, int32_t flags = 0,
                               bool outputTopDown = true, int32_t outputPadding = 0);

  Quendra::IVideoFrame* Convert(Quendra::IVideoFrame* frame) override;
  void Release() override;

  int32_t format() const { return format_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t flags() const { return flags_; }
  long converts() const { return converts_; }
  // Every frame given to Convert, in order (pointers may be stale).
  const std::vector<Quendra::IVideoFrame*>& inputs() const { return inputs_; }
  const std::vector<int32_t>& inputFormats() const { return inputFormats_; }
  FakeFrame* output() const { return output_; }

 private:
  template <typename T, typename... Args>
  friend T* MakeCounted(Args&&... args);
  FakeConverter(int32_t format, int32_t width, int32_t height, int32_t flags, bool outputTopDown,
                int32_t outputPadding);
  FakeFrame* OutputFor(int32_t width, int32_t height, const FakeFrame* source);

  int32_t format_;
  int32_t width_;
  int32_t height_;
  int32_t flags_;
  bool outputTopDown_;
  int32_t outputPadding_;
  long converts_ = 0;
  std::vector<Quendra::IVideoFrame*> inputs_;
  std::vector<int32_t> inputFormats_;
  FakeFrame* output_ = nullptr;
};

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_FAKE_CONVERTER_H
