// Per-buffer cost of the montarixwatermark element while its marks change
// at every buffer, against the same element with nothing changing, on
// 1920 x 1080 I420 buffers through GStreamer's test harness (one thread:
// each buffer is pushed, composed in place and pulled back). The mark is a
// 400x200 picture with soft alpha 20 px in from the bottom right at opacity
// 0.5. Side by side in the one run: opacity set by the application at every
// buffer, opacity on a controller's ramp, offset-x stepping, the picture's
// width changing (a new scale at every buffer), a property that makes the
// job again at every buffer (what every property change did before), and
// gdkpixbufoverlay static, with its alpha and with its width changing at
// every buffer, as the peer.
//
//   gst_marks_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true   (one line)
#include <benchmark/benchmark.h>
#include <gst/check/gstharness.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr GstClockTime kFrame = GST_SECOND / 30;

const std::string& LogoPath() {
  static const std::string path = [] {
    const std::string file = "/tmp/montarix-gst-marks-bench-" + std::to_string(getpid()) + ".png";
    GError* error = nullptr;
    // A ball on a clear ground: opaque, clear and soft edges between.
    const std::string launch = "videotestsrc num-buffers=1 pattern=ball background-color=0x00000000 "
                               "! video/x-raw,format=RGBA,width=400,height=200 ! pngenc ! filesink location=" + file;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
    if (!pipeline) {
      std::fprintf(stderr, "gst_marks_bench: %s\n", error ? error->message : "no pipeline");
      std::exit(1);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (end) gst_message_unref(end);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return file;
  }();
  return path;
}

// Pushes one 1080p buffer after another through `element`, `change` called
// before each with the buffer's number.
void Run(benchmark::State& state, const char* element, const std::function<void(GstElement*)>& setup,
         const std::function<void(GstElement*, int64_t)>& change) {
  GstHarness* h = gst_harness_new(element);
  setup(h->element);
  gst_harness_set_src_caps_str(h, "video/x-raw,format=I420,width=1920,height=1080,framerate=30/1");
  GstBuffer* buffer = gst_harness_create_buffer(h, 1920 * 1080 * 3 / 2);
  gst_buffer_memset(buffer, 0, 0x60, gst_buffer_get_size(buffer));
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(h->element, bus);
  int64_t n = 0;
  for (auto _ : state) {
    change(h->element, n);
    GST_BUFFER_PTS(buffer) = n * kFrame;
    GST_BUFFER_DURATION(buffer) = kFrame;
    if (gst_harness_push(h, buffer) != GST_FLOW_OK) {
      state.SkipWithError("the push failed");
      buffer = nullptr;
      break;
    }
    buffer = gst_harness_pull(h);
    ++n;
  }
  GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  if (error) {
    state.SkipWithError("the element posted an error");
    gst_message_unref(error);
  }
  if (buffer) gst_buffer_unref(buffer);
  gst_object_unref(bus);
  gst_harness_teardown(h);
}

void Logo(GstElement* element) {
  g_object_set(element, "image", LogoPath().c_str(), "opacity", 0.5, nullptr);
}

void Nothing(GstElement*, int64_t) {}

void BM_Static(benchmark::State& state) { Run(state, "montarixwatermark", Logo, Nothing); }

// Opaque: the marks' Opacity effect passes the picture on as it is; the
// same mark given as job-json (whose layers are not adjustable) is the
// cost without that effect.
void BM_StaticOpaque(benchmark::State& state) {
  Run(state, "montarixwatermark", [](GstElement* e) { g_object_set(e, "image", LogoPath().c_str(), nullptr); }, Nothing);
}

void BM_StaticOpaqueJob(benchmark::State& state) {
  Run(
      state, "montarixwatermark",
      [](GstElement* e) {
        const std::string job = R"({"watermarks": [{"url": ")" + LogoPath() +
                                R"(", "hAnchor": "right", "vAnchor": "bottom", "x": -20, "y": -20}]})";
        g_object_set(e, "job-json", job.c_str(), nullptr);
      },
      Nothing);
}

