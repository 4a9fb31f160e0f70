// The tool's job reader on its own: what a job file turns into, what it
// refuses and with which message, and hostile files that must give a
// JobError, never a crash or another exception.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "pipeline/budget.h"
#include "job/job.h"
#include "common/messages.h"
#include "output/output.h"
#include "output/partial_file.h"
#include "pipeline/progress.h"
#include "cli/watermark_command.h"

namespace {

using mxtool::Job;
using mxtool::JobError;
using mxtool::ParseJob;

// Drives the tool's parts without rendering a job. Job text goes into ParseJob or LoadJob and
// comes out as a Job whose fields are compared, or as a JobError whose message is searched for the
// key at fault. The watermark command builds the same Job type from options, WriteJob turns one
// back into text, and the memory budget prices a parsed one. Other tests cover time and size
// texts, partial files, escaping for terminals and progress output under a clock the test moves.
// Random edits of the job below come last.
const char* const kFullJob = R"({
  "background": {"video": "media/bg.mp4"},
  "output": {"fps": "30000/1001", "start": 100, "duration": 2000, "codec": "ffv1", "file": "out.mkv"},
  "clips": [
    {"url": "logo.png", "hAnchor": "right", "vAnchor": "bottom", "x": -16, "y": -8, "width": 64, "height": 48,
     "start": 500, "duration": "source", "sourceOffset": 40, "zIndex": 0, "loop": true,
     "effects": [{"name": "Opacity", "start": 10, "properties": {"alpha": 60, "flag": true, "word": "x"}},
                 {"name": "FadeIn", "duration": 300}],
     "transition": {"name": "Wipe", "start": 5, "duration": 700, "properties": {"direction": "left"}}},
    {"url": "text:hi?size=20", "html": "<b>hi</b>"},
    {"url": "/abs/clip.mkv", "hAnchor": 1, "vAnchor": "middle"}
  ]
})";

// The folder given to ParseJob goes in front of relative paths, so media/bg.mp4 becomes
// /jobs/media/bg.mp4, while /abs/clip.mkv stays as written. The three layers are one with many
// keys set, one left almost wholly to the defaults, and one that gives an anchor as a number.
TEST(JobReader, ReadsEveryFieldOfACompositionJob) {
  const Job job = ParseJob(kFullJob, "/jobs");
  EXPECT_EQ(job.kind, mxtool::JobKind::kComposite);
  EXPECT_EQ(job.processor, "VideoComposite");
  ASSERT_TRUE(job.background.isVideo);
  EXPECT_EQ(job.background.video, "/jobs/media/bg.mp4");
  EXPECT_EQ(job.output.fps.num, 30000);
  EXPECT_EQ(job.output.fps.den, 1001);
  EXPECT_EQ(job.output.start, 100);
  EXPECT_EQ(job.output.duration, 2000);
  EXPECT_EQ(job.output.encode.codec, "ffv1");
  EXPECT_EQ(job.output.file, "/jobs/out.mkv");
  // This has to be an ASSERT: the lines below index layers 0 to 2, and a shorter vector would be
  // read past its end.
  ASSERT_EQ(job.layers.size(), 3u);

  const auto& logo = job.layers[0];
  EXPECT_EQ(logo.url, "/jobs/logo.png");
  EXPECT_EQ(logo.layout.start, 500);
  // The word "source" is stored as -2, as "unbounded" is stored as -1 further down. Times are not
  // negative, so these marks cannot be mistaken for a real duration.
  EXPECT_EQ(logo.layout.duration, -2);
  EXPECT_EQ(logo.layout.sourceOffset, 40);
  // An explicit 0 must stay 0. The default is UINT32_MAX, so a reader that took 0 for "not given"
  // would move the logo from the bottom to the top.
  EXPECT_EQ(logo.layout.zIndex, 0u);
  EXPECT_EQ(logo.layout.loop, 1);
  EXPECT_EQ(logo.layout.placement.x, -16);
  EXPECT_EQ(logo.layout.placement.y, -8);
  // Anchors share one run of numbers: 0 to 2 across, with right as 2, and 3 to 5 down, with bottom
  // as 5. A number from the wrong half is therefore recognisable, and the refusals below include a
  // vAnchor of 1.
  EXPECT_EQ(logo.layout.placement.hAnchor, 2);
  EXPECT_EQ(logo.layout.placement.vAnchor, 5);
  EXPECT_EQ(logo.layout.placement.width, 64);
  EXPECT_EQ(logo.layout.placement.height, 48);
  ASSERT_EQ(logo.effects.size(), 2u);
  EXPECT_EQ(logo.effects[0].name, "Opacity");
  EXPECT_EQ(logo.effects[0].start, 10);
  EXPECT_EQ(logo.effects[0].duration, -2) << "effects run to the clip's end by default";
  // Property values end up as text whatever their JSON type was: the number 60 becomes "60" and
  // true becomes "1".
  const mxtool::Properties expected = {{"alpha", "60"}, {"flag", "1"}, {"word", "x"}};
  EXPECT_EQ(logo.effects[0].properties, expected);
  EXPECT_EQ(logo.effects[1].duration, 300);
  ASSERT_TRUE(logo.hasTransition);
  EXPECT_EQ(logo.transition.name, "Wipe");
  EXPECT_EQ(logo.transition.start, 5);
  EXPECT_EQ(logo.transition.duration, 700);

  const auto& text = job.layers[1];
  EXPECT_EQ(text.url, "text:hi?size=20") << "URLs with a scheme pass unchanged";
  EXPECT_EQ(text.html, "<b>hi</b>");
  EXPECT_EQ(text.layout.duration, -1) << "unbounded by default";
  EXPECT_EQ(text.layout.zIndex, UINT32_MAX) << "on top by default";
  EXPECT_EQ(text.layout.placement.width, 0xFFFF) << "the source's own size by default";
  EXPECT_EQ(text.layout.placement.hAnchor, 0);
  EXPECT_EQ(text.layout.placement.vAnchor, 3);
  EXPECT_FALSE(text.hasTransition);

  EXPECT_EQ(job.layers[2].url, "/abs/clip.mkv");
  EXPECT_EQ(job.layers[2].layout.placement.hAnchor, 1);
  EXPECT_EQ(job.layers[2].layout.placement.vAnchor, 4);
}

