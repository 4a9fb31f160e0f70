// Every layer on exactly the frames of its span, on every path. A layer
// with start S and duration D is drawn on the output frames shown at t with
// S <= t < S + D: pictures (PNG, JPEG: held whatever "loop" says; animated
// GIF and APNG, which end with their own frames unless they loop), texts
// with and without fields, videos shorter than D (ending with their source,
// or repeating to the span's end when they loop). One job holds them all,
// each in a cell of its own, over black backgrounds at 23.976, 25, 29.97, 50
// and 59.94 frames a second and at a variable rate; its frames are read back
// from the whole render, from three pieces joined, from previews at the
// frames around each span's edges, from the library's Compositor (straight,
// and once more after jumping back into the span). The start lies between
// frames on every rate, within the first half of a frame on some, so that a
// frame shown before it but composed after it shows up.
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

namespace {

using e2e::Describe;
using e2e::RunResult;

constexpr int kWidth = 176;
constexpr int kHeight = 32;
constexpr int kCell = 16;
constexpr int64_t kStart = 1010;
constexpr int64_t kDuration = 1490;
constexpr int64_t kOwnLength = 990;  // the animations' and the clip's own
constexpr int kBackgroundMs = 3000;

struct Kind {
  const char* name;
  std::string url;
  std::string html;
  bool loop;
  int64_t drawnFor;  // from the start
};

std::vector<Kind> Kinds(const e2e::TempDir& dir) {
  const std::string text = "text:t?size=12&color=ffffff";
  return {
      {"png", dir.File("logo.png"), "", false, kDuration},
      {"png looped", dir.File("logo.png"), "", true, kDuration},
      {"jpeg", dir.File("logo.jpg"), "", false, kDuration},
      {"gif", dir.File("anim.gif"), "", false, kOwnLength},
      {"gif looped", dir.File("anim.gif"), "", true, kDuration},
      {"apng", dir.File("anim.apng"), "", false, kOwnLength},
      {"text", text, "<b>X</b>", false, kDuration},
      {"text looped", text, "<b>X</b>", true, kDuration},
      {"text with a field", text, "<b>{frame}</b>", false, kDuration},
      {"video", dir.File("clip.mkv"), "", false, kOwnLength},
      {"video looped", dir.File("clip.mkv"), "", true, kDuration},
  };
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string JobJson(const std::string& background, const std::vector<Kind>& kinds) {
  std::ostringstream job;
  job << R"({"background": {"video": )" << JsonText(background) << R"(}, "watermarks": [)";
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const Kind& kind = kinds[k];
    job << (k ? ", " : "") << R"({"url": )" << JsonText(kind.url);
    if (!kind.html.empty()) job << R"(, "html": )" << JsonText(kind.html);
    job << R"(, "hAnchor": "left", "vAnchor": "top", "x": )" << k * kCell << R"(, "y": 8, "width": 16, "height": 16)"
        << R"(, "start": )" << kStart << R"(, "duration": )" << kDuration << R"(, "loop": )"
        << (kind.loop ? "true" : "false") << "}";
  }
  return job.str() + "]}";
}

struct Rate {
  const char* name;
  const char* lavfiRate;  // for a constant rate
  int num, den;           // the Compositor's rate
  bool variable;
};

// Frames of a 4:2:0 picture, Y then U then V.
using Frames = std::vector<std::vector<uint8_t>>;

bool CellDiffers(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int cell) {
  for (int y = 8; y < 8 + kCell; ++y) {
    for (int x = cell * kCell; x < (cell + 1) * kCell; ++x) {
      if (std::abs(a[y * kWidth + x] - b[y * kWidth + x]) > 12) return true;
    }
  }
  return false;
}

// The frames on which each cell differs from the background.
std::vector<std::vector<int>> DrawnFrames(const Frames& out, const Frames& background, std::size_t cells) {
  std::vector<std::vector<int>> drawn(cells);
  for (std::size_t i = 0; i < out.size() && i < background.size(); ++i) {
    for (std::size_t c = 0; c < cells; ++c) {
      if (CellDiffers(out[i], background[i], static_cast<int>(c))) drawn[c].push_back(static_cast<int>(i));
    }
  }
  return drawn;
}

std::string Runs(const std::vector<int>& frames) {
  std::string text;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i > 0 && frames[i] == frames[i - 1] + 1 && i + 1 < frames.size() && frames[i + 1] == frames[i] + 1) continue;
    if (i > 0) text += frames[i] == frames[i - 1] + 1 ? "-" : ",";
    text += std::to_string(frames[i]);
  }
  return "{" + text + "}";
}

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
    const e2e::TempDir& d = *dir_;
    ASSERT_TRUE(e2e::Ffmpeg("-f lavfi -i color=c=white:s=16x16 -frames:v 1 " + d.File("logo.png")));
    ASSERT_TRUE(e2e::Ffmpeg("-f lavfi -i color=c=white:s=16x16 -frames:v 1 " + d.File("logo.jpg")));
    // Three pictures of 330 ms, bright greys.
    const std::string animation = "-f lavfi -i color=c=gray:s=16x16:r=100/33 -vf \"geq=lum='160+40*N':cb=128:cr=128\" -frames:v 3 ";
    ASSERT_TRUE(e2e::Ffmpeg(animation + "-loop 0 " + d.File("anim.gif")));
    ASSERT_TRUE(e2e::Ffmpeg(animation + "-plays 0 -f apng " + d.File("anim.apng")));
    // 99 frames of 10 ms.
    ASSERT_TRUE(e2e::Ffmpeg("-f lavfi -i color=c=gray:s=16x16:r=100 -vf \"geq=lum='150+N':cb=128:cr=128\" -frames:v 99 "
                            "-c:v ffv1 " +
                            d.File("clip.mkv")));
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
  const Rate rates[] = {
      {"23.976", "24000/1001", 24000, 1001, false}, {"25", "25", 25, 1, false},
      {"29.97", "30000/1001", 30000, 1001, false},  {"50", "50", 50, 1, false},
      {"59.94", "60000/1001", 60000, 1001, false},  {"variable (30, 50 ms)", "25", 25, 1, true},
  };
  for (const Rate& rate : rates) {
    SCOPED_TRACE(std::string("at ") + rate.name);
    const std::string background = d.File("bg.mkv");
    const int frames = rate.variable ? kBackgroundMs / 40 : kBackgroundMs * rate.num / (1000 * rate.den);
    const std::string retime = rate.variable ? "-vf \"settb=1/1000,setpts='40*N-10*mod(N,2)'\" -fps_mode passthrough -r 1000 " : "";
    ASSERT_TRUE(e2e::Ffmpeg(std::string("-f lavfi -i color=c=black:s=176x32:r=") + rate.lavfiRate + " -frames:v " +
                            std::to_string(frames) + " " + retime + "-c:v ffv1 " + background));
    std::vector<e2e::StreamInfo> streams;
    std::string error;
    ASSERT_TRUE(e2e::Probe(background, &streams, &error)) << error;
    const std::vector<int64_t>& shown = streams.at(0).ptsMs;
    ASSERT_EQ(static_cast<int>(shown.size()), frames);

    const std::string bare = d.Write("bare.json", JobJson(background, {}));
    const std::string jobText = JobJson(background, kinds);
    const std::string job = d.Write("job.json", jobText);
    RunResult r = e2e::RunCli({"render", bare, "-o", d.File("bg.y4m"), "-q"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const Frames plain = ReadFrames(d.File("bg.y4m"));
    ASSERT_EQ(plain.size(), shown.size());

    // What each kind must show: the frames shown within its span.
    std::vector<std::vector<int>> want(kinds.size());
    for (std::size_t c = 0; c < kinds.size(); ++c) {
      for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] >= kStart && shown[i] < kStart + kinds[c].drawnFor) want[c].push_back(static_cast<int>(i));
      }
    }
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

    // Previews at the times of the frames around each edge.
    const montarix::Job library = montarix::Job::FromJson(jobText);
    std::vector<int> edges;
    for (int64_t edge : {kStart, kStart + kOwnLength, kStart + kDuration}) {
      const auto first = std::lower_bound(shown.begin(), shown.end(), edge) - shown.begin();
      for (auto i = first - 2; i <= first + 1; ++i) {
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
