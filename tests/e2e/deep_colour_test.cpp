// 10- and 12-bit backgrounds composed at their depth, end to end through the
// command: a half-transparent logo over a straight luma ramp keeps the ramp
// straight under it (and matches FFmpeg's 10-bit overlay), every sample it
// does not cover is the source's, HDR graphics white lands at its 10-bit
// code, and a preview of a deep frame is a PNG of 16 bits a channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "source_media.h"

namespace {

using e2e::Describe;
using e2e::RunResult;

class DeepColour : public ::testing::Test {
 protected:
  std::string Source(const std::string& name, AVPixelFormat format, int width, int height,
                     AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED) {
    e2e::SourceSpec recipe;
    recipe.path = dir_.File(name);
    recipe.videoCodec = "ffv1";
    recipe.width = width;
    recipe.height = height;
    recipe.pixelFormat = format;
    recipe.frames = 3;
    recipe.rate = {10, 1};
    if (transfer != AVCOL_TRC_UNSPECIFIED) {
      recipe.transfer = transfer;
      recipe.matrix = AVCOL_SPC_BT2020_NCL;
      recipe.primaries = AVCOL_PRI_BT2020;
      recipe.range = AVCOL_RANGE_MPEG;
    }
    std::string error;
    EXPECT_TRUE(e2e::WriteSource(recipe, &error)) << error;
    return recipe.path;
  }
  std::string Logo(const std::string& name, int width, int height, uint8_t grey) {
    std::string error;
    const std::string path = dir_.File(name);
    EXPECT_TRUE(e2e::WritePng(path, width, height, {grey, grey, grey}, &error)) << error;
    return path;
  }
  std::vector<int> Luma(const std::string& path, int* width) {
    std::vector<int> luma;
    std::string format, error;
    EXPECT_TRUE(e2e::DecodeLuma(path, 1, &luma, width, &format, &error)) << error;
    return luma;
  }
  e2e::TempDir dir_;
};

// RMS distance of the samples of rows [top, bottom) and columns [left, right)
// from each row's least-squares line.
double RmsFromLines(const std::vector<int>& luma, int width, int left, int right, int top, int bottom) {
  double sum = 0;
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const int n = right - left;
    for (int x = left; x < right; ++x) {
      const double v = luma[static_cast<size_t>(y) * width + x];
      sx += x, sy += v, sxx += double(x) * x, sxy += x * v;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), offset = (sy - slope * sx) / n;
    for (int x = left; x < right; ++x) {
      const double d = luma[static_cast<size_t>(y) * width + x] - (offset + slope * x);
      sum += d * d;
      ++count;
    }
  }
  return std::sqrt(sum / count);
}

