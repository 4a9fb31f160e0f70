/*
 * Smooths interlaced pictures in place by rebuilding odd rows from their even neighbours.
 * Deinterlace counts and records the call, checks the frame and passes usable ones to
 * DeinterlaceRows, which tests can also call directly without touching the counters.
 */
#include "fake_deinterlacer.h"

#include <gtest/gtest.h>

#include "alloc_gate.h"
#include "fake_frame.h"
#include "stats.h"

namespace fakes {

FakeDeinterlacer::FakeDeinterlacer() : Counted(Kind::kDeinterlacer) {}

FakeDeinterlacer* FakeDeinterlacer::Create() {
  HostAllocScope scope;
  return MakeCounted<FakeDeinterlacer>();
}

void FakeDeinterlacer::Destroy() { MarkReleased("Destroy"); }

void FakeDeinterlacer::Deinterlace(Quendra::IVideoFrame* frame) {
  HostAllocScope scope;
  if (!CheckAlive("Deinterlace")) return;
  ++Stats().deinterlaces;
  frames_.push_back(frame);
  FakeFrame* fake = AsFake(frame);
  if (fake == nullptr) {
    ADD_FAILURE() << "Deinterlace on " << Describe() << " got " << (frame ? "a foreign frame" : "null");
    return;
  }
  if (fake->CheckUsable("Deinterlace")) DeinterlaceRows(*fake);
}

void DeinterlaceRows(FakeFrame& frame) {
  int32_t format = frame.format();
  if (!IsPlanarYuv(format) && !IsBytePackedRgb(format) && format != Quendra::PixelFormat::kYuyv422) {
    return;
  }
  for (int k = 0; k < frame.PlaneCount(); ++k) {
    int32_t rows = frame.Rows(k);
    int32_t line = frame.LineBytes(k);
    // Even rows are only read, so working in place never averages a row that was already changed.
    for (int32_t r = 1; r < rows; r += 2) {
      uint8_t* row = frame.Row(k, r);
      const uint8_t* above = frame.Row(k, r - 1);
      const uint8_t* below = r + 1 < rows ? frame.Row(k, r + 1) : above;
      // Adding 1 rounds halves up: 10 above and 13 below give 12. The sum is computed as int, so
      // it cannot wrap at 255.
      for (int32_t i = 0; i < line; ++i) row[i] = static_cast<uint8_t>((above[i] + below[i] + 1) / 2);
    }
  }
}

}  // namespace fakes
