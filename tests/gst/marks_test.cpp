// The common case's marks changed while playing: opacity bound to a
// controller's ramp, offsets, anchor and sizes set between buffers, each
// taking effect at the next buffer without starting a video mark again; and
// the element's own word on formats it does not take.
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/cli_harness.h"
#include "element_harness.h"
#include "gst_frames.h"

namespace {

using gsttest::Composed;
using gsttest::Harness;
using gsttest::kFrame;
using gsttest::Picture;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kGrey = 0x40;

// A BGRA frame of one grey, so that a white mark's pixels tell its alpha.
Picture GreyFrame() {
  Picture picture;
  picture.format = GST_VIDEO_FORMAT_BGRA;
  picture.width = kWidth;
  picture.height = kHeight;
  for (int i = 0; i < kWidth * kHeight; ++i) picture.bytes.insert(picture.bytes.end(), {kGrey, kGrey, kGrey, 255});
  return picture;
}

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Box& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << box.width << "x" << box.height << " at " << box.left << "," << box.top;
}

// The pixels of `out` that differ from `in`, as the box around them.
Box ChangedBox(const Picture& in, const Picture& out) {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 4;
      if (std::equal(in.bytes.begin() + at, in.bytes.begin() + at + 4, out.bytes.begin() + at)) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return Box{};
  return Box{left, top, right - left + 1, bottom - top + 1};
}

// The job the common-case properties stand for (`place`: its anchors and
// any sides), with its opacity as the Opacity effect's alpha.
std::string MarkJob(const std::string& url, const std::string& place, int x, int y, long alpha) {
  std::string mark = R"({"url": ")" + url + R"(", )" + place + R"(, "x": )" + std::to_string(x) +
                     R"(, "y": )" + std::to_string(y);
  if (alpha < 255) mark += R"(, "effects": [{"name": "Opacity", "properties": {"alpha": ")" + std::to_string(alpha) + R"("}}])";
  return R"({"background": {"video": "-"}, "watermarks": [)" + mark + "}]}";
}

// A control source of `mode` through the points (ns, value), bound to the
// property as absolute values.
void Bind(GstElement* element, const char* property, GstInterpolationMode mode,
          const std::vector<std::pair<GstClockTime, double>>& points) {
  GstControlSource* source = gst_interpolation_control_source_new();
  g_object_set(source, "mode", mode, nullptr);
  for (const auto& [time, value] : points) {
    ASSERT_TRUE(gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), time, value));
  }
  ASSERT_TRUE(gst_object_add_control_binding(
      GST_OBJECT(element), gst_direct_control_binding_new_absolute(GST_OBJECT(element), property, source)));
  gst_object_unref(source);
}

// Opacity on a linear ramp from 0 at 0 s to 1 at 1 s: each buffer is
// composed at the ramp's value at its start, the mark's pixels blending
// white over the grey by that much, as the equivalent job draws them.
TEST(MontarixWatermarkMarksTest, OpacityFollowsAControlledRamp) {
  const Picture grey = GreyFrame();
  Harness h;
  g_object_set(h.element(), "image", "color:ffffff?width=16&height=12", "anchor", 0 /* top-left */, "offset-x", 4,
               "offset-y", 6, nullptr);
  Bind(h.element(), "opacity", GST_INTERPOLATION_MODE_LINEAR, {{0, 0.0}, {GST_SECOND, 1.0}});
  ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("BGRA", kWidth, kHeight)));
  int lastInside = -1;
  for (int i = 0; i <= 25; ++i) {
    SCOPED_TRACE("buffer " + std::to_string(i));
    const Picture out = h.Push(grey, i * kFrame);
    ASSERT_FALSE(out.bytes.empty());
    const double opacity = std::min(1.0, i * 0.04);
    const long alpha = std::lround(opacity * 255);
    const int inside = out.bytes[(8 * kWidth + 10) * 4];  // blue at (10, 8)
    EXPECT_NEAR(inside, kGrey + (255 - kGrey) * alpha / 255.0, 1.0) << "alpha " << alpha;
    EXPECT_GT(inside, lastInside);
    lastInside = inside;
    EXPECT_EQ(out.bytes[(30 * kWidth + 40) * 4], kGrey);  // outside the mark
    EXPECT_EQ(out.bytes, Composed(MarkJob("color:ffffff?width=16&height=12", R"("hAnchor": "left", "vAnchor": "top")",
                                          4, 6, alpha),
                                  grey, i * 40)
                             .bytes);
  }
  EXPECT_EQ(h.Error(), "");
}

