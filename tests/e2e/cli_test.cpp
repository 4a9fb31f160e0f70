// The montarix tool end to end: real jobs rendered through the host and the
// plug-in, outputs read back and checked at known pixels.
//
// Tolerances: luma from the .y4m output is compared with the BT.601 value
// of the colour within 3 (one RGB -> YUV conversion); RGB from PNG output
// within 6 (RGB -> YUV 4:2:0 -> RGB); after H.264/MPEG-4 coding within 8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

using e2e::Describe;

using e2e::Png;
using e2e::RunResult;
using e2e::TempDir;
using e2e::Y4m;

// 64 x 48 at 25 fps for 120 ms (3 frames): a red square from the start at
// (8, 8), a green one from 40 ms at 8 pixels from the bottom-right corner.
const char* const kComposition = R"({
  "background": {"canvas": {"width": 64, "height": 48, "color": "#3050a0"}},
  "output": {"fps": 25, "duration": 120},
  "clips": [
    {"url": "color:ff0000?width=16&height=16", "x": 8, "y": 8},
    {"url": "color:00ff00?width=16&height=16", "start": 40, "hAnchor": "right", "vAnchor": "bottom",
     "x": -8, "y": -8}
  ]
})";

// These are the lumas the .y4m checks expect for the three colours of kComposition. By the
// studio-range BT.601 weights the background comes to about 16 + 0.257 * 48 + 0.504 * 80 + 0.098 *
// 160 = 84 and green to about 145, so a tolerance of 3 tells a green pixel from a bare one.
const int kBackgroundLuma = e2e::Bt601Luma(0x30, 0x50, 0xa0);
const int kRedLuma = e2e::Bt601Luma(255, 0, 0);
const int kGreenLuma = e2e::Bt601Luma(0, 255, 0);

// Compares red, green and blue and leaves alpha out; a test that cares about alpha reads At(x,
// y)[3] itself. The checks are EXPECTs, so one wrong pixel reports each channel that is off and
// the test goes on to its other points.
void ExpectRgbNear(const Png& png, int x, int y, int r, int g, int b, int tolerance) {
  const auto got = png.At(x, y);
  EXPECT_NEAR(got[0], r, tolerance) << "red at (" << x << ", " << y << ")";
  EXPECT_NEAR(got[1], g, tolerance) << "green at (" << x << ", " << y << ")";
  EXPECT_NEAR(got[2], b, tolerance) << "blue at (" << x << ", " << y << ")";
}

// GoogleTest builds a new fixture object for each test, so each one works in its own folder and
// may reuse names such as job.json. The helpers add no judgement on the exit status: tests of
// failures use the same Render as tests of success.
class CliTest : public ::testing::Test {
 protected:
  // The extra arguments go after the output path, as in "render job.json -o clip.mkv --codec
  // ffv1". The result comes back unchecked, so the caller has to test status before it reads the
  // output.
  RunResult Render(const std::string& job, const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"render", job, "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return e2e::RunCli(args);
  }
  // Uses EXPECT because GoogleTest's ASSERT macros return without a value and so need a void
  // function. After a failed read the test therefore carries on with whatever was filled in, and
  // callers assert the frame count before they index frames. The e2e:: in the call is needed: the
  // plain name would find this member instead.
  Y4m ReadY4m(const std::string& path) {
    Y4m y4m;
    std::string error;
    EXPECT_TRUE(e2e::ReadY4m(path, &y4m, &error)) << error;
    return y4m;
  }
  // Works like ReadY4m above: a failed read is recorded with its reason, and the caller still gets
  // a Png, possibly without pixels. Asserting the size or the channel count next stops a test
  // before it looks up points in it.
  Png ReadPng(const std::string& path) {
    Png png;
    std::string error;
    EXPECT_TRUE(e2e::ReadPng(path, &png, &error)) << error;
    return png;
  }

  // The jobs, inputs and outputs of one test share this folder, and it is deleted with the
  // fixture. Tests that look for leftover files depend on nothing else being written here.
  TempDir dir_;
};

