// Random jobs rendered in process through the real host and the plug-in:
// extreme times, offsets, sizes, anchors, effect spans and property texts,
// sources that exist and ones that do not. Each render must end in a frame
// file or in the tool's own error; a crash, a hang or a sanitizer report
// fails the test. MONTARIX_FUZZ_SEED replays a run; MONTARIX_FUZZ_VERBOSE
// prints each job before it renders.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/host_objects.h"
#include "job/job.h"
#include "output/media_file.h"
#include "output/output.h"
#include "common/picture.h"
#include "quendra/host_api.h"
#include "pipeline/render.h"

namespace {

using nlohmann::json;

// Builds random job texts from one seeded generator, then parses and renders each in this process.
// SetUp makes a temporary folder with the two source files the jobs name and loads the plug-in
// once; the test body draws a job, dumps it to text, and gives that text to the parser and the
// result to the renderer. The loaded manager, the folder and the output path are shared by all
// jobs of the run, so what a refused render leaves behind meets the next job. The three error
// types of the tool count as a proper end; any other exception reaches GoogleTest as a failure.
class RenderFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so this must be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/montarix-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    mxtool::ClearSink();
    // A fatal failure here ends SetUp and keeps the test body from running, since without the
    // plug-in the jobs would tell nothing about rendering. TearDown still runs and removes the
    // folder.
    ASSERT_TRUE(manager_.LoadPlugin(MONTARIX_PLUGIN_PATH)) << mxtool::SinkText();
    // A 3-frame clip and a PNG with alpha, both small.
    mxtool::OutputParams params;
    params.video.timeBase = {1, 25};
    params.video.frameRate = {25, 1};
    params.encode.codec = "ffv1";
    auto writer = mxtool::OpenVideoOutput(dir_ + "/clip.mkv", params);
    mxtool::BgraPicture picture(24, 18);
    // With the 1/25 time base above, pts 0, 1 and 2 put the three pictures at 0, 40 and 80 ms.
    int64_t pts = 0;
    for (uint8_t v : {40, 120, 200}) {
      const uint8_t rgba[4] = {v, static_cast<uint8_t>(255 - v), 90, 255};
      picture.Fill(rgba);
      writer->Write(&picture, nullptr, pts++, 1, AV_FIELD_UNKNOWN);
    }
    writer->Finish();
    std::vector<uint8_t> rgba(20 * 20 * 4, 0);
    // Pure red whose alpha climbs by 4 a pixel and wraps after 64 pixels: 0, 4, up to 252, then 0
    // again, so clear, partial and nearly opaque pixels all occur.
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 255, rgba[i + 3] = static_cast<uint8_t>(i % 256);
    mxtool::WriteFileBytes(dir_ + "/logo.png", mxtool::EncodePng(rgba.data(), 80, 20, 20, true));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  qhost::Manager manager_;
};

