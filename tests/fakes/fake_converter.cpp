/*
 * Converts a frame by picking the nearest source pixel for each output pixel and changing between
 * YUV and RGB where needed. Convert validates its input, takes a target from OutputFor, fills it,
 * copies the times and only then stores it as output_. The caller borrows the result: a later
 * Convert may overwrite or release it, and Release ends it.
 */
#include "fake_converter.h"

#include <gtest/gtest.h>

#include "alloc_gate.h"
#include "pixel_sampling.h"
#include "stats.h"

namespace fakes {
namespace {

namespace PF = Quendra::PixelFormat;

}  // namespace

FakeConverter::FakeConverter(int32_t format, int32_t width, int32_t height, int32_t flags,
                             bool outputTopDown, int32_t outputPadding)
    : Counted(Kind::kConverter),
      format_(format),
      width_(width),
      height_(height),
      flags_(flags),
      outputTopDown_(outputTopDown),
      outputPadding_(outputPadding) {}

FakeConverter* FakeConverter::Create(int32_t format, int32_t width, int32_t height, int32_t flags,
                                     bool outputTopDown, int32_t outputPadding) {
  HostAllocScope scope;
  return MakeCounted<FakeConverter>(format, width, height, flags, outputTopDown, outputPadding);
}

FakeFrame* FakeConverter::OutputFor(int32_t width, int32_t height, const FakeFrame* source) {
  if (output_ != nullptr && output_ != source && output_->width() == width &&
      output_->height() == height) {
    return output_;
  }
  // A new frame also when converting our own output, so that the source stays intact.
  FakeFrame* fresh = FakeFrame::Create(format_, width, height, outputTopDown_, outputPadding_);
  // Lending makes a Release by the caller a test failure; the converter itself ends the frame with
  // ReleaseByOwner.
  if (fresh != nullptr) fresh->LendFrom(this);
  return fresh;
}

Quendra::IVideoFrame* FakeConverter::Convert(Quendra::IVideoFrame* frame) {
  HostAllocScope scope;
  if (!CheckAlive("Convert")) return nullptr;
  ++converts_;
  ++Stats().converts;
  // The call is counted and recorded before the input is checked, so rejected frames appear too. A
  // null or foreign frame is recorded with format -1, which keeps both lists the same length.
  inputs_.push_back(frame);
  FakeFrame* source = AsFake(frame);
  inputFormats_.push_back(source ? source->format() : -1);
  if (source == nullptr) {
    ADD_FAILURE() << "Convert on " << Describe() << " got " << (frame ? "a foreign frame" : "null");
    return nullptr;
  }
  if (!source->CheckUsable("Convert")) return nullptr;
  ColourFamily from = FamilyOf(source->format());
  if (from == ColourFamily::kNone ||
      (format_ != PF::kYuva444 && format_ != PF::kYuva444P16 && format_ != PF::kBgra32)) {
    ADD_FAILURE() << Describe() << " cannot convert format " << source->format() << " into "
                  << format_;
    return nullptr;
  }
  bool keepSize = width_ == 0 && height_ == 0;
  int32_t width = keepSize ? source->width() : width_;
  int32_t height = keepSize ? source->height() : height_;
  FakeFrame* target = OutputFor(width, height, source);
  if (target == nullptr) return nullptr;  // absurd size, reported by FakeFrame::Create
  if (source->width() > 0 && source->height() > 0) {
    for (int32_t y = 0; y < height; ++y) {
      // The 64-bit product cannot overflow, and rounding down keeps sy below the source height.
      // Scaling 2 rows to 4 reads rows 0, 0, 1, 1; scaling 4 to 2 reads rows 0 and 2.
      int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * source->height() / height);
      for (int32_t x = 0; x < width; ++x) {
        int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * source->width() / width);
        if (format_ == PF::kYuva444 || format_ == PF::kYuva444P16) {
          // Colour conversion runs only when the source family differs from the target's, so YUV
          // to YUV takes no detour through RGB.
          Yuva c = from == ColourFamily::kYuv ? ReadYuva(*source, sx, sy)
                                              : ToYuva(ReadRgba(*source, sx, sy));
          WriteYuva444(*target, x, y, c);
        } else {
          Rgba c = from == ColourFamily::kRgb ? ReadRgba(*source, sx, sy)
                                              : ToRgba(ReadYuva(*source, sx, sy));
          WriteBgra32(*target, x, y, c);
        }
      }
    }
  }
  target->SetTime(source->time());
  target->SetDuration(source->duration());
  if (target != output_) {
    // The old output may be the source of this call, so it must not be released before its pixels
    // and times have been read.
    if (output_ != nullptr) output_->ReleaseByOwner();
    output_ = target;
  }
  return output_;
}

void FakeConverter::Release() {
  if (!MarkReleased()) return;
  if (output_ != nullptr) output_->ReleaseByOwner();
  output_ = nullptr;
}

}  // namespace fakes
