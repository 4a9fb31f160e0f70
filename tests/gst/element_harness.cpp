/*
 * Drives one montarixwatermark element by hand and works out, from the render library alone, the
 * picture it should give. Caps and a segment go in before the buffers, and each pushed picture is
 * pulled back straight away. The reference is composed in place on a GStreamer buffer with no
 * element involved, so a test can compare the two byte for byte.
 */
#include "element_harness.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include "montarix/montarix.h"

namespace gsttest {

Harness::Harness() : h_(gst_harness_new("montarixwatermark")), bus_(gst_bus_new()) {
  // The element takes its own reference to the bus, so the destructor still has ours to drop.
  gst_element_set_bus(h_->element, bus_);
}

Harness::~Harness() {
  gst_harness_teardown(h_);
  gst_object_unref(bus_);
}

bool Harness::Negotiate(const std::string& caps) {
  GstCaps* parsed = gst_caps_from_string(caps.c_str());
  gst_harness_push_event(h_, gst_event_new_caps(gst_caps_ref(parsed)));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  gst_harness_push_event(h_, gst_event_new_segment(&segment));
  GstPad* sink = gst_element_get_static_pad(h_->element, "sink");
  GstCaps* current = gst_pad_get_current_caps(sink);
  // A refused caps event leaves the pad with no caps or its earlier ones, so the pad's caps tell
  // the outcome.
  const bool taken = current && gst_caps_is_equal(current, parsed);
  if (current) gst_caps_unref(current);
  gst_object_unref(sink);
  gst_caps_unref(parsed);
  return taken;
}

void Harness::Segment(GstClockTime start, GstClockTime time) {
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  // Stream time is pts - start + time: with start 10 s and time 0, a buffer at 12 s is at 2 s.
  segment.start = start;
  segment.time = time;
  ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_segment(&segment)));
}

Picture Harness::Push(const Picture& picture, GstClockTime pts, GstFlowReturn* flow, GstClockTime duration) {
  // The push takes over the buffer, so only the pulled one is released here.
  const GstFlowReturn result = gst_harness_push(h_, ToBuffer(picture, pts, duration));
  if (flow) *flow = result;
  GstBuffer* out = gst_harness_try_pull(h_);
  if (!out) return Picture{};
  Picture pulled = FromBuffer(out, picture.format, picture.width, picture.height);
  gst_buffer_unref(out);
  return pulled;
}

// What the render library composes for the job over the picture at ms.
Picture Composed(const std::string& jobJson, const Picture& picture, int64_t ms, const montarix::FrameColour& colour) {
  // Indexed by position in kFormats, so both lists must keep the same order.
  static const montarix::PixelFormat kLibrary[] = {montarix::PixelFormat::kI420, montarix::PixelFormat::kI422,
                                                   montarix::PixelFormat::kI444, montarix::PixelFormat::kNV12,
                                                   montarix::PixelFormat::kBGRA, montarix::PixelFormat::kRGBA};
  int index = 0;
  while (gst_video_format_from_string(kFormats[index].gst) != picture.format) ++index;
  // Through a GStreamer buffer for its planes; FromBuffer reads them back.
  GstBuffer* buffer = ToBuffer(picture, 0, kFrame);
  GstVideoInfo info;
  gst_video_info_set_format(&info, picture.format, picture.width, picture.height);
  GstVideoFrame frame;
  gst_video_frame_map(&frame, &info, buffer, GST_MAP_READWRITE);
  montarix::Frame planes;
  for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame); ++p) {
    planes.data[p] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    planes.stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
  }
  planes.colour = colour;
  montarix::Compositor compositor(montarix::Job::FromJson(jobJson), picture.width, picture.height, kLibrary[index]);
  compositor.Process(planes, ms);
  // Unmapped before the read back, so that the composed samples are in the buffer.
  gst_video_frame_unmap(&frame);
  Picture out = FromBuffer(buffer, picture.format, picture.width, picture.height);
  gst_buffer_unref(buffer);
  return out;
}

}  // namespace gsttest