// At 25 fps frame f shows the time f * 40 ms, so the 120 ms of the job make frames at 0, 40 and 80
// ms. The green clip starts at 40 ms and must be missing from frame 0 and present in frames 1 and
// 2.
TEST_F(CliTest, RendersACompositionToY4mFrameByFrame) {
  const std::string job = dir_.Write("job.json", kComposition);
  const RunResult r = Render(job, dir_.File("out.y4m"));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("3 frames, 64x48"), std::string::npos) << r.out;

  const Y4m y4m = ReadY4m(dir_.File("out.y4m"));
  EXPECT_EQ(y4m.width, 64);
  EXPECT_EQ(y4m.height, 48);
  EXPECT_EQ(y4m.fpsNum, 25);
  EXPECT_EQ(y4m.fpsDen, 1);
  // Has to be an ASSERT: Luma indexes the frames without a bounds check, so a short file would
  // make the loop read past the end.
  ASSERT_EQ(y4m.frames.size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    // The points come from the layout. Red covers 8 to 23 both ways, with (16, 16) in its middle.
    // Green starts at 64 - 16 - 8 = 40 across and 48 - 16 - 8 = 24 down, so (48, 32) is in its
    // middle. (32, 4) lies above both and shows the canvas.
    EXPECT_NEAR(y4m.Luma(f, 16, 16), kRedLuma, 3);
    EXPECT_NEAR(y4m.Luma(f, 32, 4), kBackgroundLuma, 3);
    EXPECT_NEAR(y4m.Luma(f, 48, 32), f == 0 ? kBackgroundLuma : kGreenLuma, 3) << "the green clip starts at 40 ms";
  }
}

// Runs the same composition through both commands that can write a PNG and tells the chosen frame
// by whether the green clip is there. Green starts at 40 ms, so time 0 lacks it and 80 ms has it.
TEST_F(CliTest, RenderToPngWritesTheFirstFrameAndPreviewTheFrameAtItsTime) {
  const std::string job = dir_.Write("job.json", kComposition);
  struct Case {
    std::vector<std::string> args;
    bool greenShown;
  };
  const Case cases[] = {
      {{"render", job, "-o", dir_.File("first.png")}, false},
      {{"preview", job, "--time", "0", "-o", dir_.File("first.png")}, false},
      {{"preview", job, "--time", "80", "-o", dir_.File("first.png")}, true},
      // Previews may go past the render's duration: the clips are unbounded.
      {{"preview", job, "--time", "5000", "-o", dir_.File("first.png")}, true},
      // The times --from and --to take: 0.08s and 00:00:05 are 80 and 5000 ms.
      {{"preview", job, "--time", "0.08s", "-o", dir_.File("first.png")}, true},
      {{"preview", job, "--time", "00:00:05", "-o", dir_.File("first.png")}, true},
  };
  for (const Case& c : cases) {
    // Every case has at least four arguments, which these indexes need. For a preview the trace
    // shows the time, as in "preview --time 80"; for the render it shows -o and the path.
    SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
    const RunResult r = e2e::RunCli(c.args);
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Png png = ReadPng(dir_.File("first.png"));
    ASSERT_EQ(png.width, 64);
    ASSERT_EQ(png.height, 48);
    EXPECT_EQ(png.channels, 3) << "a yuv420p canvas has no alpha";
    // These are the points of the .y4m test above. The frame has gone from RGB to 4:2:0 and back,
    // and points in the middle of a square keep clear of the edges, where shared chroma samples
    // mix neighbouring colours.
    ExpectRgbNear(png, 16, 16, 255, 0, 0, 6);
    ExpectRgbNear(png, 32, 4, 0x30, 0x50, 0xa0, 6);
    if (c.greenShown) {
      ExpectRgbNear(png, 48, 32, 0, 255, 0, 6);
    } else {
      ExpectRgbNear(png, 48, 32, 0x30, 0x50, 0xa0, 6);
    }
  }
}

// The 20x20 clip centred on a 40x40 canvas covers 10 to 29 both ways. (20, 20) is therefore inside
// and must be opaque, while (3, 3) and (36, 20) are outside and must keep the canvas's alpha of 0.
TEST_F(CliTest, PngOfATransparentCanvasKeepsItsAlpha) {
  const std::string job = dir_.Write("logo.json", R"({
    "background": {"canvas": {"width": 40, "height": 40, "format": "bgra", "color": "#00000000"}},
    "output": {"duration": 40},
    "clips": [{"url": "color:2040ff?width=20&height=20", "hAnchor": "centre", "vAnchor": "middle"}]
  })");
  const RunResult r = Render(job, dir_.File("logo.png"));
  ASSERT_EQ(r.status, 0) << Describe(r);
  const Png png = ReadPng(dir_.File("logo.png"));
  ASSERT_EQ(png.channels, 4);
  EXPECT_EQ(png.At(20, 20)[3], 255);
  // The tolerance is 2 and not 6 because this canvas is bgra, so the colour does not have to pass
  // through 4:2:0 chroma.
  ExpectRgbNear(png, 20, 20, 0x20, 0x40, 0xff, 2);
  EXPECT_EQ(png.At(3, 3)[3], 0);
  EXPECT_EQ(png.At(36, 20)[3], 0);
}

