// The colour of the caller's frames: a Compositor composes a frame of each
// matrix and range (or of none said) as the montarix tool composes the same
// job on a video tagged so, and compositors and renders of other colours run
// at once, each in its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cli_harness.h"
#include "montarix/montarix.h"

namespace {

using montarix::ColourMatrix;
using montarix::ColourRange;
using montarix::PixelFormat;

// A deterministic I420 background: diagonal luma ramps, chroma in bands.
std::vector<uint8_t> Background(int width, int height) {
  const int cw = width / 2, ch = height / 2;
  std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height + 2 * cw * ch);
  uint8_t* y = frame.data();
  uint8_t* u = y + width * height;
  uint8_t* v = u + cw * ch;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) y[r * width + c] = static_cast<uint8_t>(16 + (r + c) % 200);
  for (int r = 0; r < ch; ++r) {
    for (int c = 0; c < cw; ++c) {
      u[r * cw + c] = static_cast<uint8_t>(96 + (c / 4) % 64);
      v[r * cw + c] = static_cast<uint8_t>(96 + (r / 4) % 64);
    }
  }
  return frame;
}

// The background as a one-frame lossless video with these tags.
std::string WriteVideo(const e2e::TempDir& dir, const std::string& name, int width, int height,
                       const std::vector<uint8_t>& frame, const std::string& tags) {
  const std::string raw = dir.File(name + ".yuv");
  FILE* file = std::fopen(raw.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return "";
  std::fwrite(frame.data(), 1, frame.size(), file);
  std::fclose(file);
  const std::string video = dir.File(name + ".mkv");
  EXPECT_TRUE(e2e::Ffmpeg("-f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) + "x" + std::to_string(height) +
                          " -r 25 -i " + raw + " -c:v ffv1 " + tags + " " + video));
  return video;
}

// Opaque red, translucent green over it and white text: every matrix and
// range gives them other samples.
std::string Job(const std::string& video) {
  return R"({"background": {"video": ")" + video + R"("}, "output": {"duration": 40},
    "watermarks": [{"url": "color:ff0000?width=64&height=40", "x": 100, "y": 60},
      {"url": "color:00c00080?width=50&height=30", "x": 130, "y": 80},
      {"url": "text:Mx?size=30&color=ffffff", "x": 300, "y": 200}]})";
}

// Whether (x, y) of a plane subsampled by `shift` lies in a box the job covers.
bool Covered(int x, int y, int shift) {
  struct Box {
    int left, top, right, bottom;
  };
  static const Box kBoxes[] = {{100, 60, 164, 100}, {130, 80, 180, 110}, {296, 196, 400, 260}};
  for (const Box& b : kBoxes) {
    if (x >= (b.left >> shift) && x < ((b.right + shift) >> shift) && y >= (b.top >> shift) &&
        y < ((b.bottom + shift) >> shift)) {
      return true;
    }
  }
  return false;
}

// The tool's frame for the job.
std::vector<uint8_t> ToolFrame(const e2e::TempDir& dir, const std::string& name, const std::string& job) {
  const std::string out = dir.File(name + ".y4m");
  const e2e::RunResult run = e2e::RunCli({"render", dir.Write(name + ".json", job), "-o", out});
  EXPECT_EQ(run.status, 0) << e2e::Describe(run);
  e2e::Y4m y4m;
  std::string error;
  EXPECT_TRUE(e2e::ReadY4m(out, &y4m, &error)) << error;
  return y4m.frames.empty() ? std::vector<uint8_t>() : y4m.frames[0];
}

std::vector<uint8_t> Compose(const montarix::Job& job, int width, int height, std::vector<uint8_t> frame,
                             const montarix::FrameColour& colour) {
  montarix::Compositor compositor(job, width, height, PixelFormat::kI420);
  const int cw = width / 2, ch = height / 2;
  montarix::Frame f;
  f.data[0] = frame.data();
  f.data[1] = frame.data() + width * height;
  f.data[2] = f.data[1] + cw * ch;
  f.stride[0] = width;
  f.stride[1] = f.stride[2] = cw;
  f.colour = colour;
  compositor.Process(f, 20);
  return frame;
}

