// The render library's C++ API against what the montarix tool writes for
// the same job.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/cli_harness.h"
#include "montarix/montarix.h"

namespace {

using montarix::PixelFormat;

// A canvas with a translucent colour layer fading in and a text layer that
// starts later: pixels depend on the time and on the blending.
std::string CanvasJob(int width, int height, const std::string& format, bool layers, const std::string& file) {
  std::string job = R"({"background": {"canvas": {"width": )" + std::to_string(width) +
                    R"(, "height": )" + std::to_string(height) + R"(, "format": ")" + format +
                    R"(", "color": "#306090"}}, "output": {"fps": 25, "duration": 400)" +
                    (file.empty() ? "" : R"(, "file": ")" + file + "\"") + "}";
  if (!layers) {
    // Nothing live while the job lasts: the background as it is.
    job += R"(, "watermarks": [{"url": "color:ff0000?width=8&height=8", "start": 100000}])";
  } else {
    job += R"(, "watermarks": [
      {"url": "color:ff8000c0?width=41&height=27", "x": 7, "y": 5, "duration": 2000,
       "effects": [{"name": "FadeIn", "duration": 300}]},
      {"url": "text:mark?size=14&color=ffffff", "html": "<b>M</b>x", "start": 100, "hAnchor": "right", "x": -3}])";
  }
  return job + "}";
}

// Where output frame i at 25 fps is shown (the compositor composes it
// mid-frame, as the render does).
int64_t FrameTime(int i) { return i * 40; }

struct Planes {
  std::vector<uint8_t> y, u, v;
};

Planes SplitI420(const std::vector<uint8_t>& frame, int width, int height) {
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  const std::size_t chroma = static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
  Planes p;
  p.y.assign(frame.begin(), frame.begin() + luma);
  p.u.assign(frame.begin() + luma, frame.begin() + luma + chroma);
  p.v.assign(frame.begin() + luma + chroma, frame.begin() + luma + 2 * chroma);
  return p;
}

e2e::Y4m RenderY4m(const e2e::TempDir& dir, const std::string& name, const std::string& job) {
  const std::string out = dir.File(name + ".y4m");
  montarix::RenderOptions options;
  options.output = out;
  const montarix::RenderSummary summary = montarix::Render(montarix::Job::FromJson(job), options);
  EXPECT_EQ(summary.frames, 10);
  e2e::Y4m y4m;
  std::string error;
  EXPECT_TRUE(e2e::ReadY4m(out, &y4m, &error)) << error;
  return y4m;
}

