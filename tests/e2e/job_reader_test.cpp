// The tool's job reader on its own: what a job file turns into, what it
// refuses and with which message, and hostile files that must give a
// JobError, never a crash or another exception.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "job.h"

namespace {

using mxtool::Job;
using mxtool::JobError;
using mxtool::ParseJob;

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
  ASSERT_EQ(job.layers.size(), 3u);

  const auto& logo = job.layers[0];
  EXPECT_EQ(logo.url, "/jobs/logo.png");
  EXPECT_EQ(logo.layout.start, 500);
  EXPECT_EQ(logo.layout.duration, -2);
  EXPECT_EQ(logo.layout.sourceOffset, 40);
  EXPECT_EQ(logo.layout.zIndex, 0u);
  EXPECT_EQ(logo.layout.loop, 1);
  EXPECT_EQ(logo.layout.placement.x, -16);
  EXPECT_EQ(logo.layout.placement.y, -8);
  EXPECT_EQ(logo.layout.placement.hAnchor, 2);
  EXPECT_EQ(logo.layout.placement.vAnchor, 5);
  EXPECT_EQ(logo.layout.placement.width, 64);
  EXPECT_EQ(logo.layout.placement.height, 48);
  ASSERT_EQ(logo.effects.size(), 2u);
  EXPECT_EQ(logo.effects[0].name, "Opacity");
  EXPECT_EQ(logo.effects[0].start, 10);
  EXPECT_EQ(logo.effects[0].duration, -2) << "effects run to the clip's end by default";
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
  EXPECT_EQ(job.layers[0].effects[0].duration, -2);
}

TEST(JobReader, RefusesWhatItCannotUseNamingTheKey) {
  const std::string bg = R"("background": {"canvas": {"width": 8, "height": 8}}, "output": {"duration": 40})";
  struct Case {
    std::string json;
    const char* message;
  };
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

// Parsing must end in a job or a JobError.
void ExpectParsesOrRefuses(const std::string& text) {
  try {
    ParseJob(text, "/base");
  } catch (const JobError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "escaped " << typeid(e).name() << ": " << e.what() << " for:\n" << text;
  }
}

TEST(JobReader, HostileNestingAndSizesGiveJobErrors) {
  ExpectParsesOrRefuses(std::string(200000, '['));
  ExpectParsesOrRefuses("{\"clips\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
  ExpectParsesOrRefuses("{\"clips\": [{\"url\": \"" + std::string(1 << 20, 'a') + "\"}]}");
  ExpectParsesOrRefuses("{\"clips\": [], \"clips\": 1}");
  ExpectParsesOrRefuses("\xef\xbb\xbf{\"processor\": \"\xff\xfe\"}");
}

TEST(JobReader, MutatedJobsNeverEscapeAsAnythingButJobErrors) {
  unsigned seed = std::random_device{}();
  if (const char* fixed = std::getenv("MONTARIX_FUZZ_SEED")) seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
  SCOPED_TRACE("MONTARIX_FUZZ_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string base = kFullJob;
  const std::string alphabet = "{}[]\":,-0123456789.eE truefalsnul\\u";
  for (int i = 0; i < 3000; ++i) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 2: text.erase(at, 1 + random() % 8); break;
        default: text.resize(at); break;
      }
    }
    ExpectParsesOrRefuses(text);
    if (HasFailure()) return;
  }
}

}  // namespace
