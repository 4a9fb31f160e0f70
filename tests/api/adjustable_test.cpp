// A Compositor's adjustable layers, through the C++ and the C API: moved,
// resized and faded between frames, each frame drawn as a compositor made
// afresh for the job that places the layer so draws it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "montarix/montarix.h"
#include "montarix/montarix_c.h"

namespace {

using montarix::HAnchor;
using montarix::LayerPlacement;
using montarix::PixelFormat;
using montarix::VAnchor;

// The tests run two compositors over the same grey background and compare their pixels byte for
// byte: one is changed through its setters, the other supplies the expected frame. Drawing happens
// in place, so each comparison needs its own grey buffer, and setters are called before the frame
// they should affect. Layer indices follow the order of the job's watermarks, so 0 is the colour
// and 1 the text or the moving layer. Refused calls are checked by their exact message, and a
// later frame shows whether they left any trace.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A canvas job with a translucent 41x27 colour fading in at two fifths of
// the frame's width (so its size in the job is resolved, not given), and
// a text; `first` replaces the colour layer's place and effects.
std::string Job(const std::string& first = R"("x": 5, "y": 4, "width": "40%")", const std::string& effects = "") {
  // The two arguments are spliced into the JSON as they stand. `first` follows a comma and is
  // followed by one, so it must hold at least one member and no outer commas; `effects` comes
  // straight after FadeIn, so a non-empty value must begin with its own comma.
  return R"({"background": {"canvas": {"width": 64, "height": 48}}, "watermarks": [
    {"url": "color:ff8000c0?width=41&height=27", )" + first + R"(,
     "effects": [{"name": "FadeIn", "duration": 300})" + effects + R"(]},
    {"url": "text:mark?size=12&color=ffffff", "html": "<b>M</b>x", "hAnchor": "right", "x": -2}]})";
}

// All four bytes of a pixel are 70, alpha included, 64 * 48 * 4 = 12288 bytes in all.
std::vector<uint8_t> Grey() { return std::vector<uint8_t>(kWidth * kHeight * 4, 70); }

// BGRA is packed, so only plane 0 is set, with rows of 256 bytes and no padding. The frame points
// into `pixels`, which is overwritten with the result.
void Compose(montarix::Compositor& compositor, std::vector<uint8_t>* pixels, int64_t t) {
  montarix::Frame frame;
  frame.data[0] = pixels->data();
  frame.stride[0] = kWidth * 4;
  compositor.Process(frame, t);
}

// What a compositor made afresh for `job` draws over the grey at t.
std::vector<uint8_t> Fresh(const std::string& job, int64_t t) {
  // Made without the adjustable option and used for a single frame, so no earlier placement,
  // opacity or time can affect the expected picture.
  montarix::Compositor compositor(montarix::Job::FromJson(job), kWidth, kHeight, PixelFormat::kBGRA);
  std::vector<uint8_t> pixels = Grey();
  Compose(compositor, &pixels, t);
  return pixels;
}

montarix::Compositor Adjustable(const std::string& job) {
  montarix::CompositorOptions options;
  options.adjustableLayers = true;
  return montarix::Compositor(montarix::Job::FromJson(job), kWidth, kHeight, PixelFormat::kBGRA, options);
}