// The job's kind is not written out anywhere: "watermarks" in the place of "clips" is what makes
// it kWaterMark with its own processor. The colour #10203040 is split in the order red, green,
// blue, alpha, so rgba[0] is 0x10 and rgba[3] is 0x40. With no fps given the rate's numerator
// reads 25.
TEST(JobReader, ReadsAWaterMarkJobAndACanvas) {
  const Job job = ParseJob(R"({
    "background": {"canvas": {"width": 320, "height": 240, "format": "bgra", "color": "#10203040", "pattern": "gradient"}},
    "output": {"duration": 1000},
    "deinterlace": true,
    "frameEffects": [{"name": "Brightness", "properties": {"amount": -12}}],
    "watermarks": [{"url": "file:///x.png", "effects": [{"name": "FadeIn", "start": 5, "duration": "clip"}]}]
  })", "");
  EXPECT_EQ(job.kind, mxtool::JobKind::kWaterMark);
  EXPECT_EQ(job.processor, "VideoWaterMarkEffects");
  EXPECT_EQ(job.deinterlace, 1);
  EXPECT_FALSE(job.background.isVideo);
  EXPECT_EQ(job.background.canvas.width, 320);
  EXPECT_EQ(job.background.canvas.format, 30);
  EXPECT_EQ(job.background.canvas.rgba[0], 0x10);
  EXPECT_EQ(job.background.canvas.rgba[3], 0x40);
  EXPECT_EQ(job.background.canvas.pattern, "gradient");
  EXPECT_EQ(job.output.fps.num, 25);
  ASSERT_EQ(job.frameEffects.size(), 1u);
  EXPECT_EQ(job.frameEffects[0].properties, (mxtool::Properties{{"amount", "-12"}}));
  ASSERT_EQ(job.layers.size(), 1u);
  EXPECT_EQ(job.layers[0].url, "file:///x.png");
  EXPECT_EQ(job.layers[0].effects[0].start, 5);
  // An effect's "clip" is stored as -2, the same number that "source" has for a layer, so the
  // meaning of -2 depends on whose duration it is.
  EXPECT_EQ(job.layers[0].effects[0].duration, -2);
}

