// Rendering a job in pieces and joining them: the piece ranges and tags, the
// join on pieces made here with FFmpeg (in process), the whole path through
// the tool, and the batch-engine examples run as far as this machine can.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
}

#include "cli_harness.h"
#include "job/job.h"
#include "pieces/join.h"
#include "pieces/segment.h"

// Checks that a job rendered in pieces and joined gives the frames of one render, from the range
// arithmetic up to the example scripts. Helpers run programs without a shell and read media back
// through the FFmpeg libraries as hashes of packets and of decoded pictures, so that comparing two
// lists shows a lost, repeated, moved or altered frame. The join tests make tagged pieces with
// ffmpeg and call the join directly; the later ones run the tool and the scripts. Jobs name their
// media relative to a temporary folder, so the media must be made there before a job is rendered.
extern char** environ;

namespace {

using e2e::TempDir;

// The status stays -1 when the program could not be started or was ended by a signal, so a check
// for status 0 or 1 fails in both cases.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program found on the PATH (no shell), with extra NAME=VALUE
// variables.
Ran RunProgram(std::vector<std::string> argv, const std::vector<std::string>& env = {}) {
  // Output goes to files and not to pipes: a child that writes much to both streams cannot block
  // on a full pipe while this process waits for it. The folder lives until the function returns,
  // after both files are read.
  TempDir capture;
  const std::string outPath = capture.File("stdout");
  const std::string errPath = capture.File("stderr");
  std::vector<char*> cargv;
  // These pointers lead into the strings of argv, which must not change until the spawn is done.
  for (std::string& arg : argv) cargv.push_back(arg.data());
  cargv.push_back(nullptr);
  std::vector<std::string> vars(env);
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    // The name keeps its equals sign, so an extra PATH=/x replaces the inherited PATH= entry but
    // leaves a variable such as PATHS= alone.
    const std::string name = var.substr(0, var.find('=') + 1);
    const bool overridden = std::any_of(env.begin(), env.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    if (!overridden) vars.push_back(var);
  }
  // Pointers are taken only once vars is complete, since growing the vector moves its strings and
  // short ones carry their characters with them.
  std::vector<char*> cenv;
  for (std::string& var : vars) cenv.push_back(var.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty standard input a program that reads from it gets the end of the file at once
  // instead of waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Ran ran;
  const int spawned = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // The spawn call returns its error number instead of setting errno. On failure there is no
  // child, so returning here skips the wait.
  if (spawned != 0) {
    ran.err = "cannot start " + argv[0];
    return ran;
  }
  int status = 0;
  // The wait is repeated when a signal interrupts it; giving up early would read the output files
  // while the child still writes them.
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  ran.out = ReadText(outPath);
  ran.err = ReadText(errPath);
  return ran;
}

// The ffmpeg tool, quiet, overwriting.
Ran Ffmpeg(const std::vector<std::string>& args) {
  return RunProgram(e2e::FfmpegArgv(args));
}

std::string Md5(const uint8_t* data, std::size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, data, static_cast<int>(size));
  // 16 bytes make 32 digits and a closing zero. Each call writes two digits and a zero, which the
  // next call overwrites.
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// The three lists run in step: index k is the same packet in each. File order is decoding order,
// so with B-frames the pts in times go up and down.
struct Packets {
  std::vector<std::string> hashes;
  std::vector<double> times;  // pts in seconds
  std::vector<double> decodeTimes;  // dts in seconds; NaN where none
};

// Every packet of every stream of one kind, in file order.
Packets ReadPackets(const std::string& path, AVMediaType type) {
  Packets out;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) {
    // The failure is recorded without leaving the function through an ASSERT, which needs a void
    // function. The caller gets empty lists.
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  avformat_find_stream_info(input, nullptr);
  AVPacket* packet = av_packet_alloc();
  // The loop ends at the end of the file and at a read error alike, so a damaged file shows up as
  // too few packets in the comparisons.
  while (av_read_frame(input, packet) >= 0) {
    const AVStream* stream = input->streams[packet->stream_index];
    // Selection is by kind and not by index: two streams of one kind would be mixed into one list.
    if (stream->codecpar->codec_type == type) {
      out.hashes.push_back(Md5(packet->data, packet->size));
      out.times.push_back(packet->pts * av_q2d(stream->time_base));
      // Comparisons with NaN are false, so a packet without a decoding time fails the ordering
      // checks made on MP4 output instead of slipping through.
      out.decodeTimes.push_back(packet->dts == AV_NOPTS_VALUE ? NAN : packet->dts * av_q2d(stream->time_base));
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  return out;
}

// A hash of each decoded picture of the first video stream (size, format
// and every plane's visible bytes), with its time in seconds.
struct Frames {
  std::vector<std::string> hashes;
  std::vector<double> times;
};

// Packets of the best video stream go through its decoder and each picture that comes out is
// hashed in display order. A file that cannot be opened or decoded records a test failure and
// gives empty lists, so callers that compare two results also check a count.
Frames DecodeFrames(const std::string& path) {
  Frames out;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(input, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    avformat_close_input(&input);
    return out;
  }
  const AVCodec* codec = nullptr;
  // The index is negative when the file has no video stream or no decoder for it; the decoder then
  // stays null and the next check reports it.
  const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* decoder = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  if (!decoder || avcodec_parameters_to_context(decoder, input->streams[index]->codecpar) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0) {
    ADD_FAILURE() << "cannot decode " << path;
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return out;
  }
  const AVRational base = input->streams[index]->time_base;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // A packet can yield no picture or several, so the decoder is emptied after each one sent; left
  // full, it would refuse further packets.
  const auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      // Size and pixel format lead the hashed bytes, so pictures whose samples happen to match but
      // are laid out differently get different hashes.
      std::string bytes = std::to_string(frame->width) + "x" + std::to_string(frame->height) + ":" +
                          std::to_string(frame->format) + ":";
      const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
      for (int p = 0; p < 4 && frame->data[p]; ++p) {
        // Only the visible bytes of a row are taken. The distance between rows can hold padding
        // whose content is undefined and would make equal pictures hash differently.
        const int rowBytes = av_image_get_linesize(static_cast<AVPixelFormat>(frame->format), frame->width, p);
        // Planes 1 and 2 are the chroma planes and can have fewer rows, rounded up: with a shift
        // of 1, 48 rows give 24 and 49 give 25. An alpha plane, plane 3, has the full height.
        const int rows = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
        for (int y = 0; y < rows; ++y) {
          bytes.append(reinterpret_cast<const char*>(frame->data[p] + y * frame->linesize[p]), rowBytes);
        }
      }
      out.hashes.push_back(Md5(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      // The best-effort time falls back on the decoding time where a frame carries no usable pts.
      out.times.push_back(frame->best_effort_timestamp * av_q2d(base));
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) drain();
    av_packet_unref(packet);
  }
  // A null packet tells the decoder that the input has ended. Without it and the drain after it,
  // the pictures held back for reordering would be missing from the end of the lists.
  avcodec_send_packet(decoder, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  return out;
}

// Reads the container's own tag, or with a stream type the tag of the first stream of that type. A
// missing tag or stream gives an empty string, while an unreadable file gives a text of its own,
// so that a check for an absent tag cannot pass on a broken file.
std::string ContainerTag(const std::string& path, const char* key, int streamType = -1) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return "(unreadable)";
  const AVDictionary* metadata = input->metadata;
  if (streamType >= 0) {
    metadata = nullptr;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      if (input->streams[i]->codecpar->codec_type == streamType) {
        metadata = input->streams[i]->metadata;
        break;
      }
    }
  }
  const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
  // Copied before the file is closed, because the entry belongs to the open context.
  const std::string value = entry ? entry->value : "";
  avformat_close_input(&input);
  return value;
}

using Tags = std::vector<std::pair<std::string, std::string>>;

// Frames [first, end) of a 64x48 25 fps test picture as an FFV1 .mkv piece:
// times from 0 (zeroBased) or those of the whole sequence.
Ran MakeTestPiece(const std::string& path, int64_t first, int64_t end, bool zeroBased, const Tags& tags,
                  const std::string& size = "64x48", const std::vector<std::string>& codec = {"-c:v", "ffv1", "-g", "1"}) {
  // The end frame is not included: 20 to 30 gives ten frames. Without zeroBased the first of them
  // keeps its time in the sequence, 20 / 25 = 0.8 s; with it that time becomes 0.
  std::string filter = "trim=start_frame=" + std::to_string(first) + ":end_frame=" + std::to_string(end);
  if (zeroBased) filter += ",setpts=PTS-STARTPTS";
  // Four seconds at 25 fps hold 100 frames, which bounds the frame numbers a caller can ask for.
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=4", "-vf", filter};
  args.insert(args.end(), codec.begin(), codec.end());
  for (const auto& [key, value] : tags) {
    args.push_back("-metadata");
    args.push_back(key + "=" + value);
  }
  args.push_back(path);
  return Ffmpeg(args);
}

// For example job "job-a", index 1, count 4 gives the job tag "job-a", the source tag "s-job-a"
// and the piece tag "1/4". The keys are the tool's own constants, so the join reads these pieces
// like rendered ones.
Tags PieceTags(const std::string& job, int32_t index, int32_t count) {
  return {{mxtool::kJobTag, job}, {mxtool::kSourceTag, "s-" + job}, {mxtool::kPieceTag, std::to_string(index) + "/" + std::to_string(count)}};
}

// Pieces of a 40-frame test sequence, path of each in index order.
std::vector<std::string> MakeTestPieces(const TempDir& dir, int32_t count, bool zeroBased,
                                        const std::string& job = "job-a", const std::string& prefix = "") {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < count; ++i) {
    // The tool's own split decides each piece's frames, so the lengths are those the join expects:
    // four pieces of 40 frames have ten each.
    const mxtool::FrameRange range = mxtool::SegmentRange(40, i, count);
    // A prefix keeps apart two sets that carry the same job tag in one folder; without it the
    // second set would overwrite the first.
    paths.push_back(dir.File((prefix.empty() ? job : prefix) + "-piece-" + std::to_string(i) + ".mkv"));
    const Ran ran = MakeTestPiece(paths.back(), range.first, range.end, zeroBased, PieceTags(job, i, count));
    EXPECT_EQ(ran.status, 0) << ran.err;
  }
  return paths;
}

// Gives the message of a refused join, or an empty string when the join succeeds, in which case a
// search for any non-empty text in it fails the test.
std::string JoinError(const mxtool::JoinRequest& request) {
  try {
    mxtool::JoinPieces(request);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// ---------------------------------------------------------------------------

TEST(SegmentRangeTest, PiecesCoverEveryFrameOnceInNearlyEqualRuns) {
  // 3 frames in 7 pieces and 0 frames in 3 are allowed and leave some or all pieces empty. 40
  // frames in 7 must come out as five runs of 6 and two of 5.
  const std::pair<int64_t, int32_t> cases[] = {{40, 1}, {40, 2}, {40, 7}, {7, 7}, {3, 7}, {0, 3}, {1000001, 13}};
  for (const auto& [frames, count] : cases) {
    SCOPED_TRACE(std::to_string(frames) + " frames in " + std::to_string(count));
    // Each range must start where the one before it ended and the last must end at the frame
    // count, which together rule out gaps and overlaps.
    int64_t next = 0;
    int64_t shortest = INT64_MAX;
    int64_t longest = 0;
    for (int32_t i = 0; i < count; ++i) {
      const mxtool::FrameRange range = mxtool::SegmentRange(frames, i, count);
      EXPECT_EQ(range.first, next);
      shortest = std::min(shortest, range.end - range.first);
      longest = std::max(longest, range.end - range.first);
      next = range.end;
    }
    EXPECT_EQ(next, frames);
    EXPECT_LE(longest - shortest, 1);
  }
  // In order: an index below zero, an index equal to the count, a count of zero, a negative count,
  // and one past the largest count. Both functions must refuse the same pairs.
  const std::pair<int32_t, int32_t> bad[] = {{-1, 2}, {2, 2}, {0, 0}, {0, -3}, {0, mxtool::kMaxSegments + 1}};
  for (const auto& [index, count] : bad) {
    EXPECT_THROW(mxtool::SegmentRange(40, index, count), mxtool::JobError) << index << "/" << count;
    EXPECT_THROW(mxtool::SegmentTags(mxtool::Job{}, index, count), mxtool::JobError) << index << "/" << count;
  }
  EXPECT_THROW(mxtool::SegmentRange(-1, 0, 1), mxtool::JobError);
}

TEST(SegmentRangeTest, PieceTextIsTwoWholeNumbersInRange) {
  const std::pair<const char*, bool> cases[] = {
      {"0/1", true},   {"6/7", true},  {"99999/100000", true}, {"7/7", false}, {"-1/2", false},
      {"1/0", false},  {"1/-2", false}, {" 1/2", false},       {"1/ 2", false}, {"1/2x", false},
      {"1", false},    {"/2", false},  {"1/2/3", false},       {"", false},     {"0/100001", false},
      {"+1/2", false}, {"0x1/2", false}};
  for (const auto& [text, valid] : cases) {
    // -5 is no value a valid text can give, so it shows whether a refused text left the index
    // untouched.
    int32_t index = -5;
    int32_t count = -5;
    EXPECT_EQ(mxtool::ParsePieceText(text, &index, &count), valid) << text;
    if (!valid) {
      EXPECT_EQ(index, -5) << text;
    }
  }
  int32_t index = 0;
  int32_t count = 0;
  ASSERT_TRUE(mxtool::ParsePieceText("12/40", &index, &count));
  EXPECT_EQ(index, 12);
  EXPECT_EQ(count, 40);
}

// A watermark job in its own folder, its files with fixed times.
class IdentityFolder {
 public:
  IdentityFolder() {
    Put("bg.mkv", "background bytes");
    Put("logo.png", "logo bytes");
  }
  // Writing the same bytes with other seconds changes only the file's time, and writing other
  // bytes with the default seconds changes only its size and content, so a test can vary one
  // without the other.
  void Put(const std::string& name, const std::string& bytes, long seconds = 1700000000) const {
    // The temporary stream is closed at the end of this statement. It must be, as a later flush
    // would give the file a new time after the one set below.
    std::ofstream(dir_.File(name), std::ios::binary) << bytes;
    // The first entry is the access time, the second the modification time.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, dir_.File(name).c_str(), times, 0);
  }
  // Parses the job afresh at each call, so a caller can alter its copy. The change cases rely on
  // the order here: layer 0 is the logo with Opacity, layer 1 the text with FadeIn.
  mxtool::Job Job() const {
    return mxtool::ParseJob(R"({"background": {"video": "bg.mkv"},
      "output": {"fps": 25, "start": 0, "duration": 2000, "codec": "ffv1", "file": "out.mkv"},
      "watermarks": [
        {"url": "logo.png", "x": 4, "y": 4, "effects": [{"name": "Opacity", "properties": {"alpha": 100}}]},
        {"url": "text:t?size=12", "html": "<b>A</b>", "effects": [{"name": "FadeIn", "duration": 500}]}]})",
                            dir_.path());
  }

 private:
  TempDir dir_;
};

TEST(SegmentTagsTest, TheJobIdentityFollowsWhatChangesTheFramesOrTheirEncoding) {
  const IdentityFolder base;
  const mxtool::Job job = base.Job();
  const std::string identity = mxtool::JobIdentity(job);
  const std::string source = mxtool::SourceIdentity(job);
  ASSERT_EQ(identity.size(), 64u);

  struct Case {
    const char* name;
    // A change edits the parsed job or rewrites a file in the folder; it is given both and uses
    // the one it needs.
    std::function<void(mxtool::Job&, const IdentityFolder&)> change;
    bool changesJob;
    // The source identity covers the background file and the span taken from it, so it moves with
    // start, duration and the background's time or size, but not with the logo or the encoding. No
    // case changes it without changing the job identity too.
    bool changesSource;
  };
  const Case cases[] = {
      {"nothing", [](mxtool::Job&, const IdentityFolder&) {}, false, false},
      {"the output file", [](mxtool::Job& j, const IdentityFolder&) { j.output.file = "/elsewhere/x.mkv"; }, false, false},
      {"copying audio", [](mxtool::Job& j, const IdentityFolder&) { j.output.audio = !j.output.audio; }, false, false},
      {"copying subtitles", [](mxtool::Job& j, const IdentityFolder&) { j.output.subtitles = false; }, false, false},
      {"fps", [](mxtool::Job& j, const IdentityFolder&) { j.output.fps = {30, 1}; }, true, false},
      {"fps given", [](mxtool::Job& j, const IdentityFolder&) { j.output.fpsGiven = false; }, true, false},
      {"start", [](mxtool::Job& j, const IdentityFolder&) { j.output.start = 40; }, true, true},
      {"duration", [](mxtool::Job& j, const IdentityFolder&) { j.output.duration = 1960; }, true, true},
      {"codec", [](mxtool::Job& j, const IdentityFolder&) { j.output.encode.codec = "h264"; }, true, false},
      {"crf", [](mxtool::Job& j, const IdentityFolder&) { j.output.encode.crf = 20; }, true, false},
      {"preset", [](mxtool::Job& j, const IdentityFolder&) { j.output.encode.preset = "slow"; }, true, false},
      {"key frames", [](mxtool::Job& j, const IdentityFolder&) { j.output.encode.keyint = 12; }, true, false},
      {"pixel format", [](mxtool::Job& j, const IdentityFolder&) { j.output.encode.pixFmt = "yuv444p"; }, true, false},
      {"autorotate", [](mxtool::Job& j, const IdentityFolder&) { j.output.autorotate = false; }, true, false},
      {"deinterlace", [](mxtool::Job& j, const IdentityFolder&) { j.deinterlace = mxtool::kDeinterlaceOn; }, true, false},
      {"a watermark's x", [](mxtool::Job& j, const IdentityFolder&) { j.layers[0].layout.placement.x = 5; }, true, false},
      {"an effect's property",
       [](mxtool::Job& j, const IdentityFolder&) { j.layers[0].effects[0].properties[0].second = "101"; }, true, false},
      {"an effect's duration", [](mxtool::Job& j, const IdentityFolder&) { j.layers[1].effects[0].duration = 501; }, true,
       false},
      {"markup", [](mxtool::Job& j, const IdentityFolder&) { j.layers[1].html = "<b>B</b>"; }, true, false},
      {"a frame effect",
       [](mxtool::Job& j, const IdentityFolder&) { j.frameEffects.push_back({"Grayscale", 0, -2, {}}); }, true, false},
      {"the background's time", [](mxtool::Job&, const IdentityFolder& f) { f.Put("bg.mkv", "background bytes", 1700000001); },
       true, true},
      {"the background's size", [](mxtool::Job&, const IdentityFolder& f) { f.Put("bg.mkv", "background bytes!"); }, true,
       true},
      {"the logo's size", [](mxtool::Job&, const IdentityFolder& f) { f.Put("logo.png", "logo bytes, new"); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in another folder: the folder itself is not part of the identity.
    const IdentityFolder folder;
    mxtool::Job changed = folder.Job();
    // The job is parsed before the change is made, so the cases that rewrite a file pass only if
    // the identity looks at the files when it is asked for.
    c.change(changed, folder);
    EXPECT_EQ(mxtool::JobIdentity(changed) != identity, c.changesJob);
    EXPECT_EQ(mxtool::SourceIdentity(changed) != source, c.changesSource);
  }
  // The tags must carry the same two identities that the functions above return, since the join
  // compares pieces by them.
  const auto tags = mxtool::SegmentTags(job, 2, 7);
  const std::map<std::string, std::string> byKey(tags.begin(), tags.end());
  EXPECT_EQ(byKey.at(mxtool::kPieceTag), "2/7");
  EXPECT_EQ(byKey.at(mxtool::kJobTag), identity);
  EXPECT_EQ(byKey.at(mxtool::kSourceTag), source);
}

// ---------------------------------------------------------------------------

TEST(JoinTest, JoinedPiecesHoldExactlyTheFramesOfTheWholeInOrder) {
  TempDir dir;
  const std::string whole = dir.File("whole.mkv");
  // The whole comes from the same generator and lossless codec as the pieces, so its decoded
  // pictures can be compared with theirs bit for bit.
  ASSERT_EQ(MakeTestPiece(whole, 0, 40, false, {}).status, 0);
  const Frames expected = DecodeFrames(whole);
  ASSERT_EQ(expected.hashes.size(), 40u);
  for (const bool zeroBased : {false, true}) {
    // One piece is the plain copy, two split evenly into 20 and 20, and seven give runs of unequal
    // length, where a wrong offset for a later piece would show in the times.
    for (const int32_t count : {1, 2, 7}) {
      SCOPED_TRACE(std::to_string(count) + (zeroBased ? " pieces each from 0" : " pieces on one clock"));
      TempDir pieceDir;
      std::vector<std::string> pieces = MakeTestPieces(pieceDir, count, zeroBased);
      std::reverse(pieces.begin(), pieces.end());  // the order given does not matter
      mxtool::JoinRequest request;
      request.pieces = pieces;
      request.output = pieceDir.File("joined.mkv");
      const mxtool::JoinResult result = mxtool::JoinPieces(request);
      EXPECT_EQ(result.frames, 40);
      EXPECT_EQ(result.pieces, count);
      const Frames joined = DecodeFrames(request.output);
      EXPECT_EQ(joined.hashes, expected.hashes);
      ASSERT_EQ(joined.times.size(), expected.times.size());
      for (std::size_t i = 0; i < joined.times.size(); ++i) {
        // The tolerance leaves room for times rounded to milliseconds and is far below the 40 ms
        // of one frame.
        EXPECT_NEAR(joined.times[i], expected.times[i], 0.0015) << "frame " << i;
      }
      EXPECT_EQ(ContainerTag(request.output, mxtool::kPieceTag), "");  // the whole is no piece
    }
  }
}

TEST(JoinTest, ReorderedFramesKeepTheirPacketsAndDecodingOrderInMkvAndMp4) {
  // H.264 with B-frames: Matroska stores no decoding times, MP4 needs them.
  const std::vector<std::string> h264{"-c:v", "libx264", "-preset", "ultrafast", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p"};
  for (const int32_t count : {1, 3}) {
    TempDir dir;
    std::vector<std::string> pieces;
    Packets expectedPackets;
    std::vector<std::string> expectedFrames;
    for (int32_t i = 0; i < count; ++i) {
      const mxtool::FrameRange range = mxtool::SegmentRange(40, i, count);
      pieces.push_back(dir.File("piece-" + std::to_string(i) + ".mkv"));
      // Odd pieces start at time 0 and even ones keep the time of the whole sequence, so one join
      // has to bring pieces on different clocks into line.
      const Ran ran = MakeTestPiece(pieces.back(), range.first, range.end, i % 2 == 1, PieceTags("job-h", i, count),
                                    "64x48", h264);
      ASSERT_EQ(ran.status, 0) << ran.err;
      const Packets packets = ReadPackets(pieces.back(), AVMEDIA_TYPE_VIDEO);
      // What is expected is the pieces' own packets one after another: equal hashes prove that the
      // join copied the coded data and did not encode again.
      expectedPackets.hashes.insert(expectedPackets.hashes.end(), packets.hashes.begin(), packets.hashes.end());
      const Frames frames = DecodeFrames(pieces.back());
      expectedFrames.insert(expectedFrames.end(), frames.hashes.begin(), frames.hashes.end());
    }
    ASSERT_EQ(expectedFrames.size(), 40u);
    for (const char* kind : {".mkv", ".mp4"}) {
      SCOPED_TRACE(std::to_string(count) + " pieces into " + kind);
      mxtool::JoinRequest request;
      request.pieces = pieces;
      request.output = dir.File(std::string("joined") + kind);
      mxtool::JoinPieces(request);
      const Packets joined = ReadPackets(request.output, AVMEDIA_TYPE_VIDEO);
      EXPECT_EQ(joined.hashes, expectedPackets.hashes);
      EXPECT_EQ(DecodeFrames(request.output).hashes, expectedFrames);
      // Packets come in decoding order, so the display times are sorted before the step from one
      // to the next is checked against 1 / 25 = 0.04 s.
      std::vector<double> shown = joined.times;
      std::sort(shown.begin(), shown.end());
      for (std::size_t k = 1; k < shown.size(); ++k) EXPECT_NEAR(shown[k] - shown[k - 1], 0.04, 0.0015) << k;
      if (std::string(kind) == ".mp4") {
        for (std::size_t k = 0; k < joined.decodeTimes.size(); ++k) {
          EXPECT_LE(joined.decodeTimes[k], joined.times[k] + 1e-9) << k;
          if (k > 0) {
            // MP4 needs strictly rising decoding times. The places where one piece ends and the
            // next begins are where reordered frames could make them fall back.
            EXPECT_GT(joined.decodeTimes[k], joined.decodeTimes[k - 1]) << k;
          }
        }
        // Decoding starts at most the reordering depth (3 frames) before the picture.
        EXPECT_GE(joined.decodeTimes.front(), joined.times.front() - 3 * 0.04 - 1e-9);
      }
    }
  }
}

TEST(JoinTest, PiecesThatDoNotBelongTogetherAreRefusedByNameAndNothingIsWritten) {
  TempDir dir;
  const std::vector<std::string> a = MakeTestPieces(dir, 4, true, "job-a");
  const std::vector<std::string> b = MakeTestPieces(dir, 4, true, "job-b");
  // Same job tag as the first set but split in three, so that only the count can tell these pieces
  // from the others.
  const std::vector<std::string> of3 = MakeTestPieces(dir, 3, true, "job-a", "of3");
  const std::string untagged = dir.File("untagged.mkv");
  // Frames 10 to 20 are just what piece 1 of 4 holds, so the missing tags are the only reason to
  // refuse this file. The next two files are built the same way, each with one thing wrong.
  ASSERT_EQ(MakeTestPiece(untagged, 10, 20, true, {}).status, 0);
  const std::string badTag = dir.File("badtag.mkv");
  ASSERT_EQ(MakeTestPiece(badTag, 10, 20, true, {{mxtool::kJobTag, "job-a"}, {mxtool::kPieceTag, "1of4"}}).status, 0);
  const std::string bigger = dir.File("bigger.mkv");
  ASSERT_EQ(MakeTestPiece(bigger, 10, 20, true, PieceTags("job-a", 1, 4), "80x48").status, 0);
  // Four frames under the tag of piece 2 of 4, whose range from 20 to 30 holds ten.
  const std::string shortened = dir.File("short.mkv");
  ASSERT_EQ(MakeTestPiece(shortened, 20, 24, true, PieceTags("job-a", 2, 4)).status, 0);
  // Piece 2's frames, the first of them coded against the frame before it.
  const std::string between = dir.File("between.mkv");
  ASSERT_EQ(MakeTestPiece(dir.File("from19.mkv"), 19, 30, true, PieceTags("job-a", 2, 4), "64x48",
                          {"-c:v", "ffv1", "-g", "100"}).status, 0);
  // The input has a key frame only at frame 19, and skipping 0.04 s drops just that frame. Stream
  // copy normally discards what comes before the first key frame; -copyinkf keeps it. The result
  // has the ten frames of piece 2 and its tags, but no key frame at the start.
  const Ran cut = Ffmpeg({"-i", dir.File("from19.mkv"), "-ss", "0.04", "-c", "copy", "-copyinkf", between});
  ASSERT_EQ(cut.status, 0) << cut.err;
  std::filesystem::remove(dir.File("from19.mkv"));
  // Tagged as a piece of the same job split in 3.
  std::vector<std::string> wrongCount = a;
  wrongCount[3] = of3[2];
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string named;  // the piece the message must name
    // An empty text is found in any string, so for the piece that is absent on disk only the path
    // is checked, the reason being the system's own wording.
    std::string says;
  };
  const Case cases[] = {
      {"a missing piece", {a[0], a[1], a[3]}, "piece 2 of 4", "missing"},
      {"several missing", {a[1]}, "pieces 0, 2, 3 of 4", "missing"},
      {"a repeated piece", {a[0], a[1], a[2], a[2], a[3]}, a[2], "both piece 2 of 4"},
      {"a piece of another job", {a[0], a[1], b[2], a[3]}, b[2], "another job"},
      {"another piece count", wrongCount, of3[2], "of 3"},
      {"a file that is no piece", {a[0], untagged, a[2], a[3]}, untagged, "not a piece"},
      {"an unreadable piece tag", {a[0], badTag, a[2], a[3]}, badTag, "not I/N"},
      {"another picture size", {a[0], bigger, a[2], a[3]}, bigger, "picture size"},
      {"a piece cut short", {a[0], a[1], shortened, a[3]}, shortened, "incomplete"},
      {"a piece that starts between key frames", {a[0], a[1], between, a[3]}, between, "does not start with a key frame"},
      {"a piece that is missing on disk", {a[0], a[1], dir.File("absent.mkv"), a[3]}, dir.File("absent.mkv"), ""},
  };
  const std::string older = dir.File("older.mkv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that one case that damages the output does not make the later
    // ones fail too.
    std::ofstream(older, std::ios::binary) << "older output";
    mxtool::JoinRequest request;
    request.pieces = c.pieces;
    request.output = older;
    const std::string error = JoinError(request);
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(ReadText(older), "older output");
  }
  // Nothing but the pieces and the older output is left in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
  }
  mxtool::JoinRequest overPiece;
  overPiece.pieces = a;
  // The output path is one of the inputs here. Accepting it would replace a piece that the join
  // still has to read.
  overPiece.output = a[1];
  EXPECT_NE(JoinError(overPiece).find("is one of the pieces"), std::string::npos);
  mxtool::JoinRequest none;
  none.output = older;
  EXPECT_NE(JoinError(none).find("no pieces"), std::string::npos);
}

// A background with AAC audio, subtitles and a title, its job, and
// pieces of its frames carrying the job's own tags.
class StreamsFromTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeSource("source.mkv", "srt"); }

  // The background in a container of its own kind of text subtitles.
  void MakeSource(const std::string& name, const std::string& subtitles) {
    sourceName_ = name;
    source_ = dir_.File(name);
    // The subtitles show from 0.2 to 0.9 s and from 1.3 to 1.8 s. The subtitle counts expected of
    // each span below are worked out from these times.
    dir_.Write("subs.srt", "1\n00:00:00,200 --> 00:00:00,900\nfirst\n\n2\n00:00:01,300 --> 00:00:01,800\nsecond\n\n");
    // The background is 50 frames of video, two seconds of AAC and the subtitles. The language
    // goes on the audio stream and the title on the container, so both levels of tags can be
    // checked after the join.
    const Ran ran = Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=2", "-i", dir_.File("subs.srt"),
                            "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a", "aac", "-c:s", subtitles,
                            "-metadata", "title=Sample title", "-metadata:s:a:0", "language=fra", source_});
    ASSERT_EQ(ran.status, 0) << ran.err;
  }

  std::string WriteJob(const std::string& name, int32_t start, int32_t duration) {
    std::string output = R"("fps": 25, "start": )" + std::to_string(start);
    // A duration of zero or less is left out of the job, which then runs to the end of the
    // background.
    if (duration > 0) output += R"(, "duration": )" + std::to_string(duration);
    return dir_.Write(name, R"({"processor": "Grayscale", "background": {"video": ")" + sourceName_ +
                                R"("}, "output": {)" + output + "}}");
  }

  // Pieces of the job's frames (the frames themselves do not matter here).
  std::vector<std::string> Pieces(const std::string& jobPath, int32_t count, int64_t first, int64_t end) {
    // The tags come from the job as loaded from its file, so they match what the join computes
    // when it is given the same path as its source of streams.
    const mxtool::Job job = mxtool::LoadJob(jobPath);
    std::vector<std::string> paths;
    for (int32_t i = 0; i < count; ++i) {
      // The range counts from the span's first frame, so first is added back to get the
      // background's frame numbers. For a span from frame 10 to 30, the split is of 20 frames and
      // the piece that starts at 0 trims from frame 10.
      const mxtool::FrameRange range = mxtool::SegmentRange(end - first, i, count);
      paths.push_back(dir_.File("piece-" + std::to_string(i) + ".mkv"));
      std::vector<std::string> args{"-i", source_, "-map", "0:v", "-vf",
                                    "trim=start_frame=" + std::to_string(first + range.first) + ":end_frame=" +
                                        std::to_string(first + range.end) + ",setpts=PTS-STARTPTS",
                                    "-c:v", "ffv1"};
      for (const auto& [key, value] : mxtool::SegmentTags(job, i, count)) {
        args.push_back("-metadata");
        args.push_back(key + "=" + value);
      }
      args.push_back(paths.back());
      const Ran ran = Ffmpeg(args);
      EXPECT_EQ(ran.status, 0) << ran.err;
    }
    return paths;
  }

  TempDir dir_;
  std::string sourceName_;
  std::string source_;
};

