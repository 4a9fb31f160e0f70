// Reading and writing one pixel of a FakeFrame as colour, for the fake converter.
#ifndef MONTARIX_TESTS_FAKES_PIXEL_SAMPLING_H
#define MONTARIX_TESTS_FAKES_PIXEL_SAMPLING_H

#include <cstdint>

#include "colour.h"
#include "fake_frame.h"

namespace fakes {

enum class ColourFamily { kNone, kYuv, kRgb };

// kYuv for the planar YUV formats, kRgb for the byte-packed RGB ones, else kNone.
ColourFamily FamilyOf(int32_t format);

// Pixel (x, y) in picture order. Only for formats of the matching family.
Yuva ReadYuva(const FakeFrame& frame, int32_t x, int32_t y);
Rgba ReadRgba(const FakeFrame& frame, int32_t x, int32_t y);

// Writes pixel (x, y) of a format-60, format-125 or format-30 frame.
void WriteYuva444(FakeFrame& frame, int32_t x, int32_t y, Yuva c);
void WriteBgra32(FakeFrame& frame, int32_t x, int32_t y, Rgba c);

}  // namespace fakes

#endif  // MONTARIX_TESTS_FAKES_PIXEL_SAMPLING_H
