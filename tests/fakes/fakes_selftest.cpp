// Checks of the fake host parts whose faults would mislead the plug-in's tests.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "fake_host.h"

namespace fakes {
namespace {

namespace PF = Quendra::PixelFormat;

struct LayoutCase {
  int32_t format;
  int32_t width, height;
  std::vector<std::pair<int32_t, int32_t>> planes;  // line bytes, rows
};

class FrameLayoutTest : public HostFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(FrameLayoutTest, PlanesPitchesAndPadding) {
  const LayoutCase& c = GetParam();
  for (bool topDown : {true, false}) {
    for (int32_t padding : {0, 3}) {
      FramePtr frame = MakeFrame(c.format, c.width, c.height, topDown, padding);
      ASSERT_NE(frame, nullptr);
      ASSERT_EQ(frame->PlaneCount(), static_cast<int32_t>(c.planes.size()));
      for (int32_t k = 0; k < 4; ++k) {
        int32_t line = -1, pitch = -1, rows = -1;
        uint8_t* base = frame->GetPlane(k, &line, &pitch, &rows);
        if (k >= frame->PlaneCount()) {
          EXPECT_EQ(base, nullptr);
          EXPECT_EQ(line | pitch | rows, 0);
          continue;
        }
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(line, c.planes[k].first) << "plane " << k;
        EXPECT_EQ(rows, c.planes[k].second) << "plane " << k;
        EXPECT_EQ(pitch, line + padding);
        // Picture row 0 is memory row 0 top-down, the last memory row bottom-up.
        EXPECT_EQ(frame->Row(k, 0), base + (topDown ? 0 : (rows - 1) * pitch));
        for (int32_t r = 0; r < rows; ++r) std::memset(frame->Row(k, r), 0xFF, line);
      }
      EXPECT_TRUE(frame->PaddingIntact());
      if (padding > 0 && frame->PlaneCount() > 0) {
        frame->Row(0, 0)[frame->LineBytes(0)] = 0;  // first padding byte
        EXPECT_FALSE(frame->PaddingIntact());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, FrameLayoutTest,
    ::testing::Values(LayoutCase{PF::kYuv420, 5, 3, {{5, 3}, {3, 2}, {3, 2}}},
                      LayoutCase{PF::kYvu420, 4, 4, {{4, 4}, {2, 2}, {2, 2}}},
                      LayoutCase{PF::kYuva420, 5, 3, {{5, 3}, {3, 2}, {3, 2}, {5, 3}}},
                      LayoutCase{PF::kYuv422, 5, 3, {{5, 3}, {3, 3}, {3, 3}}},
                      LayoutCase{PF::kYvu422, 5, 3, {{5, 3}, {3, 3}, {3, 3}}},
                      LayoutCase{PF::kYuv444, 5, 3, {{5, 3}, {5, 3}, {5, 3}}},
                      LayoutCase{PF::kYuv410, 9, 5, {{9, 5}, {3, 2}, {3, 2}}},
                      LayoutCase{PF::kYuv411, 9, 5, {{9, 5}, {3, 5}, {3, 5}}},
                      LayoutCase{PF::kYuva444, 5, 3, {{5, 3}, {5, 3}, {5, 3}, {5, 3}}},
                      LayoutCase{PF::kBgra32, 5, 3, {{20, 3}}}, LayoutCase{PF::kBgr0, 5, 3, {{20, 3}}},
                      LayoutCase{PF::kRgba32, 5, 3, {{20, 3}}}, LayoutCase{PF::kArgb32, 5, 3, {{20, 3}}},
                      LayoutCase{PF::kAbgr32, 5, 3, {{20, 3}}}, LayoutCase{PF::kRgb0, 5, 3, {{20, 3}}},
                      LayoutCase{PF::kBgr24, 5, 3, {{15, 3}}}, LayoutCase{PF::kRgb24, 5, 3, {{15, 3}}},
                      LayoutCase{PF::kYuyv422, 5, 3, {{12, 3}}}, LayoutCase{PF::kRgb565, 5, 3, {{10, 3}}},
                      LayoutCase{PF::kRgb555, 5, 3, {{10, 3}}}, LayoutCase{PF::kRgb48, 5, 3, {{30, 3}}},
                      LayoutCase{PF::kBgr48, 5, 3, {{30, 3}}}, LayoutCase{PF::kRgba64, 5, 3, {{40, 3}}},
                      LayoutCase{PF::kBgra64, 5, 3, {{40, 3}}}, LayoutCase{99, 5, 3, {}}));

using FrameTest = HostFixture;

TEST_F(FrameTest, DuplicateIsDeepAndCounted) {
  FramePtr frame = MakeFrame(PF::kYuv420, 6, 4, false, 1);
  frame->SetTime(40);
  frame->SetDuration(20);
  frame->SetPixel(5, 3, {1, 2, 3, 0});
  FramePtr copy(AsFake(frame->Duplicate()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Stats().duplicates, 1);
  EXPECT_TRUE(copy->SamePixels(*frame));
  EXPECT_FALSE(copy->IsTopDown());
  EXPECT_EQ(copy->GetTime(), 40);
  EXPECT_EQ(copy->GetDuration(), 20);
  copy->At(1, 2, 1) = 9;
  EXPECT_EQ(frame->Pixel(5, 3), (Sample4{1, 2, 3, 0}));
  EXPECT_FALSE(copy->SamePixels(*frame));
}

}  // namespace
}  // namespace fakes