TEST_F(StreamsFromTest, TheBackgroundsOtherStreamsAreAddedOnceCutToTheSpanWithTheirOffsetKept) {
  for (const auto& [name, subtitles] :
       {std::pair<const char*, const char*>{"source.mkv", "srt"}, {"source.mp4", "mov_text"}}) {
    SCOPED_TRACE(name);
    // Replaces the source the fixture made and the name WriteJob puts in the job, so it has to run
    // before the job is written.
    MakeSource(name, subtitles);  // into .mkv: mov_text is converted
    const Packets sourceAudio = ReadPackets(source_, AVMEDIA_TYPE_AUDIO);
    const Packets sourceVideo = ReadPackets(source_, AVMEDIA_TYPE_VIDEO);
    ASSERT_GT(sourceAudio.hashes.size(), 40u);
    // The smallest time is taken because packets are in decoding order and the first need not be
    // the first shown.
    const double videoStart = *std::min_element(sourceVideo.times.begin(), sourceVideo.times.end());
    struct Case {
      int32_t start;
      int32_t duration;  // -1: to the end
      int64_t firstFrame;
      // Frames whose start lies inside the span: 400 ms is frame 10 and 1200 ms is frame 30. 1300
      // ms falls at 32.5, so frame 32, which starts at 1280 ms, is still in and the end is 33.
      int64_t endFrame;
      int subtitles;
    };
    // The last span ends where the second subtitle starts: it is not the span's.
    for (const Case c : {Case{0, -1, 0, 50, 2}, Case{400, 800, 10, 30, 1}, Case{400, 900, 10, 33, 1}}) {
      SCOPED_TRACE("span from " + std::to_string(c.start) + " ms, " + std::to_string(c.duration) + " ms");
      const std::string job = WriteJob("job.json", c.start, c.duration);
      mxtool::JoinRequest request;
      request.pieces = Pieces(job, 3, c.firstFrame, c.endFrame);
      request.output = dir_.File("joined.mkv");
      request.streamsFromJob = job;
      const mxtool::JoinResult result = mxtool::JoinPieces(request);
      // The two are the audio and the subtitle stream; the background's video is replaced by the
      // pieces.
      EXPECT_EQ(result.copiedStreams, 2);

      // The source's packets that overlap the span (from the start: all before
      // it too, the encoder's priming packet among them), unchanged.
      const double spanStart = videoStart + c.start / 1000.0;
      // A billion seconds stands for a span without an end.
      const double spanEnd = c.duration > 0 ? spanStart + c.duration / 1000.0 : 1e9;
      // An AAC packet holds 1024 samples, here about 23.2 ms.
      const double packetLength = 1024.0 / 44100;
      std::vector<std::string> wanted;
      double firstWanted = -1;
      for (std::size_t i = 0; i < sourceAudio.hashes.size(); ++i) {
        const double t = sourceAudio.times[i];
        // A packet belongs to the span when it starts before the end and finishes after the start.
        // With the video at 0 and a span from 0.4 s, a packet at 0.390 s ends near 0.413 s and is
        // kept, while one at 0.370 s ends before 0.4 s and is not.
        if (t < spanEnd && (c.start == 0 || t + packetLength > spanStart)) {
          if (wanted.empty()) firstWanted = t;
          wanted.push_back(sourceAudio.hashes[i]);
        }
      }
      const Packets audio = ReadPackets(request.output, AVMEDIA_TYPE_AUDIO);
      EXPECT_EQ(audio.hashes, wanted);
      if (c.duration < 0) {
        // Without a duration the span is the whole background. This check does not lean on the
        // overlap rule above and so would catch a mistake in it.
        EXPECT_EQ(audio.hashes, sourceAudio.hashes);
      }
      const Packets video = ReadPackets(request.output, AVMEDIA_TYPE_VIDEO);
      ASSERT_FALSE(audio.times.empty());
      ASSERT_EQ(video.times.size(), static_cast<std::size_t>(c.endFrame - c.firstFrame));
      // The audio starts where it did against the video at the span's start.
      EXPECT_NEAR(audio.times.front() - video.times.front(), firstWanted - spanStart, 0.0015);
      EXPECT_EQ(ReadPackets(request.output, AVMEDIA_TYPE_SUBTITLE).hashes.size(), static_cast<std::size_t>(c.subtitles));
      EXPECT_EQ(ContainerTag(request.output, "title"), "Sample title");
      EXPECT_EQ(ContainerTag(request.output, "language", AVMEDIA_TYPE_AUDIO), "fra");
    }
  }
}