// The order shows in the colours: had the watermark been drawn before Grayscale ran, its yellow
// would have turned grey along with the frame, and blue would no longer be near 0 at (12, 12). The
// watermark covers 4 to 19 both ways, so (40, 30) shows the frame alone.
TEST_F(CliTest, WaterMarkJobRunsFrameEffectsBeforeDrawingTheWatermarks) {
  const std::string job = dir_.Write("wm.json", R"({
    "background": {"canvas": {"width": 64, "height": 48, "color": "#c03020"}},
    "output": {"duration": 40},
    "deinterlace": true,
    "frameEffects": [{"name": "Grayscale"}],
    "watermarks": [{"url": "color:ffff00?width=16&height=16", "x": 4, "y": 4}]
  })");
  const RunResult r = Render(job, dir_.File("wm.png"));
  ASSERT_EQ(r.status, 0) << Describe(r);
  const Png png = ReadPng(dir_.File("wm.png"));
  const auto grey = png.At(40, 30);
  // The canvas colour has red 192 and blue 32, far more than 6 apart, so the three channels can
  // agree like this just when the effect has run.
  EXPECT_NEAR(grey[0], grey[1], 6) << "the frame lost its colour";
  EXPECT_NEAR(grey[1], grey[2], 6) << "the frame lost its colour";
  ExpectRgbNear(png, 12, 12, 255, 255, 0, 6);  // drawn after the effect: still yellow
}

// The job names a single processor and its properties, with no clips, and the canvas is the
// picture it works on. Adding 40 to 32, 64 and 96 gives 72, 104 and 136, all well below 255, so no
// channel is clipped and the sums can be compared directly.
TEST_F(CliTest, AnyProcessorTheManagerMakesCanBeTheJob) {
  const std::string job = dir_.Write("bright.json", R"({
    "processor": "Brightness", "properties": {"amount": 40},
    "background": {"canvas": {"width": 32, "height": 32, "format": "rgb24", "color": "#204060"}},
    "output": {"duration": 40}
  })");
  const RunResult r = Render(job, dir_.File("bright.png"));
  ASSERT_EQ(r.status, 0) << Describe(r);
  ExpectRgbNear(ReadPng(dir_.File("bright.png")), 16, 16, 0x20 + 40, 0x40 + 40, 0x60 + 40, 2);
}

// Renders one composition straight to .y4m, then through each video file and back to .y4m.
// Comparing with the direct render, and not with computed colours, leaves the coding as the
// difference being measured.
TEST_F(CliTest, VideoOutputsReadBackAsBackgrounds) {
  dir_.Write("job.json", kComposition);
  ASSERT_EQ(Render(dir_.File("job.json"), dir_.File("direct.y4m")).status, 0);
  const Y4m direct = ReadY4m(dir_.File("direct.y4m"));
  ASSERT_EQ(direct.frames.size(), 3u);

  struct Case {
    const char* file;
    const char* codec;
    // Zero asks for byte-equal planes of the whole frame; any other value is the allowed
    // difference at three sample points.
    int tolerance;  // per luma sample
  };
  // FFV1 is lossless, so it gets 0. The empty codec name means that no --codec is passed and the
  // tool picks its own codec for .mp4.
  const Case cases[] = {{"lossless.mkv", "ffv1", 0}, {"default.mp4", "", 8}, {"mpeg4.mkv", "mpeg4", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> extra;
    // Tests the first character, which is the terminator for an empty name, so the default case
    // runs without the option.
    if (*c.codec) extra = {"--codec", c.codec};
    const RunResult encoded = Render(dir_.File("job.json"), dir_.File(c.file), extra);
    ASSERT_EQ(encoded.status, 0) << Describe(encoded);
    // The encoded file as the background of a job without clips: the
    // duration comes from the video, the path is relative to the job.
    const std::string replay = dir_.Write("replay.json", std::string(R"({"processor": "VideoComposite",
      "background": {"video": ")") + c.file + R"("}, "output": {"fps": 25}})");
    const RunResult replayed = Render(replay, dir_.File("replayed.y4m"));
    ASSERT_EQ(replayed.status, 0) << Describe(replayed);
    const Y4m back = ReadY4m(dir_.File("replayed.y4m"));
    ASSERT_EQ(back.frames.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
      if (c.tolerance == 0) {
        EXPECT_EQ(back.frames[f], direct.frames[f]) << "frame " << f << " changed through FFV1";
        continue;
      }
      // The middle of the red square, the bare canvas and the middle of the green one. Both sides
      // are read at the same frame index, so the late start of the green clip needs no special
      // case here.
      for (const auto& [x, y] : {std::pair{16, 16}, std::pair{32, 4}, std::pair{48, 32}}) {
        EXPECT_NEAR(back.Luma(f, x, y), direct.Luma(f, x, y), c.tolerance) << "frame " << f << " at " << x << ", " << y;
      }
    }
  }
}