// The tool's frames for the job, against the background composed in
// memory as I420 and as NV12 (odd sizes: chroma rounds up), with strides
// wider than the rows and guard bytes after each plane.
TEST(CompositorTest, YuvFramesMatchTheRender) {
  for (const auto& [width, height] : {std::pair{96, 64}, std::pair{97, 63}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    e2e::TempDir dir;
    const e2e::Y4m background = RenderY4m(dir, "bg", CanvasJob(width, height, "yuv420p", false, ""));
    const e2e::Y4m rendered = RenderY4m(dir, "wm", CanvasJob(width, height, "yuv420p", true, ""));
    ASSERT_EQ(rendered.frames.size(), 10u);
    const montarix::Job job = montarix::Job::FromJson(CanvasJob(width, height, "yuv420p", true, ""));
    montarix::Compositor i420(job, width, height, PixelFormat::kI420);
    montarix::Compositor nv12(job, width, height, PixelFormat::kNV12);
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const int pad = 13;
    for (int i : {0, 3, 7, 9}) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const Planes want = SplitI420(rendered.frames[i], width, height);
      const Planes bg = SplitI420(background.frames[i], width, height);
      ASSERT_NE(want.y, bg.y);  // the layers are there to be matched
      // I420 with padded rows.
      std::vector<uint8_t> y((width + pad) * height + pad, 0xEE), u((cw + pad) * ch + pad, 0xEE),
          v((cw + pad) * ch + pad, 0xEE);
      for (int r = 0; r < height; ++r) std::memcpy(&y[r * (width + pad)], &bg.y[r * width], width);
      for (int r = 0; r < ch; ++r) {
        std::memcpy(&u[r * (cw + pad)], &bg.u[r * cw], cw);
        std::memcpy(&v[r * (cw + pad)], &bg.v[r * cw], cw);
      }
      montarix::Frame f;
      f.data[0] = y.data(), f.data[1] = u.data(), f.data[2] = v.data();
      f.stride[0] = width + pad, f.stride[1] = f.stride[2] = cw + pad;
      i420.Process(f, FrameTime(i));
      // NV12 of the same background.
      std::vector<uint8_t> ny = y, uv((2 * cw + pad) * ch + pad, 0xEE);
      for (int r = 0; r < ch; ++r) {
        for (int c = 0; c < cw; ++c) {
          uv[r * (2 * cw + pad) + 2 * c] = bg.u[r * cw + c];
          uv[r * (2 * cw + pad) + 2 * c + 1] = bg.v[r * cw + c];
        }
      }
      for (int r = 0; r < height; ++r) std::memcpy(&ny[r * (width + pad)], &bg.y[r * width], width);
      montarix::Frame n;
      n.data[0] = ny.data(), n.data[1] = uv.data();
      n.stride[0] = width + pad, n.stride[1] = 2 * cw + pad;
      nv12.Process(n, FrameTime(i));

      for (int r = 0; r < height; ++r) {
        ASSERT_EQ(0, std::memcmp(&y[r * (width + pad)], &want.y[r * width], width)) << "I420 Y row " << r;
        ASSERT_EQ(0, std::memcmp(&ny[r * (width + pad)], &want.y[r * width], width)) << "NV12 Y row " << r;
        ASSERT_EQ(y[r * (width + pad) + width], 0xEE) << "I420 Y row " << r << " padding";
      }
      for (int r = 0; r < ch; ++r) {
        ASSERT_EQ(0, std::memcmp(&u[r * (cw + pad)], &want.u[r * cw], cw)) << "I420 U row " << r;
        ASSERT_EQ(0, std::memcmp(&v[r * (cw + pad)], &want.v[r * cw], cw)) << "I420 V row " << r;
        for (int c = 0; c < cw; ++c) {
          ASSERT_EQ(uv[r * (2 * cw + pad) + 2 * c], want.u[r * cw + c]) << "NV12 U " << c << "," << r;
          ASSERT_EQ(uv[r * (2 * cw + pad) + 2 * c + 1], want.v[r * cw + c]) << "NV12 V " << c << "," << r;
        }
        ASSERT_EQ(uv[r * (2 * cw + pad) + 2 * cw], 0xEE) << "NV12 UV row " << r << " padding";
      }
      EXPECT_EQ(y.back(), 0xEE);
      EXPECT_EQ(uv.back(), 0xEE);
    }
  }
}