TEST(AdjustableLayersTest, EachFrameIsTheJobThatPlacesTheLayerSo) {
  montarix::Compositor compositor = Adjustable(Job());
  EXPECT_EQ(compositor.layerCount(), 2u);
  // A width and height of 0 keep the size the job gives, here the 40%, which is why the expected
  // job still states it.
  const LayerPlacement bottomRight{HAnchor::kRight, VAnchor::kBottom, -3, -2, 0, 0};
  // The steps share one compositor, so each also shows that nothing of the previous one lingers.
  // Every step gives the whole placement and the opacity.
  struct Step {
    const char* name;
    // With one side at 0 the other decides it by the picture's aspect: 30 wide stands for "width":
    // 30 alone. Sides out of range are clamped rather than refused, so 3x9000 is drawn as 16x8192.
    LayerPlacement placement;
    // An opacity of 0.5 has to match an Opacity effect with alpha 128, as 0.5 * 255 = 127.5 rounds
    // up to 128.
    double opacity;
    std::string job;
  } steps[] = {
      {"as the job", {HAnchor::kLeft, VAnchor::kTop, 5, 4, 0, 0}, 1, Job()},
      {"anchored bottom right, its size in the job", bottomRight, 1,
       Job(R"("hAnchor": "right", "vAnchor": "bottom", "x": -3, "y": -2, "width": "40%")")},
      {"faded", bottomRight, 0.5,
       Job(R"("hAnchor": "right", "vAnchor": "bottom", "x": -3, "y": -2, "width": "40%")",
           R"(, {"name": "Opacity", "properties": {"alpha": 128}})")},
      {"one side, the picture's aspect", {HAnchor::kCentre, VAnchor::kMiddle, 2, -1, 30, 0}, 0.5,
       Job(R"("hAnchor": "centre", "vAnchor": "middle", "x": 2, "y": -1, "width": 30)",
           R"(, {"name": "Opacity", "properties": {"alpha": 128}})")},
      {"both sides, opaque again", {HAnchor::kLeft, VAnchor::kBottom, 1, 0, 20, 33}, 1,
       Job(R"("vAnchor": "bottom", "x": 1, "width": 20, "height": 33)")},
      {"sides held to the compositor's", {HAnchor::kLeft, VAnchor::kTop, 2, 0, 3, 9000}, 1,
       Job(R"("x": 2, "width": 16, "height": 8192)")},
  };
  // The six steps fall at 20, 60, 100, 140, 180 and 220 ms, all within the 300 ms FadeIn, so the
  // set opacity must combine with the layer's own fade instead of replacing it.
  int64_t t = 20;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    compositor.SetLayerPlacement(0, step.placement);
    compositor.SetLayerOpacity(0, step.opacity);
    std::vector<uint8_t> pixels = Grey();
    Compose(compositor, &pixels, t);
    EXPECT_EQ(pixels, Fresh(step.job, t));
    // Guards against a match in which neither compositor drew anything.
    EXPECT_NE(pixels, Grey());
    t += 40;
  }
}

TEST(AdjustableLayersTest, RefusesWhatCannotBeAdjusted) {
  const std::string moving = R"({"background": {"canvas": {"width": 64, "height": 48}}, "watermarks": [
    {"url": "color:ffffff?width=16&height=16"},
    {"url": "color:ff0000?width=16&height=16", "keyframes": [{"time": 0, "x": 0}, {"time": 1000, "x": 40}]}]})";
  montarix::Compositor fixed(montarix::Job::FromJson(moving), kWidth, kHeight, PixelFormat::kBGRA);
  montarix::Compositor compositor = Adjustable(moving);
  // Valid in itself, so a refusal can only come from the layer it is given to.
  const LayerPlacement place{HAnchor::kLeft, VAnchor::kTop, 1, 1, 0, 0};
  // Every ordered comparison with NaN is false, so a check for below 0 or above 1 would let it
  // through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // Deferred, so that the throw happens inside the loop's try block.
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"not adjustable", [&] { fixed.SetLayerOpacity(0, 0.5); }, "the compositor was not made with adjustable layers"},
      {"past the layers", [&] { compositor.SetLayerPlacement(2, place); }, "layer 2 is past the job's 2 layers"},
      {"opacity above 1", [&] { compositor.SetLayerOpacity(0, 1.5); }, "opacity 1.500000 is outside 0 to 1"},
      {"opacity not a number", [&] { compositor.SetLayerOpacity(0, nan); }, "opacity nan is outside 0 to 1"},
      {"negative side", [&] { compositor.SetLayerPlacement(0, {HAnchor::kLeft, VAnchor::kTop, 0, 0, -5, 20}); },
       "layer size -5x20 must not be negative"},
      {"bad anchor", [&] { compositor.SetLayerPlacement(0, {static_cast<HAnchor>(7), VAnchor::kTop, 0, 0, 0, 0}); },
       "anchors 7, 0 are not ones a layer takes"},
      {"a layer that moves by its keys", [&] { compositor.SetLayerPlacement(1, place); },
       "watermarks[1] moves by its own keyframes, bounce or jump: its place cannot be set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const montarix::Error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // A moving layer still fades; nothing refused changed what is drawn.
  compositor.SetLayerOpacity(1, 0);
  std::vector<uint8_t> pixels = Grey();
  Compose(compositor, &pixels, 500);
  // The expected job has no second watermark: at opacity 0 the moving layer must leave no pixel
  // changed. Layer 0 must still be opaque, at its own place and size, after the calls refused for
  // it.
  EXPECT_EQ(pixels, Fresh(R"({"background": {"canvas": {"width": 64, "height": 48}}, "watermarks": [
    {"url": "color:ffffff?width=16&height=16"}]})", 500));
}