// Gives each source frame its own colour, so that a repeated, dropped or shifted frame shows up as
// the wrong luma. The lumas are about 82, 145, 41 and 235, much further apart than the tolerances
// of 3 and 6 used below.
TEST_F(CliTest, VideoClipsOfTheOutputRateShowEachFrameOnceAndPreviewsAgree) {
  // A 4-frame FFV1 clip rendered by the tool itself: full-frame colour
  // clips, each for its own 40 ms.
  const std::string maker = dir_.Write("maker.json", R"({
    "background": {"canvas": {"width": 32, "height": 32}},
    "output": {"duration": 160},
    "clips": [
      {"url": "color:ff0000?width=32&height=32", "start": 0, "duration": 40},
      {"url": "color:00ff00?width=32&height=32", "start": 40, "duration": 40},
      {"url": "color:0000ff?width=32&height=32", "start": 80, "duration": 40},
      {"url": "color:ffffff?width=32&height=32", "start": 120, "duration": 40}
    ]
  })");
  // FFV1 keeps the four colours exact, so a difference found later comes from how the clip is
  // timed or drawn and not from its coding.
  ASSERT_EQ(Render(maker, dir_.File("clip.mkv"), {"--codec", "ffv1"}).status, 0);
  const int colours[4] = {e2e::Bt601Luma(255, 0, 0), e2e::Bt601Luma(0, 255, 0), e2e::Bt601Luma(0, 0, 255),
                          e2e::Bt601Luma(255, 255, 255)};
  // A fragment without outer braces, so that each use can add its own "output". The 32x32 clip at
  // (16, 8) covers 16 to 47 across and 8 to 39 down: (32, 24) is inside it and (4, 4) is on the
  // bare canvas, which is expected to be black.
  const std::string clipJob = R"("background": {"canvas": {"width": 64, "height": 48}},
    "clips": [{"url": "clip.mkv", "duration": "source", "x": 16, "y": 8}])";

  // From the start, and from 80 ms on (the composition is sought there).
  struct Case {
    const char* output;
    std::size_t firstFrame;
  };
  // firstFrame is the source frame that the output begins with. Starting at 80 ms with 40 ms a
  // frame gives 80 / 40 = 2, which leaves 4 - 2 = 2 frames, blue and then white.
  for (const Case& c : {Case{R"("output": {"duration": 160})", 0}, Case{R"("output": {"start": 80, "duration": 80})", 2}}) {
    SCOPED_TRACE(c.output);
    const std::string job = dir_.Write("clip.json", "{" + clipJob + ", " + c.output + "}");
    const RunResult r = Render(job, dir_.File("clip.y4m"));
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Y4m y4m = ReadY4m(dir_.File("clip.y4m"));
    ASSERT_EQ(y4m.frames.size(), 4 - c.firstFrame);
    for (std::size_t f = 0; f < y4m.frames.size(); ++f) {
      EXPECT_NEAR(y4m.Luma(f, 32, 24), colours[c.firstFrame + f], 3) << "output frame " << f;
      EXPECT_NEAR(y4m.Luma(f, 4, 4), e2e::Bt601Luma(0, 0, 0), 3) << "output frame " << f;
    }
  }
  // A preview shows the frame that the video displays at that time.
  const std::string job = dir_.Write("clip.json", "{" + clipJob + R"(, "output": {"duration": 160}})");
  // The times sit on both sides of the frame limits: 39 ms still belongs to frame 0 and 40 ms
  // begins frame 1; 119 ms is the last of frame 2 and 120 ms the first of frame 3. Rounding to the
  // nearest frame would fail at 39 and 119.
  for (const auto& [time, frame] : {std::pair{"0", 0}, std::pair{"39", 0}, std::pair{"40", 1}, std::pair{"119", 2},
                                    std::pair{"120", 3}}) {
    const RunResult r = e2e::RunCli({"preview", job, "--time", time, "-o", dir_.File("p.png")});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Png png = ReadPng(dir_.File("p.png"));
    // The PNG holds RGB, so its pixel is turned back into luma to be compared with the same table
    // as the video frames.
    const int luma = e2e::Bt601Luma(png.At(32, 24)[0], png.At(32, 24)[1], png.At(32, 24)[2]);
    EXPECT_NEAR(luma, colours[frame], 6) << "preview at " << time << " ms";
  }
}