// BGRA against the tool's preview of a BGRA canvas; RGBA is the same
// picture with red and blue in each other's places.
TEST(CompositorTest, PackedFramesMatchThePreview) {
  const int width = 90, height = 50;
  e2e::TempDir dir;
  const std::string job = CanvasJob(width, height, "bgra", true, "");
  const int64_t t = 1000;
  montarix::Preview(montarix::Job::FromJson(job), t, dir.File("preview.png"));
  montarix::Preview(montarix::Job::FromJson(CanvasJob(width, height, "bgra", false, "")), t, dir.File("bg.png"));
  e2e::Png want, bg;
  std::string error;
  ASSERT_TRUE(e2e::ReadPng(dir.File("preview.png"), &want, &error)) << error;
  ASSERT_TRUE(e2e::ReadPng(dir.File("bg.png"), &bg, &error)) << error;
  const montarix::Job parsed = montarix::Job::FromJson(job);
  for (PixelFormat format : {PixelFormat::kBGRA, PixelFormat::kRGBA}) {
    const bool rgba = format == PixelFormat::kRGBA;
    SCOPED_TRACE(rgba ? "rgba" : "bgra");
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::array<int, 4> c = bg.At(x, y);
        uint8_t* p = &pixels[(y * width + x) * 4];
        p[0] = rgba ? c[0] : c[2], p[1] = c[1], p[2] = rgba ? c[2] : c[0], p[3] = 255;
      }
    }
    montarix::Compositor compositor(parsed, width, height, format);
    montarix::Frame frame;
    frame.data[0] = pixels.data();
    frame.stride[0] = width * 4;
    // The preview composes the frame shown at t: at 25 fps, the middle of [1000, 1040).
    compositor.Process(frame, 1020);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::array<int, 4> c = want.At(x, y);
        const uint8_t* p = &pixels[(y * width + x) * 4];
        const int r = rgba ? p[0] : p[2], b = rgba ? p[2] : p[0];
        if (r != c[0] || p[1] != c[1] || b != c[2]) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_NE(want.At(10, 10), bg.At(10, 10));  // the layer is there to be matched
  }
}

// Every packed layout composes what BGRA composes, byte for byte in its own
// order: RGBA (lent as BGRA, the pictures made R G B A), RGB24 and BGR24,
// with effects that weigh the channels (Grayscale on a layer and on the
// whole frame) and a YUV clip converted to RGB.
TEST(CompositorTest, RgbaAndThreeByteFramesComposeAsBgra) {
  const int width = 80, height = 40;
  e2e::TempDir dir;
  ASSERT_TRUE(e2e::Ffmpeg("-f lavfi -i testsrc=size=32x24:rate=25:duration=0.2 -c:v ffv1 " + dir.File("clip.mkv")));
  const std::string jobs[] = {
      CanvasJob(width, height, "bgra", true, ""),
      R"({"background": {"canvas": {"width": 80, "height": 40}}, "frameEffects": [{"name": "Grayscale"}],
          "watermarks": [{"url": "color:ff6020c0?width=30&height=20", "x": 2, "y": 3,
                          "effects": [{"name": "Grayscale", "start": 100}]},
                         {"url": ")" + dir.File("clip.mkv") + R"(", "x": 40, "y": 10}]})",
  };
  struct Layout {
    PixelFormat format;
    int bytes;
    int r, g, b;  // byte of each colour in a pixel
  };
  const Layout layouts[] = {{PixelFormat::kBGRA, 4, 2, 1, 0}, {PixelFormat::kRGBA, 4, 0, 1, 2},
                            {PixelFormat::kRGB24, 3, 0, 1, 2}, {PixelFormat::kBGR24, 3, 2, 1, 0}};
  for (const std::string& job : jobs) {
    const montarix::Job parsed = montarix::Job::FromJson(job);
    for (int64_t t : {60, 260}) {
      std::vector<std::array<int, 3>> want;
      for (const Layout& layout : layouts) {
        SCOPED_TRACE("format " + std::to_string(static_cast<int>(layout.format)) + " at " + std::to_string(t));
        const int stride = width * layout.bytes + 5;
        std::vector<uint8_t> pixels(static_cast<std::size_t>(stride) * height, 0xA5);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[y * stride + x * layout.bytes];
            p[layout.r] = static_cast<uint8_t>(3 * x), p[layout.g] = static_cast<uint8_t>(5 * y),
            p[layout.b] = static_cast<uint8_t>(x + y);
            if (layout.bytes == 4) p[3] = 255;
          }
        }
        montarix::Compositor compositor(parsed, width, height, layout.format);
        montarix::Frame frame;
        frame.data[0] = pixels.data();
        frame.stride[0] = stride;
        compositor.Process(frame, t);
        std::vector<std::array<int, 3>> got;
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const uint8_t* p = &pixels[y * stride + x * layout.bytes];
            got.push_back({p[layout.r], p[layout.g], p[layout.b]});
          }
          ASSERT_EQ(pixels[y * stride + width * layout.bytes], 0xA5) << "row " << y << " padding";
        }
        if (want.empty()) {
          want = got;
        } else {
          EXPECT_EQ(got, want);
        }
      }
    }
  }
}

