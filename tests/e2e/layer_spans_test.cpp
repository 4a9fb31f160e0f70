// Every layer kind on exactly the frames of its span (span_table.h), on
// every path but the element's (tests/gst): one job holding them all over
// black backgrounds at 23.976, 25, 29.97, 50 and 59.94 frames a second and
// at a variable rate, its frames read back from the whole render, from three
// pieces joined, from previews at the frames around each span's edges, and
// from the library's Compositor (straight, and once more after jumping back
// into the span).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "montarix/montarix.h"
#include "source_media.h"
#include "span_table.h"

namespace {

using e2e::Describe;
using e2e::RunResult;

using namespace spans;

Frames ReadFrames(const std::string& path) {
  e2e::Y4m y4m;
  std::string error;
  EXPECT_TRUE(e2e::ReadY4m(path, &y4m, &error)) << error;
  return y4m.frames;
}

std::vector<uint8_t> PreviewLuma(const std::string& png) {
  e2e::Png picture;
  std::string error;
  EXPECT_TRUE(e2e::ReadPng(png, &picture, &error)) << error;
  std::vector<uint8_t> luma(kWidth * kHeight, 0);
  for (int y = 0; y < picture.height && y < kHeight; ++y) {
    for (int x = 0; x < picture.width && x < kWidth; ++x) {
      const auto rgb = picture.At(x, y);
      luma[y * kWidth + x] = static_cast<uint8_t>(e2e::Bt601Luma(rgb[0], rgb[1], rgb[2]));
    }
  }
  return luma;
}

class LayerSpans : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new e2e::TempDir;
    ASSERT_TRUE(WriteLayerMedia(*dir_));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static e2e::TempDir* dir_;
};
e2e::TempDir* LayerSpans::dir_ = nullptr;

