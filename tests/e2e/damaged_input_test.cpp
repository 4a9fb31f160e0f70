// A damaged or cut-short background never passes as a clean render: the
// damage is concealed with a warning naming the file and the time, or, with
// --strict (or the job's "strict"), refused, in one way for every codec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "source_media.h"

namespace {

using e2e::Describe;
using e2e::Ffmpeg;

using e2e::RunResult;
using e2e::TempDir;

bool HasEncoder(const std::string& name) {
  return std::system(("ffmpeg -v quiet -h encoder=" + name + " | grep -q 'Encoder " + name + "'").c_str()) == 0;
}

// Overwrites six runs of 64 bytes between a third and four fifths of the
// file with fixed noise: packets (and perhaps the container around them)
// in the middle of the video are damaged, its start is not.
void Damage(const std::string& path) {
  const std::size_t size = std::filesystem::file_size(path);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::mt19937 noise(3);
  for (int k = 0; k < 6; ++k) {
    file.seekp(static_cast<std::streamoff>(size / 3 + k * size / 12));
    for (int i = 0; i < 64; ++i) file.put(static_cast<char>(noise()));
  }
}

void CutTo(const std::string& path, double share) {
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(std::filesystem::file_size(path) * share));
}

class DamagedInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=32x16 -frames:v 1 " + logo_)); }
  RunResult Watermark(const std::string& input, const std::string& output, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"watermark", input, "--image", logo_, "-o", output};
    args.insert(args.end(), extra.begin(), extra.end());
    return e2e::RunCli(args);
  }
  // Renders `input` three ways: warned and written; refused with --strict;
  // refused through the job key. Each message holds every text of `said`.
  void ExpectConcealedOrRefused(const std::string& input, const std::vector<std::string>& said) {
    const std::string out = dir_.File("out.y4m");
    const RunResult warned = Watermark(input, out);
    EXPECT_EQ(warned.status, 0) << Describe(warned);
    EXPECT_NE(warned.err.find("montarix: warning: " + input), std::string::npos) << warned.err;
    EXPECT_NE(warned.err.find("--strict makes this an error"), std::string::npos) << warned.err;
    for (const std::string& text : said) EXPECT_NE(warned.err.find(text), std::string::npos) << warned.err;
    EXPECT_TRUE(e2e::FileExists(out));
    std::filesystem::remove(out);

    const RunResult strict = Watermark(input, out, {"--strict"});
    EXPECT_EQ(strict.status, 1) << Describe(strict);
    EXPECT_NE(strict.err.find("montarix: error: " + input), std::string::npos) << strict.err;
    for (const std::string& text : said) EXPECT_NE(strict.err.find(text), std::string::npos) << strict.err;
    EXPECT_FALSE(e2e::FileExists(out));

    const std::string job = dir_.Write("strict.json", R"({"processor": "VideoWaterMarkEffects",
        "background": {"video": ")" + input + R"(", "strict": true}, "watermarks": [{"url": ")" + logo_ + R"("}]})");
    const RunResult keyed = e2e::RunCli({"render", job, "-o", out});
    EXPECT_EQ(keyed.status, 1) << Describe(keyed);
    EXPECT_NE(keyed.err.find("montarix: error: " + input), std::string::npos) << keyed.err;
    EXPECT_FALSE(e2e::FileExists(out));
  }
  TempDir dir_;
  std::string logo_ = dir_.File("logo.png");
};

// Each codec's damage is found by whichever sign it gives (a packet
// refused, a picture flagged, pictures missing) and handled alike.
TEST_F(DamagedInputTest, DamageInAnyCodecIsConcealedWithAWarningOrRefusedWhenStrict) {
  const struct {
    const char* encoder;
    const char* options;
  } codecs[] = {
      {"ffv1", "-level 3 -slicecrc 1"}, {"mpeg4", ""}, {"libx264", ""},
      {"libx265", "-x265-params log-level=error"},    {"libvpx-vp9", ""}, {"libaom-av1", "-cpu-used 8"},
  };
  for (const auto& c : codecs) {
    SCOPED_TRACE(c.encoder);
    if (!HasEncoder(c.encoder)) continue;
    const std::string input = dir_.File(std::string(c.encoder) + ".mkv");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=2 -pix_fmt yuv420p -g 10 -c:v " + std::string(c.encoder) +
                       " " + c.options + " " + input));
    Damage(input);
    ExpectConcealedOrRefused(input, {"is damaged"});
  }
}

