// The deinterlacer on a combed picture, in every kind of format it meets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "frame_helpers.h"
#include "quendra/deinterlacer.h"
#include "quendra/frame.h"

namespace {

using hosttest::DeinterlacerPtr;
using hosttest::FramePtr;
using Quendra::IVideoFrame;

// Two fields of different moments woven into one picture: the even rows
// show a smooth ramp, the odd rows a bright bar that has moved on.
FramePtr CombedFrame(int32_t code, int32_t width, int32_t height) {
  FramePtr frame(qhost::Frame::Create(code, width, height));
  for (int plane = 0; plane < 4; ++plane) {
    int32_t line = 0, pitch = 0, rows = 0;
    uint8_t* data = frame->GetPlane(plane, &line, &pitch, &rows);
    if (data == nullptr) continue;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < line; ++x) {
        const bool alpha_plane = plane == 3;
        const int even = 40 + (x * 120) / line;
        const int odd = (x * 4 < line) ? 40 : 230;
        data[y * pitch + x] = static_cast<uint8_t>(alpha_plane ? 255 : (y % 2 == 0 ? even : odd));
      }
    }
  }
  return frame;
}

std::vector<uint8_t> PlaneBytes(IVideoFrame* frame, int plane) {
  int32_t line = 0, pitch = 0, rows = 0;
  const uint8_t* data = frame->GetPlane(plane, &line, &pitch, &rows);
  std::vector<uint8_t> bytes;
  for (int y = 0; y < rows; ++y) bytes.insert(bytes.end(), data + y * pitch, data + y * pitch + line);
  return bytes;
}

// How far the odd rows stand out from the rows around them, per sample
// (padding bytes of the 32-bit codes without alpha left out).
double Combing(IVideoFrame* frame, int plane) {
  const int code = frame->GetFormat();
  const bool padded = code == 29 || code == 50;
  int32_t line = 0, pitch = 0, rows = 0;
  const uint8_t* data = frame->GetPlane(plane, &line, &pitch, &rows);
  double total = 0;
  int count = 0;
  for (int y = 1; y + 1 < rows; y += 2) {
    for (int x = 0; x < line; ++x) {
      if (padded && x % 4 == 3) continue;
      const int mean = (data[(y - 1) * pitch + x] + data[(y + 1) * pitch + x]) / 2;
      total += std::abs(data[y * pitch + x] - mean);
      ++count;
    }
  }
  return total / count;
}

TEST(DeinterlacerTest, RebuildsTheOddRowsAndKeepsTheTopField) {
  DeinterlacerPtr deinterlacer(CreateImageDeinterlace());
  ASSERT_TRUE(deinterlacer);
  // Planar codes go to the filter as they are; packed ones through a conversion.
  for (int32_t code : {0, 12, 5, 60, 4, 6, 30, 2, 3, 47, 29, 1}) {
    SCOPED_TRACE(code);
    FramePtr frame = CombedFrame(code, 64, 32);
    const std::vector<uint8_t> before = PlaneBytes(frame.get(), 0);
    const double combed = Combing(frame.get(), 0);
    GetZelkoException()->Clear();
    deinterlacer->Deinterlace(frame.get());
    EXPECT_EQ(GetZelkoException()->GetCode(), 0) << GetZelkoException()->GetMessage();
    EXPECT_GT(combed, 30.0);
    EXPECT_LT(Combing(frame.get(), 0), 3.0);
    // The kept field is untouched.
    int32_t line = 0, pitch = 0, rows = 0;
    frame->GetPlane(0, &line, &pitch, &rows);
    const std::vector<uint8_t> after = PlaneBytes(frame.get(), 0);
    for (int y = 0; y < rows; y += 2)
      for (int x = 0; x < line; ++x) ASSERT_EQ(after[y * line + x], before[y * line + x]) << x << "," << y;
    if (code == 60) {
      const std::vector<uint8_t> alpha = PlaneBytes(frame.get(), 3);
      for (uint8_t a : alpha) ASSERT_EQ(a, 255);
    }
  }
}