// A plug-in that cannot be loaded is fatal to render, with the path in the message, but just a
// warning to list. VideoComposite must then be gone from the list while Grayscale stays, which
// shows which side each comes from.
TEST_F(CliTest, PluginOptionChoosesTheModule) {
  const std::string job = dir_.Write("job.json", kComposition);
  const RunResult missing = e2e::RunCli({"--plugin", dir_.File("nowhere.so"), "render", job, "-o", dir_.File("o.y4m")});
  EXPECT_EQ(missing.status, 1) << Describe(missing);
  EXPECT_NE(missing.err.find("cannot load the plug-in"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("nowhere.so"), std::string::npos) << missing.err;
  // Without the plug-in, list still shows the host's own processors.
  const RunResult list = e2e::RunCli({"--plugin", dir_.File("nowhere.so"), "list"});
  EXPECT_EQ(list.status, 0) << Describe(list);
  EXPECT_NE(list.err.find("warning"), std::string::npos) << list.err;
  EXPECT_NE(list.out.find("Grayscale"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("VideoComposite"), std::string::npos) << list.out;
  const RunResult given = e2e::RunCli({"--plugin", MONTARIX_PLUGIN_PATH, "render", job, "-o", dir_.File("o.y4m")});
  EXPECT_EQ(given.status, 0) << Describe(given);
}

// The demo's jobs, rendered as scripts/demo.sh does, from a copy of examples/.
TEST_F(CliTest, TheDemoJobsRender) {
  namespace fs = std::filesystem;
  // Works on a copy so that the outputs land in the temporary folder and not in the source tree.
  // The overloads used here throw on failure, which GoogleTest reports as a failed test.
  fs::copy(MONTARIX_EXAMPLES_DIR, dir_.File("examples"), fs::copy_options::recursive);
  // The output folders are made beforehand because the tool reports a missing folder as an error
  // and does not create it.
  fs::create_directories(dir_.File("out/media"));
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"examples/media/background.json", "out/media/background.mp4"},
      {"examples/media/loop.json", "out/media/loop.mkv"},
      {"examples/media/logo.json", "out/media/logo.png"},
      {"examples/demo.json", "out/demo.mp4"},
      {"examples/watermark.json", "out/watermark.mp4"},
      {"examples/moving-logo.json", "out/moving-logo.mp4"},
      {"examples/timecode.json", "out/timecode.mp4"},
      {"examples/screener.json", "out/screener.mp4"},
  };
  // Rendered in the listed order, media first, and the first failure ends the test, so later jobs
  // do not add errors of their own.
  for (const auto& [job, out] : steps) {
    const RunResult r = Render(dir_.File(job), dir_.File(out));
    ASSERT_EQ(r.status, 0) << job << ": " << Describe(r);
  }
  const RunResult r = e2e::RunCli({"preview", dir_.File("examples/demo.json"), "--time", "3000", "-o", dir_.File("p.png")});
  ASSERT_EQ(r.status, 0) << Describe(r);
  const Png png = ReadPng(dir_.File("p.png"));
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 360);
  // The logo is 80 wide with a margin of 24, so its left edge is at 640 - 24 - 80 = 536. The point
  // is 8 pixels inside that, at (544, 64).
  const auto logo = png.At(640 - 24 - 80 + 8, 24 + 40);  // the logo's red rim, top right
  EXPECT_GT(logo[0], logo[1] + 80) << "the red logo";
  EXPECT_GT(logo[0], logo[2] + 80) << "the red logo";
  // The point is (174, 54), counted from the 24 pixel margin at the top left. Near-equal channels
  // show that it is grey, and the level above 100 that it is light.
  const auto clip = png.At(24 + 150, 24 + 30);  // the looping clip, grey from 3000 ms
  EXPECT_NEAR(clip[0], clip[1], 8);
  EXPECT_NEAR(clip[1], clip[2], 8);
  EXPECT_GT(clip[0], 100) << "the clip's light background, not the dark video behind it";
}