// Every tag a video may carry, and the same said of a frame. A full-range
// video is composed by the tool in limited range and written back, which
// moves its untouched samples by a code; a frame says full range and keeps
// them: the two agree within that code where the job draws.
TEST(FrameColourTest, FramesComposeAsTheToolComposesAVideoOfTheirTags) {
  struct Tag {
    const char* name;
    const char* ffmpeg;
    montarix::FrameColour colour;
  };
  const Tag tags[] = {
      {"untagged", "", {}},
      {"bt601 limited", "-colorspace bt470bg -color_range tv", {ColourMatrix::kBT601, ColourRange::kLimited, {}}},
      {"bt709 limited", "-colorspace bt709 -color_range tv", {ColourMatrix::kBT709, ColourRange::kLimited, {}}},
      {"bt601 full", "-colorspace bt470bg -color_range pc", {ColourMatrix::kBT601, ColourRange::kFull, {}}},
      {"bt709 full", "-colorspace bt709 -color_range pc", {ColourMatrix::kBT709, ColourRange::kFull, {}}},
  };
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{720, 576}}) {
    const std::vector<uint8_t> background = Background(width, height);
    std::vector<std::vector<uint8_t>> composed;
    for (const Tag& tag : tags) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + tag.name);
      e2e::TempDir dir;
      const std::string job = Job(WriteVideo(dir, "bg", width, height, background, tag.ffmpeg));
      const std::vector<uint8_t> want = ToolFrame(dir, "tool", job);
      ASSERT_EQ(want.size(), background.size());
      const std::vector<uint8_t> got =
          Compose(montarix::Job::FromJson(job), width, height, background, tag.colour);
      const bool full = tag.colour.range == ColourRange::kFull;
      int wrong = 0, untouched = 0, moved = 0;
      const uint8_t* planes[3] = {got.data(), got.data() + width * height, got.data() + width * height * 5 / 4};
      const std::size_t offsets[3] = {0, static_cast<std::size_t>(width) * height,
                                      static_cast<std::size_t>(width) * height * 5 / 4};
      for (int p = 0; p < 3; ++p) {
        const int shift = p == 0 ? 0 : 1;
        const int w = width >> shift, h = height >> shift;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const std::size_t i = offsets[p] + static_cast<std::size_t>(y) * w + x;
            const int ours = planes[p][static_cast<std::size_t>(y) * w + x];
            if (!Covered(x, y, shift)) {
              untouched += ours == background[i];
              moved += ours != background[i];
              if (!full) wrong += ours != want[i];
            } else {
              wrong += full ? std::abs(ours - want[i]) > 1 : ours != want[i];
            }
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "samples unlike the tool's";
      EXPECT_EQ(moved, 0) << "samples outside the job's boxes changed";
      EXPECT_GT(untouched, 0);
      composed.push_back(got);
    }
    // The table tells the colours apart, and a frame that says nothing is
    // what players take a video of its size to be.
    const bool hd = width >= 1280 || height >= 720;
    EXPECT_NE(composed[1], composed[2]);
    EXPECT_NE(composed[1], composed[3]);
    EXPECT_EQ(composed[0], composed[hd ? 2 : 1]);
  }
}

// A compositor told the colour of the frames to come takes a frame that says
// none in it, field by field, and a frame's own colour over it.
TEST(FrameColourTest, TheExpectedColourFillsWhatAFrameLeavesOut) {
  const int width = 1280, height = 720;
  const std::vector<uint8_t> background = Background(width, height);
  const montarix::Job job = montarix::Job::FromJson(Job("unused.mkv"));
  const auto compose = [&](const montarix::CompositorOptions& options, const montarix::FrameColour& colour) {
    montarix::Compositor compositor(job, width, height, PixelFormat::kI420, options);
    std::vector<uint8_t> frame = background;
    montarix::Frame f;
    f.data[0] = frame.data(), f.data[1] = frame.data() + width * height,
    f.data[2] = f.data[1] + width * height / 4;
    f.stride[0] = width, f.stride[1] = f.stride[2] = width / 2;
    f.colour = colour;
    compositor.Process(f, 0);
    return frame;
  };
  montarix::CompositorOptions sd;
  sd.colour = {ColourMatrix::kBT601, ColourRange::kFull, {}};
  const montarix::FrameColour bt601Full{ColourMatrix::kBT601, ColourRange::kFull, {}};
  const montarix::FrameColour bt709Full{ColourMatrix::kBT709, ColourRange::kFull, {}};
  EXPECT_EQ(compose(sd, {}), compose({}, bt601Full));
  EXPECT_EQ(compose(sd, {ColourMatrix::kBT709, {}, {}}), compose({}, bt709Full));
  EXPECT_NE(compose(sd, {}), compose({}, {}));
  montarix::CompositorOptions bad;
  bad.colour.range = static_cast<ColourRange>(7);
  EXPECT_THROW(montarix::Compositor(job, width, height, PixelFormat::kI420, bad), montarix::ArgumentError);
}

// Renders and compositors of SD and HD frames at once: each thread's frames
// are what it makes alone (a process-wide colour would give some of them
// the other's matrix).
TEST(FrameColourTest, SdAndHdCompositorsAndRendersRunAtOnceEachInItsOwnColour) {
  e2e::TempDir dir;
  struct Side {
    int width, height;
    std::vector<uint8_t> background;
    std::string job;
    std::string output;
  };
  Side sides[2] = {{1280, 720, {}, {}, {}}, {640, 360, {}, {}, {}}};
  for (Side& side : sides) {
    const std::string name = std::to_string(side.width);
    side.background = Background(side.width, side.height);
    side.job = Job(WriteVideo(dir, name, side.width, side.height, side.background, ""));
    side.output = dir.File(name + ".y4m");
  }
  const auto render = [](const Side& side, const std::string& output) {
    montarix::RenderOptions options;
    options.output = output;
    montarix::Render(montarix::Job::FromJson(side.job), options);
    e2e::Y4m y4m;
    std::string error;
    return e2e::ReadY4m(output, &y4m, &error) && !y4m.frames.empty() ? y4m.frames[0] : std::vector<uint8_t>();
  };
  const auto compose = [](const Side& side) {
    return Compose(montarix::Job::FromJson(side.job), side.width, side.height, side.background, {});
  };
  std::vector<uint8_t> rendered[2], composed[2];
  for (int s = 0; s < 2; ++s) {
    rendered[s] = render(sides[s], sides[s].output);
    composed[s] = compose(sides[s]);
    ASSERT_FALSE(rendered[s].empty());
    // An untagged video and a frame that says nothing: the same colour.
    EXPECT_EQ(composed[s], rendered[s]);
  }
  constexpr int kRounds = 3;
  std::vector<uint8_t> results[4][kRounds];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const Side& side = sides[t % 2];
      for (int round = 0; round < kRounds; ++round) {
        results[t][round] = t < 2 ? compose(side)
                                  : render(side, dir.File("thread" + std::to_string(t) + "-" +
                                                          std::to_string(round) + ".y4m"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(results[t][round], t < 2 ? composed[t % 2] : rendered[t % 2])
          << (t < 2 ? "compositor " : "render ") << sides[t % 2].width << " round " << round;
    }
  }
}

}  // namespace