TEST(DeinterlacerTest, FollowsSizeChangesAndRefusesBadFrames) {
  DeinterlacerPtr deinterlacer(CreateImageDeinterlace());
  for (int32_t width : {64, 36, 64}) {
    FramePtr frame = CombedFrame(0, width, 18);
    deinterlacer->Deinterlace(frame.get());
    EXPECT_LT(Combing(frame.get(), 0), 3.0) << width;
  }
  GetZelkoException()->Clear();
  deinterlacer->Deinterlace(nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021003);
  hosttest::ForeignBottomUpFrame unknown(4, 4, 99);
  deinterlacer->Deinterlace(&unknown);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021009);
  hosttest::ThrowingFrame throwing;
  deinterlacer->Deinterlace(&throwing);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021007);
  // Under three rows there is no field to rebuild: left as it is, no error,
  // packed and planar codes alike.
  for (const int32_t code : {0, 30, 1}) {
    for (const int32_t rows : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "code " << code << ", " << rows << " rows");
      FramePtr flat = CombedFrame(code, 8, rows);
      const std::vector<uint8_t> before = PlaneBytes(flat.get(), 0);
      GetZelkoException()->Clear();
      deinterlacer->Deinterlace(flat.get());
      EXPECT_EQ(GetZelkoException()->GetCode(), 0) << GetZelkoException()->GetMessage();
      EXPECT_EQ(PlaneBytes(flat.get(), 0), before);
    }
  }
  // Three rows are enough for the filter.
  FramePtr three = CombedFrame(0, 8, 3);
  GetZelkoException()->Clear();
  deinterlacer->Deinterlace(three.get());
  EXPECT_EQ(GetZelkoException()->GetCode(), 0) << GetZelkoException()->GetMessage();
}

// Frames that differ from one another (the bar moves) through one
// deinterlacer, each equal to what a deinterlacer of its own makes of it: a
// kept graph neither delays frames nor mixes them; and one graph serves each
// format and size, however many frames come.
TEST(DeinterlacerTest, KeepsOneGraphPerFormatAndSizeWithUnchangedOutput) {
  DeinterlacerPtr kept(CreateImageDeinterlace());
  auto* counted = static_cast<qhost::Deinterlacer*>(kept.get());
  struct Step {
    int32_t code, width, height;
    int graphsAfter;
  };
  const Step steps[] = {{0, 64, 32, 1}, {0, 64, 32, 1}, {0, 64, 32, 1}, {30, 64, 32, 2}, {0, 48, 32, 3},
                        {0, 64, 32, 3}, {30, 64, 32, 3}, {0, 64, 32, 3}};
  int shift = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "code " << step.code << " " << step.width << "x" << step.height << " frame "
                                    << shift);
    FramePtr frame = CombedFrame(step.code, step.width, step.height);
    // Each frame its own picture: the rows shifted by a different amount.
    int32_t line = 0, pitch = 0, rows = 0;
    uint8_t* data = frame->GetPlane(0, &line, &pitch, &rows);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < line; ++x) data[y * pitch + x] = static_cast<uint8_t>(data[y * pitch + x] + 7 * shift);
    ++shift;
    FramePtr alone(frame->Duplicate());
    DeinterlacerPtr fresh(CreateImageDeinterlace());
    fresh->Deinterlace(alone.get());
    GetZelkoException()->Clear();
    kept->Deinterlace(frame.get());
    EXPECT_EQ(GetZelkoException()->GetCode(), 0) << GetZelkoException()->GetMessage();
    for (int plane = 0; plane < (step.code == 0 ? 3 : 1); ++plane)
      EXPECT_EQ(PlaneBytes(frame.get(), plane), PlaneBytes(alone.get(), plane)) << "plane " << plane;
    EXPECT_EQ(counted->GraphsBuilt(), step.graphsAfter);
  }
}