// A file cut short ends before its container says: said with the time it
// ended and the length it should have had.
TEST_F(DamagedInputTest, ACutShortVideoSaysWhereItEnded) {
  const std::string mkv = dir_.File("cut.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=3 -c:v ffv1 " + mkv));
  CutTo(mkv, 0.35);
  ExpectConcealedOrRefused(mkv, {mkv + " ends at ", " s, before the 3.00 s its container gives"});
  // Past a minute the tag's minutes count (00:01:30.000000000); with an
  // audio track beside it, the tag is all that says where the video ends.
  const std::string longer = dir_.File("long.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=32x24:r=2:d=90 -f lavfi -i sine=d=90:sample_rate=8000 -c:v ffv1 -c:a flac " +
                     longer));
  CutTo(longer, 0.35);
  ExpectConcealedOrRefused(longer, {longer + " ends at ", " s, before the 90.00 s its container gives"});
  // The index of a fast-start MP4 promises every frame.
  const std::string mp4 = dir_.File("cut.mp4");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=320x240:r=25:d=3 -c:v mpeg4 -q:v 2 -movflags +faststart " + mp4));
  CutTo(mp4, 0.4);
  // Strict stops at the half-written last picture; a warned render says both.
  ExpectConcealedOrRefused(mp4, {mp4 + " "});
  const RunResult warned = Watermark(mp4, dir_.File("out.y4m"));
  EXPECT_NE(warned.err.find(mp4 + " ends at "), std::string::npos) << warned.err;
  EXPECT_NE(warned.err.find(mp4 + " is damaged"), std::string::npos) << warned.err;
}

// Intact Matroska files whose time stamps start after 0 (a clock offset,
// the tool's own render kept on the source's clock): their lengths count
// from 0, so the video is measured from its first time stamp and passes,
// with --strict too; one cut short still says so.
TEST_F(DamagedInputTest, AMatroskaFileStartingAfterZeroIsWhole) {
  const std::string offset = dir_.File("offset.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=2 -f lavfi -i sine -t 2 -c:v ffv1 -c:a flac "
                     "-output_ts_offset 5 " + offset));
  const std::string alone = dir_.File("alone.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=2 -c:v ffv1 -output_ts_offset 5 " + alone));
  const std::string job = dir_.Write("cut.json", R"({"background": {"video": ")" + alone + R"("},
      "output": {"start": 500, "keepClock": true}, "watermarks": []})");
  const std::string excerpt = dir_.File("excerpt.mkv");
  const RunResult made = e2e::RunCli({"render", job, "-o", excerpt, "--codec", "ffv1", "-q"});
  ASSERT_EQ(made.status, 0) << Describe(made);
  for (const std::string& input : {offset, alone, excerpt}) {
    SCOPED_TRACE(input);
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--strict"}}) {
      const RunResult r = Watermark(input, dir_.File("out.y4m"), extra);
      EXPECT_EQ(r.status, 0) << Describe(r);
      EXPECT_EQ(r.err.find("cut short"), std::string::npos) << r.err;
    }
  }
  CutTo(alone, 0.5);
  ExpectConcealedOrRefused(alone, {alone + " ends at ", " s, before the 2.00 s its container gives"});
}