// A 25 % grey logo at half opacity in the middle of a ramp that holds every
// code of its depth across the width (the logo at an even column: FFmpeg's
// overlay rounds odd positions down on subsampled frames).
TEST_F(DeepColour, HalfTransparentLogoKeepsTheRampStraightUnderIt) {
  struct Case {
    const char* name;
    AVPixelFormat format;
    int width;
    const char* overlayFormat;  // FFmpeg's overlay at the same depth, or null
    const char* file;
  } const cases[] = {
      {"10-bit 4:2:0", AV_PIX_FMT_YUV420P10LE, 880, "yuv420p10", "ramp10"},
      {"12-bit 4:4:4", AV_PIX_FMT_YUV444P12LE, 1200, nullptr, "ramp12"},
  };
  const std::string logo = Logo("logo.png", 400, 24, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kHeight = 48;
    const std::string source = Source(std::string(c.file) + ".mkv", c.format, c.width, kHeight);
    const std::string out = dir_.File(std::string(c.file) + "-out.mkv");
    const RunResult run = e2e::RunCli({"watermark", source, "--image", logo, "--anchor", "center", "--opacity", "0.5",
                                       "--codec", "ffv1", "-o", out});
    ASSERT_EQ(run.status, 0) << Describe(run);
    EXPECT_EQ(run.err.find("8 bits"), std::string::npos) << run.err;
    int width = 0;
    const std::vector<int> composed = Luma(out, &width);
    const std::vector<int> original = Luma(source, &width);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(composed.size(), original.size());
    const int left = (c.width - 400) / 2, top = (kHeight - 24) / 2;
    // Every sample outside the logo (and its chroma blocks) as in the source.
    int moved = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool near = x >= left - 2 && x < left + 402 && y >= top - 2 && y < top + 26;
        if (!near) moved += composed[static_cast<size_t>(y) * width + x] != original[static_cast<size_t>(y) * width + x];
      }
    }
    EXPECT_EQ(moved, 0) << "samples outside the logo changed";
    const double rms = RmsFromLines(composed, width, left + 2, left + 398, top + 1, top + 23);
    EXPECT_LT(rms, 0.5) << "luma under the logo, codes RMS from its line";
    EXPECT_LT(RmsFromLines(original, width, left + 2, left + 398, top + 1, top + 23), 0.5);
    if (c.overlayFormat == nullptr) continue;
    const std::string peer = dir_.File("peer.mkv");
    ASSERT_TRUE(e2e::Ffmpeg("-i '" + source + "' -i '" + logo +
                            "' -filter_complex '[1]format=rgba,colorchannelmixer=aa=0.5[l];[0][l]overlay=" +
                            std::to_string(left) + ":" + std::to_string(top) + ":format=" + c.overlayFormat +
                            "' -c:v ffv1 '" + peer + "'"));
    const std::vector<int> theirs = Luma(peer, &width);
    int far = 0;
    for (int y = top; y < top + 24; ++y) {
      for (int x = left; x < left + 400; ++x) {
        const int d = composed[static_cast<size_t>(y) * width + x] - theirs[static_cast<size_t>(y) * width + x];
        if (std::abs(d) > 1 && far++ < 5) ADD_FAILURE() << "at " << x << "," << y << ": ours - theirs = " << d;
      }
    }
    EXPECT_EQ(far, 0) << "samples more than 1 code from FFmpeg's overlay";
  }
}

// White graphics on PQ video: signal 0.5807 at 203 cd/m^2, 10-bit code 572.
TEST_F(DeepColour, HdrTenGraphicsWhiteAtItsTenBitCode) {
  const std::string source = Source("pq.mkv", AV_PIX_FMT_YUV420P10LE, 160, 64, AVCOL_TRC_SMPTE2084);
  const std::string out = dir_.File("pq-out.mkv");
  const RunResult run = e2e::RunCli({"watermark", source, "--image", Logo("white.png", 40, 40, 255), "--anchor",
                                     "bottom-right", "--offset", "0,0", "--codec", "ffv1", "-o", out, "-q"});
  ASSERT_EQ(run.status, 0) << Describe(run);
  int width = 0;
  const std::vector<int> luma = Luma(out, &width);
  ASSERT_EQ(width, 160);
  for (int y = 24; y < 64; ++y) {
    for (int x = 120; x < 160; ++x) ASSERT_NEAR(luma[static_cast<size_t>(y) * width + x], 572, 2) << x << "," << y;
  }
}

TEST_F(DeepColour, PreviewOfATenBitFrameIsASixteenBitPng) {
  const std::string source = Source("preview.mkv", AV_PIX_FMT_YUV420P10LE, 878, 16);
  const std::string job = dir_.Write("job.json", R"({"background": {"video": ")" + source +
                                                     R"("}, "watermarks": [{"url": ")" +
                                                     Logo("dot.png", 4, 4, 255) + R"("}]})");
  const std::string png = dir_.File("frame.png");
  const RunResult run = e2e::RunCli({"preview", job, "-t", "100", "-o", png, "-q"});
  ASSERT_EQ(run.status, 0) << Describe(run);
  std::vector<e2e::StreamInfo> streams;
  std::string error;
  ASSERT_TRUE(e2e::Probe(png, &streams, &error)) << error;
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].pixelFormat, "rgb48be");
  const std::string raw = dir_.File("frame.gray16");
  ASSERT_TRUE(e2e::Ffmpeg("-i '" + png + "' -f rawvideo -pix_fmt gray16le '" + raw + "'"));
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 878u * 2 * 9);
  std::set<int> levels;
  for (int x = 0; x < 878; ++x) {
    const size_t at = (878u * 8 + x) * 2;
    levels.insert(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  }
  EXPECT_GT(levels.size(), 800u) << "a 10-bit ramp keeps its levels in the picture";
}

}  // namespace