TEST(JobReader, RefusesWhatItCannotUseNamingTheKey) {
  // A valid background and output to put after the opening brace, so that the refusal comes from
  // what a row adds. Rows about the background or the output write their own, and one row adds a
  // second "output" to get a repeated key.
  const std::string bg = R"("background": {"canvas": {"width": 8, "height": 8}}, "output": {"duration": 40})";
  struct Case {
    std::string json;
    const char* message;
  };
  // Many values lie just outside a limit: 40000 for an x that ends at 32767, 8193 for a height
  // that ends at 8192, 3000000000 for a time that ends at 2147483647. 18446744073709551615 would
  // turn into -1 if it were cast to a signed type. An output start of 2147483000 and a duration of
  // 1000 fit one by one, but their sum does not. A duration of -3 fails because only -1 and -2
  // stand for words.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"[]", "job: must be an object"},
      {"{" + bg + "}", "needs \"clips\", \"watermarks\" or a \"processor\""},
      {"{" + bg + R"(, "clips": [], "watermarks": []})", "not both"},
      {R"({"clips": []})", "needs a \"background\""},
      {R"({"clips": [], "background": {}})", "exactly one of"},
      {R"({"clips": [], "background": {"canvas": {"width": 0, "height": 8}}, "output": {"duration": 1}})",
       "background.canvas.width: must be an integer from 1 to 16384"},
      {R"({"clips": [], "background": {"canvas": {"width": 8, "height": 8, "format": "nv12"}}, "output": {"duration": 1}})",
       "unknown pixel format \"nv12\""},
      {R"({"clips": [], "background": {"canvas": {"width": 8, "height": 8, "color": "red"}}, "output": {"duration": 1}})",
       "#RRGGBB"},
      {R"({"clips": [], "background": {"canvas": {"width": 8, "height": 8, "color": "#12345g"}}, "output": {"duration": 1}})",
       "#RRGGBB"},
      {"{" + bg + R"(, "clips": [{}]})", "clips[0]: needs a \"url\""},
      {"{" + bg + R"(, "clips": [{"url": 5}]})", "clips[0].url: must be a string"},
      {"{" + bg + R"(, "clips": [{"url": "a\u0000b"}]})", "NUL"},
      {"{" + bg + R"(, "clips": [{"url": "a", "x": 40000}]})", "clips[0].x: must be an integer from -32768 to 32767"},
      {"{" + bg + R"(, "clips": [{"url": "a", "x": 1.5}]})", "clips[0].x: must be an integer"},
      {"{" + bg + R"(, "clips": [{"url": "a", "width": 70000}]})", "clips[0].width"},
      {"{" + bg + R"(, "clips": [{"url": "a", "height": 8193}]})", "clips[0].height: must be at most 8192"},
      {"{" + bg + R"(, "clips": [{"url": "a", "start": 3000000000}]})", "clips[0].start"},
      {"{" + bg + R"(, "clips": [{"url": "a", "start": 18446744073709551615}]})", "clips[0].start"},
      {"{" + bg + R"(, "clips": [{"url": "a", "hAnchor": "top"}]})", "unknown value \"top\""},
      {"{" + bg + R"(, "clips": [{"url": "a", "vAnchor": 1}]})", "clips[0].vAnchor"},
      {"{" + bg + R"(, "clips": [{"url": "a", "duration": "forever"}]})", "unbounded, source"},
      {"{" + bg + R"(, "clips": [{"url": "a", "duration": -3}]})", "clips[0].duration: must be a time"},
      {"{" + bg + R"(, "clips": [{"url": "a", "start": -1}]})", "clips[0].start: must be an integer from 0"},
      {"{" + bg + R"(, "clips": [{"url": "a", "sourceOffset": -2147483648}]})", "clips[0].sourceOffset"},
      {"{" + bg + R"(, "clips": [{"url": "a", "effects": [{"name": "x", "duration": -1}]}]})",
       "clips[0].effects[0].duration: must be a time from 0 to 2147483647 or one of: clip (-2 in number)"},
      {"{" + bg + R"(, "clips": [{"url": "a", "transition": {"name": "x", "start": -1}}]})", "clips[0].transition.start"},
      {"{" + bg + R"(, "clips": [{"url": "a", "loop": 1}]})", "true or false"},
      {"{" + bg + R"(, "clips": [{"url": "a", "effects": {}}]})", "clips[0].effects: must be an array"},
      {"{" + bg + R"(, "clips": [{"url": "a", "effects": [{"start": 1}]}]})", "clips[0].effects[0]: needs a \"name\""},
      {"{" + bg + R"(, "clips": [{"url": "a", "effects": [{"name": "x", "properties": {"a": [1]}}]}]})",
       "clips[0].effects[0].properties.a"},
      {"{" + bg + R"(, "clips": [{"url": "a", "effects": [{"name": "Opacity", "properties": {"opacity": 1.5}}]}]})",
       "clips[0].effects[0].properties.opacity: must be a number from 0 (invisible) to 1 (unchanged)"},
      {"{" + bg + R"(, "clips": [{"url": "a", "effects": [{"name": "Opacity", "properties": {"opacity": "half"}}]}]})",
       "properties.opacity: must be a number"},
      {"{" + bg + R"(, "clips": [{"url": "a", "effects": [{"name": "Opacity", "properties": {"opacity": 1, "alpha": 9}}]}]})",
       "properties.opacity: give \"opacity\" (0 to 1) or \"alpha\" (0 to 255), not both"},
      {"{" + bg + R"(, "watermarks": [{"url": "a", "transition": {"name": "Wipe"}}]})", "watermarks[0].transition: unknown key"},
      {"{" + bg + R"(, "frameEffects": [{"name": "Blur", "start": 4}]})", "frameEffects[0].start: unknown key"},
      {R"({"clips": [], "background": {"video": "a"}, "output": {"fps": 0}})", "output.fps"},
      {R"({"clips": [], "background": {"video": "a"}, "output": {"fps": "25/0"}})", "output.fps"},
      {R"({"clips": [], "background": {"video": "a"}, "output": {"fps": "1/x"}})", "output.fps"},
      {R"({"clips": [], "background": {"video": "a"}, "output": {"fps": "25x"}})", "output.fps: must be N or"},
      {R"({"clips": [], "background": {"video": "a"}, "output": {"fps": "25/"}})", "output.fps: must be N or"},
      {R"({"clips": [], "background": {"video": "a"}, "output": {"fps": "0"}})", "output.fps: must be a positive"},
      {R"({"clips": [], "background": {"video": "a"}, "output": {"start": 2147483000, "duration": 1000}})",
       "start + duration"},
      {R"({"clips": [], "background": {"video": "a"}, "output": {"duration": 0}})",
       "output.duration: must be an integer from 1"},
      // The parser alone would keep the last of two keys.
      {"{" + bg + R"(, "clips": [{"url": "a", "x": 1, "x": 2}]})", "clips[0].x: the key \"x\" is given twice"},
      {"{" + bg + R"(, "clips": [], "output": {"duration": 40}})", "output: the key \"output\" is given twice"},
      {"{" + bg + R"(, "clips": [{"url": "a", "effects": [{"name": "x", "properties": {"r": "1", "r": "2"}}]}]})",
       "clips[0].effects[0].properties.r: the key \"r\" is given twice"},
      {R"({"clips": [], "background": {"canvas": {"width": 8, "height": 8}, "strict": true}, "output": {"duration": 1}})",
       "background.strict: is for a background video"},
      {R"({"clips": [], "background": {"video": "a", "strict": 1}})", "background.strict: must be true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Returning at all is the failure here. Only JobError is caught, so an exception of another
    // type leaves the loop and fails the test with the remaining rows not run.
    try {
      ParseJob(c.json, "");
      ADD_FAILURE() << "accepted";
    } catch (const JobError& e) {
      // Looks for a piece of the message, so the wording around the key can change without
      // touching the table.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The Opacity effect's "opacity" (0 to 1) is its "alpha" (0 to 255).
TEST(JobReader, OpacityIsAlphaOnTheScaleOfOne) {
  // The value is opacity times 255, rounded to the nearest: 0.5 gives 127.5 and so 128, and 0.2
  // gives 51. The first element spells out std::pair because the list takes its element type from
  // it; the bare braces after it are converted.
  for (const auto& [opacity, alpha] : {std::pair{"0", "0"}, {"0.5", "128"}, {"1", "255"}, {"0.2", "51"}}) {
    const Job job = ParseJob(std::string(R"({"background": {"video": "a"}, "watermarks": [{"url": "b", "effects": [)") +
                                 R"({"name": "Opacity", "properties": {"opacity": )" + opacity + "}}]}]}",
                             "");
    // Comparing the whole map also shows that no "opacity" entry is left beside "alpha".
    EXPECT_EQ(job.layers.at(0).effects.at(0).properties, (mxtool::Properties{{"alpha", alpha}})) << opacity;
  }
}

// A whole number gets the denominator 1, whether it is a JSON number or text, and "30000/1001"
// keeps both of its parts. The value is pasted into the JSON as it stands, so the text forms carry
// their own quotes.
TEST(JobReader, FpsIsAnIntegerOrTextOfNOrND) {
  struct Case {
    const char* fps;
    int num;
    int den;
  };
  for (const Case& c : {Case{"30", 30, 1}, Case{"\"25\"", 25, 1}, Case{"\"30000/1001\"", 30000, 1001}}) {
    SCOPED_TRACE(c.fps);
    const Job job = ParseJob(std::string(R"({"clips": [], "background": {"video": "a"}, "output": {"fps": )") +
                                 c.fps + "}}",
                             "");
    EXPECT_EQ(job.output.fps.num, c.num);
    EXPECT_EQ(job.output.fps.den, c.den);
  }
}

// Only the host's URL forms pass unchanged; a name with a colon in it is a
// file in the job's folder.
TEST(JobReader, OnlyUrlsOfTheHostsSchemesEscapeTheJobsFolder) {
  struct Case {
    const char* url;
    const char* resolved;
  };
  // A name such as clip:1.mp4 looks like a URL with a scheme, yet it must land in /jobs. The names
  // with file, color, text, html and http in front stay as they are.
  const Case cases[] = {
      {"clip:1.mp4", "/jobs/clip:1.mp4"},
      {"a:b/c.png", "/jobs/a:b/c.png"},
      {"file:///x/y.mp4", "file:///x/y.mp4"},
      {"file://localhost/x.mp4", "file://localhost/x.mp4"},
      {"color:ff0000?width=16&height=16", "color:ff0000?width=16&height=16"},
      {"text:hi", "text:hi"},
      {"html:<b>x</b>", "html:<b>x</b>"},
      {"http://example.invalid/a.mp4", "http://example.invalid/a.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Job job = ParseJob(std::string(R"({"background": {"video": ")") + c.url +
                                 R"("}, "output": {"file": ")" + c.url + R"(.mkv"}, "clips": [{"url": ")" + c.url + R"("}]})",
                             "/jobs");
    EXPECT_EQ(job.background.video, c.resolved);
    EXPECT_EQ(job.output.file, std::string(c.resolved) + ".mkv");
    ASSERT_EQ(job.layers.size(), 1u);
    EXPECT_EQ(job.layers[0].url, c.resolved);
  }
}

// A job cut off just before the fps value. The user of it adds the value and two closing braces,
// one for the output and one for the job; a value that is text needs its own quotes.
const std::string kVideoJob = R"({"clips": [], "background": {"video": "a"}, "output": {"fps": )";

TEST(JobReader, DecimalFpsIsTheNtscRateOrTheExactFraction) {
  struct Case {
    const char* fps;
    int num;
    int den;
  };
  // Decimals that stand for an NTSC rate become a fraction over 1001, and 23.976 and 23.98 give
  // the same 24000/1001. Other decimals are exact and reduced: 12.5 is 25/2, 0.01 is 1/100 and
  // 25.000 is 25/1.
  const Case cases[] = {
      {"29.97", 30000, 1001},   {"\"29.97\"", 30000, 1001}, {"23.976", 24000, 1001}, {"59.94", 60000, 1001},
      {"119.88", 120000, 1001}, {"23.98", 24000, 1001},     {"12.5", 25, 2},         {"30.0", 30, 1},
      {"\"0.01\"", 1, 100},     {"\"1/100\"", 1, 100},      {"1000", 1000, 1},       {"25.000", 25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    const Job job = ParseJob(kVideoJob + c.fps + "}}", "");
    EXPECT_TRUE(job.output.fpsGiven);
    EXPECT_EQ(job.output.fps.num, c.num);
    EXPECT_EQ(job.output.fps.den, c.den);
  }
  // Both ends of the range are probed: 0.01 and 1000 pass above, while 0.001, 1000.5 and 1001 must
  // not. A minus sign, a second point and a lone point are refused too, and so is 1.0000001,
  // although it lies well within the range.
  for (const char* refused : {"0.001", "\"1/1000000\"", "1000.5", "\"1001\"", "-29.97", "\"29.97.1\"", "\".\"",
                              "1e-5", "\"1.0000001\""}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(ParseJob(kVideoJob + refused + "}}", ""), JobError);
  }
}

// Width and height are read separately, each into a kind and a value in that kind's unit, so 10
// may be pixels or per cent and means nothing without its kind. A side that is left out, or given
// as 65535, becomes kSource.
TEST(JobReader, SizesInPixelsPercentagesOrOneSide) {
  const Job job = ParseJob(R"({"background": {"video": "a"}, "watermarks": [
      {"url": "a.png", "width": 64},
      {"url": "b.png", "width": "10%", "height": "12.5%"},
      {"url": "c.png", "height": 30, "width": 65535},
      {"url": "d.png", "width": "1000%", "height": "0.5%"}]})", "");
  using Kind = mxtool::SideSpec::Kind;
  ASSERT_EQ(job.layers.size(), 4u);
  EXPECT_EQ(job.layers[0].width.kind, Kind::kPixels);
  EXPECT_EQ(job.layers[0].width.value, 64);
  EXPECT_EQ(job.layers[0].height.kind, Kind::kSource);
  EXPECT_EQ(job.layers[1].width.kind, Kind::kPercent);
  EXPECT_EQ(job.layers[1].width.value, 10);
  // A percentage keeps its fraction: 12.5% is stored as 12.5, so the field has to be a
  // floating-point one.
  EXPECT_EQ(job.layers[1].height.value, 12.5);
  EXPECT_EQ(job.layers[2].width.kind, Kind::kSource) << "65535 is the source's own side";
  EXPECT_EQ(job.layers[2].height.kind, Kind::kPixels);
  EXPECT_EQ(job.layers[3].width.kind, Kind::kPercent) << "1000% is the largest percentage";
  EXPECT_EQ(job.layers[3].width.value, 1000);
  EXPECT_EQ(job.layers[3].height.value, 0.5);
}

// Errors in the JSON syntax itself must name a key as well. 1e400 does not fit in a double and is
// reported at the key that holds it; the stray comma after "url": "a" is reported at
// watermarks[0].url, the last key read before it.
TEST(JobReader, ValuesTheReaderChecksBeforeRendering) {
  const std::string bg = R"("background": {"video": "a"})";
  struct Case {
    std::string json;
    const char* message;
  };
  // The row with \xe9 is no raw string, since a raw one would hold a backslash and letters in
  // place of the byte. Both canvas sides of 16384 are allowed one by one, and it is the picture
  // they make together that is refused. Dates are checked against the calendar: 2100 divides by 4
  // but is a century that does not divide by 400, so its February has 28 days.
  const Case cases[] = {
      {"{" + bg + R"(, "watermarks": [{"url": "a", "x": 1e400}]})", "watermarks[0].x: not valid JSON: number overflow"},
      {"{" + bg + R"(, "watermarks": [{"url": "a"}, {"url": "b", "y": -1e999}]})", "watermarks[1].y: not valid JSON"},
      {"{" + bg + R"(, "output": {"fps": 30, "duration": 1e400}})", "output.duration: not valid JSON"},
      {"{" + bg + R"(, "watermarks": [{"url": "a",}]})", "watermarks[0].url: not valid JSON: parse error"},
      {"{" + bg + ", \"watermarks\": [{\"url\": \"caf\xe9.png\"}]}",
       "watermarks[0].url: not valid JSON: a text that is not UTF-8 (byte "},
      {"{" + bg + R"(, "watermarks": [{"url": "a", "width": "10"}]})", "watermarks[0].width: must be pixels or a percentage"},
      {"{" + bg + R"(, "watermarks": [{"url": "a", "width": "0%"}]})", "watermarks[0].width"},
      {"{" + bg + R"(, "watermarks": [{"url": "a", "height": "2000%"}]})", "watermarks[0].height"},
      {"{" + bg + R"(, "watermarks": [{"url": "a", "height": "1000.01%"}]})", "at most 1000%"},
      {"{" + bg + R"(, "watermarks": [], "deinterlace": "sometimes"})", "deinterlace: must be true, false or \"auto\""},
      {"{" + bg + R"(, "watermarks": [{"url": "text:", "html": "<b>x"}]})",
       "watermarks[0].html: the markup does not parse: Error on line 1"},
      {"{" + bg + R"(, "watermarks": [{"url": "text:<i>x?size=20"}]})", "watermarks[0].url: the markup does not parse"},
      {"{" + bg + R"(, "watermarks": [{"url": "text:", "html": "<span foo='1'>x</span>"}]})", "watermarks[0].html"},
      {R"({"clips": [], "background": {"canvas": {"width": 16384, "height": 16384}}})", "background.canvas: 16384x16384 is larger"},
      {"{" + bg + R"(, "clips": [], "output": {"crf": 64}})", "output.crf"},
      {"{" + bg + R"(, "clips": [], "output": {"preset": "fast; rm"}})", "output.preset: must be a name"},
      {"{" + bg + R"(, "clips": [], "output": {"bitrate": "lots"}})", "output.bitrate"},
      {"{" + bg + R"(, "clips": [], "output": {"keyint": 0}})", "output.keyint"},
      {"{" + bg + R"(, "clips": [], "output": {"audio": "no"}})", "output.audio: must be true or false"},
      {"{" + bg + R"(, "clips": [], "clock": "2026-02-31 12:00:00"})",
       "clock: 2026-02-31 12:00:00 is not a day: month 2 of 2026 has 28 days"},
      {"{" + bg + R"(, "clips": [], "clock": "2100-02-29 00:00:00"})", "month 2 of 2100 has 28 days"},
      {"{" + bg + R"(, "clips": [], "clock": "2026-04-31 00:00:00"})", "month 4 of 2026 has 30 days"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      ParseJob(c.json, "");
      ADD_FAILURE() << "accepted";
    } catch (const JobError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(JobReader, ReadsEncodingStreamsAndDeinterlaceAuto) {
  const Job job = ParseJob(R"({"background": {"video": "a"}, "watermarks": [], "deinterlace": "auto",
      "output": {"codec": "hevc", "crf": 20, "preset": "slow", "bitrate": "2.5M", "keyint": 48, "pixFmt": "yuv420p10le",
                 "audio": false, "subtitles": false, "autorotate": false}})", "");
  // Deinterlacing has a third state besides on and off, so "auto" is compared with its own
  // constant and must not be tested as a truth value.
  EXPECT_EQ(job.deinterlace, mxtool::kDeinterlaceAuto);
  EXPECT_EQ(job.output.encode.codec, "hevc");
  EXPECT_EQ(job.output.encode.crf, 20);
  EXPECT_EQ(job.output.encode.preset, "slow");
  // The M is a decimal million here, 2.5M being 2500000, unlike the memory sizes further down,
  // where it is 1024 times 1024.
  EXPECT_EQ(job.output.encode.bitrate, 2500000);
  EXPECT_EQ(job.output.encode.keyint, 48);
  EXPECT_EQ(job.output.encode.pixFmt, "yuv420p10le");
  EXPECT_FALSE(job.output.audio);
  EXPECT_FALSE(job.output.subtitles);
  EXPECT_FALSE(job.output.autorotate);
  EXPECT_FALSE(job.output.fpsGiven) << "no fps: the source's own timing";
}

// What WriteJob prints reads back into the job it was written from.
TEST(JobWriter, WrittenJobsReadBackTheSame) {
  // Brings in what kFullJob does not have: a canvas, a decimal rate, encoder settings, frame
  // effects, a size in per cent and markup with an entity, which has to come back neither decoded
  // nor escaped twice.
  const std::string watermark = R"({
    "background": {"canvas": {"width": 320, "height": 240, "format": "bgra", "color": "#10203040", "pattern": "gradient"}},
    "output": {"fps": 29.97, "start": 40, "duration": 1000, "codec": "ffv1", "crf": 3, "keyint": 10, "audio": false},
    "deinterlace": "auto",
    "frameEffects": [{"name": "Brightness", "properties": {"amount": -12}}],
    "watermarks": [{"url": "/x.png", "width": "10%", "x": -4, "hAnchor": "right", "zIndex": 2,
                    "effects": [{"name": "FadeIn", "start": 5, "duration": 100}]},
                   {"url": "text:", "html": "<b>a &amp; b</b>", "height": 40, "start": 7, "duration": "source", "loop": true}]
  })";
  for (const std::string& text : {std::string(kFullJob), watermark}) {
    const Job first = ParseJob(text, "/jobs");
    const std::string written = mxtool::WriteJob(first);
    // Read back with another folder on purpose of the check: the first reading resolved the paths
    // against /jobs, so a path that was written out relative would now move to /elsewhere.
    const Job again = ParseJob(written, "/elsewhere");
    // Comparing the two texts covers fields that no line here names. A field that WriteJob left
    // out would be absent from both texts, though, which is why the lines below compare the jobs
    // themselves.
    EXPECT_EQ(mxtool::WriteJob(again), written);
    ASSERT_EQ(again.layers.size(), first.layers.size());
    for (std::size_t i = 0; i < first.layers.size(); ++i) {
      // Compares raw bytes, so a field added to the layout is covered without a new line here. Any
      // padding in the struct is compared too and has to match.
      EXPECT_EQ(std::memcmp(&again.layers[i].layout, &first.layers[i].layout, sizeof first.layers[i].layout), 0) << i;
      EXPECT_EQ(again.layers[i].width.kind, first.layers[i].width.kind) << i;
      EXPECT_EQ(again.layers[i].width.value, first.layers[i].width.value) << i;
    }
    EXPECT_EQ(again.output.fps.num, first.output.fps.num);
    EXPECT_EQ(again.output.fps.den, first.output.fps.den);
    EXPECT_EQ(again.deinterlace, first.deinterlace);
  }
  // A name JSON cannot hold is refused naming its key, never written cut or replaced.
  Job named = ParseJob(watermark, "/jobs");
  // Put in after parsing, because the reader refuses such a byte itself; only a Job changed in
  // memory can bring it as far as WriteJob. The message must show the byte escaped and give the
  // layer's index, 1.
  named.layers[1].html = "<b>caf\xe9</b>";
  try {
    mxtool::WriteJob(named);
    ADD_FAILURE() << "written";
  } catch (const JobError& e) {
    EXPECT_EQ(std::string(e.what()), "watermarks[1].html: <b>caf\\xe9</b> is not UTF-8 text, which a job file (JSON) cannot hold");
  }
}

TEST(WaterMarkCommand, TimesInMillisecondsSecondsOrClockForm) {
  struct Case {
    const char* text;
    int64_t ms;
  };
  const Case cases[] = {{"1500", 1500}, {"1.5s", 1500},        {"250ms", 250},    {"0", 0},
                        {"1:02.5", 62500}, {"00:01:02.500", 62500}, {"1:00:00", 3600000}, {"2s", 2000},
                        {"", -1},       {"-1", -1},            {"1.5m", -1},      {"1:60", -1},
                        {"1.5:00", -1}, {"1:2:3:4", -1},       {"s", -1},         {"1..5s", -1}};
  for (const Case& c : cases) EXPECT_EQ(mxtool::ParseTimeText(c.text), c.ms) << c.text;
}

TEST(WaterMarkCommand, OptionsApplyToTheWatermarkBeforeThem) {
  mxtool::WaterMarkCommand command;
  command.input = "/in.mp4";
  // The list is ordered and names repeat in it: "image", "text" and "video" each start a
  // watermark, and the options up to the next start belong to that one. Sorting it or keeping it
  // in a map would hand the anchors and sizes to the wrong marks.
  command.marks = {{"image", "/logo.png"}, {"size", "25%"}, {"anchor", "top-left"}, {"offset", "5,7"},
                   {"text", "<b>Live</b>"}, {"from", "1s"}, {"to", "3s"}, {"opacity", "0.5"},
                   {"fade-in", "200"}, {"fade-out", "0.5s"},
                   {"video", "/clip.mkv"}, {"anchor", "center"}, {"size", "x40"}, {"loop", ""}};
  const Job job = mxtool::MakeWaterMarkJob(command);
  ASSERT_EQ(job.layers.size(), 3u);
  const auto& logo = job.layers[0];
  EXPECT_EQ(logo.url, "/logo.png");
  EXPECT_EQ(logo.width.kind, mxtool::SideSpec::Kind::kPercent);
  // A single percentage sets the width alone; the height stays kSource.
  EXPECT_EQ(logo.height.kind, mxtool::SideSpec::Kind::kSource);
  EXPECT_EQ(logo.layout.placement.hAnchor, 0);
  EXPECT_EQ(logo.layout.placement.vAnchor, 3);
  EXPECT_EQ(logo.layout.placement.x, 5);
  EXPECT_EQ(logo.layout.placement.y, 7);
  const auto& text = job.layers[1];
  EXPECT_EQ(text.html, "<b>Live</b>");
  EXPECT_EQ(text.layout.placement.hAnchor, 2) << "bottom-right by default";
  EXPECT_EQ(text.layout.placement.x, -20) << "20 pixels inward by default";
  EXPECT_EQ(text.layout.placement.y, -20);
  EXPECT_EQ(text.layout.start, 1000);
  // "to" is a point on the timeline and not a length: from 1 s to 3 s gives a start of 1000 and a
  // duration of 2000.
  EXPECT_EQ(text.layout.duration, 2000);
  ASSERT_EQ(text.effects.size(), 3u);
  EXPECT_EQ(text.effects[0].name, "Opacity");
  EXPECT_EQ(text.effects[0].properties, (mxtool::Properties{{"alpha", "128"}}));
  EXPECT_EQ(text.effects[1].name, "FadeIn");
  EXPECT_EQ(text.effects[1].duration, 200);
  EXPECT_EQ(text.effects[2].name, "FadeOut");
  // Effect times count from the watermark's own start. It lasts 2000 ms and the fade takes 500, so
  // the fade starts at 1500, which is 2500 on the video's timeline.
  EXPECT_EQ(text.effects[2].start, 1500) << "the fade-out ends with the watermark";
  EXPECT_EQ(text.effects[2].duration, 500);
  const auto& clip = job.layers[2];
  EXPECT_EQ(clip.layout.placement.x, 0) << "no default offset on a centred axis";
  // In the form WIDTHxHEIGHT either side may be left out, so "x40" sets the height alone.
  EXPECT_EQ(clip.height.kind, mxtool::SideSpec::Kind::kPixels);
  EXPECT_EQ(clip.height.value, 40);
  EXPECT_EQ(clip.layout.duration, -1) << "a looping video without --to repeats to the end";

  struct Bad {
    mxtool::WaterMarkOptions marks;
    const char* message;
  };
  // The first row fails because an option needs a watermark before it to apply to, and the empty
  // list because there is nothing to draw. 0x10 asks for a width of 0. Broken markup gives the
  // same watermarks[0].html message as it does in a job file, so the command's texts get the
  // reader's check too.
  const Bad bad[] = {
      {{{"anchor", "top"}}, "--anchor top: comes before any --image"},
      {{}, "no watermark"},
      {{{"image", "a.png"}, {"anchor", "upper-left"}}, "--anchor upper-left: must be one of"},
      {{{"image", "a.png"}, {"size", "10q"}}, "--size 10q"},
      {{{"image", "a.png"}, {"size", "0x10"}}, "--size 0x10"},
      {{{"image", "a.png"}, {"opacity", "1.5"}}, "--opacity 1.5: must be from 0 to 1"},
      {{{"image", "a.png"}, {"loop", ""}}, "only a --video watermark loops"},
      {{{"image", "a.png"}, {"from", "2s"}, {"to", "1s"}}, "--to must be after --from"},
      {{{"text", "<b>x</i>"}}, "watermarks[0].html: the markup does not parse"},
      {{{"image", "a.png"}, {"offset", "3"}}, "--offset 3: must be X,Y"},
  };
  for (const Bad& b : bad) {
    mxtool::WaterMarkCommand c;
    c.input = "/in.mp4";
    c.marks = b.marks;
    try {
      mxtool::MakeWaterMarkJob(c);
      ADD_FAILURE() << "accepted " << b.message;
    } catch (const JobError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

// Gives each test a new folder under /tmp and removes it with its contents afterwards, so that a
// FIFO, picture or partial file from one test cannot be met by the next. Tests build absolute
// paths from dir_.
class JobFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the letters it chose over the six X's, so this has to be a writable array and
    // not a pointer to a literal. The folder's name is known only after the call.
    char pattern[] = "/tmp/montarix-reader-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Turns the outcome of LoadJob into text, so that a test can compare the whole message. A file
// that loads gives "loaded", which shows up as a mismatch; exceptions other than JobError pass
// through.
std::string LoadError(const std::string& path) {
  try {
    mxtool::LoadJob(path);
  } catch (const JobError& e) {
    return e.what();
  }
  return "loaded";
}

// A FIFO with no writer would block open() for ever: it is refused at once.
TEST_F(JobFileTest, UnreadableJobFilesSayWhy) {
  const std::string fifo = dir_ + "/job.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(LoadError(dir_ + "/missing.json"), "cannot read job file " + dir_ + "/missing.json: No such file or directory");
  EXPECT_EQ(LoadError(dir_), "cannot read job file " + dir_ + ": it is a directory, not a regular file");
  EXPECT_EQ(LoadError(fifo), "cannot read job file " + fifo + ": it is a FIFO, not a regular file");
  // This device opens at once but never comes to an end, so reading it until it ends would not
  // return. The kind of file decides, not whether it can be opened.
  EXPECT_EQ(LoadError("/dev/zero"), "cannot read job file /dev/zero: it is a character device, not a regular file");
  std::ofstream(dir_ + "/bad.json") << R"({"background": {"video": "a"}, "watermarks": [{"url": "a", "x": 1e400}]})";
  // A fault in the content has the file's path in front of the key. "cannot read job file" is kept
  // for files whose content was not taken at all.
  EXPECT_EQ(LoadError(dir_ + "/bad.json"),
            dir_ + "/bad.json: watermarks[0].x: not valid JSON: number overflow parsing '1e400'");
}

// An output name at the file system's limit still gets a partial file next
// to it, renamed over it at the end.
TEST_F(JobFileTest, PartialFileNamesFitWhereTheOutputsFit) {
  // 255 bytes is the usual limit for one name on Linux file systems. At that length there is no
  // room to add even the leading dot, so the partial name has to drop part of the output's name;
  // at 240 there is room for 15 bytes more, and at 10 for plenty.
  for (std::size_t length : {std::size_t{10}, std::size_t{240}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string output = dir_ + "/" + std::string(length - 4, 'n') + ".mkv";
    {
      mxtool::PartialFile partial(output);
      const std::string name = std::filesystem::path(partial.path()).filename();
      EXPECT_LE(name.size(), 255u);
      EXPECT_EQ(name.substr(name.size() - 4), ".mkv") << "the extension chooses the container";
      EXPECT_EQ(name[0], '.');
      ASSERT_TRUE(std::filesystem::exists(partial.path()));
      // Commits inside the block and checks after it: by then the destructor has run, and it must
      // have left the committed output alone.
      partial.Commit();
    }
    EXPECT_TRUE(std::filesystem::exists(output));
  }
}

// --no-overwrite holds to the end: an output that appears while rendering
// is kept, and the partial file removed.
TEST_F(JobFileTest, KeepingExistingOutputsRefusesOneThatAppearedMeanwhile) {
  const std::string output = dir_ + "/out.y4m";
  // The switch is static and so shared by the whole process. It is set back below; left on, it
  // would make later tests fail when they commit over an existing file.
  mxtool::PartialFile::SetKeepExisting(true);
  {
    mxtool::PartialFile partial(output);
    // Written only once the partial file exists, so a check made in the constructor could not have
    // seen it. The temporary stream closes at the end of this statement, which puts the text on
    // disk before Commit runs.
    std::ofstream(output) << "someone else's";
    EXPECT_THROW(partial.Commit(), mxtool::OutputError);
  }
  {
    mxtool::PartialFile partial(dir_ + "/fresh.y4m");
    // Under the same switch a name that nobody has taken must still be committed, so the refusal
    // above is about the existing file and not about the switch alone.
    partial.Commit();
  }
  mxtool::PartialFile::SetKeepExisting(false);
  std::ifstream kept(output);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename());
  // The exact set shows two things at once: the refused partial file went away with its object,
  // and the committed one was moved to its name with nothing left beside it.
  EXPECT_EQ(names, (std::set<std::string>{"out.y4m", "fresh.y4m"}));
}

TEST(Messages, ControlCharactersAreEscapedAtThePrintingPoint) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain name.mp4", "plain name.mp4"},
      {"a\x1b]0;title\x07z", "a\\x1b]0;title\\x07z"},
      {"clear\x1b[2J\r\n", "clear\\x1b[2J\\x0d\\x0a"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b" "31m", "csi\\u009b31m"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
      {"lone\x9b byte\xff", "lone\\x9b byte\\xff"},
      {"cut\xe2\x9c", "cut\\xe2\\x9c"},
  };
  for (const Case& c : cases) EXPECT_EQ(mxtool::TerminalSafe(c.text), c.shown);
}

std::string ReadAll(std::FILE* file) {
  // The position is at the end after writing. C also requires a repositioning or a flush between
  // writing and reading the same stream, and the rewind serves for both.
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

// A clock the test moves: every reading is one second later.
mxtool::ProgressClock SteppingClock(double* now) {
  // The time lives in the caller's variable, which must outlive the progress object. Since a
  // reading moves it, elapsed time depends on how often the code under test reads the clock; the
  // expected figures rest on one reading for Begin and one for each Frame.
  return [now] { return *now += 1.0; };
}

TEST(Progress, KeyValueBlocksEndWithProgressEnd) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  double now = 0;
  {
    auto progress = mxtool::MakeProgressBlocks(file, false, SteppingClock(&now));
    // Five frames follow although 3 are announced, so blocks must go on with correct figures past
    // the total.
    progress->Begin(3);
    // The arguments are the frame's number and the output's position in milliseconds. One frame
    // after one second makes fps=1.00, and 40 ms of video in that second makes speed=0.04x.
    progress->Frame(1, 40);
    progress->Frame(2, 80);
    progress->Frame(3, 120);
    progress->Frame(4, 75000);
    progress->Frame(5, 3723456);
    progress->End(true);
  }
  // The progress object has been destroyed by now, so the text includes anything its destructor
  // wrote. That matters for the count of end blocks below.
  const std::string text = ReadAll(file);
  std::fclose(file);
  // out_time_ms is in microseconds too, as FFmpeg writes it and its readers expect.
  EXPECT_NE(text.find("frame=1\nfps=1.00\nout_time_us=40000\nout_time_ms=40000\nout_time=00:00:00.040000\nspeed=0.04x\n"
                      "progress=continue\n"), std::string::npos) << text;
  EXPECT_NE(text.find("frame=3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("out_time_us=75000000\nout_time_ms=75000000\nout_time=00:01:15.000000\n"), std::string::npos)
      << text;
  // 3723456 ms is 3600000 for the hour, 120000 for two minutes and 3456 for the rest, which gives
  // 01:02:03.456.
  EXPECT_NE(text.find("out_time_us=3723456000\nout_time_ms=3723456000\nout_time=01:02:03.456000\n"), std::string::npos)
      << text;
  const std::string tail = "progress=end\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  EXPECT_EQ(text.find("progress=end"), text.rfind("progress=end")) << "one end block";
}

TEST(Progress, TerminalLineUpdatesInPlaceAndLogLinesArePlain) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "log");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    double now = 0;
    {
      // The 5 is the interval in seconds between the lines of a log; it decides which frames the
      // second half of the test may find.
      auto progress = mxtool::MakeProgressLine(file, terminal, SteppingClock(&now), 5);
      progress->Begin(100);
      // Frame n comes n seconds after Begin, with 40 ms of video a frame. At frame 5 that makes
      // 1.0 fps and 0.04x, and the 95 frames still to come take 95 seconds, shown as 1:35.
      for (int i = 1; i <= 100; ++i) progress->Frame(i, i * 40);
      progress->End(true);
    }
    const std::string text = ReadAll(file);
    std::fclose(file);
    if (terminal) {
      // find gives the first line break, so finding it at the last position shows both that there
      // is one and that nothing follows it.
      EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, ended once: " << text;
      EXPECT_NE(text.find("\rframe 50/100  50%"), std::string::npos) << text;
      EXPECT_NE(text.find("\033[K"), std::string::npos) << "each update clears the old line's tail";
    } else {
      EXPECT_EQ(text.find('\r'), std::string::npos);
      EXPECT_EQ(text.find('\033'), std::string::npos);
      // A line every 5 s of the (one second per reading) clock, and the last.
      EXPECT_NE(text.find("montarix: frame 5/100  5%  1.0 fps  0.04x  1:35 left\n"), std::string::npos) << text;
      EXPECT_NE(text.find("montarix: frame 100/100  100%"), std::string::npos) << text;
      // Frame 6 comes one second after the line for frame 5, inside the interval, so it gets no
      // line.
      EXPECT_EQ(text.find("montarix: frame 6/100"), std::string::npos) << text;
    }
  }
}

TEST(MemoryBudget, SizesAndTheLimitText) {
  struct Case {
    const char* text;
    int64_t bytes;
  };
  // The suffixes are powers of 1024 and may be in lower case: 1.5g is one and a half times 1 <<
  // 30, the same as 3 << 29. The answer -1 means a text that is no size. One letter is the whole
  // suffix, so 4GB is refused.
  const Case cases[] = {{"123", 123}, {"4K", 4096}, {"512M", 512ll << 20}, {"4G", 4ll << 30}, {"1.5g", 3ll << 29},
                        {"", -1},     {"G", -1},    {"-1G", -1},           {"4X", -1},        {"4GB", -1}};
  for (const Case& c : cases) EXPECT_EQ(mxtool::ParseByteSize(c.text), c.bytes) << c.text;
  // Said as given, however small: "--memory-limit 1" is 1 byte, not 0 KiB.
  for (const auto& [bytes, text] : std::vector<std::pair<int64_t, std::string>>{
           {1, "1 byte"}, {1000, "1000 bytes"}, {1024, "1 KiB"}, {3 << 20, "3 MiB"}, {3ll << 30, "3.0 GiB"}}) {
    EXPECT_EQ(mxtool::ByteSizeText(bytes), text);
  }
  EXPECT_GT(mxtool::DefaultMemoryLimit(), 0);
  // A control group's limit under the machine's memory is the figure; the
  // margin is an eighth, at least 256 MiB and at most 4 GiB.
  constexpr int64_t G = int64_t{1} << 30;
  // The arguments are the control group's limit, -1 for none, and the machine's memory. An eighth
  // of 16 GiB is 2, which leaves 14. With a group limit of 2 GiB an eighth is exactly the least
  // margin of 256 MiB, and 64 GiB counts as the machine's 16.
  EXPECT_EQ(mxtool::MemoryLimitOf(-1, 16 * G), 14 * G);
  EXPECT_EQ(mxtool::MemoryLimitOf(2 * G, 16 * G), 2 * G - G / 4);
  EXPECT_EQ(mxtool::MemoryLimitOf(64 * G, 16 * G), 14 * G);
  // An eighth of 256 GiB would be 32, so the cap of 4 GiB applies and 252 are left.
  EXPECT_EQ(mxtool::MemoryLimitOf(-1, 256 * G), 252 * G);
  // A limit of 256 MiB less the least margin would leave nothing; half of it, 128 MiB, is kept, so
  // the result stays above zero.
  EXPECT_EQ(mxtool::MemoryLimitOf(G / 4, 16 * G), G / 8);
}

// Big pictures are counted at their size, read from their headers; a job
// over the limit is refused naming them, a normal one passes.
TEST_F(JobFileTest, MemoryEstimateRefusesBigLogosByName) {
  const std::string big = dir_ + "/big.png";
  const std::string small = dir_ + "/small.png";
  const std::string bg = dir_ + "/bg.mkv";
  // Needs ffmpeg on the PATH. The commands are joined with &&, so the exit code is 0 only when all
  // three files were made.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=red:s=8192x8192 -frames:v 1 " + big +
                         " && ffmpeg -v error -y -f lavfi -i color=blue:s=32x16 -frames:v 1 " + small +
                         " && ffmpeg -v error -y -f lavfi -i testsrc=s=320x240:r=25:d=0.2 -c:v ffv1 -threads 1 " + bg)
                            .c_str()),
            0);
  std::string marks;
  // Only index 2 of these four is the big picture. It comes once more below as index 4 with a
  // width of 64, and those two indexes are the ones the refusal has to name.
  for (int i = 0; i < 4; ++i) marks += std::string(i ? ", " : "") + "{\"url\": \"" + (i == 2 ? big : small) + "\"}";
  marks += ", {\"url\": \"" + big + "\", \"width\": 64}";
  const Job job = ParseJob(R"({"background": {"video": ")" + bg + R"("}, "watermarks": [)" + marks + "]}", "");
  const auto costs = mxtool::EstimateMemory(job, nullptr, 0, 0);
  // The costs are expected with the largest first, so the two big pictures take places 0 and 1
  // although they are layers 2 and 4.
  ASSERT_GE(costs.size(), 2u);
  EXPECT_NE(costs[0].what.find("8192x8192 picture"), std::string::npos) << costs[0].what;
  EXPECT_GE(costs[0].bytes, int64_t{8192} * 8192 * 4 * 2) << "decoded and converted at full size";
  EXPECT_GE(costs[1].bytes, int64_t{8192} * 8192 * 4 * 2) << "a small size does not make a big picture cheap";
  try {
    // At 4 bytes a pixel the picture is 256 MiB, and twice that for the decoded and the converted
    // copy. Two pictures reach the whole limit of 1 GiB by themselves, so the rest of the job puts
    // it over.
    mxtool::CheckMemoryBudget(job, nullptr, 0, 0, int64_t{1} << 30);
    ADD_FAILURE() << "a job of two 8192x8192 pictures passed a 1 GiB limit";
  } catch (const JobError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("more than the limit of 1.0 GiB"), std::string::npos) << what;
    EXPECT_NE(what.find("watermarks[2] (" + big + ", 8192x8192 picture)"), std::string::npos) << what;
    EXPECT_NE(what.find("watermarks[4]"), std::string::npos) << what;
  }
  const Job normal = ParseJob(R"({"background": {"video": ")" + bg + R"("}, "watermarks": [{"url": ")" + small + R"("}]})", "");
  EXPECT_NO_THROW(mxtool::CheckMemoryBudget(normal, nullptr, 0, 0, int64_t{1} << 30));
}