TEST_F(StreamsFromTest, StreamsFromAnotherBackgroundOrSpanAreRefused) {
  const std::string job = WriteJob("job.json", 0, 1000);
  mxtool::JoinRequest request;
  request.pieces = Pieces(job, 2, 0, 25);
  request.output = dir_.File("joined.mkv");
  struct Case {
    const char* name;
    std::string job;
    std::string says;
  };
  // The same bytes under another name still count as another background.
  std::filesystem::copy_file(source_, dir_.File("other.mkv"));
  const Case cases[] = {
      {"another span", WriteJob("later.json", 400, 1000), "was not rendered from"},
      {"another background",
       dir_.Write("other.json", R"({"processor": "Grayscale", "background": {"video": "other.mkv"},
         "output": {"fps": 25, "duration": 1000}})"),
       "was not rendered from"},
      {"a canvas", dir_.Write("canvas.json", R"({"processor": "Grayscale", "background": {"canvas": {"width": 64, "height": 48}},
         "output": {"duration": 1000}})"), "canvas"},
      {"no job file", dir_.File("absent.json"), "absent.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces and output stay the same from case to case; only the job that names the streams
    // changes, so the refusal must come from it.
    request.streamsFromJob = c.job;
    const std::string error = JoinError(request);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_FALSE(e2e::FileExists(request.output));
  }
  request.streamsFromJob = job;
  // The job is the right one again, so what must be refused is writing over the background the
  // streams are read from.
  request.output = source_;
  EXPECT_NE(JoinError(request).find("background"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The batch-engine examples.

const std::string kSourceDir = MONTARIX_SOURCE_DIR;
// Built from the constant just above it; within one source file such objects are initialised in
// order, so the two must not be swapped.
const std::string kKubernetesCheck = kSourceDir + "/tests/e2e/kubernetes_check.py";

TEST(KubernetesExampleTest, TheFilesPassTheCheckAndEachBreakageIsCaught) {
  // The unchanged files have to pass first, or a complaint about a broken copy would prove nothing
  // about its breakage.
  const Ran good = RunProgram({"python3", kKubernetesCheck, kSourceDir + "/examples/kubernetes"});
  ASSERT_EQ(good.status, 0) << good.err;
  struct Case {
    const char* file;
    std::string from;
    std::string to;
    const char* says;
  };
  const Case cases[] = {
      {"render.yaml", "completionMode: Indexed", "completionMode: NonIndexed", "must be Indexed"},
      {"render.yaml", "completionMode: Indexed", "completionmode: Indexed", "completionmode: unknown field"},
      {"render.yaml", "value: \"8\"", "value: \"4\"", "PIECES must be \"8\""},
      {"render.yaml", "completions: 8", "completions: eight", "whole number"},
      {"render.yaml", "$JOB_COMPLETION_INDEX/", "0/", "$JOB_COMPLETION_INDEX"},
      {"render.yaml", "claimName: montarix-work", "claimName: elsewhere", "claim elsewhere is not defined"},
      {"render.yaml", "mountPath: /work", "mountpath: /work", "mountpath: unknown field"},
      {"render.yaml", "restartPolicy: Never", "restartPolicy: Always", "Never or OnFailure"},
      {"render.yaml", "apiVersion: batch/v1", "apiVersion: v1", "apiVersion must be batch/v1"},
      {"join.yaml", " --streams-from /work/job.json", "", "--streams-from"},
      {"join.yaml", "- name: work\n          persistentVolumeClaim", "- name: other\n          persistentVolumeClaim",
       "volume work is not in the pod's volumes"},
      {"volume.yaml", "[\"ReadWriteMany\"]", "[\"ReadWriteOnce\"]", "ReadWriteMany"},
      {"volume.yaml", "  name: montarix-work", "name: montarix-work", "metadata.name: missing"},
      {"volume.yaml", "  resources:", "   resources:", "not valid YAML"},
  };
  // One broken copy of the folder per case, all checked in one run.
  std::vector<std::unique_ptr<TempDir>> copies;
  std::vector<std::string> args{"python3", kKubernetesCheck};
  for (const Case& c : cases) {
    copies.push_back(std::make_unique<TempDir>());
    for (const auto& entry : std::filesystem::directory_iterator(kSourceDir + "/examples/kubernetes")) {
      std::string text = ReadText(entry.path().string());
      if (entry.path().filename() == c.file) {
        const std::size_t at = text.find(c.from);
        // Only the first match is replaced. If an example no longer holds the text, the test stops
        // here instead of checking an unbroken copy.
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
      }
      copies.back()->Write(entry.path().filename().string(), text);
    }
    // The copies stay alive in the vector until the test ends, because the check reads the folders
    // and their paths are the keys used below.
    args.push_back(copies.back()->path());
  }
  const Ran bad = RunProgram(args);
  EXPECT_EQ(bad.status, 1);
  std::map<std::string, std::string> problems;  // by folder
  std::istringstream lines(bad.err);
  for (std::string line; std::getline(lines, line);) {
    // Each complaint has the form "folder: problem". The line is cut at the first colon and space,
    // and several problems of one folder are gathered into one text. Lines without that mark are
    // passed over.
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) problems[line.substr(0, colon)] += line.substr(colon + 2) + "\n";
  }
  // Copy i was made from case i, so the shared index pairs each folder's problems with the text
  // its breakage must cause.
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_NE(problems[copies[i]->path()].find(cases[i].says), std::string::npos)
        << cases[i].file << ": " << cases[i].to << "\n" << problems[copies[i]->path()];
  }
}

// Tests that run the tool's --segment and join commands.
class PiecesThroughTheToolTest : public ::testing::Test {
 protected:
  // bg.mkv: 2 s of 160x120 at 25 fps with AAC audio; vfr.mkv: the same with
  // every fifth frame from the third on dropped (uneven frame times); clip.mkv:
  // a half-second clip; logo.png: a still picture with alpha.
  void MakeMedia() {
    const std::string src = "testsrc2=size=160x120:rate=25:duration=2";
    const std::string sine = "sine=frequency=330:sample_rate=48000:duration=2";
    Ran ran = Ffmpeg({"-f", "lavfi", "-i", src, "-f", "lavfi", "-i", sine, "-c:v", "mpeg4", "-q:v", "3", "-c:a", "aac",
                      dir_.File("bg.mkv")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Frames 2, 7, 12 and so on are dropped, which leaves 40 of 50. The backslashes keep the
    // commas from ending the filter, and the vfr mode keeps the gaps instead of filling them with
    // repeated frames.
    ran = Ffmpeg({"-f", "lavfi", "-i", src, "-f", "lavfi", "-i", sine, "-vf", "select='not(eq(mod(n\\,5)\\,2))'",
                  "-fps_mode", "vfr", "-c:v", "mpeg4", "-q:v", "3", "-c:a", "aac", dir_.File("vfr.mkv")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    ran = Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=48x32:rate=25:duration=0.5", "-c:v", "ffv1", dir_.File("clip.mkv")});
    ASSERT_EQ(ran.status, 0) << ran.err;
    ran = Ffmpeg({"-f", "lavfi", "-i", "color=c=0x20c080@0.6:size=24x24,format=rgba", "-frames:v", "1",
                  dir_.File("logo.png")});
    ASSERT_EQ(ran.status, 0) << ran.err;
  }

  // Renders the job whole, then in `count` pieces joined with its streams;
  // the joined file must hold the whole render's frames and the background's audio.
  void ExpectPiecesJoinToTheWhole(const std::string& job, const std::string& background, int32_t count) {
    SCOPED_TRACE(std::to_string(count) + " pieces");
    const std::string whole = dir_.File("whole.mkv");
    // The whole render is made once and kept for the other piece counts of the same job. A caller
    // that changes the job must delete it first.
    if (!e2e::FileExists(whole)) {
      const e2e::RunResult r = e2e::RunCli({"render", job, "-o", whole});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    std::vector<std::string> args{"join"};
    for (int32_t i = 0; i < count; ++i) {
      const std::string piece = dir_.File("piece-" + std::to_string(i) + ".mkv");
      const e2e::RunResult r =
          e2e::RunCli({"render", job, "--segment", std::to_string(i) + "/" + std::to_string(count), "-o", piece});
      ASSERT_EQ(r.status, 0) << r.err;
      args.push_back(piece);
    }
    const std::string joined = dir_.File("joined.mkv");
    // The pieces were added in index order, and the job that rendered them also supplies the
    // streams.
    args.insert(args.end(), {"-o", joined, "--streams-from", job});
    const e2e::RunResult r = e2e::RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Frames expected = DecodeFrames(whole);
    const Frames got = DecodeFrames(joined);
    // Two empty lists would be equal, so a minimum count is asked for first.
    ASSERT_GT(expected.hashes.size(), 20u);
    EXPECT_EQ(got.hashes, expected.hashes);
    ASSERT_EQ(got.times.size(), expected.times.size());
    for (std::size_t i = 0; i < got.times.size(); ++i) {
      // Times are compared from each file's first frame, so a constant shift between the two files
      // is accepted but a change of spacing is not.
      EXPECT_NEAR(got.times[i] - got.times[0], expected.times[i] - expected.times[0], 0.0015) << "frame " << i;
    }
    EXPECT_EQ(ReadPackets(joined, AVMEDIA_TYPE_AUDIO).hashes, ReadPackets(background, AVMEDIA_TYPE_AUDIO).hashes);
  }

  TempDir dir_;
};

TEST_F(PiecesThroughTheToolTest, JoinedPiecesHoldTheWholeRendersFramesAndTheBackgroundsAudio) {
  MakeMedia();
  struct Case {
    const char* name;
    const char* background;
    std::string job;
  };
  const Case cases[] = {
      {"a composition: a looping scaled clip with an effect, a still picture and a transition across piece ends",
       "bg.mkv", R"({"background": {"video": "bg.mkv"}, "output": {"fps": 25, "codec": "ffv1"},
         "clips": [
           {"url": "clip.mkv", "loop": true, "duration": 2000, "x": 8, "y": 8, "width": 64, "height": 40,
            "effects": [{"name": "FadeIn", "start": 600, "duration": 800}]},
           {"url": "logo.png", "hAnchor": "right", "x": -8, "y": 8},
           {"url": "text:title?size=14", "html": "<b>Title</b>", "vAnchor": "bottom", "y": -4, "start": 700,
            "transition": {"name": "Slide", "duration": 600, "properties": {"direction": "up"}}}]})"},
      {"a watermark job on a variable-rate video: a fading text and a still picture", "vfr.mkv",
       R"({"background": {"video": "vfr.mkv"}, "output": {"codec": "ffv1"},
         "watermarks": [
           {"url": "text:mark?size=14", "html": "<b>MARK</b>", "x": 4, "y": 4,
            "effects": [{"name": "FadeIn", "duration": 1300}]},
           {"url": "logo.png", "hAnchor": "right", "vAnchor": "bottom", "x": -4, "y": -4}]})"},
      // A piece that starts inside these spans must not start them afresh:
      // the text (a one-second still) and the half-second clip end long
      // before their spans do, and a fresh start would show them again.
      {"a watermark job whose text and clip stop inside their fixed spans, a logo fading in across pieces",
       "bg.mkv", R"({"background": {"video": "bg.mkv"}, "output": {"codec": "ffv1"},
         "watermarks": [
           {"url": "logo.png", "x": 4, "y": 4, "effects": [{"name": "FadeIn", "duration": 1500}]},
           {"url": "text:mark?size=14", "html": "<b>MARK</b>", "x": 40, "y": 4, "start": 300, "duration": 1200},
           {"url": "clip.mkv", "start": 200, "duration": 1600, "x": 8, "y": 60}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous job's whole render, which would otherwise be compared with this job's
    // pieces.
    std::filesystem::remove(dir_.File("whole.mkv"));
    const std::string job = dir_.Write("job.json", c.job);
    // The 50 frames of bg.mkv in seven pieces are six runs of 7 and one of 8, so piece ends fall
    // inside the effects, the loop and the transition.
    for (const int32_t count : {1, 2, 7}) ExpectPiecesJoinToTheWhole(job, dir_.File(c.background), count);
  }
}

TEST_F(PiecesThroughTheToolTest, TheOneLineWatermarkCommandRendersPiecesOfItsJob) {
  MakeMedia();
  const std::string background = dir_.File("bg.mkv");
  const std::vector<std::string> marks{background, "--text", "<b>MARK</b>", "--image", dir_.File("logo.png"),
                                       "--codec", "ffv1"};
  std::vector<std::string> args{"watermark"};
  args.insert(args.end(), marks.begin(), marks.end());
  std::vector<std::string> whole = args;
  whole.insert(whole.end(), {"-o", dir_.File("whole.mkv")});
  e2e::RunResult r = e2e::RunCli(whole);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> join{"join"};
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> piece = args;
    join.push_back(dir_.File("piece-" + std::to_string(i) + ".mkv"));
    piece.insert(piece.end(), {"--segment", std::to_string(i) + "/3", "-o", join.back()});
    r = e2e::RunCli(piece);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The job the command renders, for the join to take the streams from.
  std::vector<std::string> print = args;
  // The command has no job file of its own. The printed job must lead to the same identities as
  // the tags in the pieces, or the join refuses to take streams from it.
  print.push_back("--print-job");
  r = e2e::RunCli(print);
  ASSERT_EQ(r.status, 0) << r.err;
  join.insert(join.end(), {"-o", dir_.File("joined.mkv"), "--streams-from", dir_.Write("printed.json", r.out)});
  r = e2e::RunCli(join);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DecodeFrames(dir_.File("joined.mkv")).hashes, DecodeFrames(dir_.File("whole.mkv")).hashes);
  EXPECT_EQ(ReadPackets(dir_.File("joined.mkv"), AVMEDIA_TYPE_AUDIO).hashes,
            ReadPackets(background, AVMEDIA_TYPE_AUDIO).hashes);
}

TEST_F(PiecesThroughTheToolTest, EachBatchEngineExampleRendersFourPiecesToTheFramesOfOneRender) {
  MakeMedia();
  const std::string job = dir_.Write("job.json", R"({"background": {"video": "bg.mkv"},
    "output": {"fps": 25, "codec": "ffv1"},
    "watermarks": [{"url": "text:mark?size=14", "html": "<b>MARK</b>", "x": 4, "y": 4,
                    "effects": [{"name": "FadeIn", "duration": 1300}]},
                   {"url": "logo.png", "hAnchor": "right", "x": -4, "y": 4}]})");
  const std::string whole = dir_.File("whole.mkv");
  const e2e::RunResult r = e2e::RunCli({"render", job, "-o", whole});
  ASSERT_EQ(r.status, 0) << r.err;
  const Frames expected = DecodeFrames(whole);
  ASSERT_EQ(expected.hashes.size(), 50u);
  const std::vector<std::string> sourceAudio = ReadPackets(dir_.File("bg.mkv"), AVMEDIA_TYPE_AUDIO).hashes;
  // The tool on the PATH as "montarix", as the cluster images have it.
  const std::string bin = dir_.File("bin");
  std::filesystem::create_directory(bin);
  std::filesystem::create_symlink(MONTARIX_CLI_PATH, bin + "/montarix");
  // The folder with the link comes first on the PATH, so scripts that call the tool by name get
  // the one under test. HOME is the temporary folder, which keeps the user's own settings out of
  // the run.
  const std::vector<std::string> env{"MONTARIX=" MONTARIX_CLI_PATH, "HOME=" + dir_.path(),
                                     "PATH=" + bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  const auto expectJoined = [&](const std::string& out) {
    EXPECT_EQ(DecodeFrames(out).hashes, expected.hashes);
    EXPECT_EQ(ReadPackets(out, AVMEDIA_TYPE_AUDIO).hashes, sourceAudio);
  };
  {
    SCOPED_TRACE("GNU parallel on the local cores");
    const std::string out = dir_.File("parallel.mkv");
    const Ran ran = RunProgram({"bash", kSourceDir + "/examples/parallel/render.sh", job, out, "4"}, env);
    ASSERT_EQ(ran.status, 0) << ran.err;
    expectJoined(out);
    // The script's folder for the pieces must be gone once the joined file is written.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".pieces"), std::string::npos) << "left behind: " << entry.path();
    }
  }
  {
    SCOPED_TRACE("a Slurm job array and its join, each task run here as Slurm would");
    const std::string pieces = dir_.File("slurm-pieces");
    for (int i = 0; i < 4; ++i) {
      // A copy for each task, so that one task's index does not stay in the list for the next.
      std::vector<std::string> taskEnv = env;
      taskEnv.push_back("SLURM_ARRAY_TASK_ID=" + std::to_string(i));
      taskEnv.push_back("SLURM_ARRAY_TASK_COUNT=4");
      const Ran ran = RunProgram({"bash", kSourceDir + "/examples/slurm/render.sbatch", job, pieces}, taskEnv);
      ASSERT_EQ(ran.status, 0) << ran.err;
    }
    const std::string out = dir_.File("slurm.mkv");
    // The join runs without the array variables and has to find the pieces in the folder by
    // itself.
    const Ran ran = RunProgram({"bash", kSourceDir + "/examples/slurm/join.sbatch", job, pieces, out}, env);
    ASSERT_EQ(ran.status, 0) << ran.err;
    expectJoined(out);
    EXPECT_FALSE(std::filesystem::exists(pieces));
  }
  {
    SCOPED_TRACE("the Kubernetes Jobs' scripts, the shared volume a folder here");
    const auto script = [&](const char* name) {
      const Ran ran = RunProgram({"python3", kKubernetesCheck, kSourceDir + "/examples/kubernetes", "--command", name});
      EXPECT_EQ(ran.status, 0) << ran.err;
      std::string text = ran.out;
      // Five characters, "/work", give way to the folder's path and the slash after them stays:
      // "/work/job.json" becomes the folder's own job.json. The search goes on behind the inserted
      // path and slash, so a folder whose path holds "/work/" cannot make the loop run forever.
      for (std::size_t at = 0; (at = text.find("/work/", at)) != std::string::npos; at += dir_.path().size() + 1) {
        text.replace(at, 5, dir_.path());
      }
      return text;
    };
    const std::string render = script("montarix-render");
    for (int i = 0; i < 4; ++i) {
      std::vector<std::string> podEnv = env;
      podEnv.push_back("JOB_COMPLETION_INDEX=" + std::to_string(i));
      // The example file asks for 8 pieces and this run for 4, so the script must take the count
      // from its environment and not carry a fixed number.
      podEnv.push_back("PIECES=4");
      const Ran ran = RunProgram({"sh", "-c", render}, podEnv);
      ASSERT_EQ(ran.status, 0) << ran.err;
    }
    const Ran ran = RunProgram({"sh", "-c", script("montarix-join")}, env);
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The join script takes no output argument here: the name is the one it writes under /work,
    // which is now the temporary folder.
    expectJoined(dir_.File("out.mkv"));
  }
}

}  // namespace