// Offsets stepped by a controller at each buffer, then the anchor, sizes
// and offsets set between buffers: each buffer shows the mark where the
// properties put it then. The picture is 20x10, so one side alone keeps
// that aspect.
TEST(MontarixWatermarkMarksTest, OffsetsAnchorAndSizesPlaceTheMark) {
  const Picture grey = GreyFrame();
  Harness h;
  g_object_set(h.element(), "image", "color:ffffff?width=20&height=10", "anchor", 0 /* top-left */, "offset-y", 2,
               nullptr);
  std::vector<std::pair<GstClockTime, double>> steps;
  for (int i = 0; i < 5; ++i) steps.emplace_back(i * kFrame, 3.0 * i + 1);
  Bind(h.element(), "offset-x", GST_INTERPOLATION_MODE_NONE, steps);
  ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("BGRA", kWidth, kHeight)));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ChangedBox(grey, h.Push(grey, i * kFrame)), (Box{3 * i + 1, 2, 20, 10})) << "buffer " << i;
  }
  GstControlBinding* binding = gst_object_get_control_binding(GST_OBJECT(h.element()), "offset-x");
  ASSERT_NE(binding, nullptr);
  ASSERT_TRUE(gst_object_remove_control_binding(GST_OBJECT(h.element()), binding));
  gst_object_unref(binding);

  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> set;
    Box want;
  } cases[] = {
      {"offsets", {{"offset-x", 9}, {"offset-y", 5}}, {9, 5, 20, 10}},
      {"bottom right", {{"anchor", 8}, {"offset-x", 3}, {"offset-y", 4}}, {kWidth - 3 - 20, kHeight - 4 - 10, 20, 10}},
      {"width alone keeps the aspect", {{"image-width", 40}}, {kWidth - 3 - 40, kHeight - 4 - 20, 40, 20}},
      {"both sides", {{"image-height", 30}}, {kWidth - 3 - 40, kHeight - 4 - 30, 40, 30}},
      {"height alone", {{"image-width", 0}, {"image-height", 16}}, {kWidth - 3 - 32, kHeight - 4 - 16, 32, 16}},
      {"centre, its own size", {{"anchor", 4}, {"image-height", 0}}, {(kWidth - 20) / 2 + 3, (kHeight - 10) / 2 + 4, 20, 10}},
  };
  GstClockTime pts = 5 * kFrame;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, value] : c.set) g_object_set(h.element(), name, value, nullptr);
    EXPECT_EQ(ChangedBox(grey, h.Push(grey, pts)), c.want);
    pts += kFrame;
  }
  EXPECT_EQ(h.Error(), "");
}

// A video as the mark, its opacity, place and size changed at every buffer: each
// buffer shows the video's frame for its time, as a compositor made afresh
// for that time and those properties shows it, and from the file the
// element opened: the file is replaced by another video after the first
// buffer, which a mark opened again (a job made again) would show.
TEST(MontarixWatermarkMarksTest, ChangesNeverStartAVideoMarkAgain) {
  e2e::TempDir dir;
  for (const char* source : {"testsrc2", "testsrc"}) {
    ASSERT_EQ(gsttest::Ffmpeg({"-f", "lavfi", "-i", std::string(source) + "=size=32x24:rate=25:duration=1", "-c:v",
                               "ffv1", "-f", "matroska", dir.File(std::string(source) + ".mkv")}),
              "");
  }
  const std::string video = dir.File("testsrc2.mkv");
  const std::string other = dir.File("testsrc.mkv");
  const std::string mark = dir.File("mark.mkv");
  ASSERT_EQ(std::system(("cp " + video + " " + mark).c_str()), 0);
  const Picture picture = gsttest::MakePattern("I420", kWidth, kHeight);
  const std::string anchors = R"("hAnchor": "left", "vAnchor": "top")";
  // The two videos and the video's frames differ.
  ASSERT_NE(Composed(MarkJob(video, anchors, 4, 4, 255), picture, 0).bytes,
            Composed(MarkJob(video, anchors, 4, 4, 255), picture, 500).bytes);
  ASSERT_NE(Composed(MarkJob(video, anchors, 4, 4, 255), picture, 500).bytes,
            Composed(MarkJob(other, anchors, 4, 4, 255), picture, 500).bytes);

  Harness h;
  g_object_set(h.element(), "image", mark.c_str(), "anchor", 0 /* top-left */, nullptr);
  ASSERT_TRUE(h.Negotiate(gsttest::RawCaps("I420", kWidth, kHeight)));
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE("buffer " + std::to_string(i));
    const int x = 2 + (i % 4) * 3;
    const double opacity = i % 2 ? 0.6 : 0.9;
    const int width = 32 + (i % 3) * 8;
    g_object_set(h.element(), "offset-x", x, "offset-y", 4, "opacity", opacity, "image-width", width, "image-height",
                 24, nullptr);
    const Picture out = h.Push(picture, i * kFrame);
    const std::string place = anchors + R"(, "width": )" + std::to_string(width) + R"(, "height": 24)";
    EXPECT_EQ(out.bytes, Composed(MarkJob(video, place, x, 4, std::lround(opacity * 255)), picture, i * 40).bytes);
    if (i == 0) {
      ASSERT_EQ(std::rename(other.c_str(), mark.c_str()), 0);
    }
  }
  EXPECT_EQ(h.Error(), "");
}

// Raw video in a format the element does not take: its own error names the
// formats it takes and the one offered, once for that format.
TEST(MontarixWatermarkMarksTest, UntakenFormatsPostTheFormatsItTakes) {
  for (const char* format : {"I420_10BE", "Y444_16LE", "GRAY8"}) {
    SCOPED_TRACE(format);
    Harness h;
    g_object_set(h.element(), "text", "<b>x</b>", nullptr);
    EXPECT_FALSE(h.Negotiate(gsttest::RawCaps(format, kWidth, kHeight)));
    const std::string error = h.Error();
    EXPECT_NE(error.find(std::string("not ") + format + ":"), std::string::npos) << error;
    for (const gsttest::FormatCase& taken : gsttest::kFormats) {
      EXPECT_NE(error.find(taken.gst), std::string::npos) << taken.gst << " in " << error;
    }
    EXPECT_NE(error.find("videoconvert"), std::string::npos) << error;
    EXPECT_FALSE(h.Negotiate(gsttest::RawCaps(format, kWidth, kHeight)));
    EXPECT_EQ(h.Error(), "");
  }
}

}  // namespace