// Small pictures drawn big: each layer counted at the largest size its keys
// give it, with the box it is turned in and a tile's whole frame; such jobs
// are refused under a limit they would pass at their pictures' own size.
TEST_F(JobFileTest, MemoryEstimateCountsKeyedTurnedAndTiledSizes) {
  const std::string logo = dir_ + "/logo.png";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=blue:s=32x16 -frames:v 1 " + logo).c_str()), 0);
  // Only the width is keyed. The height follows the picture's 32x16 shape, so 8192 wide means 4096
  // high, and the cost has to come from this later, larger key and not from the first one.
  const std::string keyed = R"("keyframes": [{"time": 0, "width": 64}, {"time": 200, "width": 8192}])";
  // Builds a list of equal layers; extra is the JSON of the further keys and must not be empty,
  // because a comma comes before it.
  const auto layers = [&](int count, const std::string& extra) {
    std::string all;
    for (int i = 0; i < count; ++i) all += std::string(i ? ", " : "") + "{\"url\": \"" + logo + "\", " + extra + "}";
    return all;
  };
  // The floors are bytes at 4 a pixel. Eight layers of 8192x4096, held twice, make 2 GiB. Turned
  // by 45 degrees such a layer needs a square of (8192 + 4096) times 0.7071, about 8689 a side,
  // counted as 8690; four of these make about 1.1 GiB. Sixteen whole frames of 7680x4320 come to
  // nearly 2 GiB. Each row is thus over the 1 GiB limit through its layers alone.
  const struct {
    const char* name;
    int width, height;
    std::string clips;
    const char* what;  // in the biggest layer's part
    int64_t least;     // bytes the layers take at least
  } cases[] = {
      {"8 logos keyed to 8192 wide", 1920, 1080, layers(8, keyed), "keyed to 8192x4096", int64_t{8} * 8192 * 4096 * 4 * 2},
      {"4 logos turned and keyed to 8192", 7680, 4320, layers(4, "\"angle\": 45, " + keyed), "turned in 8690x8690",
       int64_t{4} * 8690 * 8690 * 4},
      {"16 tiled logos on 8K", 7680, 4320, layers(16, R"("tile": {"spacing": [300, 200]}, "angle": 20)"),
       "tiled over 7680x4320", int64_t{16} * 7680 * 4320 * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Job job = ParseJob(R"({"background": {"canvas": {"width": )" + std::to_string(c.width) + R"(, "height": )" +
                                 std::to_string(c.height) + R"(}}, "output": {"fps": 25, "duration": 400}, "clips": [)" +
                                 c.clips + "]}",
                             "");
    int64_t layerBytes = 0;
    for (const auto& cost : mxtool::EstimateMemory(job, nullptr, 0, 0)) {
      // rfind from position 0 is a test for a prefix. Only the layers are added up, so a large
      // canvas or output cost cannot hide layers that were counted too small.
      if (cost.what.rfind("clips[", 0) == 0) layerBytes += cost.bytes;
    }
    EXPECT_GE(layerBytes, c.least);
    try {
      mxtool::CheckMemoryBudget(job, nullptr, 0, 0, int64_t{1} << 30);
      ADD_FAILURE() << "passed a 1 GiB limit";
    } catch (const JobError& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
}

// Parsing must end in a job or a JobError.
void ExpectParsesOrRefuses(const std::string& text) {
  // Either outcome is fine, so neither the Job nor the message is looked at. The JobError handler
  // has to stay first, since handlers are tried in order and the general one reports a failure.
  // The text is printed with that failure so that the case can be repeated.
  try {
    ParseJob(text, "/base");
  } catch (const JobError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "escaped " << typeid(e).name() << ": " << e.what() << " for:\n" << text;
  }
}

TEST(JobReader, HostileNestingAndSizesGiveJobErrors) {
  // A parser that calls itself for each bracket could run out of stack at such depths, which would
  // end the process and not throw. This text is never closed; the next one is closed properly and
  // sits under a key the reader knows.
  ExpectParsesOrRefuses(std::string(200000, '['));
  ExpectParsesOrRefuses("{\"clips\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
  ExpectParsesOrRefuses("{\"clips\": [{\"url\": \"" + std::string(1 << 20, 'a') + "\"}]}");
  ExpectParsesOrRefuses("{\"clips\": [], \"clips\": 1}");
  // A byte order mark in front, and then two bytes that occur in no valid UTF-8 text.
  ExpectParsesOrRefuses("\xef\xbb\xbf{\"processor\": \"\xff\xfe\"}");
}

TEST(JobReader, MutatedJobsNeverEscapeAsAnythingButJobErrors) {
  unsigned seed = std::random_device{}();
  // Setting the variable to a seed from a failure's trace repeats that run: mt19937 gives the same
  // numbers for the same seed on every platform. A text that is no number is read as 0.
  if (const char* fixed = std::getenv("MONTARIX_FUZZ_SEED")) seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
  SCOPED_TRACE("MONTARIX_FUZZ_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string base = kFullJob;
  // Mostly JSON's own punctuation, digits and the letters of true, false and null, so an edited
  // job often stays close enough to JSON to get past the first characters.
  const std::string alphabet = "{}[]\":,-0123456789.eE truefalsnul\\u";
  for (int i = 0; i < 3000; ++i) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(random() % 4);
    // One to four edits are made to a fresh copy of the job. The loop stops at an empty text,
    // which cutting at position 0 can produce, because the position below is taken modulo the
    // size.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        // Removes one to eight characters; erase stops at the end of the text by itself, so a
        // position near the end is fine.
        case 2: text.erase(at, 1 + random() % 8); break;
        default: text.resize(at); break;
      }
    }
    ExpectParsesOrRefuses(text);
    // Stops at the first text that fails, so one fault does not print thousands of jobs.
    if (HasFailure()) return;
  }
}

}  // namespace