// MPEG-PS stamps only the pictures that start a packet, so pictures smaller
// than a packet (flat, still, a title card) share one and most carry no
// time stamp. Such a file is intact: every picture is rendered, picture i
// at i / 25 s after the first, without a warning, and the progress counts
// them all. With a stretch of its packs cut out, the same file is damaged
// and says so.
TEST_F(DamagedInputTest, MpegPsPicturesWithoutTimeStampsOfTheirOwnAreNotDamage) {
  constexpr int kFrames = 150;
  // 64x48, picture n's left half of luma 20 + 14 * (n % 15), its right half 20 + 20 * (n / 15).
  const std::string numbered = "color=c=gray:s=64x48:r=25,geq=lum='if(lt(X,32),20+14*mod(N,15),20+20*floor(N/15))':cb=128:cr=128";
  const struct {
    const char* name;
    std::string source;
  } pictures[] = {
      {"flat", "color=c=gray:s=160x120:r=25"},
      {"numbered", numbered},
      {"title", "color=c=black:s=160x120:r=25,drawbox=x=20:y=44:w=120:h=32:c=white:t=fill"},
  };
  const auto pictureOf = [](const e2e::Y4m& y4m, std::size_t i) {
    const int left = y4m.Luma(i, 8, 24), right = y4m.Luma(i, 56, 24);
    return 15 * static_cast<int>(std::lround((right - 20) / 20.0)) + static_cast<int>(std::lround((left - 20) / 14.0));
  };
  for (const auto& p : pictures) {
    for (const char* bframes : {"0", "2"}) {
      SCOPED_TRACE(std::string(p.name) + ", B-frames " + bframes);
      const std::string input = dir_.File(std::string(p.name) + bframes + ".mpg");
      ASSERT_TRUE(Ffmpeg("-f lavfi -i \"" + p.source + "\" -frames:v " + std::to_string(kFrames) +
                         " -c:v mpeg2video -q:v 2 -g 12 -bf " + bframes + " " + input));
      const std::string background = R"({"background": {"video": ")" + input + R"("}, "watermarks": [])";
      const std::string job = dir_.Write("job.json", background + "}");
      const std::string y4m = dir_.File("out.y4m");
      const RunResult r = e2e::RunCli({"render", job, "-o", y4m});
      ASSERT_EQ(r.status, 0) << Describe(r);
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("frame 150/150 "), std::string::npos) << r.err;
      e2e::Y4m frames;
      std::string error;
      ASSERT_TRUE(e2e::ReadY4m(y4m, &frames, &error)) << error;
      ASSERT_EQ(frames.frames.size(), static_cast<std::size_t>(kFrames));
      if (p.source == numbered) {
        for (std::size_t i = 0; i < frames.frames.size(); ++i) EXPECT_EQ(pictureOf(frames, i), static_cast<int>(i));
      }
      const std::string mkv = dir_.File("out.mkv");
      const std::string coded = dir_.Write("coded.json", background + R"(, "output": {"codec": "ffv1"}})");
      const RunResult timed = e2e::RunCli({"render", coded, "-o", mkv});
      ASSERT_EQ(timed.status, 0) << Describe(timed);
      std::vector<e2e::StreamInfo> streams;
      ASSERT_TRUE(e2e::Probe(mkv, &streams, &error)) << error;
      ASSERT_FALSE(streams.empty());
      std::vector<int64_t> steps;
      for (int64_t ms : streams[0].ptsMs) steps.push_back(ms - streams[0].ptsMs[0]);
      std::vector<int64_t> expected;
      for (int i = 0; i < kFrames; ++i) expected.push_back(40 * i);
      EXPECT_EQ(steps, expected);
    }
  }
  // Two packs of 2048 bytes cut out of the numbered file: pictures are missing.
  const std::string whole = dir_.File("numbered0.mpg");
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 6u * 2048);
  const std::string cut = dir_.File("cut.mpg");
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, 4 * 2048) << bytes.substr(6 * 2048);
  const RunResult warned = Watermark(cut, dir_.File("cut.y4m"));
  EXPECT_EQ(warned.status, 0) << Describe(warned);
  EXPECT_NE(warned.err.find("montarix: warning: " + cut + " is damaged"), std::string::npos) << warned.err;
}

}  // namespace