TEST_F(RenderFuzz, RandomJobsRenderOrFailCleanly) {
  unsigned seed = std::random_device{}();
  if (const char* fixed = getenv("MONTARIX_FUZZ_SEED")) seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
  SCOPED_TRACE("MONTARIX_FUZZ_SEED=" + std::to_string(seed));
  // Draws are taken from the engine with a plain modulo, because the standard fixes the engine's
  // sequence but not that of its distributions. Adding, removing or reordering a draw changes the
  // jobs an old seed gives.
  std::mt19937 random(seed);
  const auto pick = [&](const auto& options) { return options[random() % options.size()]; };

  // Valid choices, then ones the tool, the host or the plug-in refuses; a
  // refused one is picked one time in 25, so that many jobs render.
  const auto pickOf = [&](const auto& good, const auto& bad) { return random() % 25 == 0 ? pick(bad) : pick(good); };
  const std::vector<std::string> goodUrls = {"clip.mkv", "logo.png", "color:ff000080?width=20&height=16",
                                             "color:00ff00", "text:hi?size=12", "html:<b>x</b>?size=9&width=30"};
  const std::vector<std::string> badUrls = {"missing.mkv", "color:zz", "text:?size=0", ""};
  // 39, 40 and 41 stand on both sides of a 40 ms frame boundary; the two largest values provoke
  // overflow where a start is added to a duration or an offset.
  const std::vector<int64_t> goodTimes = {0, 1, 39, 40, 41, 80, 120, 1000, INT32_MAX - 1, INT32_MAX};
  const std::vector<int64_t> badTimes = {-1, -40, INT32_MIN};
  const std::vector<int64_t> goodDurations = {-1, -2, 0, 1, 40, 41, 80, 1000, INT32_MAX};
  const std::vector<int64_t> goodSides = {16, 17, 31, 64, 0xFFFF};
  const std::vector<int64_t> badSides = {15, 0};
  const std::vector<int64_t> offsets = {0, 3, -3, -20, 40, 32767, -32768};
  const std::vector<std::string> goodEffects = {"Opacity", "FadeIn", "FadeOut", "Grayscale", "Blur", "Brightness"};
  const std::vector<std::string> badEffects = {"Fade", "VideoComposite", "Nope"};
  const std::vector<std::string> goodTransitions = {"Fade", "Wipe", "Slide"};
  const std::vector<std::string> badTransitions = {"Grayscale", "Nope"};
  using Property = std::pair<std::string, std::string>;
  const std::vector<Property> goodProperties = {{"alpha", "128"}, {"radius", "3"}, {"amount", "-255"},
                                                {"duration", "0"}, {"duration", "-7"}};
  const std::vector<Property> badProperties = {{"alpha", "-5"}, {"radius", "65"}, {"bogus", "1"}};
  const std::vector<std::string> formats = {"yuv420p", "bgra", "rgb24", "yuv444p", "yuva420p", "yuyv422", "yuv410p"};

  // Only layer effects get a start and a duration; the job's frame effects are made with timed
  // false.
  const auto effect = [&](bool timed) {
    json e = {{"name", pickOf(goodEffects, badEffects)}};
    if (timed && random() % 2) e["start"] = pickOf(goodTimes, badTimes);
    if (timed && random() % 2) e["duration"] = pickOf(goodDurations, badTimes);
    if (random() % 2) {
      const Property p = pickOf(goodProperties, badProperties);
      e["properties"] = {{p.first, p.second}};
    }
    return e;
  };
  const auto layer = [&](bool composite) {
    json l = {{"url", pickOf(goodUrls, badUrls)}};
    if (random() % 2) l["start"] = pickOf(goodTimes, badTimes);
    if (random() % 2) l["sourceOffset"] = pickOf(goodTimes, badTimes);
    if (random() % 2) l["duration"] = pickOf(goodDurations, badTimes);
    if (random() % 2) l["x"] = pick(offsets);
    if (random() % 2) l["y"] = pick(offsets);
    if (random() % 2) l["hAnchor"] = static_cast<int>(random() % 3);
    if (random() % 2) l["vAnchor"] = static_cast<int>(3 + random() % 3);
    if (random() % 2) l["width"] = pickOf(goodSides, badSides);
    if (random() % 2) l["height"] = pickOf(goodSides, badSides);
    if (random() % 3 == 0) l["loop"] = true;
    if (random() % 4 == 0) l["zIndex"] = static_cast<int>(random() % 4);
    if (l["url"].get<std::string>().rfind("text:", 0) == 0 && random() % 2) {
      // The modulo below must equal the number of texts here. Unclosed tags, a lone pair of braces
      // and an unknown field are meant to reach the markup reader.
      const char* const texts[] = {"<i>t</i>", "<b>unclosed", "{frame} {timecode}", "{pts}{time}{{", "{date:%c}{file}",
                                   "{nope}"};
      l["html"] = texts[random() % 6];
    }
    // Motion: keys at extreme places and sizes, bounces and jumps, turns and tiles.
    switch (random() % 8) {
      case 0: {
        json keys = json::array();
        // The first key is at 0 and each later one is 1 to 60 ms further on, so times strictly
        // rise; three keys end at 120 at most.
        int64_t time = 0;
        for (unsigned k = 1 + random() % 3; k > 0; --k) {
          json key = {{"time", time}, {"x", pick(offsets)}, {"y", pick(offsets)}};
          if (random() % 2) key["width"] = pickOf(goodSides, badSides);
          if (random() % 3 == 0) key["opacity"] = (random() % 5) / 4.0;
          if (random() % 3 == 0) key["easing"] = random() % 2 ? "hold" : "ease-in-out";
          if (random() % 3 == 0) key["hAnchor"] = static_cast<int>(random() % 3);
          keys.push_back(key);
          time += 1 + random() % 60;
        }
        l["keyframes"] = keys;
        break;
      }
      case 1: l["bounce"] = random() % 2 ? 1 : 100000; break;
      case 2: l["jump"] = random() % 2 ? 1 : 40; break;
      // The cast comes before the subtraction because the draw is unsigned: 0 to 720 becomes -360
      // to 360 instead of wrapping.
      case 3: l["angle"] = static_cast<int>(random() % 721) - 360; break;
      case 4: l["tile"] = {{"spacing", {16 + random() % 40, 16 + random() % 40}}, {"angle", static_cast<int>(random() % 90)}}; break;
      default: break;
    }
    // push_back turns the absent value into an array, so a layer that draws zero effects has no
    // "effects" key.
    for (unsigned k = random() % 3; k > 0; --k) l["effects"].push_back(effect(true));
    if (composite && random() % 3 == 0) {
      l["transition"] = {{"name", pickOf(goodTransitions, badTransitions)}, {"start", pickOf(goodTimes, badTimes)},
                         {"duration", pickOf(goodTimes, badTimes)}};
    }
    return l;
  };

  int rendered = 0;
  constexpr int kJobs = 120;
  for (int i = 0; i < kJobs; ++i) {
    const bool composite = random() % 2;
    // Widths run from 16 to 55 and heights from 16 to 45, odd ones included, which formats with
    // subsampled chroma must round.
    json job = {{"background", {{"canvas", {{"width", 16 + random() % 40}, {"height", 16 + random() % 30},
                                            {"format", pick(formats)}, {"color", "#336699"}}}}},
                {"output", {{"start", static_cast<int>(random() % 3) * 40}, {"duration", 80}}}};
    const char* list = composite ? "clips" : "watermarks";
    job[list] = json::array();
    for (unsigned k = 1 + random() % 3; k > 0; --k) job[list].push_back(layer(composite));
    if (!composite && random() % 2) job["frameEffects"] = json::array({effect(false)});
    if (!composite && random() % 3 == 0) job["deinterlace"] = true;
    const std::string text = job.dump();
    SCOPED_TRACE(text);
    // Printed before the render, because a trace is lost when the process crashes.
    if (getenv("MONTARIX_FUZZ_VERBOSE")) std::fprintf(stderr, "%s\n", text.c_str());
    try {
      const mxtool::Job parsed = mxtool::ParseJob(text, dir_);
      mxtool::RenderRequest request;
      request.outputPath = dir_ + "/out.y4m";
      const mxtool::RenderResult result = mxtool::Render(parsed, &manager_, request);
      // The 80 ms of output are two frames of 40 ms, whichever of the starts 0, 40 or 80 was
      // drawn.
      EXPECT_EQ(result.frames, 2);
      ++rendered;
    } catch (const mxtool::JobError&) {
    } catch (const mxtool::HostError&) {
    } catch (const mxtool::OutputError&) {
    }
  }
  std::printf("rendered %d of %d random jobs\n", rendered, kJobs);
  // Most random jobs hold something the host or plug-in refuses; some must
  // get through, or the test would only exercise the refusals.
  EXPECT_GT(rendered, kJobs / 10);
}

}  // namespace