// FFmpeg's own estdif, one frame through a graph of its own with the
// parity named: the reference the host's deinterlacer must match.
std::vector<std::vector<uint8_t>> EstdifOf(IVideoFrame* frame, const char* parity) {
  const AVFrame* source = static_cast<qhost::Frame*>(frame)->av();
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext* in = nullptr;
  AVFilterContext* out = nullptr;
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  const std::string args = "video_size=" + std::to_string(source->width) + "x" + std::to_string(source->height) +
                           ":pix_fmt=" + std::to_string(source->format) + ":time_base=1/25:pixel_aspect=1/1";
  EXPECT_GE(avfilter_graph_create_filter(&in, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph), 0);
  EXPECT_GE(avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph), 0);
  outputs->name = av_strdup("in");
  outputs->filter_ctx = in;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = out;
  const std::string filter = std::string("estdif=mode=frame:deint=all:parity=") + parity;
  EXPECT_GE(avfilter_graph_parse_ptr(graph, filter.c_str(), &inputs, &outputs, nullptr), 0);
  EXPECT_GE(avfilter_graph_config(graph, nullptr), 0);
  AVFrame* copy = av_frame_clone(source);
  copy->pts = 0;
  EXPECT_GE(av_buffersrc_add_frame(in, copy), 0);
  EXPECT_GE(av_buffersrc_add_frame(in, nullptr), 0);  // the end: the held frame comes out
  AVFrame* result = av_frame_alloc();
  EXPECT_GE(av_buffersink_get_frame(out, result), 0);
  std::vector<std::vector<uint8_t>> planes;
  for (int p = 0; p < 3 && result->data[p]; ++p) {
    const int width = p == 0 ? result->width : (result->width + 1) / 2;
    const int height = p == 0 ? result->height : (result->height + 1) / 2;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < height; ++y) {
      bytes.insert(bytes.end(), result->data[p] + y * result->linesize[p], result->data[p] + y * result->linesize[p] + width);
    }
    planes.push_back(bytes);
  }
  av_frame_free(&copy);
  av_frame_free(&result);
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  avfilter_graph_free(&graph);
  return planes;
}

// The field kept is the one the decoder flagged as shown first: a bottom
// field first frame keeps its odd rows. Each order matches FFmpeg's estdif
// with that parity, and the two orders give different pictures.
TEST(DeinterlacerTest, KeepsTheFieldTheFrameShowsFirst) {
  DeinterlacerPtr deinterlacer(CreateImageDeinterlace());
  struct Order {
    bool flagged;
    bool topFirst;
    const char* parity;
  };
  const Order orders[] = {{true, true, "tff"}, {true, false, "bff"}, {false, false, "tff"}};
  std::vector<uint8_t> previous;
  for (const Order& order : orders) {
    SCOPED_TRACE(order.parity);
    FramePtr frame = CombedFrame(0, 64, 32);
    AVFrame* av = static_cast<qhost::Frame*>(frame.get())->av();
    av->interlaced_frame = order.flagged;
    av->top_field_first = order.topFirst;
    const std::vector<std::vector<uint8_t>> expected = EstdifOf(frame.get(), order.parity);
    const std::vector<uint8_t> before = PlaneBytes(frame.get(), 0);
    GetZelkoException()->Clear();
    deinterlacer->Deinterlace(frame.get());
    EXPECT_EQ(GetZelkoException()->GetCode(), 0) << GetZelkoException()->GetMessage();
    ASSERT_EQ(expected.size(), 3u);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(PlaneBytes(frame.get(), p), expected[p]) << "plane " << p;
    // The kept field's rows are the source's own.
    const std::vector<uint8_t> after = PlaneBytes(frame.get(), 0);
    const int kept = order.flagged && !order.topFirst ? 1 : 0;
    for (int y = kept; y < 32; y += 2)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(after[y * 64 + x], before[y * 64 + x]) << x << "," << y;
    if (!previous.empty() && kept == 1) {
      EXPECT_NE(after, previous);
    }
    previous = after;
  }
}

}  // namespace