// Looks for names of several kinds: processors, effects, a transition, a property and file
// endings. The empty stderr shows that the plug-in loaded, since list warns there when it cannot.
TEST_F(CliTest, ListNamesTheProcessorsAndOutputs) {
  const RunResult r = e2e::RunCli({"list"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  for (const char* name : {"VideoComposite", "VideoWaterMarkEffects", "FadeIn", "Wipe", "radius", ".mp4", ".y4m", ".png"}) {
    EXPECT_NE(r.out.find(name), std::string::npos) << name << " missing from:\n" << r.out;
  }
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTest, FailuresExitNonZeroWithTheReasonAndLeaveNoOutput) {
  // A fragment without its outer braces; each case puts it between "{" and its own keys, so that
  // the one thing wrong with the job is what the case adds.
  const std::string canvas = R"("background": {"canvas": {"width": 64, "height": 48}}, "output": {"duration": 80})";
  struct Case {
    const char* name;
    std::string job;      // empty: no job file is written
    const char* output;   // output file name
    std::vector<std::string> expected;  // all must appear on stderr
  };
  // The expected parts name the place in the job as well as the reason, as in clips[0].x. The
  // unreadable clip gives just the beginning of an error number, "[1002100", so any code that
  // starts that way is accepted.
  const Case cases[] = {
      {"bad JSON", "{\"clips\": [", "o.y4m", {"not valid JSON"}},
      {"unknown key", "{" + canvas + R"(, "clips": [{"url": "color:ff0000", "colour": 1}]})", "o.y4m",
       {"clips[0].colour", "unknown key"}},
      {"wrong type", "{" + canvas + R"(, "clips": [{"url": "color:ff0000", "x": "left"}]})", "o.y4m",
       {"clips[0].x", "integer"}},
      {"unknown processor", "{" + canvas + R"(, "processor": "NoSuchProcessor"})", "o.y4m",
       {"unknown processor \"NoSuchProcessor\"", "[10021005]"}},
      {"refused clip", "{" + canvas + R"(, "clips": [{"url": "color:ff0000", "width": 8, "height": 32}]})", "o.y4m",
       {"clips[0]", "refused", "[10021010] Width or height is too small"}},
      {"unreadable clip", "{" + canvas + R"(, "clips": [{"url": "missing.png"}]})", "o.y4m",
       {"clips[0]", "missing.png", "[1002100"}},
      {"unknown effect", "{" + canvas + R"(, "clips": [{"url": "color:ff0000", "effects": [{"name": "Sparkle"}]}]})",
       "o.y4m", {"clips[0].effects[0]", "Sparkle"}},
      {"unknown transition", "{" + canvas + R"(, "clips": [{"url": "color:ff0000", "transition": {"name": "Spin"}}]})",
       "o.y4m", {"clips[0].transition", "Bad transition name"}},
      {"refused property", "{" + canvas + R"(, "clips": [{"url": "color:ff0000", "effects": [{"name": "Blur", "properties": {"radius": 1000}}]}]})",
       "o.y4m", {"clips[0].effects[0]", "radius", "refused"}},
      {"markup on a colour", "{" + canvas + R"(, "clips": [{"url": "color:ff0000", "html": "<b>x</b>"}]})", "o.y4m",
       {"clips[0]", "text source"}},
      {"refused watermark", "{" + canvas + R"(, "watermarks": [{"url": "color:ff0000", "width": 8}]})", "o.y4m",
       {"watermarks[0]", "[10021010] Width or height is too small"}},
      {"unknown frame effect", "{" + canvas + R"(, "frameEffects": [{"name": "Sparkle"}]})", "o.y4m",
       {"frameEffects[0]", "Sparkle"}},
      {"missing background video", R"({"processor": "VideoComposite", "background": {"video": "nowhere.mp4"}})",
       "o.y4m", {"cannot open background video", "nowhere.mp4"}},
      {"canvas without duration", R"({"processor": "VideoComposite", "background": {"canvas": {"width": 8, "height": 8}}})",
       "o.y4m", {"duration"}},
      {"unknown output kind", "{" + canvas + R"(, "clips": []})", "o.avi", {"cannot tell what to write", ".y4m"}},
      {"unknown codec", "{" + canvas + R"(, "clips": []})", "o.mkv", {"unknown codec", "h265"}},
      {"codec the container cannot hold", R"({"background": {"canvas": {"width": 64, "height": 48}}, "output": {"duration": 40, "codec": "prores"}, "clips": []})",
       "o.mp4", {"mp4 files cannot hold prores", ".mov"}},
      {"missing job file", "", "o.y4m", {"cannot read job file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = c.job.empty() ? dir_.File("absent.json") : dir_.Write("job.json", c.job);
    std::vector<std::string> extra;
    // The option is chosen by the case's name, so renaming that case in the table would silently
    // run it without --codec.
    if (std::string(c.name) == "unknown codec") extra = {"--codec", "h265"};
    const RunResult r = Render(job, dir_.File(c.output), extra);
    EXPECT_EQ(r.status, 1) << Describe(r);
    // rfind with position 0 can match at the very start and nowhere else, so the message has to be
    // the first thing on stderr.
    EXPECT_EQ(r.err.rfind("montarix: error: ", 0), 0u) << r.err;
    for (const std::string& text : c.expected) {
      EXPECT_NE(r.err.find(text), std::string::npos) << "\"" << text << "\" missing from: " << r.err;
    }
    // Many cases share the name o.y4m and nothing deletes it in between, so a file left by one
    // case makes the later ones fail too; look at the first failure.
    EXPECT_FALSE(e2e::FileExists(dir_.File(c.output))) << "a failed render left " << c.output;
  }
}

// A file that cannot be opened reads as an empty string, so comparing with known non-empty
// contents also catches a deleted file. Binary mode keeps the bytes as they are.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the folder holds besides the named files (a render's leftovers).
std::vector<std::string> OtherFiles(const std::string& dir, const std::set<std::string>& known) {
  std::vector<std::string> others;
  // Looks at this folder alone, not inside subfolders, though a subfolder's own name is reported.
  // Hidden files are listed too, so a temporary file with a leading dot would be found.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!known.count(name)) others.push_back(name);
  }
  return others;
}

// A render first makes a real video, which then serves as both the background and the output of a
// second job. The refusal has to come before the output is opened for writing, or the input would
// already be cut short.
TEST_F(CliTest, AnOutputOverAnInputIsRefusedAndTheInputKept) {
  const std::string job = dir_.Write("job.json", kComposition);
  ASSERT_EQ(Render(job, dir_.File("in.y4m")).status, 0);
  const std::string before = ReadBytes(dir_.File("in.y4m"));
  // Every spelling the host opens as the same file.
  const std::string spellings[] = {
      "in.y4m",
      "file://" + dir_.File("in.y4m"),
      "file://localhost" + dir_.File("in.y4m"),
      "file://" + dir_.File("in%2Ey4m"),
      "file://" + dir_.File("in.y4m") + "?vstreamid=0",
  };
  for (const std::string& url : spellings) {
    SCOPED_TRACE(url);
    const std::string replay = dir_.Write("replay.json", R"({"processor": "VideoComposite",
      "background": {"video": ")" + url + R"("}, "output": {"duration": 80}})");
    // The output path is spelled with "/./", so it differs as text from each of the input
    // spellings, and comparing strings would not find the clash. "%2E" in one of the inputs is the
    // escaped dot of in.y4m.
    const RunResult r = Render(replay, dir_.path() + "/./in.y4m");
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("is an input of the job"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(dir_.File("in.y4m")), before);
  }
}

// The cases fail at different points: after frames were written, at a clip that cannot be read and
// at a codec that does not fit the container. In each the older file must keep its contents and no
// partial file may stay beside it.
TEST_F(CliTest, AFailedRenderLeavesAnOlderOutputAsItWas) {
  ASSERT_TRUE(e2e::WriteSizeChangingMpeg1(dir_.File("size.m1v"), 10));
  const std::string canvas = R"("background": {"canvas": {"width": 64, "height": 48}}, "output": {"duration": 80})";
  struct Case {
    const char* name;
    std::string job;
    const char* output;
    const char* expected;
  };
  const Case cases[] = {
      // Fails at the eleventh frame, after ten were written.
      {"size change in .y4m", R"({"processor": "VideoComposite", "background": {"video": "size.m1v"},
        "output": {"duration": 800}})", "old.y4m", "frames of one file must keep their size"},
      {"unreadable clip", "{" + canvas + R"(, "clips": [{"url": "missing.png"}]})", "old.mkv", "missing.png"},
      {"codec the container cannot hold", R"({"background": {"canvas": {"width": 64, "height": 48}}, "output": {"duration": 40, "codec": "prores"}, "clips": []})",
       "old.mp4", "mp4 files cannot hold prores"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string older = dir_.Write(c.output, "an older render");
    const RunResult r = Render(dir_.Write("job.json", c.job), older);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(older), "an older render");
    EXPECT_EQ(OtherFiles(dir_.path(), {"size.m1v", "job.json", c.output}), std::vector<std::string>{});
    // Removed because the next case lists its own output as known and not this one; left in place,
    // the file would be reported as a leftover there.
    std::filesystem::remove(older);
  }
}

// The stream has ten 64x48 pictures and then ten of 320x240. At 25 fps the 800 ms take 20 frames,
// so the render has to cross the change of size. Unlike .y4m output of the same stream, this job
// must succeed.
TEST_F(CliTest, ABackgroundThatChangesSizeIsScaledToItsFirstSize) {
  ASSERT_TRUE(e2e::WriteSizeChangingMpeg1(dir_.File("size.m1v"), 10));
  const std::string job = dir_.Write("job.json", R"({"processor": "VideoComposite",
    "background": {"video": "size.m1v"}, "output": {"fps": 25, "duration": 800}})");
  // A lossless file keeps the levels for the checks below; it is then rendered to .y4m, the format
  // the harness can read sample by sample.
  const RunResult r = Render(job, dir_.File("out.mkv"), {"--codec", "ffv1"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("20 frames, 64x48"), std::string::npos) << r.out;

  const std::string replay = dir_.Write("replay.json", R"({"processor": "VideoComposite",
    "background": {"video": "out.mkv"}, "output": {"fps": 25}})");
  const RunResult replayed = Render(replay, dir_.File("out.y4m"));
  ASSERT_EQ(replayed.status, 0) << Describe(replayed);
  const Y4m back = ReadY4m(dir_.File("out.y4m"));
  EXPECT_EQ(back.width, 64);
  EXPECT_EQ(back.height, 48);
  ASSERT_EQ(back.frames.size(), 20u);
  // Every frame is one source picture whole: its left level L at the left
  // edge, L + 40 at the right edge (a picture cut to the first size instead
  // of scaled would show L on both). The last ones come from the 320x240
  // half of the stream.
  for (std::size_t f = 0; f < back.frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    // The level is read from the frame and not worked out from f, so these checks hold whichever
    // source picture the frame shows. The columns 28 and 36 lie on either side of the middle at
    // 32.
    const int level = back.Luma(f, 4, 24);
    EXPECT_NEAR(back.Luma(f, 4, 4), level, 3);
    EXPECT_NEAR(back.Luma(f, 28, 44), level, 3);
    EXPECT_NEAR(back.Luma(f, 36, 4), level + 40, 3);
    EXPECT_NEAR(back.Luma(f, 60, 44), level + 40, 3);
  }
  EXPECT_NEAR(back.Luma(0, 4, 24), 60, 3);
  // Picture 10 is the first large one, with level 60 + 5 * 10 = 110. A last frame of at least 107
  // therefore comes from the second half, and the loop above has really tested scaled pictures.
  EXPECT_GE(back.Luma(19, 4, 24), 60 + 5 * 10 - 3);
}