TEST(AdjustableLayersTest, TheCApiAdjustsAsTheCppApi) {
  const std::string job = Job();
  montarix_error* error = nullptr;
  montarix_compositor* c = montarix_compositor_new_adjustable(job.c_str(), kWidth, kHeight, MONTARIX_BGRA, &error);
  ASSERT_NE(c, nullptr) << montarix_error_message(error);
  EXPECT_EQ(montarix_compositor_layer_count(c), 2);
  // A null compositor counts as having no layers; this function has no error argument to report it
  // with.
  EXPECT_EQ(montarix_compositor_layer_count(nullptr), 0);
  ASSERT_EQ(montarix_compositor_set_layer_placement(c, 1, MONTARIX_LEFT, MONTARIX_BOTTOM, 3, -1, 0, 0, &error),
            MONTARIX_OK);
  ASSERT_EQ(montarix_compositor_set_layer_opacity(c, 0, 0.25, &error), MONTARIX_OK);
  montarix::Compositor cpp = Adjustable(job);
  cpp.SetLayerPlacement(1, {HAnchor::kLeft, VAnchor::kBottom, 3, -1, 0, 0});
  cpp.SetLayerOpacity(0, 0.25);
  std::vector<uint8_t> a = Grey(), b = Grey();
  // One plane is enough for BGRA.
  uint8_t* planes[1] = {a.data()};
  const int32_t strides[1] = {kWidth * 4};
  ASSERT_EQ(montarix_compositor_process(c, planes, strides, 200, &error), MONTARIX_OK);
  Compose(cpp, &b, 200);
  EXPECT_EQ(a, b);
  // Without this, two APIs that both ignored the adjustments would still agree.
  EXPECT_NE(a, Fresh(job, 200));

  montarix_compositor* fixed = montarix_compositor_new(job.c_str(), kWidth, kHeight, MONTARIX_BGRA, &error);
  ASSERT_NE(fixed, nullptr);
  struct Case {
    const char* name;
    // The calls capture the compositors and `error` by reference, so both compositors are freed
    // only after the loop.
    std::function<int()> call;
    // Bad arguments and a null compositor give the argument code; a valid call on a compositor of
    // the wrong kind gives the failed code.
    int code;
    // Layer -1 must be reported as -1, not wrapped to a large unsigned number.
    const char* message;
  } cases[] = {
      {"layer past the job's", [&] { return montarix_compositor_set_layer_opacity(c, 2, 0.5, &error); },
       MONTARIX_ERROR_ARGUMENT, "layer 2 is past the job's 2 layers"},
      {"negative layer", [&] { return montarix_compositor_set_layer_placement(c, -1, 0, 0, 0, 0, 0, 0, &error); },
       MONTARIX_ERROR_ARGUMENT, "layer -1 is past the job's 2 layers"},
      {"anchor", [&] { return montarix_compositor_set_layer_placement(c, 0, 0, 3, 0, 0, 0, 0, &error); },
       MONTARIX_ERROR_ARGUMENT, "anchors 0, 3 are not ones a layer takes"},
      {"opacity", [&] { return montarix_compositor_set_layer_opacity(c, 0, -0.5, &error); }, MONTARIX_ERROR_ARGUMENT,
       "opacity -0.500000 is outside 0 to 1"},
      {"not adjustable", [&] { return montarix_compositor_set_layer_opacity(fixed, 0, 0.5, &error); },
       MONTARIX_ERROR_FAILED, "the compositor was not made with adjustable layers"},
      {"null", [&] { return montarix_compositor_set_layer_opacity(nullptr, 0, 0.5, &error); },
       MONTARIX_ERROR_ARGUMENT, "compositor is NULL"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Must come first, since the call is what fills `error` for the next check.
    EXPECT_EQ(k.call(), k.code);
    EXPECT_STREQ(montarix_error_message(error), k.message);
    montarix_error_free(error);
    // Cleared so that the next case cannot read or free the message just released.
    error = nullptr;
  }
  montarix_compositor_free(fixed);
  montarix_error_free(error);
  montarix_compositor_free(c);
}

}  // namespace
