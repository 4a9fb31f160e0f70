// Layers that move and texts that change per frame, rendered by the tool on
// canvases and read back from the .y4m files it writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

using e2e::Ffmpeg;

using e2e::RunResult;
using e2e::TempDir;
using e2e::Y4m;

// The defaults are what BrightBox returns for a frame with no bright sample, so a layer that is
// not drawn compares unequal to any expected place instead of looking like a box at 0,0.
struct Box {
  int left = -1, top = -1, width = 0, height = 0;
};

// The box of luma samples above `floor` in a frame.
Box BrightBox(const Y4m& y4m, std::size_t frame, int floor = 60) {
  // The edges start inverted (left past the last column, right before the first), so the first
  // bright sample sets all four and right stays -1 if none is found.
  int left = y4m.width, top = y4m.height, right = -1, bottom = -1;
  for (int y = 0; y < y4m.height; ++y) {
    for (int x = 0; x < y4m.width; ++x) {
      // Strictly above the floor: with the default of 60, black at luma 16 is out and white at 235
      // is in, while a faint edge sample of 60 or less does not widen the box.
      if (y4m.Luma(frame, x, y) <= floor) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  // Both edges are inclusive, hence the + 1: bright columns 0 to 31 give a width of 32.
  return {left, top, right - left + 1, bottom - top + 1};
}

// Renders a job (its "watermarks" or "clips" entry given) on a black
// 640 x height canvas at `fps` to a .y4m and reads it back.
Y4m Render(const TempDir& dir, const std::string& layers, int durationMs, int fps = 20, int height = 360) {
  // The layers text is spliced in as it stands, as the last member of the job object, so it must
  // be a whole `"watermarks": [...]` or `"clips": [...]` entry without a comma at either end.
  const std::string job = dir.Write("job.json", "{\"background\": {\"canvas\": {\"width\": 640, \"height\": " +
                                                    std::to_string(height) + "}}, "
                                                "\"output\": {\"fps\": " + std::to_string(fps) +
                                                    ", \"duration\": " + std::to_string(durationMs) + "}, " + layers + "}");
  std::vector<std::string> args = {"render", job, "-o", dir.File("out.y4m"), "-q"};
  const RunResult r = e2e::RunCli(args);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so compile
  // only in void functions. A failed render is recorded and the test goes on with whatever was
  // read, so a caller must check the frame count before it relies on an index.
  EXPECT_EQ(r.status, 0) << r.err;
  Y4m y4m;
  std::string error;
  EXPECT_TRUE(e2e::ReadY4m(dir.File("out.y4m"), &y4m, &error)) << error;
  return y4m;
}

// Keys every 50 ms (a frame at 20 fps), key i at x = 7i + i % 3.
std::string ManyKeys(int count) {
  // The i % 3 makes the steps uneven (x = 0, 8, 16, 21, 29, ...), so a frame placed by extending a
  // neighbouring segment would usually miss its pixel. Key 17 is at 119 + 2 = 121 and key 55 at
  // 385 + 1 = 386, the numbers the table below expects.
  std::string keys = "\"keyframes\": [";
  for (int i = 0; i < count; ++i) {
    keys += (i ? ", " : "") + std::string("{\"time\": ") + std::to_string(50 * i) + ", \"x\": " +
            std::to_string(7 * i + i % 3) + "}";
  }
  return keys + "]";
}

// A white box keyed across the frame; at 20 fps frame i is shown at i * 50 ms.
TEST(Keyframes, PlaceEachFrameToThePixel) {
  // Ends in a comma because each case appends its own keys after it.
  const std::string box = "\"url\": \"color:FFFFFF?width=32&height=16\", ";
  struct Case {
    const char* name;
    std::string layer;
    // At 20 fps a frame's time is its number times 50 ms. With "start": 500, key times count from
    // the layer's start: the key at 500 is reached at 1000 ms, frame 20, and frame 30 is halfway
    // to the next, (40 + 140) / 2 = 90. Ease-in-out matches 3t² - 2t³: frame 10 is t = 0.25, which
    // gives 0.15625 * 600 = 93.75, so 94. For the anchors, x 0 is 640 - 32 = 608 and y 0 is 120 -
    // 16 = 104, and frame 10 gives 608 - 16.67 = 591.33, so 591.
    std::vector<std::array<int, 5>> frames;  // frame, left, top, width, height
  } cases[] = {
      {"linear: halfway at 1 s, held after the last key",
       box + "\"keyframes\": [{\"time\": 0, \"x\": 0, \"y\": 100}, {\"time\": 2000, \"x\": 600}]",
       {{0, 0, 100, 32, 16}, {10, 150, 100, 32, 16}, {20, 300, 100, 32, 16}, {40, 600, 100, 32, 16},
        {55, 600, 100, 32, 16}}},
      {"before the first key the first holds; y held from the key before",
       box + "\"start\": 500, \"keyframes\": [{\"time\": 500, \"x\": 40, \"y\": 8}, {\"time\": 1500, \"x\": 140}]",
       {{10, 40, 8, 32, 16}, {20, 40, 8, 32, 16}, {30, 90, 8, 32, 16}, {50, 140, 8, 32, 16}}},
      {"ease-in-out: slow at the ends (a quarter of the way in: 15.6 % of the distance)",
       box + "\"keyframes\": [{\"time\": 0, \"x\": 0, \"easing\": \"ease-in-out\"}, {\"time\": 2000, \"x\": 600}]",
       {{10, 94, 0, 32, 16}, {20, 300, 0, 32, 16}, {30, 506, 0, 32, 16}}},
      {"hold: stays until the next key's time",
       box + "\"keyframes\": [{\"time\": 0, \"x\": 10, \"easing\": \"hold\"}, {\"time\": 1000, \"x\": 400}]",
       {{0, 10, 0, 32, 16}, {19, 10, 0, 32, 16}, {20, 400, 0, 32, 16}}},
      {"anchors: offsets from the right and bottom edges, rounded to the nearest pixel",
       box + "\"hAnchor\": \"right\", \"vAnchor\": \"bottom\", "
             "\"keyframes\": [{\"time\": 0, \"x\": 0, \"y\": 0}, {\"time\": 3000, \"x\": -100, \"y\": -10}]",
       {{0, 608, 104, 32, 16}, {10, 591, 102, 32, 16}}},  // 1/6 of the way: 16.67 and 1.67 pixels
      {"a key on every frame: each frame in its own key's segment", box + ManyKeys(56),
       {{0, 0, 0, 32, 16}, {1, 8, 0, 32, 16}, {17, 121, 0, 32, 16}, {54, 378, 0, 32, 16}, {55, 386, 0, 32, 16}}},
      {"one side keeps the aspect; sizes move too",
       box + "\"keyframes\": [{\"time\": 0, \"x\": 0, \"y\": 0, \"width\": 32}, {\"time\": 1000, \"width\": 96}]",
       {{0, 0, 0, 32, 16}, {10, 0, 0, 64, 32}, {20, 0, 0, 96, 48}}},
  };
  // The same layers and the same expected boxes go through both lists, so motion has to come out
  // alike for watermarks and for clips.
  for (const char* list : {"watermarks", "clips"}) {
    for (const Case& c : cases) {
      // Render uses fixed file names, so each case gets a folder of its own and cannot read back
      // the output of the case before.
      TempDir dir;
      const Y4m y4m = Render(dir, std::string("\"") + list + "\": [{" + c.layer + "}]", 2800, 20, 120);
      // 2800 ms at 20 fps is 56 frames, so 55 is the highest frame a case may list. This is an
      // ASSERT because the loop below indexes by those numbers.
      ASSERT_EQ(y4m.frames.size(), 56u) << c.name;
      for (const auto& [frame, left, top, width, height] : c.frames) {
        const Box b = BrightBox(y4m, static_cast<std::size_t>(frame));
        // The extra parentheses keep the commas inside the braces and template arguments from
        // being taken as separators of the macro's arguments.
        EXPECT_EQ((std::array<int, 4>{b.left, b.top, b.width, b.height}), (std::array<int, 4>{left, top, width, height}))
            << list << ", " << c.name << ": frame " << frame;
      }
    }
  }
}

// A moving layer keeps its place in the stack: the white box keyed across
// the frame passes under the grey one stacked above it.
TEST(Keyframes, AMovingLayerStaysUnderTheLayersAboveIt) {
  for (const char* list : {"watermarks", "clips"}) {
    SCOPED_TRACE(list);
    TempDir dir;
    const Y4m y4m = Render(dir, std::string("\"") + list + "\": ["
                                "{\"url\": \"color:FFFFFF?width=32&height=16\", "
                                "\"keyframes\": [{\"time\": 0, \"x\": 0, \"y\": 0}, {\"time\": 2000, \"x\": 600}]}, "
                                "{\"url\": \"color:808080?width=64&height=32\", \"x\": 280, \"y\": 0}]",
                           1500, 20, 120);
    // 1500 ms at 20 fps; the samples below go up to frame 20.
    ASSERT_EQ(y4m.frames.size(), 30u);
    EXPECT_EQ(y4m.Luma(0, 8, 8), 235) << "the box at the start";
    // At 1 s the white box covers x 300 to 331, inside the grey one's 280 to 343, so a sample at
    // 310 lies in both. In frame 0 only the grey is there; if the moving box were drawn on top,
    // frame 20 would read 235 instead.
    EXPECT_EQ(y4m.Luma(20, 310, 8), y4m.Luma(0, 310, 8)) << "the box at 300 at 1 s, under the grey";
    // The sample is on the box's leftmost column (150 to 181), away from the grey box, which shows
    // that the white one really moves and is not just hidden.
    EXPECT_EQ(y4m.Luma(10, 150, 8), 235) << "the box at 150 at 0.5 s";
  }
}

// The first key gives no opacity and the layer starts fully opaque; the second takes it to 0 at 1
// s. The samples at 110,110 lie well inside the 32x32 square at 100,100, so no edge affects them.
TEST(Keyframes, OpacityFadesThroughTheOpacityEffect) {
  TempDir dir;
  const Y4m y4m = Render(dir,
                         "\"watermarks\": [{\"url\": \"color:FFFFFF?width=32&height=32\", \"x\": 100, \"y\": 100, "
                         "\"keyframes\": [{\"time\": 0}, {\"time\": 1000, \"opacity\": 0}]}]",
                         1500);
  // White is luma 235 on black's 16: a fade is 16 + 219 * opacity.
  EXPECT_EQ(y4m.Luma(0, 110, 110), 235);
  // Halfway, at 0.5 s: 219 / 2 is 109 in integers, so 125 is expected, and the tolerance of 2
  // takes up the rounding in blending.
  EXPECT_NEAR(y4m.Luma(10, 110, 110), 16 + 219 / 2, 2);
  EXPECT_EQ(y4m.Luma(20, 110, 110), 16);
  // The last frame, past the last key: the opacity of 0 is held and does not spring back.
  EXPECT_EQ(y4m.Luma(29, 110, 110), 16);
}

// Each row breaks one rule, in a watermark's keys or in the job's own. The run must exit with
// status 1, name the faulty key on stderr and leave no output file. The expected texts are parts
// of the message, so wording around them can change without breaking a row.
TEST(Keyframes, BadMotionIsAJobErrorNamingItsKey) {
  struct Case {
    const char* layer;  // added to a watermark's keys
    // Spliced in before "background", so a text that is not empty has to end with its own comma.
    const char* top;    // added to the job's keys
    const char* says;
  } cases[] = {
      {"\"keyframes\": []", "", "keyframes: needs at least one key"},
      {"\"keyframes\": [{\"x\": 1}]", "", "keyframes[0]: needs a \"time\""},
      {"\"keyframes\": [{\"time\": 100}, {\"time\": 100}]", "", "keyframes[1].time: must be later than the key before (100 ms)"},
      {"\"keyframes\": [{\"time\": 0, \"opacity\": 1.5}]", "", "keyframes[0].opacity: must be a number from 0 to 1"},
      {"\"keyframes\": [{\"time\": 0, \"easing\": \"bouncy\"}]", "", "keyframes[0].easing: unknown value"},
      {"\"keyframes\": [{\"time\": 0, \"width\": 8}]", "", "keyframes[0].width"},
      {"\"bounce\": 50, \"jump\": 1000", "", "give one"},
      {"\"bounce\": 0", "", "bounce: must be a number from 1 to 100000"},
      {"\"tile\": {\"spacing\": [8, 100]}", "", "tile.spacing[0]"},
      {"\"tile\": {}, \"jump\": 500", "", "does not move"},
      {"\"angle\": 720", "", "angle: must be a number from -360 to 360"},
      {"\"url\": \"text:x\", \"html\": \"{frames}\"", "", "html: \"{frames}\" is not a field"},
      {"\"url\": \"text:x\", \"html\": \"{date:}\"", "", "{date:} needs a format"},
      {"", "\"clock\": \"yesterday\", ", "clock: must be \"YYYY-MM-DD HH:MM:SS\""},
      {"", "\"seed\": -1, ", "seed:"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // rfind with position 0 tests for a prefix. A row that begins with "url" brings its own
    // source, and adding the white default too would put the key into the object twice.
    const bool ownUrl = std::string(c.layer).rfind("\"url\"", 0) == 0;
    // The comma is written only between the default url and a layer that is not empty: an empty
    // layer gives {"url": "color:FFFFFF"}, and one with its own url is wrapped as it is.
    const std::string layer = "{" + std::string(ownUrl ? "" : "\"url\": \"color:FFFFFF\"") +
                              (*c.layer && !ownUrl ? ", " : "") + c.layer + "}";
    const std::string job = dir.Write("job.json", std::string("{") + c.top +
                                                      "\"background\": {\"canvas\": {\"width\": 64, \"height\": 64}}, "
                                                      "\"output\": {\"duration\": 40}, \"watermarks\": [" + layer + "]}");
    const RunResult r = e2e::RunCli({"render", job, "-o", dir.File("out.y4m")});
    EXPECT_EQ(r.status, 1) << c.layer << c.top;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.layer << c.top << ": " << r.err;
    EXPECT_FALSE(e2e::FileExists(dir.File("out.y4m"))) << c.layer << c.top;
  }
}

// The picture `montarix preview` writes for a text watermark at `ms` on a
// 480x48 canvas at `fps`.
e2e::Png PreviewText(const TempDir& dir, const std::string& html, const std::string& fps, int64_t ms) {
  // The frame rate is passed as text and written as a bare JSON number, so 29.97 reaches the job
  // exactly as spelled. The html goes in unescaped and must hold no double quote or backslash.
  const std::string job =
      dir.Write("text.json", "{\"background\": {\"canvas\": {\"width\": 480, \"height\": 48}}, \"output\": {\"fps\": " +
                                 fps + "}, \"watermarks\": [{\"url\": \"text:x?size=20\", \"html\": \"" + html + "\", \"x\": 4}]}");
  const RunResult r = e2e::RunCli({"preview", job, "--time", std::to_string(ms), "-o", dir.File("text.png")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The picture is loaded and returned, so a second call with the same folder may write over
  // text.json and text.png while the first result stays usable.
  e2e::Png png;
  std::string error;
  EXPECT_TRUE(e2e::ReadPng(dir.File("text.png"), &png, &error)) << error;
  return png;
}

// Each field drawn on a frame looks exactly like its value drawn as a
// static text there (drop-frame values as libavutil counts them, see
// text_fields_test).
TEST(TextFields, ShowTheFrameTheyAreOn) {
  // {time} shows the start of the frame on screen, not the time asked for: 60100 ms at 29.97 fps
  // falls in frame 1801, which starts at 1801 * 1001 / 30 = 60093 ms. Drop-frame labels skip two
  // numbers a minute except each tenth one, so frame 1801 is labelled as 1803 = 60 * 30 + 3, or
  // 00:01:00;03. At 59.94 fps four are skipped: 54 * 4 = 216 in an hour, so frame 216000 reads 3 s
  // and 36 frames past it.
  const struct {
    const char* fps;
    int64_t ms;
    const char* shows;
  } cases[] = {
      {"25", 0, "0 00:00:00:00 00:00:00.000"},
      {"25", 40, "1 00:00:00:01 00:00:00.040"},
      {"25", 960, "24 00:00:00:24 00:00:00.960"},
      {"25", 1000, "25 00:00:01:00 00:00:01.000"},
      {"25", 3600040, "90001 01:00:00:01 01:00:00.040"},
      {"29.97", 60100, "1801 00:01:00;03 00:01:00.093"},
      {"29.97", 600001, "17982 00:10:00;00 00:09:59.999"},
      {"59.94", 3603600, "216000 01:00:03;36 01:00:03.600"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Both pictures come from the same job but for the html, so equal pixels mean that the fields
    // expanded to exactly the expected words, with no need to read the text.
    const e2e::Png fields = PreviewText(dir, "{frame} {timecode} {time}", c.fps, c.ms);
    const e2e::Png plain = PreviewText(dir, c.shows, c.fps, c.ms);
    // Guards the comparison below: two pictures that failed to load would both be empty and so
    // equal.
    ASSERT_EQ(fields.width, 480);
    EXPECT_TRUE(fields.pixels == plain.pixels) << c.fps << " fps at " << c.ms << " ms: not \"" << c.shows << "\"";
  }
}

// Through a whole render: every frame's number, and the picture redrawn
// only for the frames whose words change.
TEST(TextFields, RenderEveryFrameLikeItsStaticText) {
  TempDir dir;
  const std::string text = "\"url\": \"text:x?size=20\", \"x\": 4, \"y\": 4";
  const Y4m fields = Render(dir, "\"watermarks\": [{" + text + ", \"html\": \"{frame} {time}\"}]", 1500, 20);
  ASSERT_EQ(fields.frames.size(), 30u);
  // The first frame, the next one, the last before the seconds turn over and the last of the
  // render.
  for (int frame : {0, 1, 19, 29}) {
    TempDir one;
    const std::string ms = std::to_string(frame * 50);
    // Builds the expected words with the milliseconds padded to three digits: frame 1 gives "1
    // 00:00:00.050" and frame 29 gives 29 / 20 = 1 s and 9 * 50 = 450 ms, "29 00:00:01.450". The
    // single seconds digit after "00:00:0" holds only for renders under 10 s.
    const std::string shows = std::to_string(frame) + " 00:00:0" + std::to_string(frame / 20) + "." +
                              std::string(3 - std::to_string(frame % 20 * 50).size(), '0') + std::to_string(frame % 20 * 50);
    // Renders just this one frame, with the words as static text: the output starts at the frame's
    // time and lasts 50 ms, one frame at 20 fps. Its frame 0 is therefore the counterpart of the
    // long render's frame of that number.
    const std::string job = one.Write(
        "job.json", "{\"background\": {\"canvas\": {\"width\": 640, \"height\": 360}}, \"output\": {\"fps\": 20, "
                    "\"start\": " + ms + ", \"duration\": 50}, \"watermarks\": [{" + text + ", \"html\": \"" + shows + "\"}]}");
    ASSERT_EQ(e2e::RunCli({"render", job, "-o", one.File("one.y4m"), "-q"}).status, 0);
    Y4m plain;
    std::string error;
    ASSERT_TRUE(e2e::ReadY4m(one.File("one.y4m"), &plain, &error)) << error;
    EXPECT_TRUE(plain.frames.at(0) == fields.frames[frame]) << "frame " << frame << " is not \"" << shows << "\"";
  }
}

// A background's own timecode counts on from its first frame; {file} is
// its name, escaped for markup.
TEST(TextFields, TimecodeFollowsTheSourcesOwn) {
  TempDir dir;
  // The ampersand is there on purpose: put into markup unescaped it would start an entity, so
  // {file} has to come out like the &amp; that the static text below spells by hand.
  const std::string source = dir.File("a&b.mp4");
  ASSERT_TRUE(e2e::Ffmpeg("-f lavfi -i color=c=black:size=320x48:rate=25 -frames:v 8 -timecode 00:59:59:20 "
                          "-pix_fmt yuv420p '" + source + "'"));
  // The name keeps the job and output files of each call apart, as all of them share one folder.
  // The checks inside are EXPECTs because the lambda returns a value.
  const auto render = [&](const std::string& html, const std::string& name, const std::string& video = "a&b.mp4") {
    const std::string job = dir.Write(name + ".json", "{\"background\": {\"video\": \"" + video + "\"}, \"watermarks\": "
                                                      "[{\"url\": \"text:x?size=20\", \"html\": \"" + html + "\"}]}");
    EXPECT_EQ(e2e::RunCli({"render", job, "-o", dir.File(name + ".y4m"), "-q"}).status, 0);
    Y4m y4m;
    std::string error;
    EXPECT_TRUE(e2e::ReadY4m(dir.File(name + ".y4m"), &y4m, &error)) << error;
    return y4m;
  };
  const Y4m fields = render("{timecode} {file}", "fields");
  const Y4m plain = render("01:00:00:00 a&amp;b.mp4", "plain");
  ASSERT_EQ(fields.frames.size(), 8u);
  // The source starts at 00:59:59:20 and runs at 25 fps, so five frames on the label rolls over to
  // 01:00:00:00.
  EXPECT_TRUE(fields.frames[5] == plain.frames[5]);
  // One frame earlier the label is still 00:59:59:24. The difference shows that the field changes
  // per frame and that the comparison can tell two labels apart.
  EXPECT_FALSE(fields.frames[4] == plain.frames[4]);

  // At 29.97 fps frame k starts at k * 1001 / 30 ms, kept in whole ms (33,
  // 67, 100, ...): the frames since the start are rounded, so every label
  // follows the one before (truncated, frame 1 would say ;00 again and
  // frame 3 ;02).
  ASSERT_TRUE(e2e::Ffmpeg("-f lavfi -i color=c=black:size=320x48:rate=30000/1001 -frames:v 6 -timecode '00:00:00;00' "
                          "-pix_fmt yuv420p '" + dir.File("ntsc.mp4") + "'"));
  const Y4m counted = render("{timecode}", "counted", "ntsc.mp4");
  ASSERT_EQ(counted.frames.size(), 6u);
  // Frames 1 and 3 are the ones where truncating would show: 33 ms is 0.989 of a frame and 100 ms
  // is 2.997 frames. Frame 2, at 67 ms, is 2.008 and would come out right either way.
  for (int frame : {1, 3}) {
    const Y4m label = render("00:00:00;0" + std::to_string(frame), "label" + std::to_string(frame), "ntsc.mp4");
    ASSERT_EQ(label.frames.size(), 6u);
    EXPECT_TRUE(counted.frames[frame] == label.frames[frame]) << "frame " << frame;
  }
}

// The one-line command's motion on a black video with a white 24x16 logo.
class MotionCommand : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test has its own folder and its own logo in
  // it.
  void SetUp() override {
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=white:size=24x16 -frames:v 1 '" + dir_.File("logo.png") + "'"));
  }
  // Writes a black 160x90 clip of seconds * fps frames and returns its path. FFV1 is lossless, so
  // the black reaches the tool unaltered by compression.
  std::string Background(const std::string& name, int seconds, int fps) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(Ffmpeg("-f lavfi -i color=c=black:size=160x90:rate=" + std::to_string(fps) + ":duration=" +
                       std::to_string(seconds) + " -c:v ffv1 '" + path + "'"));
    return path;
  }
  // An empty output leaves out both -o and -q; the --print-job calls use this and read the job
  // from stdout. The status is not checked here, since some tests expect a failure.
  RunResult Watermark(const std::string& input, std::vector<std::string> options, const std::string& output) {
    std::vector<std::string> args = {"watermark", input, "--image", dir_.File("logo.png")};
    args.insert(args.end(), options.begin(), options.end());
    if (!output.empty()) args.insert(args.end(), {"-o", output, "-q"});
    return e2e::RunCli(args);
  }
  Y4m Read(const std::string& path) {
    Y4m y4m;
    std::string error;
    EXPECT_TRUE(e2e::ReadY4m(path, &y4m, &error)) << error;
    return y4m;
  }
  TempDir dir_;
};

TEST_F(MotionCommand, MoveRendersAsItsPrintedJob) {
  const std::string input = Background("bg.mkv", 3, 10);
  // The second list mixes the forms a key can take: times as 0, 00:00:01.500 and 2s, and places as
  // a name or as x,y. The comma separates keys as well as coordinates, and the colon also occurs
  // within a time, so this list checks that they are told apart.
  for (const std::string& move : {std::string("0s:top-left,1s:bottom-right,2.5s:top-right"),
                                  std::string("0:10,20,00:00:01.500:100,-4,2s:center")}) {
    // The job printed for a command line must render to the same frames as the command itself, so
    // the two ways of asking for motion cannot drift apart.
    const RunResult printed = Watermark(input, {"--move", move, "--print-job"}, "");
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_NE(printed.out.find("\"keyframes\""), std::string::npos) << printed.out;
    const std::string job = dir_.Write("printed.json", printed.out);
    ASSERT_EQ(Watermark(input, {"--move", move}, dir_.File("line.y4m")).status, 0);
    ASSERT_EQ(e2e::RunCli({"render", job, "-o", dir_.File("job.y4m"), "-q"}).status, 0);
    const Y4m line = Read(dir_.File("line.y4m"));
    ASSERT_EQ(line.frames.size(), 30u) << move;
    EXPECT_TRUE(line.frames == Read(dir_.File("job.y4m")).frames) << move;
    // Only the first list starts with "0s:", so its second character picks it out; the positions
    // below are worked out for that one alone.
    if (move[1] == 's') {
      // top-left (20,20) to bottom-right (160-24-20, 90-16-20) in 1 s.
      const Box start = BrightBox(line, 0), half = BrightBox(line, 5), corner = BrightBox(line, 10);
      EXPECT_EQ((std::array<int, 2>{start.left, start.top}), (std::array<int, 2>{20, 20}));
      // Frame 5 at 10 fps is 0.5 s, the midpoint of the first segment: (20 + 116) / 2 = 68 and (20
      // + 54) / 2 = 37.
      EXPECT_EQ((std::array<int, 2>{half.left, half.top}), (std::array<int, 2>{68, 37}));
      EXPECT_EQ((std::array<int, 2>{corner.left, corner.top}), (std::array<int, 2>{116, 54}));
    }
  }
  // In turn: an unknown place, times that run backwards, a place without a time, one coordinate
  // too many, and a time that is not a number. Each must fail with a message that names the
  // option.
  for (const char* bad : {"0s:nowhere", "1s:top,0s:bottom", "top-left", "0s:1,2,3", "x:top"}) {
    const RunResult r = Watermark(input, {"--move", bad}, dir_.File("bad.y4m"));
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("--move"), std::string::npos) << bad << ": " << r.err;
  }
}

TEST_F(MotionCommand, BounceStaysWhollyInTheFrameAndTurnsAtItsEdges) {
  const std::string input = Background("long.mkv", 60, 5);
  ASSERT_EQ(Watermark(input, {"--bounce", "97"}, dir_.File("bounce.y4m")).status, 0);
  const Y4m y4m = Read(dir_.File("bounce.y4m"));
  ASSERT_EQ(y4m.frames.size(), 300u);
  int turnsX = 0, turnsY = 0, lastDx = 0, lastDy = 0;
  Box before = BrightBox(y4m, 0);
  for (std::size_t i = 0; i < y4m.frames.size(); ++i) {
    const Box b = BrightBox(y4m, i);
    // A logo partly outside the frame would show a smaller bright box, so a constant 24x16 means
    // that it was never cut.
    ASSERT_EQ((std::array<int, 2>{b.width, b.height}), (std::array<int, 2>{24, 16})) << "frame " << i << " cut by an edge";
    ASSERT_TRUE(b.left >= 0 && b.top >= 0 && b.left + 24 <= 160 && b.top + 16 <= 90) << "frame " << i;
    const int dx = b.left - before.left, dy = b.top - before.top;
    // A turn is a change of sign against the last step that was not zero. At 19.4 pixels a frame a
    // reflection can land on the same pixel and give a step of 0; keeping the older direction
    // means the turn is still counted, and counted once. Frame 0 is compared with itself and adds
    // nothing.
    if (dx != 0 && lastDx != 0 && (dx > 0) != (lastDx > 0)) ++turnsX;
    if (dy != 0 && lastDy != 0 && (dy > 0) != (lastDy > 0)) ++turnsY;
    if (dx != 0) lastDx = dx;
    if (dy != 0) lastDy = dy;
    before = b;
  }
  // 97 px/s over 136 and 74 pixels of room: a turn every 1.4 s and 0.76 s.
  EXPECT_GE(turnsX, 40);
  // 60 s leave room for about 42 turns across and 78 down, so both limits sit a little below that.
  EXPECT_GE(turnsY, 75);

  // Turned, it bounces in the box it then fills.
  const std::string shorter = Background("short.mkv", 10, 5);
  ASSERT_EQ(Watermark(shorter, {"--bounce", "97", "--angle", "30"}, dir_.File("turned.y4m")).status, 0);
  const Y4m turned = Read(dir_.File("turned.y4m"));
  const Box first = BrightBox(turned, 0);
  // Turned by 30 degrees the logo spans about 24 * 0.87 + 16 * 0.5 = 29 pixels across, wider than
  // before. The loop then holds each frame to the size in frame 0, as a box cut by an edge would
  // shrink.
  EXPECT_GT(first.width, 24);
  for (std::size_t i = 0; i < turned.frames.size(); ++i) {
    const Box b = BrightBox(turned, i);
    ASSERT_EQ((std::array<int, 2>{b.width, b.height}), (std::array<int, 2>{first.width, first.height})) << "frame " << i;
  }
}

TEST_F(MotionCommand, JumpIsTheSameOnEveryRunAndInPieces) {
  const std::string input = Background("bg.mkv", 3, 10);
  // A lossless codec, so the files can be compared frame by frame for equality after the
  // conversion to y4m. The position of the seed's value in this list matters: it is replaced by
  // index further down.
  const std::vector<std::string> jump = {"--jump", "500ms", "--seed", "42", "--codec", "ffv1"};
  ASSERT_EQ(Watermark(input, jump, dir_.File("a.mkv")).status, 0);
  ASSERT_EQ(Watermark(input, jump, dir_.File("b.mkv")).status, 0);
  std::vector<std::string> join = {"join"};
  for (int i = 0; i < 3; ++i) {
    join.push_back(dir_.File("piece" + std::to_string(i) + ".mkv"));
    std::vector<std::string> piece = jump;
    // Segments count from 0, so the pieces are 0/3, 1/3 and 2/3. They are added to the join
    // command in that order, and the joined file must equal the one made in a single run, so a
    // piece cannot start its jumps afresh.
    piece.insert(piece.end(), {"--segment", std::to_string(i) + "/3"});
    ASSERT_EQ(Watermark(input, piece, join.back()).status, 0) << i;
  }
  join.insert(join.end(), {"-o", dir_.File("joined.mkv")});
  const RunResult joined = e2e::RunCli(join);
  ASSERT_EQ(joined.status, 0) << joined.err;
  for (const char* name : {"a", "b", "joined"}) {
    ASSERT_TRUE(Ffmpeg("-i '" + dir_.File(std::string(name) + ".mkv") + "' -pix_fmt yuv420p '" + dir_.File(std::string(name) + ".y4m") + "'"));
  }
  const Y4m a = Read(dir_.File("a.y4m"));
  ASSERT_EQ(a.frames.size(), 30u);
  EXPECT_TRUE(a.frames == Read(dir_.File("b.y4m")).frames);
  EXPECT_TRUE(a.frames == Read(dir_.File("joined.y4m")).frames);
  // Still within each half second, somewhere else after it; another seed, other places.
  std::set<std::pair<int, int>> places;
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    const Box b = BrightBox(a, i);
    // 500 ms at 10 fps is 5 frames, so integer division finds the first frame of the same stay:
    // for frame 7, 7 / 5 * 5 = 5.
    const Box first = BrightBox(a, i / 5 * 5);
    EXPECT_EQ((std::array<int, 2>{b.left, b.top}), (std::array<int, 2>{first.left, first.top})) << "frame " << i;
    places.insert({b.left, b.top});
  }
  // 30 frames make 6 stays; asking for 5 different places lets one of them come up twice.
  EXPECT_GE(places.size(), 5u);
  std::vector<std::string> other = jump;
  // Index 3 is the value after --seed; the rest of the command stays the same, so only the seed
  // can account for other frames.
  other[3] = "43";
  ASSERT_EQ(Watermark(input, other, dir_.File("c.mkv")).status, 0);
  ASSERT_TRUE(Ffmpeg("-i '" + dir_.File("c.mkv") + "' -pix_fmt yuv420p '" + dir_.File("c.y4m") + "'"));
  EXPECT_FALSE(a.frames == Read(dir_.File("c.y4m")).frames);
}

// A tiled square covers the whole frame at the asked spacing; the grid
// turns with the angle.
TEST(Tile, CoversTheFrameAtItsSpacing) {
  const struct {
    const char* tile;
    // The distance between copies as seen in the frame. A quarter turn either way swaps the two
    // spacings, while the 20x20 square looks the same after it, so whole pixels can still be
    // compared.
    int stepX, stepY;
  } cases[] = {{"{\"spacing\": [100, 80]}", 100, 80}, {"{\"spacing\": [100, 80], \"angle\": 90}", 80, 100},
               {"{\"spacing\": [64, 48], \"angle\": -90}", 48, 64}};
  for (const auto& c : cases) {
    TempDir dir;
    const Y4m y4m = Render(dir, std::string("\"watermarks\": [{\"url\": \"color:FFFFFF?width=20&height=20\", \"tile\": ") + c.tile + "}]",
                           100);
    ASSERT_EQ(y4m.frames.size(), 2u);
    // One copy centred on the frame's centre (its corner at 310,170), the
    // others every step across and down, to every edge.
    int wrong = 0;
    for (int y = 0; y < y4m.height; ++y) {
      for (int x = 0; x < y4m.width; ++x) {
        // In C++ the remainder of a negative number is negative, so the step is added and the
        // remainder taken again. With a step of 100, x = 10 gives -300 % 100 = 0, the first column
        // of a copy, and x = 0 gives -10, then 90, which is in the gap.
        const bool inside = ((x - 310) % c.stepX + c.stepX) % c.stepX < 20 && ((y - 170) % c.stepY + c.stepY) % c.stepY < 20;
        // Mismatches are counted and checked once at the end, so a misplaced grid gives one
        // failure and not thousands.
        wrong += (y4m.Luma(1, x, y) > 128) != inside;
      }
    }
    EXPECT_EQ(wrong, 0) << c.tile;
  }
}

TEST_F(MotionCommand, TileAndAngleRenderAsTheirPrintedJob) {
  const std::string input = Background("bg.mkv", 1, 10);
  const RunResult printed = Watermark(input, {"--tile", "90,70", "--angle", "-30", "--print-job"}, "");
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_NE(printed.out.find("\"tile\""), std::string::npos) << printed.out;
  const std::string job = dir_.Write("printed.json", printed.out);
  ASSERT_EQ(Watermark(input, {"--tile", "90,70", "--angle", "-30"}, dir_.File("line.y4m")).status, 0);
  ASSERT_EQ(e2e::RunCli({"render", job, "-o", dir_.File("job.y4m"), "-q"}).status, 0);
  const Y4m line = Read(dir_.File("line.y4m"));
  EXPECT_TRUE(line.frames == Read(dir_.File("job.y4m")).frames);
  // At 30 degrees the copies have slanted edges and some are cut by the frame, so the area is
  // checked and not each pixel: 14400 * 384 / 6300 is 877 samples, give or take 288, 2 % of the
  // frame.
  int bright = 0;
  for (int y = 0; y < line.height; ++y) {
    for (int x = 0; x < line.width; ++x) bright += line.Luma(0, x, y) > 128;
  }
  // 24x16 copies, one per 90x70 cell: 6 % of the frame.
  EXPECT_NEAR(bright, 160 * 90 * 24 * 16 / (90 * 70), 160 * 90 / 50);
  // Tiling cannot be combined with a motion, and a spacing of 8 is refused, as in the job errors
  // above; both end with status 1.
  EXPECT_EQ(Watermark(input, {"--tile", "90,70", "--bounce", "50"}, dir_.File("bad.y4m")).status, 1);
  EXPECT_EQ(Watermark(input, {"--tile", "8,70"}, dir_.File("bad.y4m")).status, 1);
}

}  // namespace