// One job, two outputs: a still needs a single frame and so no length, while a video of an endless
// canvas does. The second render must fail and tell the user which key to add.
TEST_F(CliTest, APngOfACanvasNeedsNoDuration) {
  const std::string job = dir_.Write("job.json", R"({"background": {"canvas": {"width": 64, "height": 48,
    "color": "#3050a0"}}, "clips": [{"url": "color:ff0000?width=16&height=16", "x": 8, "y": 8}]})");
  const RunResult r = Render(job, dir_.File("still.png"));
  ASSERT_EQ(r.status, 0) << Describe(r);
  const Png png = ReadPng(dir_.File("still.png"));
  ASSERT_EQ(png.width, 64);
  ExpectRgbNear(png, 16, 16, 255, 0, 0, 6);
  ExpectRgbNear(png, 32, 4, 0x30, 0x50, 0xa0, 6);
  const RunResult video = Render(job, dir_.File("moving.y4m"));
  EXPECT_EQ(video.status, 1) << Describe(video);
  EXPECT_NE(video.err.find("needs \"output\": {\"duration\": MS}"), std::string::npos) << video.err;
}

TEST_F(CliTest, CommandLineMistakesAreUsageErrors) {
  const std::string job = dir_.Write("job.json", kComposition);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"render"},
      {"preview", job, "-o", dir_.File("p.png")},          // no --time
      {"preview", job, "--time", "-5", "-o", dir_.File("p.png")},
      {"frobnicate"},
  };
  for (const auto& args : cases) {
    const RunResult r = e2e::RunCli(args);
    // Asks just for some failure status with a message; command_line_test.cpp pins the exact
    // numbers. The separate check for -1 tells a crash from a refusal, since -1 also differs from
    // 0.
    EXPECT_NE(r.status, 0) << Describe(r);
    EXPECT_NE(r.status, -1) << "crashed: " << Describe(r);
    EXPECT_FALSE(r.err.empty());
  }
  // The command line is well formed here, so this is a failure of the run, with status 1, and the
  // message has to name the ending that preview can write.
  const RunResult video = e2e::RunCli({"preview", job, "--time", "10", "-o", dir_.File("p.mp4")});
  EXPECT_EQ(video.status, 1) << Describe(video);
  EXPECT_NE(video.err.find(".png"), std::string::npos) << video.err;
}

}  // namespace
