// What a user's file carries besides its pictures, and how its pictures are
// meant to be seen: pixel shape, field order, HDR side data, timecode,
// chapters and attachments. Sources are made with the ffmpeg program, the
// built tool renders them, and ffprobe reads the outputs back as players do.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_harness.h"
#include "source_media.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace {

using json = nlohmann::json;

struct Shell {
  int status = -1;
  std::string out;
};

// Runs a shell command; its standard output is kept, its errors go to ours.
Shell RunShell(const std::string& command) {
  Shell result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class Carried : public ::testing::Test {
 protected:
  void SetUp() override {
    Make("-f lavfi -i color=white:s=100x100 -frames:v 1", "logo.png");
  }

  // Makes dir/name with ffmpeg from `args` (inputs and options).
  std::string Make(const std::string& args, const std::string& name) {
    const std::string path = dir_.File(name);
    const std::string command = e2e::FfmpegCommand(args + " '" + path + "'");
    EXPECT_EQ(RunShell(command).status, 0) << command;
    return path;
  }

  // An interlaced H.264 file of `seconds`, fields in the order `parity`
  // (tff, bff), the stream and its frames saying so alike.
  std::string Interlaced(const std::string& parity, double seconds) {
    const std::string order = parity == "tff" ? "-top 1" : "-top 0 -x264opts bff=1";
    return Make("-f lavfi -i testsrc2=s=320x240:r=50,interlace=scan=" + parity + " -t " + std::to_string(seconds) +
                    " -c:v libx264 -flags +ildct+ilme " + order,
                parity + "-" + std::to_string(seconds) + ".mp4");
  }

  // Bottom-first frames in a file whose container says otherwise: FFmpeg's
  // libx264 wrapper, not told the order, tags an MP4 or TS top first
  // (`fiel`, the parser's pic_struct) and a Matroska file progressive.
  std::string MislabelledBottomFirst(const std::string& extension) {
    return Make("-f lavfi -i testsrc2=s=160x120:r=50,interlace=scan=bff -frames:v 4 -c:v libx264 -flags +ildct+ilme",
                "mislabelled." + extension);
  }

  // ffprobe's JSON for a file: `what` is its -show_* and -select_streams options.
  json Probe(const std::string& path, const std::string& what) {
    const Shell probe = RunShell("ffprobe -v error -of json " + what + " '" + path + "'");
    EXPECT_EQ(probe.status, 0) << path;
    json parsed = json::parse(probe.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << probe.out;
    return parsed.is_discarded() ? json::object() : parsed;
  }

  json VideoStream(const std::string& path) {
    json streams = Probe(path, "-select_streams v:0 -show_streams")["streams"];
    if (streams.empty()) {
      ADD_FAILURE() << path << " has no video stream";
      return json::object();
    }
    return streams[0];
  }

  // montarix with `args`; the render must succeed.
  e2e::RunResult Tool(const std::vector<std::string>& args) {
    e2e::RunResult r = e2e::RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }

  e2e::TempDir dir_;
};

std::string Text(const json& object, const char* key) {
  return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

// The pixel shape of the source, in every container, turned with the
// picture when the display matrix stands it upright.
TEST_F(Carried, PixelAspectIsKeptInEveryContainerAndTurnsWithThePicture) {
  const std::string dvd = Make("-f lavfi -i testsrc2=s=720x576:r=25,setsar=64/45 -t 0.2 -c:v libx264", "dvd.mp4");
  const std::string hdv = Make("-f lavfi -i testsrc2=s=1440x1080:r=25,setsar=4/3 -t 0.12 -c:v libx264", "hdv.mkv");
  const std::string turned = Make("-i '" + dvd + "' -c copy -metadata:s:v rotate=90", "turned.mp4");
  struct Case {
    std::string source;
    std::string output;
    std::vector<std::string> options;
    const char* sar;
    int width;
  };
  const Case cases[] = {
      {dvd, "dvd.mp4", {}, "64:45", 720},
      {dvd, "dvd.mkv", {}, "64:45", 720},
      {dvd, "dvd.mov", {}, "64:45", 720},
      {dvd, "dvd.y4m", {}, "64:45", 720},
      {hdv, "hdv.mp4", {}, "4:3", 1440},
      {turned, "upright.mp4", {}, "45:64", 576},
      {turned, "stored.mp4", {"--no-autorotate"}, "64:45", 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir_.File("out-" + c.output);
    std::vector<std::string> args{"watermark", c.source, "--image", dir_.File("logo.png"), "-o", out, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Tool(args);
    const json video = VideoStream(out);
    EXPECT_EQ(Text(video, "sample_aspect_ratio"), c.sar);
    EXPECT_EQ(video.value("width", 0), c.width);
  }
}

// Interlaced frames stay interlaced unless asked: coded as fields where the
// codec can, flagged with the source's first field, the container tagged.
TEST_F(Carried, FieldOrderIsKeptUnlessDeinterlaced) {
  const std::string tt = Interlaced("tff", 0.2);
  const std::string bb = Interlaced("bff", 0.2);
  // Fields coded as whole frames, which flag no field order, in a container
  // that spells top first "tb": its word is the order.
  const std::string tb = Make("-f lavfi -i testsrc2=s=320x240:r=50,interlace=scan=tff -t 0.2 -c:v libx264 -field_order tb",
                              "tb.mkv");
  ASSERT_EQ(Text(VideoStream(tb), "field_order"), "tb");
  struct Case {
    std::string source;
    std::string output;
    std::vector<std::string> options;
    const char* fieldOrder;  // the stream's, as ffprobe reads it
    int interlaced;          // the decoded frames' flags
    int topFirst;
  };
  const Case cases[] = {
      {tt, "tt.mp4", {}, "tt", 1, 1},
      {tt, "tt.mkv", {}, "tt", 1, 1},
      {tt, "tt.mov", {}, "tt", 1, 1},
      {tt, "tt.y4m", {}, "tt", 1, 1},
      {bb, "bb.mp4", {}, "bb", 1, 0},
      {bb, "bb.mkv", {}, "bb", 1, 0},
      {bb, "bb.y4m", {}, "bb", 1, 0},
      {tb, "tb.mkv", {}, "tt", 1, 1},
      {bb, "bb-prores.mov", {"--codec", "prores"}, "bb", 1, 0},
      {bb, "bb-ffv1.mkv", {"--codec", "ffv1"}, "bb", 1, 0},
      // HEVC as x265 takes it codes whole frames; the container says what they hold.
      {bb, "bb-hevc.mkv", {"--codec", "hevc"}, "bb", 0, 0},
      {tt, "deinterlaced.mp4", {"--deinterlace"}, "progressive", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir_.File("out-" + c.output);
    std::vector<std::string> args{"watermark", c.source, "--image", dir_.File("logo.png"), "-o", out, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Tool(args);
    EXPECT_EQ(Text(VideoStream(out), "field_order"), c.fieldOrder);
    const json frames = Probe(out, "-select_streams v:0 -read_intervals %+#3 -show_frames")["frames"];
    ASSERT_FALSE(frames.empty());
    for (const json& frame : frames) {
      EXPECT_EQ(frame.value("interlaced_frame", -1), c.interlaced);
      EXPECT_EQ(frame.value("top_field_first", -1), c.topFirst);
    }
  }
}

// The frames' own flags outrank the container's word: bottom-first frames
// in an MP4, MOV or TS tagged top first (or in a Matroska file tagged
// progressive) are written bottom first, stream and frames alike.
TEST_F(Carried, FieldOrderFollowsTheFramesWhereTheContainerDisagrees) {
  for (const char* extension : {"mp4", "mov", "ts", "mkv"}) {
    const std::string source = MislabelledBottomFirst(extension);
    const json frames = Probe(source, "-select_streams v:0 -show_frames")["frames"];
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(frames[0].value("top_field_first", -1), 0) << extension;
    ASSERT_NE(Text(VideoStream(source), "field_order"), "bb") << extension << ": the fixture lost its fault";
    for (const char* output : {"out.mp4", "out.mov", "out.mkv"}) {
      SCOPED_TRACE(std::string(extension) + " to " + output);
      const std::string out = dir_.File(output);
      Tool({"watermark", source, "--image", dir_.File("logo.png"), "-o", out, "-q"});
      EXPECT_EQ(Text(VideoStream(out), "field_order"), "bb");
      const json written = Probe(out, "-select_streams v:0 -show_frames")["frames"];
      ASSERT_EQ(written.size(), 4u);
      for (const json& frame : written) {
        EXPECT_EQ(frame.value("interlaced_frame", -1), 1);
        EXPECT_EQ(frame.value("top_field_first", -1), 0);
      }
    }
  }
}

// A stream whose order changes (top first, then progressive, then bottom
// first frames) keeps each frame's own first field with the encoders that
// code it per frame; a progressive frame among fields is coded as fields
// in the order before it.
TEST_F(Carried, EachFrameKeepsItsOwnFieldOrder) {
  const std::string x264 = "-frames:v 3 -c:v libx264 -g 3 -bf 0";
  Make("-f lavfi -i testsrc2=s=160x120:r=50,interlace=scan=tff " + x264 + " -flags +ildct+ilme -top 1", "top.ts");
  Make("-f lavfi -i testsrc2=s=160x120:r=25 " + x264, "whole.ts");
  Make("-f lavfi -i testsrc2=s=160x120:r=50,interlace=scan=bff " + x264 + " -flags +ildct+ilme -top 0", "bottom.ts");
  const std::string list = dir_.Write("list.txt", "file 'top.ts'\nfile 'whole.ts'\nfile 'bottom.ts'\n");
  const std::string source = Make("-f concat -safe 0 -i '" + list + "' -c copy", "mixed.ts");
  const std::vector<std::pair<int, int>> flags{{1, 1}, {1, 1}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}};
  const json in = Probe(source, "-select_streams v:0 -show_frames")["frames"];
  ASSERT_EQ(in.size(), flags.size());
  for (std::size_t i = 0; i < flags.size(); ++i) {
    ASSERT_EQ(in[i].value("interlaced_frame", -1), flags[i].first) << "source frame " << i;
    ASSERT_EQ(in[i].value("top_field_first", -1), flags[i].second) << "source frame " << i;
  }
  struct Case {
    const char* output;
    const char* codec;
  };
  for (const Case& c : {Case{"mixed.mov", "prores"}, Case{"mixed.mkv", "mpeg4"}}) {
    SCOPED_TRACE(c.output);
    const std::string out = dir_.File(c.output);
    Tool({"watermark", source, "--image", dir_.File("logo.png"), "--codec", c.codec, "-o", out, "-q"});
    EXPECT_EQ(Text(VideoStream(out), "field_order"), "tt");
    const json written = Probe(out, "-select_streams v:0 -show_frames")["frames"];
    ASSERT_EQ(written.size(), flags.size());
    for (std::size_t i = 0; i < flags.size(); ++i) {
      const int topFirst = i < 6 ? 1 : 0;  // the progressive frames keep the top-first order before them
      EXPECT_EQ(written[i].value("interlaced_frame", -1), 1) << "frame " << i;
      EXPECT_EQ(written[i].value("top_field_first", -1), topFirst) << "frame " << i;
    }
  }
}

// Into .mov without a codec asked: a ProRes source stays ProRes of its own
// profile, another 10-bit 4:2:2 source becomes ProRes 422 HQ, the rest
// H.264; each file decodes frame for frame.
TEST_F(Carried, QuickTimeDefaultsFollowAProfessionalSource) {
  const std::string src = "-f lavfi -i testsrc2=s=1280x720:r=50 -frames:v 3 ";
  struct Case {
    std::string source;
    const char* codec;
    const char* profile;
  };
  const Case cases[] = {
      {Make(src + "-c:v prores_ks -profile:v lt -pix_fmt yuv422p10le", "lt.mov"), "prores", "LT"},
      {Make(src + "-c:v prores_ks -profile:v proxy -pix_fmt yuv422p10le", "proxy.mov"), "prores", "Proxy"},
      {Make(src + "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le", "4444.mov"), "prores", "4444"},
      {Make(src + "-c:v libx264 -pix_fmt yuv422p10le", "deep422.mkv"), "prores", "HQ"},
      {Make(src + "-c:v libx264 -pix_fmt yuv420p10le", "deep420.mkv"), "h264", "High 10"},
      {Make(src + "-c:v libx264", "plain.mp4"), "h264", "High"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string out = dir_.File("out.mov");
    Tool({"watermark", c.source, "--image", dir_.File("logo.png"), "-o", out, "-q"});
    const json video = VideoStream(out);
    EXPECT_EQ(Text(video, "codec_name"), c.codec);
    EXPECT_EQ(Text(video, "profile"), c.profile);
    const Shell decoded = RunShell("ffmpeg -nostdin -v error -i '" + out + "' -f framecrc - 2>&1");
    EXPECT_EQ(decoded.status, 0);
    int frames = 0;  // framecrc's lines of stream 0, after its header of '#' lines
    for (std::size_t at = 0; (at = decoded.out.find("\n0,", at)) != std::string::npos; ++at) ++frames;
    EXPECT_EQ(frames, 3) << decoded.out;
    EXPECT_EQ(decoded.out.find("error"), std::string::npos) << decoded.out;
  }
  // Asked for H.264, a 10-bit 4:2:2 picture of a broadcast size is plain
  // H.264 ("avc1"), not tagged as the AVC-Intra that FFmpeg's writer would
  // make of it and then fail to decode.
  const std::string out = dir_.File("h264.mov");
  Tool({"watermark", cases[3].source, "--image", dir_.File("logo.png"), "--codec", "h264", "-o", out, "-q"});
  EXPECT_EQ(Text(VideoStream(out), "codec_tag_string"), "avc1");
  const Shell decoded = RunShell("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1");
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.out, "");
}

// --deinterlace keeps the field each frame shows first: the pictures are
// FFmpeg's estdif with the source's own parity, bit for bit.
TEST_F(Carried, DeinterlacingKeepsTheSourcesFirstField) {
  for (const char* parity : {"tff", "bff"}) {
    SCOPED_TRACE(parity);
    const std::string source = Interlaced(parity, 0.12);
    const std::string expected = Make("-i '" + source + "' -vf estdif=mode=frame:deint=all:parity=" + parity,
                                      std::string(parity) + "-estdif.y4m");
    const std::string out = dir_.File(std::string(parity) + "-out.y4m");
    Tool({"watermark", source, "--image", dir_.File("logo.png"), "--opacity", "0", "--deinterlace", "-o", out, "-q"});
    e2e::Y4m ours;
    e2e::Y4m theirs;
    std::string error;
    ASSERT_TRUE(e2e::ReadY4m(out, &ours, &error)) << error;
    ASSERT_TRUE(e2e::ReadY4m(expected, &theirs, &error)) << error;
    ASSERT_EQ(ours.frames.size(), theirs.frames.size());
    for (std::size_t i = 0; i < ours.frames.size(); ++i) EXPECT_TRUE(ours.frames[i] == theirs.frames[i]) << "frame " << i;
  }
}

// "34000/50000" as a number; -1 when missing.
double Fraction(const json& object, const char* key) {
  const std::string text = Text(object, key);
  int num = 0;
  int den = 0;
  if (std::sscanf(text.c_str(), "%d/%d", &num, &den) != 2 || den == 0) return -1;
  return static_cast<double>(num) / den;
}

// The side data entry of `type` in a list ffprobe gave; empty when none.
json SideData(const json& owner, const std::string& type) {
  if (!owner.contains("side_data_list")) return json::object();
  for (const json& entry : owner["side_data_list"]) {
    if (Text(entry, "side_data_type") == type) return entry;
  }
  return json::object();
}

void ExpectHdrSideData(const json& owner) {
  const json mastering = SideData(owner, "Mastering display metadata");
  EXPECT_DOUBLE_EQ(Fraction(mastering, "red_x"), 0.68);
  EXPECT_DOUBLE_EQ(Fraction(mastering, "green_y"), 0.69);
  EXPECT_DOUBLE_EQ(Fraction(mastering, "blue_x"), 0.15);
  EXPECT_DOUBLE_EQ(Fraction(mastering, "white_point_x"), 0.3127);
  EXPECT_DOUBLE_EQ(Fraction(mastering, "max_luminance"), 1000);
  EXPECT_DOUBLE_EQ(Fraction(mastering, "min_luminance"), 0.005);
  const json light = SideData(owner, "Content light level metadata");
  EXPECT_EQ(light.value("max_content", -1), 1000);
  EXPECT_EQ(light.value("max_average", -1), 400);
}

// A PQ source's mastering display and light levels, which HEVC carries in
// its bitstream only, reach the output's stream (every container that has
// a place for them) and, encoded as HEVC, its bitstream too.
TEST_F(Carried, HdrSideDataIsCarried) {
  const std::string hdr = Make(
      "-f lavfi -i testsrc2=s=320x240:r=25 -t 0.12 -pix_fmt yuv420p10le -c:v libx265 -x265-params '"
      "log-level=error:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):"
      "max-cll=1000,400' -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc",
      "hdr.mp4");
  ASSERT_TRUE(VideoStream(hdr).value("side_data_list", json::array()).empty());  // the bitstream's only
  struct Case {
    const char* output;
    std::vector<std::string> options;
    bool inBitstream;
  };
  const Case cases[] = {
      {"h264.mp4", {}, false},
      {"h264.mkv", {}, false},
      {"h264.mov", {}, false},
      {"hevc.mp4", {"--codec", "hevc"}, true},
      {"hevc.mkv", {"--codec", "hevc"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir_.File("out-" + std::string(c.output));
    std::vector<std::string> args{"watermark", hdr, "--image", dir_.File("logo.png"), "-o", out, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Tool(args);
    const json video = VideoStream(out);
    EXPECT_EQ(Text(video, "color_transfer"), "smpte2084");
    EXPECT_EQ(Text(video, "pix_fmt"), "yuv420p10le");
    ExpectHdrSideData(video);
    if (c.inBitstream) {
      const json frames = Probe(out, "-select_streams v:0 -read_intervals %+#1 -show_frames")["frames"];
      ASSERT_FALSE(frames.empty());
      ExpectHdrSideData(frames[0]);
    }
  }
  // A source whose container has them (H.264 has no place in its bitstream).
  const std::string out = dir_.File("again.mp4");
  Tool({"watermark", dir_.File("out-h264.mkv"), "--image", dir_.File("logo.png"), "-o", out, "-q"});
  ExpectHdrSideData(VideoStream(out));

  // A container that gives the mastering display but not the light levels,
  // which only the bitstream holds: those are read from the first frame.
  const std::string displayOnly = dir_.File("display-only.mkv");
  std::string error;
  ASSERT_TRUE(e2e::Remux(hdr, displayOnly, [](AVStream* stream) {
    auto* display = reinterpret_cast<AVMasteringDisplayMetadata*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
    if (!display) return;
    *display = AVMasteringDisplayMetadata{};
    const int units[3][2] = {{34000, 16000}, {13250, 34500}, {7500, 3000}};  // R, G, B in 0.00002
    for (int c = 0; c < 3; ++c) {
      display->display_primaries[c][0] = av_make_q(units[c][0], 50000);
      display->display_primaries[c][1] = av_make_q(units[c][1], 50000);
    }
    display->white_point[0] = av_make_q(15635, 50000);
    display->white_point[1] = av_make_q(16450, 50000);
    display->max_luminance = av_make_q(10000000, 10000);
    display->min_luminance = av_make_q(50, 10000);
    display->has_primaries = display->has_luminance = 1;
  }, &error)) << error;
  const json given = VideoStream(displayOnly);
  ASSERT_FALSE(SideData(given, "Mastering display metadata").empty()) << given.dump();
  ASSERT_TRUE(SideData(given, "Content light level metadata").empty()) << given.dump();
  const std::string lit = dir_.File("lit.mkv");
  Tool({"watermark", displayOnly, "--image", dir_.File("logo.png"), "-o", lit, "-q"});
  ExpectHdrSideData(VideoStream(lit));
}

// Graphics white on PQ and HLG video sits at ITU-R BT.2408's reference
// level (203 cd/m^2) unless asked otherwise, not at the transfer's peak
// (10-bit code 940: 10,000 cd/m^2 in PQ).
TEST_F(Carried, GraphicsWhiteOnHdrVideoIsTheReferenceLevel) {
  const std::string hdr10 = "-t 0.08 -pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=error "
                            "-color_primaries bt2020 -colorspace bt2020nc -color_trc ";
  const std::string pq = Make("-f lavfi -i color=black:s=160x120:r=25 " + hdr10 + "smpte2084", "pq.mp4");
  const std::string hlg = Make("-f lavfi -i color=black:s=160x120:r=25 " + hdr10 + "arib-std-b67", "hlg.mp4");
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> options;
    int luma;  // 10-bit code of the logo's white
  };
  const Case cases[] = {
      {"pq", pq, {}, 572},  // PQ signal 0.5807
      {"hlg", hlg, {}, 720},  // HLG signal 0.75
      {"pq-1000", pq, {"--graphics-white", "1000"}, 724},  // 0.7518
      {"hlg-1000", hlg, {"--graphics-white", "1000"}, 940},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir_.File(std::string(c.name) + ".mkv");
    std::vector<std::string> args{"watermark", c.source, "--image", dir_.File("logo.png"), "--anchor", "top-left",
                                  "--offset", "0,0", "--codec", "ffv1", "-o", out, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Tool(args);
    const Shell luma = RunShell("ffmpeg -nostdin -v error -i '" + out +
                                "' -frames:v 1 -vf crop=40:40:20:20 -f rawvideo -pix_fmt yuv420p10le -");
    ASSERT_EQ(luma.out.size(), 40u * 40 * 3);  // Y, then U and V
    for (std::size_t i = 0; i < 40u * 40 * 2; i += 2) {
      const int code = static_cast<uint8_t>(luma.out[i]) | static_cast<uint8_t>(luma.out[i + 1]) << 8;
      ASSERT_NEAR(code, c.luma, 4) << "sample " << i / 2;
    }
  }
}

// A job file rendering `source` from `start` ms, for `duration` ms (-1: to the end).
std::string SpanJob(const e2e::TempDir& dir, const std::string& name, const std::string& source, int start,
                    int duration) {
  const std::string span = "\"start\": " + std::to_string(start) +
                           (duration >= 0 ? ", \"duration\": " + std::to_string(duration) : "");
  return dir.Write(name, R"({"background": {"video": ")" + source + R"("}, "output": {)" + span +
                             R"(}, "watermarks": [{"url": ")" + dir.File("logo.png") + "\"}]}");
}

// The timecode of the first frame, moved on when the render starts later:
// a timecode track in .mov/.mp4, a tag in Matroska; drop-frame counting kept.
TEST_F(Carried, TimecodeIsKeptAndMovedToTheFirstFrame) {
  const std::string plain = Make("-f lavfi -i testsrc2=s=160x120:r=25 -t 1.2 -c:v libx264 -timecode 01:00:00:00", "tc.mov");
  const std::string drop =
      Make("-f lavfi -i testsrc2=s=160x120:r=30000/1001 -t 1.2 -c:v libx264 -timecode '00:59:59;28'", "df.mov");
  // Matroska keeps ffmpeg's -metadata timecode as a file-level tag.
  const std::string tagged = Make("-f lavfi -i testsrc2=s=160x120:r=25 -t 2 -c:v libx264 -metadata timecode=01:00:00:00",
                                  "tagged.mkv");
  struct Case {
    std::string source;
    int start;
    const char* output;
    const char* timecode;
  };
  const Case cases[] = {
      {plain, 0, "whole.mov", "01:00:00:00"},    {plain, 1000, "later.mov", "01:00:01:00"},
      {plain, 1000, "later.mp4", "01:00:01:00"}, {plain, 1000, "later.mkv", "01:00:01:00"},
      {drop, 1000, "drop.mov", "01:00:00;28"},   {tagged, 1520, "tagged.mp4", "01:00:01:13"},
      {tagged, 1520, "tagged.mkv", "01:00:01:13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir_.File(std::string("out-") + c.output);
    const e2e::RunResult r =
        Tool({"render", SpanJob(dir_, std::string(c.output) + ".json", c.source, c.start, 200), "-o", out, "-q"});
    EXPECT_EQ(r.err, "") << "nothing on the terminal with -q";
    const json video = VideoStream(out);
    const json tags = video.value("tags", json::object());
    EXPECT_EQ(Text(tags, tags.contains("TIMECODE") ? "TIMECODE" : "timecode"), c.timecode);
    // No stale copy beside it at the file's level.
    const json fileTags = Probe(out, "-show_format")["format"].value("tags", json::object());
    EXPECT_FALSE(fileTags.contains("timecode") || fileTags.contains("TIMECODE")) << fileTags.dump();
    if (std::string(c.output).find(".mkv") == std::string::npos) {
      // QuickTime players read the timecode track.
      const json track = Probe(out, "-select_streams d -show_streams")["streams"];
      ASSERT_EQ(track.size(), 1u);
      EXPECT_EQ(Text(track[0], "codec_tag_string"), "tmcd");
      EXPECT_EQ(Text(track[0].value("tags", json::object()), "timecode"), c.timecode);
    }
  }
}

// A timecode tag that cannot be counted is left out with a warning of our
// own naming the file and the tag, never libavutil's line (not even with -q).
TEST_F(Carried, ATimecodeThatCannotCountIsAWarningOfOurOwn) {
  const struct {
    const char* tag;
    const char* warning;
  } cases[] = {
      {"abc", "its timecode \"abc\" is not HH:MM:SS:FF (or HH:MM:SS;FF)"},
      {"00:00:01;00", "its timecode \"00:00:01;00\" is drop-frame (\";\"), which counts only 30000/1001 and "
                      "60000/1001 frames a second, not 25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string source = Make(std::string("-f lavfi -i testsrc2=s=160x120:r=25 -t 0.4 -c:v ffv1 -metadata:s:v "
                                                "timecode='") + c.tag + "'",
                                    "tag.mkv");
    for (const char* quiet : {"", "-q"}) {
      std::vector<std::string> args{"watermark", source, "--image", dir_.File("logo.png"), "-o", dir_.File("tag.mp4")};
      if (*quiet) args.push_back(quiet);
      const e2e::RunResult r = Tool(args);
      if (*quiet) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_NE(r.err.find("montarix: warning: " + source + ": " + c.warning +
                             "; the output carries no timecode and {timecode} counts from 00:00:00:00"),
                  std::string::npos)
            << r.err;
      }
      EXPECT_TRUE(Probe(dir_.File("tag.mp4"), "-select_streams d -show_streams")["streams"].empty()) << "no timecode track";
    }
  }
}

// An output's clock starts at 0: a broadcast clock 20000 s in is not an
// empty edit of hours, and an excerpt's timecode track sits with its video
// (the timecode says where it came from). --keep-clock keeps the source's.
TEST_F(Carried, AnOutputStartsAtZeroUnlessTheClockIsKept) {
  const std::string broadcast = Make("-f lavfi -i testsrc2=s=160x120:r=25 -f lavfi -i sine=sample_rate=48000 -t 2 "
                                     "-c:v libx264 -c:a aac -output_ts_offset 20000",
                                     "broadcast.ts");
  const std::string timecoded = Make("-f lavfi -i testsrc2=s=160x120:r=25 -t 3 -c:v libx264 -timecode 01:00:00:00", "tc.mov");
  struct Case {
    std::string job;
    std::vector<std::string> options;
    const char* output;
    double length;  // the file's, as ffprobe gives it
  };
  const std::string broadcastJob = SpanJob(dir_, "broadcast.json", broadcast, 0, -1);
  const std::string excerptJob = SpanJob(dir_, "excerpt.json", timecoded, 1000, 1000);
  const Case cases[] = {
      {broadcastJob, {}, "broadcast.mp4", 2.05},
      {broadcastJob, {"--keep-clock"}, "kept.mp4", 20003.4},
      {excerptJob, {}, "excerpt.mov", 1.0},
      {excerptJob, {}, "excerpt.mp4", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir_.File(c.output);
    std::vector<std::string> args{"render", c.job, "-o", out, "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Tool(args);
    const json format = Probe(out, "-show_format")["format"];
    EXPECT_NEAR(std::stod(Text(format, "duration")), c.length, 0.1);
    const json video = VideoStream(out);
    if (c.length < 100) {
      EXPECT_NEAR(std::stod(Text(video, "start_time")), 0, 0.05);
    }
    if (c.job == excerptJob) {
      const json track = Probe(out, "-select_streams d -show_streams")["streams"];
      ASSERT_EQ(track.size(), 1u);
      EXPECT_EQ(Text(track[0].value("tags", json::object()), "timecode"), "01:00:01:00");
      EXPECT_NEAR(std::stod(Text(track[0], "start_time")), 0, 0.05);
      EXPECT_NEAR(std::stod(Text(track[0], "duration")), 1.0, 0.05);
    }
  }
}

// A subtitle line on screen at a cut stays on from the cut; join puts the
// background's streams where the whole render does, when the span starts
// between two frames too.
TEST_F(Carried, SubtitlesAtTheCutStayAndJoinKeepsTheirTimes) {
  const std::string srt = dir_.Write("long.srt", "1\n00:00:00,000 --> 00:00:03,000\nlong line\n\n"
                                                 "2\n00:00:03,500 --> 00:00:03,900\nlate\n\n");
  const std::string source =
      Make("-f lavfi -i testsrc2=s=160x120:r=25 -i '" + srt + "' -t 4 -c:v libx264 -g 25 -c:s srt", "subtitled.mkv");
  const auto lines = [&](const std::string& path) {
    std::vector<std::pair<double, double>> found;
    const json packets = Probe(path, "-select_streams s -show_packets")["packets"];
    for (const json& packet : packets) {
      found.emplace_back(std::stod(Text(packet, "pts_time")), std::stod(Text(packet, "duration_time")));
    }
    return found;
  };
  // From 1 s: the first line shows from 0 to 2 s of the output.
  const std::string cut = dir_.File("cut.mkv");
  Tool({"render", SpanJob(dir_, "cut.json", source, 1000, -1), "-o", cut, "-q"});
  const std::vector<std::pair<double, double>> expected{{0, 2}, {2.5, 0.4}};
  EXPECT_EQ(lines(cut), expected);
  // From 1010 ms the first frame is at 1040 ms: pieces and join agree with
  // the whole render, to the millisecond.
  const std::string job = SpanJob(dir_, "between.json", source, 1010, -1);
  const std::string whole = dir_.File("whole.mkv");
  Tool({"render", job, "-o", whole, "-q"});
  std::vector<std::string> join{"join", "-o", dir_.File("joined.mkv"), "--streams-from", job, "-q"};
  for (int i = 0; i < 2; ++i) {
    const std::string piece = dir_.File("piece" + std::to_string(i) + ".mkv");
    Tool({"render", job, "--segment", std::to_string(i) + "/2", "-o", piece, "-q"});
    join.push_back(piece);
  }
  Tool(join);
  const std::vector<std::pair<double, double>> joined = lines(dir_.File("joined.mkv"));
  const std::vector<std::pair<double, double>> rendered = lines(whole);
  ASSERT_EQ(joined.size(), 2u);
  ASSERT_EQ(rendered.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(joined[i].first, rendered[i].first, 0.0011) << "line " << i;
    EXPECT_NEAR(joined[i].second, rendered[i].second, 0.0011) << "line " << i;
  }
  EXPECT_NEAR(rendered[0].first, 0, 0.0011);
  EXPECT_NEAR(rendered[1].first, 2.49, 0.0011);
  EXPECT_NEAR(std::stod(Text(VideoStream(whole), "start_time")), 0.03, 0.0011);
}

// {timecode} at an output rate other than the source's shows what the
// output's timecode says: the source's timecode read at its own rate (25),
// counted on at the output's (30). Each frame's text is drawn as the same
// words written out would be, pixel for pixel.
TEST_F(Carried, TimecodeTextAgreesWithTheTimecodeAtAnotherRate) {
  const std::string source =
      Make("-f lavfi -i testsrc2=s=160x120:r=25 -t 1 -c:v libx264 -timecode 01:00:00:20", "tc25.mov");
  const auto render = [&](const std::string& text, const std::string& name) {
    const std::string job = dir_.Write(name + ".json", R"({"background": {"video": ")" + source + R"("},
        "output": {"fps": 30, "duration": 100, "codec": "ffv1"},
        "watermarks": [{"url": "text:?size=14&font=Monospace", "html": ")" + text + R"(", "x": 4, "y": 4}]})");
    const std::string out = dir_.File(name + ".mkv");
    Tool({"render", job, "-o", out, "-q"});
    std::vector<std::string> hashes;
    const Shell md5 = RunShell("ffmpeg -nostdin -v error -i '" + out + "' -f framemd5 -");
    for (std::size_t at = 0; (at = md5.out.find("\n0,", at)) != std::string::npos; ++at) {
      hashes.push_back(md5.out.substr(md5.out.rfind(',', md5.out.find('\n', at + 1)) + 1, 33));
    }
    return std::make_pair(out, hashes);
  };
  const auto [out, fields] = render("{timecode}", "fields");
  const json tags = VideoStream(out).value("tags", json::object());
  EXPECT_EQ(Text(tags, "TIMECODE"), "01:00:00:24");  // 20 frames at 25 are 24 at 30
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(render("01:00:00:24", "first").second[0], fields[0]);
  EXPECT_EQ(render("01:00:00:26", "third").second[2], fields[2]);
}

// Matroska chapters cut to the span rendered, on the output's clock (which
// starts at the span's start), and attached files (fonts) kept byte for byte.
TEST_F(Carried, ChaptersAreCutToTheSpanAndAttachmentsKept) {
  const std::string chapters = dir_.Write("chapters.txt",
                                          ";FFMETADATA1\n"
                                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n"
                                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=3000\ntitle=Three\n");
  std::string font(3000, '\0');
  for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<char>(i * 131 % 251);
  const std::string fontPath = dir_.Write("font.ttf", font);
  // With audio, whose first sample comes 23 ms before the first frame.
  const std::string source = Make("-f lavfi -i testsrc2=s=160x120:r=25 -f lavfi -i sine -i '" + chapters +
                                      "' -map 0 -map 1 -map_chapters 2 -t 3 -c:v libx264 -c:a aac -attach '" + fontPath +
                                      "' -metadata:s:t mimetype=application/x-truetype-font",
                                  "chapters.mkv");
  ASSERT_GT(std::stod(Text(VideoStream(source), "start_time")), 0.01);
  // The same 3 s whose streams and chapters start at 10 s.
  const std::string later = dir_.Write("later.txt",
                                       ";FFMETADATA1\n"
                                       "[CHAPTER]\nTIMEBASE=1/1000\nSTART=10000\nEND=11000\ntitle=One\n"
                                       "[CHAPTER]\nTIMEBASE=1/1000\nSTART=11000\nEND=12000\ntitle=Two\n"
                                       "[CHAPTER]\nTIMEBASE=1/1000\nSTART=12000\nEND=13000\ntitle=Three\n");
  const std::string late = Make("-itsoffset 10 -f lavfi -i testsrc2=s=160x120:r=25:d=3 -i '" + later +
                                    "' -map 0 -map_chapters 1 -c:v libx264 -attach '" + fontPath +
                                    "' -metadata:s:t mimetype=application/x-truetype-font",
                                "late.mkv");
  struct Chapter {
    const char* title;
    double start;
    double end;
  };
  struct Case {
    const char* output;
    std::string source;
    int start;
    int duration;
    std::vector<Chapter> chapters;
  };
  const Case cases[] = {
      {"whole.mkv", source, 0, -1, {{"One", 0, 1}, {"Two", 1, 2}, {"Three", 2, 3}}},
      // 1500 ms from the video's first frame is the source's 1.523 s.
      {"span.mkv", source, 1500, 1000, {{"Two", 0, 0.477}, {"Three", 0.477, 1}}},
      {"late-span.mkv", late, 1500, 1000, {{"Two", 0, 0.5}, {"Three", 0.5, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir_.File(std::string("out-") + c.output);
    Tool({"render", SpanJob(dir_, std::string(c.output) + ".json", c.source, c.start, c.duration), "-o", out, "-q"});
    const json found = Probe(out, "-show_chapters")["chapters"];
    ASSERT_EQ(found.size(), c.chapters.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(Text(found[i].value("tags", json::object()), "title"), c.chapters[i].title);
      EXPECT_NEAR(std::stod(Text(found[i], "start_time")), c.chapters[i].start, 1e-6);
      EXPECT_NEAR(std::stod(Text(found[i], "end_time")), c.chapters[i].end, 1e-6);
    }
    const json attached = Probe(out, "-select_streams t -show_streams")["streams"];
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(Text(attached[0].value("tags", json::object()), "filename"), "font.ttf");
    EXPECT_EQ(Text(attached[0].value("tags", json::object()), "mimetype"), "application/x-truetype-font");
    const std::string dumped = dir_.File(std::string("font-") + c.output);
    // ffmpeg writes the attachment out as it opens the file, then stops for want of an output.
    RunShell("ffmpeg -nostdin -v quiet -y -dump_attachment:t '" + dumped + "' -i '" + out + "'");
    std::FILE* file = std::fopen(dumped.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string bytes(4096, '\0');
    bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file));
    std::fclose(file);
    EXPECT_TRUE(bytes == font);
  }
}

// Every file that holds alpha holds straight colour: a 50 % red layer on a
// transparent canvas is (255, 0, 0, 128), not the premultiplied
// (128, 0, 0, 128) that turns anti-aliased edges dark; over a 50 % blue
// canvas it is what "over" gives, (170, 0, 85, 191).
TEST_F(Carried, PicturesWithAlphaHoldStraightColour) {
  struct Output {
    const char* file;
    const char* canvasFormat;  // what the layers are composed onto
    std::vector<std::string> options;
  };
  const Output outputs[] = {
      {"alpha.png", "bgra", {}},
      {"alpha.mov", "yuva444p", {"--codec", "prores", "--pix-fmt", "yuva444p10le"}},
      {"alpha.webm", "yuva420p", {"--pix-fmt", "yuva420p"}},
      {"alpha.mkv", "bgra", {"--codec", "ffv1", "--pix-fmt", "yuva444p"}},
  };
  struct Canvas {
    const char* colour;
    std::array<int, 4> logo;     // inside the layer
    std::array<int, 4> outside;  // the canvas alone (colour unchecked when transparent)
  };
  const Canvas canvases[] = {{"#00000000", {255, 0, 0, 128}, {0, 0, 0, 0}},
                             {"#0000FF80", {170, 0, 85, 191}, {0, 0, 255, 128}}};
  for (const Canvas& canvas : canvases) {
    for (const Output& o : outputs) {
      const std::string job = dir_.Write("alpha.json", std::string(R"({"background": {"canvas": {"width": 64, "height": 48,
          "color": ")") + canvas.colour + R"(", "format": ")" + o.canvasFormat + R"("}}, "output": {"duration": 40},
          "watermarks": [{"url": "color:#FF000080", "x": 0, "y": 0, "width": 32, "height": 24}]})");
      SCOPED_TRACE(std::string(canvas.colour) + " " + o.canvasFormat + " " + o.file);
      const std::string out = dir_.File(o.file);
      std::vector<std::string> args{"render", job, "-o", out, "-q"};
      args.insert(args.end(), o.options.begin(), o.options.end());
      Tool(args);
      // libvpx's own decoder reads VP9's alpha; FFmpeg's native one drops it.
      const std::string decoder = std::string(o.file) == "alpha.webm" ? "-c:v libvpx-vp9 " : "";
      const Shell rgba = RunShell("ffmpeg -nostdin -v error " + decoder + "-i '" + out +
                                  "' -frames:v 1 -f rawvideo -pix_fmt rgba -");
      ASSERT_EQ(rgba.out.size(), 64u * 48 * 4);
      const auto at = [&](int x, int y) {
        std::array<int, 4> pixel;
        for (int c = 0; c < 4; ++c) pixel[c] = static_cast<uint8_t>(rgba.out[(y * 64 + x) * 4 + c]);
        return pixel;
      };
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(at(12, 10)[c], canvas.logo[c], 4) << "logo, channel " << c;
        if (canvas.outside[3] > 0 || c == 3) {
          EXPECT_NEAR(at(50, 40)[c], canvas.outside[c], 4) << "canvas, channel " << c;
        }
      }
    }
  }
}

// join --streams-from carries what the whole render does: chapters cut to
// the span, attached files, the timecode of the first frame.
TEST_F(Carried, JoinCarriesChaptersAttachmentsAndTimecode) {
  const std::string chapters = dir_.Write("chapters.txt",
                                          ";FFMETADATA1\n"
                                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                                          "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=3000\ntitle=Two\n");
  const std::string font = dir_.Write("font.ttf", std::string(1000, 'f'));
  const std::string source = Make("-f lavfi -i testsrc2=s=160x120:r=25 -i '" + chapters +
                                      "' -map 0 -map_chapters 1 -t 3 -c:v libx264 -g 25 -timecode 01:00:00:00 -attach '" +
                                      font + "' -metadata:s:t mimetype=application/x-truetype-font",
                                  "carried.mkv");
  struct Span {
    int start;
    int duration;
  };
  for (const Span span : {Span{0, -1}, Span{520, 2000}}) {
    SCOPED_TRACE("from " + std::to_string(span.start));
    const std::string job = SpanJob(dir_, "join.json", source, span.start, span.duration);
    const std::string whole = dir_.File("whole.mkv");
    Tool({"render", job, "-o", whole, "-q"});
    std::vector<std::string> join{"join", "-o", dir_.File("joined.mkv"), "--streams-from", job, "-q"};
    for (int i = 0; i < 2; ++i) {
      const std::string piece = dir_.File("piece" + std::to_string(i) + ".mkv");
      Tool({"render", job, "--segment", std::to_string(i) + "/2", "-o", piece, "-q"});
      join.push_back(piece);
    }
    Tool(join);
    const std::string joined = dir_.File("joined.mkv");
    const json wholeChapters = Probe(whole, "-show_chapters")["chapters"];
    const json joinedChapters = Probe(joined, "-show_chapters")["chapters"];
    ASSERT_EQ(wholeChapters.size(), 2u);
    ASSERT_EQ(joinedChapters.size(), wholeChapters.size());
    for (std::size_t i = 0; i < wholeChapters.size(); ++i) {
      EXPECT_EQ(Text(joinedChapters[i].value("tags", json::object()), "title"),
                Text(wholeChapters[i].value("tags", json::object()), "title"));
      EXPECT_NEAR(std::stod(Text(joinedChapters[i], "start_time")), std::stod(Text(wholeChapters[i], "start_time")), 0.0011);
      EXPECT_NEAR(std::stod(Text(joinedChapters[i], "end_time")), std::stod(Text(wholeChapters[i], "end_time")), 0.0011);
    }
    const json attached = Probe(joined, "-select_streams t -show_streams")["streams"];
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(Text(attached[0].value("tags", json::object()), "filename"), "font.ttf");
    const std::string timecode = span.start == 0 ? "01:00:00:00" : "01:00:00:13";
    EXPECT_EQ(Text(VideoStream(whole).value("tags", json::object()), "TIMECODE"), timecode);
    EXPECT_EQ(Text(VideoStream(joined).value("tags", json::object()), "TIMECODE"), timecode);
  }
}

// The chroma siting reaches the output: a .y4m of left-sited 4:2:0 (H.264,
// MPEG-2) says C420mpeg2, of centred (JPEG) C420jpeg, as FFmpeg's own
// YUV4MPEG2 of the same source does; an encoded file keeps the tag.
TEST_F(Carried, ChromaSitingIsKept) {
  const auto colourSpace = [](const std::string& y4m) {
    const Shell header = RunShell("head -c 200 '" + y4m + "' | head -n 1");
    const std::size_t at = header.out.find(" C");
    return at == std::string::npos ? std::string() : header.out.substr(at + 1, header.out.find(' ', at + 1) - at - 1);
  };
  struct Case {
    const char* name;
    const char* make;
    const char* token;
    const char* location;
  };
  const Case cases[] = {{"left.mp4", "-c:v libx264", "C420mpeg2", "left"},
                        {"centre.mkv", "-c:v mjpeg", "C420jpeg", "center"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Make(std::string("-f lavfi -i testsrc2=s=160x120:r=25 -t 0.12 ") + c.make, c.name);
    ASSERT_EQ(Text(VideoStream(source), "chroma_location"), c.location);
    const std::string theirs = Make("-i '" + source + "'", std::string(c.name) + ".ffmpeg.y4m");
    const std::string ours = dir_.File(std::string(c.name) + ".y4m");
    Tool({"watermark", source, "--image", dir_.File("logo.png"), "-o", ours, "-q"});
    EXPECT_EQ(colourSpace(ours), c.token);
    EXPECT_EQ(colourSpace(ours), colourSpace(theirs));
    const std::string encoded = dir_.File(std::string(c.name) + ".out.mkv");
    Tool({"watermark", source, "--image", dir_.File("logo.png"), "-o", encoded, "-q"});
    EXPECT_EQ(Text(VideoStream(encoded), "chroma_location"), c.location);
  }
}

// An attached file over 256 MiB, which FFmpeg's Matroska reader leaves out,
// is named in a warning; the video renders. (The one large file of the
// suite: 257 MiB of zeros, for a second or two.)
TEST_F(Carried, AnAttachmentTooLargeToReadIsNamed) {
  const std::string font = dir_.File("huge.ttf");
  ASSERT_EQ(RunShell("truncate -s 257M '" + font + "'").status, 0);
  const std::string source = Make("-f lavfi -i testsrc2=s=64x48:r=25 -t 0.12 -c:v libx264 -attach '" + font +
                                      "' -metadata:s:t mimetype=application/x-truetype-font",
                                  "huge.mkv");
  std::remove(font.c_str());
  const e2e::RunResult r = Tool({"watermark", source, "--image", dir_.File("logo.png"), "-o", dir_.File("out.mkv")});
  EXPECT_NE(r.err.find("montarix: warning: the background's attached file huge.ttf (257 MiB) is left out"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Probe(dir_.File("out.mkv"), "-select_streams v -show_streams")["streams"].size(), 1u);
  std::remove(source.c_str());
}

// Where the white logo lies in the first frame's stored luma: [left, right) and [top, bottom).
struct Box {
  int left = -1, right = -1, top = -1, bottom = -1;
};
Box LitBox(const e2e::Y4m& y4m) {
  Box box;
  for (int y = 0; y < y4m.height; ++y) {
    for (int x = 0; x < y4m.width; ++x) {
      if (y4m.Luma(0, x, y) < 128) continue;
      if (box.left < 0 || x < box.left) box.left = x;
      if (box.top < 0) box.top = y;
      box.right = std::max(box.right, x + 1);
      box.bottom = y + 1;
    }
  }
  return box;
}

// On an anamorphic picture a square logo is drawn square as displayed:
// sides, offsets and percentages are the viewer's pixels unless the job
// asks for stored ones.
TEST_F(Carried, LayersAreSquareAsDisplayedOnAnamorphicPictures) {
  const std::string dvd = Make("-f lavfi -i color=black:s=720x576:r=25,setsar=64/45 -t 0.08 -c:v libx264", "flat.mp4");
  const std::string turned = Make("-i '" + dvd + "' -c copy -metadata:s:v rotate=90", "flat-turned.mp4");
  struct Case {
    const char* name;
    std::string source;
    const char* layer;  // the watermark's placement keys
    const char* extra;  // more top-level keys
    Box box;
  };
  // 64:45: one stored pixel is 1.4222 displayed ones, so 100 displayed are 70.3 stored.
  const Case cases[] = {
      {"square", dvd, R"("x": 100, "y": 50)", "", {70, 140, 50, 150}},
      {"sides", dvd, R"("x": 0, "y": 0, "width": 200, "height": 50)", "", {0, 141, 0, 50}},
      {"percent", dvd, R"("x": 0, "y": 0, "width": "10%")", "", {0, 72, 0, 102}},
      {"right", dvd, R"("hAnchor": "right", "x": -100, "y": 0)", "", {580, 650, 0, 100}},
      {"stored", dvd, R"("x": 100, "y": 50)", R"(, "squarePixels": false)", {100, 200, 50, 150}},
      {"keyed", dvd,
       R"("keyframes": [{"time": 0, "x": 100, "y": 50, "width": 100}, {"time": 5000, "x": 100, "y": 50, "width": 100}])",
       "", {70, 140, 50, 150}},
      // Stood upright the pixels are tall (45:64): 100 displayed are 142 stored across.
      {"upright", turned, R"("x": 0, "y": 0)", "", {0, 142, 0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = dir_.Write(std::string(c.name) + ".json",
                                       R"({"background": {"video": ")" + c.source + R"("}, "watermarks": [{"url": ")" +
                                           dir_.File("logo.png") + "\", " + c.layer + "}]" + c.extra + "}");
    const std::string out = dir_.File(std::string(c.name) + ".y4m");
    Tool({"render", job, "-o", out, "-q"});
    e2e::Y4m y4m;
    std::string error;
    ASSERT_TRUE(e2e::ReadY4m(out, &y4m, &error)) << error;
    ASSERT_FALSE(y4m.frames.empty());
    const Box box = LitBox(y4m);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.right, c.box.right);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.bottom, c.box.bottom);
  }
}

}  // namespace
