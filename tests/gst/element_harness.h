// The element in GStreamer's test harness, and what the render library
// composes for a job over the same picture, for the element's tests.
#ifndef TESTS_GST_ELEMENT_HARNESS_H
#define TESTS_GST_ELEMENT_HARNESS_H

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstdint>
#include <string>

#include "gst_frames.h"
#include "montarix/montarix.h"

namespace gsttest {

constexpr GstClockTime kFrame = 40 * GST_MSECOND;  // 25 fps

// The element in a harness (PLAYING from the start), with a bus of its own
// so that its errors can be read.
class Harness {
 public:
  Harness();
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  GstElement* element() const { return h_->element; }
  GstHarness* get() const { return h_; }

  // Sends caps and a time segment; false when the element has not taken
  // the caps.
  bool Negotiate(const std::string& caps);
  void Segment(GstClockTime start, GstClockTime time);

  // Pushes the picture at pts, shown for `duration`, and returns what came
  // out (empty bytes when nothing did); *flow takes the push's result.
  Picture Push(const Picture& picture, GstClockTime pts, GstFlowReturn* flow = nullptr,
               GstClockTime duration = kFrame);

  std::string Error() { return PopError(bus_); }

 private:
  GstHarness* h_;
  GstBus* bus_;
};

// What the render library composes for the job over the picture at ms, for
// a frame of that colour.
Picture Composed(const std::string& jobJson, const Picture& picture, int64_t ms,
                 const montarix::FrameColour& colour = {});

}  // namespace gsttest

#endif  // TESTS_GST_ELEMENT_HARNESS_H