TEST_F(LayerSpans, EveryKindOnExactlyTheFramesOfItsSpanOnEveryPath) {
  const e2e::TempDir& d = *dir_;
  const std::vector<Kind> kinds = Kinds(d);
  for (const Rate& rate : kRates) {
    SCOPED_TRACE(std::string("at ") + rate.name);
    const std::string background = d.File("bg.mkv");
    ASSERT_TRUE(WriteBackground(rate, background));
    std::vector<e2e::StreamInfo> streams;
    std::string error;
    ASSERT_TRUE(e2e::Probe(background, &streams, &error)) << error;
    const std::vector<int64_t>& shown = streams.at(0).ptsMs;
    ASSERT_EQ(shown, ShownMs(rate));  // what the element's test takes them to be
    const int frames = static_cast<int>(shown.size());

    const std::string bare = d.Write("bare.json", JobJson(background, {}));
    const std::string jobText = JobJson(background, kinds);
    const std::string job = d.Write("job.json", jobText);
    RunResult r = e2e::RunCli({"render", bare, "-o", d.File("bg.y4m"), "-q"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Frames plain = ReadFrames(d.File("bg.y4m"));
    ASSERT_EQ(plain.size(), shown.size());

    const std::vector<std::vector<int>> want = WantedFrames(kinds, shown);
    const auto check = [&](const char* path, const std::vector<std::vector<int>>& got) {
      for (std::size_t c = 0; c < kinds.size(); ++c) {
        EXPECT_EQ(Runs(got[c]), Runs(want[c])) << path << ": " << kinds[c].name;
      }
    };

    // The whole render.
    r = e2e::RunCli({"render", job, "-o", d.File("whole.y4m"), "-q"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Frames whole = ReadFrames(d.File("whole.y4m"));
    ASSERT_EQ(whole.size(), shown.size());
    check("render", DrawnFrames(whole, plain, kinds.size()));
    // The same layers as a composition's clips, and one more whose
    // transition wipes it in from 300 to 800 ms into it: whole before and
    // after, not whole within (but on its last frame, which the wipe, at
    // that frame's middle, may have finished).
    std::vector<Kind> clips = kinds;
    clips.push_back({"png, a transition's span", kinds[0].url, "", false, kDuration, false, "", 0, 0,
                     R"({"name": "Wipe", "start": 300, "duration": 500})"});
    r = e2e::RunCli({"render", d.Write("clips.json", JobJson(background, clips, "clips")), "-o", d.File("clips.y4m"), "-q"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Frames composed = ReadFrames(d.File("clips.y4m"));
    check("composition", DrawnFrames(composed, plain, kinds.size()));
    std::vector<int> wiped, during;
    for (std::size_t i = 0; i < composed.size(); ++i) {
      const int64_t local = shown[i] - kStart;
      if (local < 0 || local >= kDuration) continue;
      if (!CellCovered(composed[i], plain[i], static_cast<int>(kinds.size()))) wiped.push_back(static_cast<int>(i));
      if (local >= 300 && local < 800) during.push_back(static_cast<int>(i));
    }
    ASSERT_FALSE(during.empty());
    std::vector<int> allButLast(during.begin(), during.end() - 1);
    if (wiped != during) {
      EXPECT_EQ(Runs(wiped), Runs(allButLast)) << "composition: the frames a transition wipes";
    }

    // Three pieces, joined: the same frames, pixel for pixel.
    std::vector<std::string> join = {"join"};
    for (int piece = 0; piece < 3; ++piece) {
      const std::string out = d.File("piece" + std::to_string(piece) + ".mkv");
      r = e2e::RunCli({"render", job, "--segment", std::to_string(piece) + "/3", "--codec", "ffv1", "-o", out, "-q"});
      ASSERT_EQ(r.status, 0) << Describe(r);
      join.push_back(out);
    }
    join.insert(join.end(), {"-o", d.File("joined.mkv"), "-q"});
    r = e2e::RunCli(join);
    ASSERT_EQ(r.status, 0) << Describe(r);
    ASSERT_TRUE(e2e::Ffmpeg("-i " + d.File("joined.mkv") + " -fps_mode passthrough -pix_fmt yuv420p " + d.File("joined.y4m")));
    const Frames joined = ReadFrames(d.File("joined.y4m"));
    ASSERT_EQ(joined.size(), whole.size());
    for (std::size_t i = 0; i < joined.size(); ++i) EXPECT_EQ(joined[i], whole[i]) << "joined pieces, frame " << i;

    // Previews at the times of the last frame before each edge and the first after.
    const montarix::Job library = montarix::Job::FromJson(jobText);
    std::vector<int> edges;
    for (int64_t edge : {kStart, kStart + 300, kStart + 700, kStart + kOwnLength - 20, kStart + kOwnLength, kStart + kDuration}) {
      const auto first = std::lower_bound(shown.begin(), shown.end(), edge) - shown.begin();
      for (auto i = first - 1; i <= first; ++i) {
        if (i >= 0 && i < static_cast<long>(shown.size())) edges.push_back(static_cast<int>(i));
      }
    }
    for (int i : edges) {
      const std::string png = d.File("at.png");
      montarix::Preview(library, shown[i], png);
      const std::vector<uint8_t> luma = PreviewLuma(png);
      for (std::size_t c = 0; c < kinds.size(); ++c) {
        const bool wanted = std::binary_search(want[c].begin(), want[c].end(), i);
        EXPECT_EQ(CellDiffers(luma, std::vector<uint8_t>(plain[i].begin(), plain[i].begin() + kWidth * kHeight),
                              static_cast<int>(c)),
                  wanted)
            << "preview at " << shown[i] << " ms (frame " << i << "): " << kinds[c].name;
      }
    }

    // The library's Compositor over the background's frames at their times:
    // straight through, then from a frame inside the span after the last.
    montarix::Compositor compositor(library, kWidth, kHeight, montarix::PixelFormat::kI420, rate.num, rate.den);
    const int back = want[0].empty() ? 0 : want[0][want[0].size() / 2];
    std::vector<int> order;
    for (int i = 0; i < frames; ++i) order.push_back(i);
    for (int i = back; i < frames; ++i) order.push_back(i);
    Frames straight(frames), again(frames);
    for (std::size_t k = 0; k < order.size(); ++k) {
      const int i = order[k];
      std::vector<uint8_t> picture = plain[i];
      montarix::Frame frame;
      frame.data[0] = picture.data();
      frame.data[1] = picture.data() + kWidth * kHeight;
      frame.data[2] = frame.data[1] + kWidth * kHeight / 4;
      frame.stride[0] = kWidth;
      frame.stride[1] = frame.stride[2] = kWidth / 2;
      compositor.Process(frame, shown[i]);
      (k < static_cast<std::size_t>(frames) ? straight : again)[i] = picture;
    }
    check("Compositor", DrawnFrames(straight, plain, kinds.size()));
    for (int i = 0; i < frames; ++i) {
      if (i < back) again[i] = straight[i];
    }
    check("Compositor after a jump back", DrawnFrames(again, plain, kinds.size()));
  }
}

}  // namespace