TEST(CompositorTest, BadFramesAreRefusedAndLeftAlone) {
  const montarix::Job job = montarix::Job::FromJson(CanvasJob(64, 48, "yuv420p", true, ""));
  montarix::Compositor compositor(job, 64, 48, PixelFormat::kI420);
  std::vector<uint8_t> y(64 * 48, 16), u(32 * 24, 128), v(32 * 24, 128);
  struct Case {
    const char* name;
    uint8_t* planes[3];
    int32_t strides[3];
    int64_t time;
    const char* message;
  } cases[] = {
      {"null plane", {y.data(), nullptr, v.data()}, {64, 32, 32}, 100, "frame plane 1 is missing (null)"},
      {"short stride", {y.data(), u.data(), v.data()}, {63, 32, 32}, 100,
       "frame plane 0: stride 63 is less than its row of 64 bytes"},
      {"negative stride", {y.data(), u.data(), v.data()}, {64, -32, 32}, 100,
       "frame plane 1: stride -32 is less than its row of 32 bytes"},
      {"negative time", {y.data(), u.data(), v.data()}, {64, 32, 32}, -1,
       "time -1 ms is outside 0 to 2147483647 ms"},
      {"time past 32 bits", {y.data(), u.data(), v.data()}, {64, 32, 32}, int64_t{1} << 31,
       "time 2147483648 ms is outside 0 to 2147483647 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    montarix::Frame frame;
    for (int p = 0; p < 3; ++p) frame.data[p] = c.planes[p], frame.stride[p] = c.strides[p];
    try {
      compositor.Process(frame, c.time);
      ADD_FAILURE() << "no error";
    } catch (const montarix::Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(y, std::vector<uint8_t>(64 * 48, 16));
  }
  const struct {
    int32_t width, height;
    const char* message;
  } sizes[] = {
      {0, 48, "a frame of 0x48 cannot be composed (sides 1 to 16384)"},
      {64, -1, "a frame of 64x-1 cannot be composed (sides 1 to 16384)"},
      {16385, 8, "a frame of 16385x8 cannot be composed (sides 1 to 16384)"},
      // Each side within the range, the two together past what a frame holds.
      {16384, 16384, "a frame of 16384x16384 cannot be composed: more pixels than a frame holds ((width + 128) x "
                     "(height + 128) must be at most 268435455; the largest square is 16255x16255)"},
  };
  for (const auto& size : sizes) {
    try {
      montarix::Compositor(job, size.width, size.height, PixelFormat::kI420);
      ADD_FAILURE() << size.message;
    } catch (const montarix::Error& e) {
      EXPECT_STREQ(e.what(), size.message);
    }
  }
  EXPECT_THROW(montarix::Compositor(job, 64, 48, static_cast<PixelFormat>(17)), montarix::Error);
  EXPECT_THROW(montarix::Compositor(job, 64, 48, PixelFormat::kI420, 0, 1), montarix::Error);
}

TEST(CompositorTest, DrawsOnlyWhileALayerIsLive) {
  const montarix::Job job = montarix::Job::FromJson(R"({"background": {"canvas": {"width": 64, "height": 48}},
    "watermarks": [{"url": "color:ffffff?width=8&height=8", "start": 1000, "duration": 500}]})");
  montarix::Compositor compositor(job, 64, 48, PixelFormat::kBGRA);
  EXPECT_FALSE(compositor.DrawsAt(0));
  EXPECT_FALSE(compositor.DrawsAt(999));
  EXPECT_TRUE(compositor.DrawsAt(1000));
  EXPECT_TRUE(compositor.DrawsAt(1499));
  EXPECT_FALSE(compositor.DrawsAt(60000));
  std::vector<uint8_t> pixels(64 * 48 * 4, 0);
  montarix::Frame frame;
  frame.data[0] = pixels.data();
  frame.stride[0] = 64 * 4;
  compositor.Process(frame, 1200);
  EXPECT_EQ(pixels[0], 255);
  // Back in time: the compositor seeks and draws nothing before the start.
  std::fill(pixels.begin(), pixels.end(), 0);
  compositor.Process(frame, 500);
  EXPECT_EQ(pixels[0], 0);
  compositor.Process(frame, 1100);
  EXPECT_EQ(pixels[0], 255);
}

// A job the tool refuses is refused with the tool's words.
TEST(JobTest, BadJobsCarryTheToolsMessage) {
  e2e::TempDir dir;
  const std::string text = R"({"background": {"canvas": {"width": 64, "height": 48}}, "watermarks": [{"url": 3}]})";
  const std::string path = dir.Write("bad.json", text);
  const e2e::RunResult run = e2e::RunCli({"render", path, "--null", "-q"});
  ASSERT_NE(run.status, 0);
  try {
    montarix::Job::FromFile(path);
    ADD_FAILURE() << "no error";
  } catch (const montarix::Error& e) {
    EXPECT_EQ("montarix: error: " + std::string(e.what()) + "\n", run.err);
  }
  // JSON text has no file to name.
  try {
    montarix::Job::FromJson(text);
    ADD_FAILURE() << "no error";
  } catch (const montarix::Error& e) {
    EXPECT_EQ("montarix: error: " + path + ": " + std::string(e.what()) + "\n", run.err);
  }
  // The job written back reads into the same job.
  const montarix::Job job = montarix::Job::FromJson(CanvasJob(64, 48, "yuv420p", true, ""));
  EXPECT_EQ(montarix::Job::FromJson(job.ToJson()).ToJson(), job.ToJson());
  EXPECT_STREQ(montarix::Version(), "0.2.0");
}

TEST(RenderTest, ProgressAndCancel) {
  e2e::TempDir dir;
  const montarix::Job job = montarix::Job::FromJson(CanvasJob(64, 48, "yuv420p", true, ""));
  montarix::RenderOptions options;
  options.output = dir.File("out.y4m");
  std::vector<int64_t> seen;
  options.progress = [&](const montarix::RenderProgress& p) {
    seen.push_back(p.frame);
    EXPECT_EQ(p.totalFrames, 10);
  };
  EXPECT_EQ(montarix::Render(job, options).frames, 10);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(seen.back(), 10);

  // Cancelled at the first report: an error, and no file left.
  std::atomic<bool> cancel{false};
  options.output = dir.File("cancelled.y4m");
  options.cancel = &cancel;
  options.progress = [&](const montarix::RenderProgress&) { cancel = true; };
  try {
    montarix::Render(job, options);
    ADD_FAILURE() << "not cancelled";
  } catch (const montarix::Error& e) {
    EXPECT_STREQ(e.what(), "cancelled");
  }
  EXPECT_FALSE(e2e::FileExists(options.output));

  // What the callback throws comes back as it was thrown.
  options.cancel = nullptr;
  options.progress = [](const montarix::RenderProgress&) { throw std::logic_error("from the callback"); };
  EXPECT_THROW(montarix::Render(job, options), std::logic_error);
  EXPECT_FALSE(e2e::FileExists(options.output));

  try {
    montarix::Render(job, {});
    ADD_FAILURE() << "rendered without an output";
  } catch (const montarix::Error& e) {
    EXPECT_NE(std::string(e.what()).find("no output file"), std::string::npos) << e.what();
  }
}

// A Compositor's job may leave out its background: the frames are it, and
// it composes as with a canvas of their size; Render and Preview refuse it.
TEST(JobTest, ACompositorsJobMayLeaveOutItsBackground) {
  const std::string layers = R"("watermarks": [{"url": "color:ff800080?width=20&height=10", "x": 3, "y": 2}])";
  const montarix::Job frameless = montarix::Job::FromJson("{" + layers + "}");
  const montarix::Job canvas =
      montarix::Job::FromJson(R"({"background": {"canvas": {"width": 64, "height": 48}}, )" + layers + "}");
  std::vector<uint8_t> a(64 * 48 * 4, 70), b = a;
  for (auto [job, pixels] : {std::pair{&frameless, &a}, std::pair{&canvas, &b}}) {
    montarix::Compositor compositor(*job, 64, 48, PixelFormat::kBGRA);
    montarix::Frame frame;
    frame.data[0] = pixels->data();
    frame.stride[0] = 64 * 4;
    compositor.Process(frame, 0);
  }
  EXPECT_EQ(a, b);
  EXPECT_NE(a[(4 * 64 + 5) * 4], 70);
  EXPECT_EQ(montarix::Job::FromJson(frameless.ToJson()).ToJson(), frameless.ToJson());
  e2e::TempDir dir;
  for (int preview = 0; preview < 2; ++preview) {
    try {
      montarix::RenderOptions options;
      options.nullOutput = true;
      if (preview) {
        montarix::Preview(frameless, 0, dir.File("p.png"));
      } else {
        montarix::Render(frameless, options);
      }
      ADD_FAILURE() << "rendered a job without a background";
    } catch (const montarix::Error& e) {
      EXPECT_NE(std::string(e.what()).find("needs a \"background\""), std::string::npos) << e.what();
    }
  }
}

// What a render prints on stderr, captured at the descriptor.
std::string StderrOf(const std::function<void()>& work) {
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  work();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

// Library renders say what the command says by default: no encoder notes
// (x264 prints its settings at FFmpeg's default level); at kInfo they show.
TEST(RenderTest, EncodersAreQuietUnlessTheLogLevelAsks) {
  e2e::TempDir dir;
  const montarix::Job job = montarix::Job::FromJson(CanvasJob(64, 48, "yuv420p", true, ""));
  montarix::RenderOptions options;
  options.output = dir.File("out.mp4");
  const std::string quiet = StderrOf([&] { montarix::Render(job, options); });
  EXPECT_EQ(quiet, "");
  montarix::SetLogLevel(montarix::LogLevel::kInfo);
  const std::string told = StderrOf([&] { montarix::Render(job, options); });
  montarix::SetLogLevel(montarix::LogLevel::kWarning);
  EXPECT_NE(told.find("x264"), std::string::npos) << told;
  EXPECT_THROW(montarix::SetLogLevel(static_cast<montarix::LogLevel>(9)), montarix::ArgumentError);
}

}  // namespace

namespace {

// The plug-in the environment names is the only one tried, by the library
// and by the command alike.
TEST(PluginSearchTest, APlugInFolderNamedButEmptyIsTheError) {
  e2e::TempDir dir;
  const std::string folder = dir.File("");
  const std::string job = CanvasJob(64, 48, "yuv420p", true, "");
  setenv("MONTARIX_PLUGIN_DIR", folder.c_str(), 1);
  std::string message;
  try {
    montarix::Compositor(montarix::Job::FromJson(job), 64, 48, PixelFormat::kI420);
  } catch (const montarix::Error& e) {
    message = e.what();
  }
  const e2e::RunResult run = e2e::RunCli({"render", dir.Write("job.json", job), "--null", "-q"});
  unsetenv("MONTARIX_PLUGIN_DIR");
  EXPECT_EQ(message.rfind("cannot load the plug-in: [10021008] Can't load the plug-in '" + folder, 0), 0u) << message;
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err, "montarix: error: " + message + "\n");
  // Unset again, the default search finds one.
  EXPECT_NO_THROW(montarix::Compositor(montarix::Job::FromJson(job), 64, 48, PixelFormat::kI420));
}

}  // namespace