void BM_OpacityEveryBuffer(benchmark::State& state) {
  Run(state, "montarixwatermark", Logo,
      [](GstElement* e, int64_t n) { g_object_set(e, "opacity", 0.3 + 0.4 * (n % 50) / 50.0, nullptr); });
}

void BM_OpacityOnARamp(benchmark::State& state) {
  Run(
      state, "montarixwatermark",
      [](GstElement* e) {
        Logo(e);
        GstControlSource* source = gst_interpolation_control_source_new();
        g_object_set(source, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
        // Up and down over and over, a step at every buffer.
        auto* values = GST_TIMED_VALUE_CONTROL_SOURCE(source);
        for (int64_t t = 0; t < 3600; t += 60) {
          gst_timed_value_control_source_set(values, t * GST_SECOND, 0.2);
          gst_timed_value_control_source_set(values, (t + 30) * GST_SECOND, 0.8);
        }
        gst_object_add_control_binding(GST_OBJECT(e), gst_direct_control_binding_new_absolute(GST_OBJECT(e), "opacity", source));
        gst_object_unref(source);
      },
      Nothing);
}

void BM_OffsetEveryBuffer(benchmark::State& state) {
  Run(state, "montarixwatermark", Logo,
      [](GstElement* e, int64_t n) { g_object_set(e, "offset-x", static_cast<int>(20 + n % 400), nullptr); });
}

void BM_WidthEveryBuffer(benchmark::State& state) {
  Run(state, "montarixwatermark", Logo,
      [](GstElement* e, int64_t n) { g_object_set(e, "image-width", static_cast<int>(300 + n % 200), nullptr); });
}

// The image set again (to the same file) makes the job again: the cost
// every property change had before the marks changed in place.
void BM_JobMadeAgainEveryBuffer(benchmark::State& state) {
  Run(state, "montarixwatermark", Logo,
      [](GstElement* e, int64_t) { g_object_set(e, "image", LogoPath().c_str(), nullptr); });
}

void PeerLogo(GstElement* element) {
  g_object_set(element, "location", LogoPath().c_str(), "offset-x", -20, "offset-y", -20, "alpha", 0.5, nullptr);
}

void BM_PeerStatic(benchmark::State& state) { Run(state, "gdkpixbufoverlay", PeerLogo, Nothing); }

void BM_PeerAlphaEveryBuffer(benchmark::State& state) {
  Run(state, "gdkpixbufoverlay", PeerLogo,
      [](GstElement* e, int64_t n) { g_object_set(e, "alpha", 0.3 + 0.4 * (n % 50) / 50.0, nullptr); });
}

void BM_PeerWidthEveryBuffer(benchmark::State& state) {
  Run(state, "gdkpixbufoverlay", PeerLogo,
      [](GstElement* e, int64_t n) { g_object_set(e, "overlay-width", static_cast<int>(300 + n % 200), nullptr); });
}

BENCHMARK(BM_Static)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticOpaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticOpaqueJob)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpacityEveryBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpacityOnARamp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OffsetEveryBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WidthEveryBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JobMadeAgainEveryBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerStatic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerAlphaEveryBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerWidthEveryBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The build tree's plug-in, in a registry of the bench's own.
  setenv("GST_PLUGIN_PATH", MONTARIX_GST_PLUGIN_DIR, 1);
  setenv("GST_REGISTRY", MONTARIX_GST_PLUGIN_DIR "/bench-registry.bin", 1);
  gst_init(&argc, &argv);
  for (const char* name : {"montarixwatermark", "gdkpixbufoverlay"}) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) {
      std::fprintf(stderr, "gst_marks_bench: no %s element (gdkpixbufoverlay: gstreamer1.0-plugins-good)\n", name);
      return 1;
    }
    gst_object_unref(factory);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::remove(LogoPath().c_str());
  return 0;
}
