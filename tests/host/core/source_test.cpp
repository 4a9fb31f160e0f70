// File sources through the manager: timing, seeking, stills, errors.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "frame_helpers.h"
#include "quendra/host_api.h"
#include "test_media.h"

namespace {

using hosttest::Media;
using Quendra::IVideoFrame;
using Quendra::IVideoSource;

using hosttest::SourcePtr;

// The stream numbers start at -2, a value no test expects, so a -1 seen later was written by
// CreateVideoSource and not left over from here.
struct Opened {
  SourcePtr source;
  int32_t audio = -2, video = -2, subtitle = -2;
};

// The source is null when opening fails. Callers test it before use and then find the reason in
// GetZelkoException().
Opened Open(qhost::Manager& manager, const std::string& url) {
  Opened opened;
  opened.source.reset(manager.CreateVideoSource(url.c_str(), 0, &opened.audio, &opened.video, &opened.subtitle, nullptr));
  return opened;
}

// Reads one byte per pixel from plane 0, so it suits planar 8-bit pictures and not packed ones
// such as B G R A. For 32x16 it takes row 8, column 16; rows are stepped by pitch, which may
// exceed the visible width.
int CentreLuma(IVideoFrame* frame) {
  int32_t width = 0, height = 0, line = 0, pitch = 0, rows = 0;
  frame->GetSize(&width, &height);
  const uint8_t* plane = frame->GetPlane(0, &line, &pitch, &rows);
  return plane[(height / 2) * pitch + width / 2];
}

struct Read {
  int32_t time;
  int32_t duration;
  int frameNumber;
};

// The limit is spent on failed reads as well as good ones, so a source that keeps failing cannot
// hold the loop forever. Times and picture numbers are copied at once, before the next read.
std::vector<Read> ReadAll(IVideoSource* source, int limit = 1000) {
  std::vector<Read> reads;
  while (!source->IsEnd() && limit-- > 0) {
    IVideoFrame* frame = nullptr;
    if (!source->ReadFrame(nullptr, &frame, nullptr, 0) || frame == nullptr) continue;
    reads.push_back({frame->GetTime(), frame->GetDuration(), hosttest::FrameOfLuma(CentreLuma(frame))});
  }
  return reads;
}

// Rounds to the nearest millisecond from the index itself, so errors do not add up. At 30 fps,
// frames 1, 2 and 3 start at 33, 67 and 100, and a duration taken as the difference of two starts
// is 33 or 34. The 64-bit product keeps a large index from overflowing.
int32_t TimeOf(int index, int fps) { return static_cast<int32_t>((int64_t{index} * 1000 + fps / 2) / fps); }

struct ClipCase {
  const char* name;
  // A pointer to member, because the cases are built when tests are registered, before the paths
  // in Media() need to exist. SetUp turns it into a path.
  std::string hosttest::TestMedia::*file;
  hosttest::ClipSpec entry;
};

class ClipSourceTest : public ::testing::TestWithParam<ClipCase> {
 protected:
  void SetUp() override { path_ = Media().*(GetParam().file); }
  std::string path_;
  qhost::Manager manager_;
};

TEST_P(ClipSourceTest, FramesTileTheTimelineInOrder) {
  const hosttest::ClipSpec& entry = GetParam().entry;
  Opened opened = Open(manager_, path_);
  ASSERT_TRUE(opened.source) << GetZelkoException()->GetMessage();
  EXPECT_EQ(opened.video, 0);
  EXPECT_EQ(opened.audio, -1);
  EXPECT_EQ(opened.subtitle, -1);
  // The length is the start of the frame after the last one, the same rounding as for the frames,
  // so the last frame ends exactly at the duration.
  EXPECT_EQ(opened.source->GetDuration(), TimeOf(entry.frames, entry.fps));
  EXPECT_FALSE(opened.source->IsEnd());

  const std::vector<Read> reads = ReadAll(opened.source.get());
  ASSERT_EQ(reads.size(), static_cast<size_t>(entry.frames));
  for (int i = 0; i < entry.frames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reads[i].frameNumber, i);
    EXPECT_EQ(reads[i].time, TimeOf(i, entry.fps));
    // Each duration reaches to the next start, so rounding leaves neither gap nor overlap between
    // frames.
    EXPECT_EQ(reads[i].duration, TimeOf(i + 1, entry.fps) - TimeOf(i, entry.fps));
  }
  EXPECT_TRUE(opened.source->IsEnd());
  // A pointer that is not null shows that the failed read itself stores null. It is compared but
  // not followed.
  IVideoFrame* frame = reinterpret_cast<IVideoFrame*>(1);
  EXPECT_FALSE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
  EXPECT_EQ(frame, nullptr);
}

TEST_P(ClipSourceTest, DeliveredFramesAreHostFramesOfTheClipSize) {
  Opened opened = Open(manager_, path_);
  ASSERT_TRUE(opened.source);
  IVideoFrame* frame = nullptr;
  ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
  int32_t width = 0, height = 0;
  frame->GetSize(&width, &height);
  EXPECT_EQ(width, GetParam().entry.width);
  EXPECT_EQ(height, GetParam().entry.height);
  EXPECT_EQ(frame->GetFormat(), 0);
  EXPECT_TRUE(frame->IsTopDown());
  // Each lent frame may be written without disturbing the decoding of the
  // next ones (reference pictures among them, decoded ahead meanwhile).
  for (int i = 0;; ++i) {
    SCOPED_TRACE(i);
    // The number is read before the fill below destroys it. A later frame predicted from an
    // overwritten picture would come out too bright and give a wrong number here.
    EXPECT_EQ(hosttest::FrameOfLuma(CentreLuma(frame)), i);
    int32_t line = 0, pitch = 0, rows = 0;
    uint8_t* luma = frame->GetPlane(0, &line, &pitch, &rows);
    // Fills the visible bytes of each row and leaves the padding up to pitch alone.
    for (int32_t row = 0; row < rows; ++row) std::fill(luma + row * pitch, luma + row * pitch + line, 255);
    // Asked before reading, so the loop leaves after the last frame instead of failing the
    // assertion on a read past the end.
    if (opened.source->IsEnd()) break;
    ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
  }
}

TEST_P(ClipSourceTest, SeekDeliversTheFrameShownAtTheTime) {
  const hosttest::ClipSpec& entry = GetParam().entry;
  Opened opened = Open(manager_, path_);
  ASSERT_TRUE(opened.source);
  // The cases below name frames 1, 3, 7 and the one at gop, so a clip used here needs at least 8
  // frames and more frames than its gop.
  const int last = entry.frames - 1;
  // Each time, then the frame expected: the last one starting at or before it.
  const std::vector<std::pair<int32_t, int>> cases = {
      {0, 0},
      {TimeOf(7, entry.fps), 7},                      // exactly on a frame, behind a key frame
      {TimeOf(7, entry.fps) + 5, 7},                  // inside a frame
      {TimeOf(1, entry.fps) - 1, 0},                  // just before the next frame
      {TimeOf(entry.gop, entry.fps), entry.gop},        // on a key frame
      {-50, 0},                                      // before the start
      {TimeOf(last, entry.fps), last},                // the last frame
      {TimeOf(last + 1, entry.fps) - 1, last},        // the last millisecond of it
      {TimeOf(3, entry.fps), 3},                      // backwards again
  };
  // All cases run on one source in this order, which makes the seeks go forwards and backwards and
  // start from wherever the previous case stopped reading.
  for (const auto& [time, expected] : cases) {
    SCOPED_TRACE(time);
    ASSERT_TRUE(opened.source->Seek(time));
    ASSERT_FALSE(opened.source->IsEnd());
    IVideoFrame* frame = nullptr;
    ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
    // The frame keeps its own start time rather than the time asked for: a seek to 5 ms after
    // frame 7 still reports the start of frame 7.
    EXPECT_EQ(frame->GetTime(), TimeOf(expected, entry.fps));
    EXPECT_EQ(hosttest::FrameOfLuma(CentreLuma(frame)), expected);
    // Reading goes on in order from there.
    if (expected < last) {
      ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
      EXPECT_EQ(hosttest::FrameOfLuma(CentreLuma(frame)), expected + 1);
    }
  }
  // Past the end: nothing left, until a seek back.
  ASSERT_TRUE(opened.source->Seek(TimeOf(entry.frames, entry.fps) + 1000));
  EXPECT_TRUE(opened.source->IsEnd());
  ASSERT_TRUE(opened.source->Seek(0));
  // A full count shows that reaching the end and seeking beyond it leave nothing behind that would
  // shorten a second reading.
  EXPECT_EQ(ReadAll(opened.source.get()).size(), static_cast<size_t>(entry.frames));
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipSourceTest,
                         ::testing::Values(ClipCase{"Mpeg4InMp4", &hosttest::TestMedia::mpeg4Clip, hosttest::kMpeg4Spec},
                                           ClipCase{"H264InMkv", &hosttest::TestMedia::h264Clip, hosttest::kH264Spec},
                                           ClipCase{"Vp9InWebm", &hosttest::TestMedia::vp9Clip, hosttest::kVp9Spec}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

TEST(StillSourceTest, PngDeliversOneFrameWithItsAlphaThenEnds) {
  qhost::Manager manager;
  Opened opened = Open(manager, Media().png);
  ASSERT_TRUE(opened.source) << GetZelkoException()->GetMessage();
  EXPECT_EQ(opened.video, 0);
  IVideoFrame* frame = nullptr;
  ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
  EXPECT_TRUE(opened.source->IsEnd());  // right after the one picture
  EXPECT_EQ(frame->GetFormat(), 47);    // bytes R G B A
  EXPECT_EQ(frame->GetTime(), 0);
  EXPECT_GT(frame->GetDuration(), 0);
  // A still has no timeline of its own, so the source reports the length of its single frame.
  EXPECT_EQ(opened.source->GetDuration(), frame->GetDuration());
  int32_t line = 0, pitch = 0, rows = 0;
  const uint8_t* plane = frame->GetPlane(0, &line, &pitch, &rows);
  // Forty pixels of four bytes. The visible row length is exact, while the pitch used below may be
  // larger.
  ASSERT_EQ(line, 40 * 4);
  ASSERT_EQ(rows, 30);
  // Row 10, columns 5 and 35: one sample well inside each half of the 40 pixel wide picture.
  const uint8_t* left = plane + 10 * pitch + 5 * 4;
  const uint8_t* right = plane + 10 * pitch + 35 * 4;
  EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{255, 0, 0, 255}));
  // Blue stays 255 beside an alpha of 128, so the colours are delivered without being multiplied
  // by alpha.
  EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{0, 0, 255, 128}));
  EXPECT_FALSE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
  // Any seek brings the picture back once.
  ASSERT_TRUE(opened.source->Seek(5000));
  EXPECT_FALSE(opened.source->IsEnd());
  ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
  EXPECT_TRUE(opened.source->IsEnd());
}

TEST(StillSourceTest, WebpDeliversItsPictureWithAlpha) {
  qhost::Manager manager;
  Opened opened = Open(manager, Media().webp);
  ASSERT_TRUE(opened.source) << GetZelkoException()->GetMessage();
  IVideoFrame* frame = nullptr;
  ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
  EXPECT_TRUE(opened.source->IsEnd());
  // Whatever layout the decoder picks, the picture reads back as drawn.
  hosttest::ConverterPtr to_bgra(CreateImageConverterEx(30, 0, 0, 0));
  IVideoFrame* bgra = to_bgra->Convert(frame);
  ASSERT_NE(bgra, nullptr);
  int32_t line = 0, pitch = 0, rows = 0;
  // Row 3, column 10; the second sample is ten rows lower, at row 13 of 16, in the transparent
  // part.
  const uint8_t* top = bgra->GetPlane(0, &line, &pitch, &rows) + 3 * pitch + 10 * 4;
  const uint8_t* bottom = top + 10 * pitch;
  // Green may be off a little after the colour conversion, but alpha must be exact. Below, the
  // transparent sample is judged by alpha alone, since its colour cannot be seen.
  EXPECT_NEAR(top[1], 255, 3);
  EXPECT_EQ(top[3], 255);
  EXPECT_EQ(bottom[3], 0);
}

TEST(StillSourceTest, JpegFullRangeIsDeliveredInTheHostsRange) {
  // (200, 40, 90) is (93.5, 126.0, 203.9) in full-range BT.601 as the JPEG
  // holds it, and (96.3, 126.2, 194.7) in limited range.
  struct Case {
    bool hostFullRange;
    int expected[3];
  };
  // The expected values are the figures above, rounded. With a tolerance of 2 the first two planes
  // accept either range, so it is the third that tells them apart: 193 to 197 for the limited
  // host, 202 to 206 for the full-range one.
  for (const Case& c : {Case{false, {96, 126, 195}}, Case{true, {94, 126, 204}}}) {
    SCOPED_TRACE(c.hostFullRange ? "full-range host" : "limited-range host");
    qhost::JobColour colour;
    colour.fullRange = c.hostFullRange;
    // The colour settings go in when the manager is made, so each case needs a manager of its own.
    qhost::Manager manager(colour);
    Opened opened = Open(manager, Media().jpeg);
    ASSERT_TRUE(opened.source) << GetZelkoException()->GetMessage();
    IVideoFrame* frame = nullptr;
    ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
    EXPECT_EQ(frame->GetFormat(), 5);  // 4:4:4 as encoded
    int32_t line = 0, pitch = 0, rows = 0;
    for (int plane = 0; plane < 3; ++plane) {
      const uint8_t* data = frame->GetPlane(plane, &line, &pitch, &rows);
      // Row 8, column 16 is the centre of the 32x16 picture. The same position serves all three
      // planes because 4:4:4 does not shrink the chroma planes.
      EXPECT_NEAR(data[8 * pitch + 16], c.expected[plane], 2) << "plane " << plane;
    }
    EXPECT_TRUE(opened.source->IsEnd());
  }
}

TEST(ClipAlphaTest, WebmWithAlphaIsDeliveredWithItsAlpha) {
  for (const std::string& file : {Media().alphaVp9, Media().alphaVp8}) {
  qhost::Manager manager;
  Opened opened = Open(manager, file);
  ASSERT_TRUE(opened.source) << GetZelkoException()->GetMessage();
  // Here -1 means reading from the start without a seek. The second pass then seeks on the same
  // source after it has reached its end.
  for (const int32_t seek : {-1, 300}) {
    SCOPED_TRACE(file + " from " + std::to_string(seek));
    if (seek >= 0) {
      ASSERT_TRUE(opened.source->Seek(seek));
    }
    // Frames last 100 ms, so a seek to 300 must resume at frame 3, with colour and alpha still
    // belonging to the same picture.
    const int first = seek < 0 ? 0 : 3;
    for (int i = first; i < 6; ++i) {
      IVideoFrame* frame = nullptr;
      ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0)) << GetZelkoException()->GetMessage();
      ASSERT_EQ(frame->GetFormat(), 35);
      EXPECT_EQ(hosttest::FrameOfLuma(CentreLuma(frame)), i);
      EXPECT_EQ(frame->GetTime(), 100 * i);
      int32_t line = 0, pitch = 0, rows = 0;
      // Alpha is the fourth plane and has full resolution: 32 bytes a row for a picture 32 wide.
      const uint8_t* alpha = frame->GetPlane(3, &line, &pitch, &rows);
      ASSERT_NE(alpha, nullptr);
      EXPECT_EQ(line, 32);
      for (const int y : {0, 8, 15}) {
        // Columns 2 and 29 lie near the two sides, away from the edge between opaque and
        // transparent, where lossy coding could blur the values. The rows cover top, middle and
        // bottom.
        EXPECT_EQ(alpha[y * pitch + 2], 255) << "row " << y;
        EXPECT_EQ(alpha[y * pitch + 29], 0) << "row " << y;
      }
    }
    EXPECT_TRUE(opened.source->IsEnd());
  }
  }
}

TEST(AnimationSourceTest, GifFramesCarryTheirDelays) {
  qhost::Manager manager;
  Opened opened = Open(manager, Media().gif);
  ASSERT_TRUE(opened.source) << GetZelkoException()->GetMessage();
  std::vector<int> greys;
  std::vector<Read> reads;
  while (!opened.source->IsEnd()) {
    IVideoFrame* frame = nullptr;
    if (!opened.source->ReadFrame(nullptr, &frame, nullptr, 0)) continue;
    EXPECT_EQ(frame->GetFormat(), 30);  // palette pictures arrive as B G R A
    int32_t line = 0, pitch = 0, rows = 0;
    const uint8_t* plane = frame->GetPlane(0, &line, &pitch, &rows);
    // Byte 1 of pixel (8, 8) is green, which stands for the whole grey. Only the order of the
    // greys is checked later, so the exact palette values do not matter.
    greys.push_back(plane[8 * pitch + 8 * 4 + 1]);
    EXPECT_EQ(plane[8 * pitch + 8 * 4 + 3], 255);
    reads.push_back({frame->GetTime(), frame->GetDuration(), 0});
  }
  ASSERT_EQ(reads.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reads[i].time, 100 * i);
    EXPECT_EQ(reads[i].duration, 100);
  }
  EXPECT_LT(greys[0], greys[1]);
  EXPECT_LT(greys[1], greys[2]);
  // Seeking a format without an index of its own.
  for (const auto& [time, index] : std::vector<std::pair<int32_t, int>>{{150, 1}, {0, 0}, {299, 2}}) {
    // Three frames of 100 ms: 150 falls inside frame 1, 0 goes back to the start, and 299 is the
    // last millisecond of frame 2.
    ASSERT_TRUE(opened.source->Seek(time));
    IVideoFrame* frame = nullptr;
    ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
    EXPECT_EQ(frame->GetTime(), 100 * index) << time;
  }
  // 300 is where the third frame ends, so nothing is left to deliver.
  ASSERT_TRUE(opened.source->Seek(300));
  EXPECT_TRUE(opened.source->IsEnd());
}

// Linux lists one directory per thread here; the dot entries are skipped. If the directory cannot
// be opened the result is 0, which the test rejects before relying on it.
int ThreadsOfThisProcess() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// A small clip or watermark video decodes on its read-ahead thread alone
// and a still on none, so that a job of many clips does not start a pool
// per clip per core.
TEST(SourceThreadsTest, EachSmallVideoSourceDecodesOnOneThreadOfItsOwn) {
  const hosttest::TestMedia& m = Media();
  const std::vector<std::string> files = {m.h264Clip, m.vp9Clip, m.mpeg4Clip, m.png, m.seekClips.at(0).path};
  qhost::Manager manager;
  // Counted once the media and the manager exist, so threads they may have started are not charged
  // to the sources.
  const int before = ThreadsOfThisProcess();
  ASSERT_GT(before, 0);
  // Keeps the sources open until the count. Closed one by one in the loop, their threads could be
  // gone by then. Declared after the manager, they are also destroyed before it.
  std::vector<SourcePtr> sources;
  // Twenty sources over five files, so each file is opened four times.
  for (int i = 0; i < 20; ++i) {
    Opened opened = Open(manager, files[i % files.size()]);
    ASSERT_TRUE(opened.source) << GetZelkoException()->GetMessage();
    // Reading a frame makes sure that decoding has begun, so threads started on demand are counted
    // as well.
    IVideoFrame* frame = nullptr;
    ASSERT_TRUE(opened.source->ReadFrame(nullptr, &frame, nullptr, 0));
    sources.push_back(std::move(opened.source));
  }
  // An upper bound, not an exact number: the four stills should add no thread, and the decoding
  // thread of a short clip may already have finished.
  EXPECT_LE(ThreadsOfThisProcess() - before, 20);
}

// The message must contain every listed part, usually the file name and a piece of the reason. An
// exact text would tie the test to its wording.
struct FailureCase {
  const char* name;
  std::string url;
  int32_t code;
  std::vector<std::string> inMessage;
};

TEST(SourceFailureTest, EveryFailureLeavesNoSourceAndAClearError) {
  const hosttest::TestMedia& m = Media();
  const std::string missing = m.dir + "/missing.mp4";
  const std::vector<FailureCase> cases = {
      {"audio only", m.wav, 10021009, {m.wav, "No video stream"}},
      {"missing file", missing, 10021008, {missing, "No such file"}},
      {"random bytes", m.garbage, 10021008, {m.garbage}},
      {"index cut off", m.cutMp4, 10021008, {m.cutMp4}},
      {"absurd picture size", m.hugePng, 10021008, {m.hugePng, "Invalid"}},
      {"network URL", "http://example.invalid/clip.mp4", 10021009, {"http"}},
      {"other protocol", "concat:" + m.mpeg4Clip + "|" + m.mpeg4Clip, 10021008, {"concat:"}},
      {"empty URL", "", 10021008, {"Empty"}},
      {"bad stream number", m.mpeg4Clip + "?astreamid=x", 10021010, {"astreamid"}},
      {"not a video stream", m.mpeg4Clip + "?vstreamid=3", 10021009, {"not a video stream"}},
  };
  qhost::Manager manager;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so the code and message checked below come from this
    // attempt.
    GetZelkoException()->Clear();
    Opened opened = Open(manager, c.url);
    EXPECT_FALSE(opened.source);
    // A failed open still writes the stream number: -1 replaces the initial -2.
    EXPECT_EQ(opened.video, -1);
    EXPECT_EQ(GetZelkoException()->GetCode(), c.code);
    const std::string message = GetZelkoException()->GetMessage();
    for (const std::string& part : c.inMessage) EXPECT_NE(message.find(part), std::string::npos) << message;
  }
  GetZelkoException()->Clear();
  // A null URL has a code of its own, different from that of an empty one. All the output pointers
  // may be null.
  EXPECT_EQ(manager.CreateVideoSource(nullptr, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021003);
}

TEST(SourceFailureTest, TruncatedStreamEndsCleanlyWithTheFramesItHolds) {
  qhost::Manager manager;
  Opened opened = Open(manager, Media().cutMkv);
  // Where the cut falls decides whether the container can still be opened. Refusing it with the
  // open error is as good as delivering the frames before the cut.
  if (!opened.source) {
    EXPECT_EQ(GetZelkoException()->GetCode(), 10021008);
    return;
  }
  const std::vector<Read> reads = ReadAll(opened.source.get());
  EXPECT_TRUE(opened.source->IsEnd());
  EXPECT_LT(reads.size(), static_cast<size_t>(hosttest::kH264Spec.frames));
  // Compares neighbours, so lists of no or one frame pass. The duration of the last frame is left
  // unchecked, since the cut may affect it.
  for (size_t i = 1; i < reads.size(); ++i) {
    EXPECT_GT(reads[i].time, reads[i - 1].time);
    EXPECT_GT(reads[i - 1].duration, 0);
  }
  // Running into the cut must not leave the source unable to seek.
  EXPECT_TRUE(opened.source->Seek(200));
}

TEST(StreamNumberTest, TheVideoStreamIsFoundBehindAudioAndAudioIsReportedAsAsked) {
  qhost::Manager manager;
  const std::string& file = Media().withAudio;
  const std::vector<std::tuple<std::string, int32_t>> cases = {
      {file, 0},                     // the first audio stream
      {file + "?astreamid=-1", -1},  // no audio wanted
      {file + "?astreamid=0", 0},
      {file + "?astreamid=1", -1},   // stream 1 is the video
  };
  for (const auto& [url, audio] : cases) {
    SCOPED_TRACE(url);
    Opened opened = Open(manager, url);
    ASSERT_TRUE(opened.source) << GetZelkoException()->GetMessage();
    // Audio is stream 0 in this file, so the video is found at 1 whatever is asked about the
    // audio.
    EXPECT_EQ(opened.video, 1);
    EXPECT_EQ(opened.audio, audio);
    EXPECT_EQ(opened.subtitle, -1);
  }
  Opened opened = Open(manager, file);
  const std::vector<Read> reads = ReadAll(opened.source.get());
  // Ten frames of 40 ms, which gives the 400 ms expected at the end. The audio packets lying
  // between them must not disturb the count or the times.
  ASSERT_EQ(reads.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(reads[i].frameNumber, i);
    EXPECT_EQ(reads[i].time, 40 * i);
    EXPECT_EQ(reads[i].duration, 40);
  }
  EXPECT_EQ(opened.source->GetDuration(), 400);
}

TEST(SourceUrlTest, FileUrlsAndHostParametersOpenTheSameFile) {
  const hosttest::TestMedia& m = Media();
  // A file whose name holds '?', '%' and '=': the whole name wins when it exists.
  const std::string odd = m.dir + "/odd?name=1%.png";
  // Gives a URL that ends in the escape %41, which is the letter A, so decoding has to read right
  // up to the last character.
  const std::string ends_in_a = m.dir + "/stillA";
  for (const std::string& copy : {odd, ends_in_a}) {
    std::ifstream in(m.png, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  // None of these files has sound, so audio is -1 throughout and a wrong split of the URL shows as
  // a failed open. Unknown parameters and an empty piece between two '&' are accepted.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {m.png + "?astreamid=-1", -1},
      {"file://" + m.png + "?astreamid=-1", -1},
      {"file://localhost" + m.png, -1},
      {m.mpeg4Clip + "?x=1&astreamid=-1&&y=2", -1},
      {m.mpeg4Clip + "?vstreamid=0", -1},
      {odd, -1},
      {odd + "?astreamid=-1", -1},
      {"file://" + m.dir + "/odd%3Fname%3D1%25.png", -1},
      {"file://" + m.dir + "/still%41", -1},  // an escape at the very end
      {"file://" + m.dir + "/still%41?astreamid=-1", -1},
  };
  qhost::Manager manager;
  for (const auto& [url, audio] : cases) {
    SCOPED_TRACE(url);
    Opened opened = Open(manager, url);
    // Does not stop at a failure, so the other URLs are still tried and the copies below are still
    // removed.
    EXPECT_TRUE(opened.source) << GetZelkoException()->GetMessage();
    EXPECT_EQ(opened.video, 0);
    EXPECT_EQ(opened.audio, audio);
  }
  // The copies were put into the directory that all tests share, so they are taken out again.
  std::remove(odd.c_str());
  std::remove(ends_in_a.c_str());
}

// Each '?' of a long run is weighed as a possible query start; the answer is
// still the documented one: the first '?' followed by a well-formed query
// with a host parameter, else the whole text is the file name.
TEST(SourceUrlTest, LongRunsOfQuestionMarksKeepTheirMeaning) {
  const hosttest::TestMedia& m = Media();
  // Long enough to expose a scan that starts over at each mark: 200000 marks would cost about 20
  // thousand million steps.
  const std::string marks(200000, '?');
  struct Case {
    const char* name;
    std::string url;
    int32_t code;  // 0: opens
    std::string inMessage;
  };
  // In the second case an earlier mark would give a parameter name that itself begins with '?', so
  // only the last one fits. In the third, the run after '&' has no '=', so the query is malformed
  // and the whole text is taken as a file name that does not exist.
  const std::vector<Case> cases = {
      {"marks inside a value of the query", m.mpeg4Clip + "?vstreamid=0&tag=" + marks, 0, ""},
      {"only the last mark starts the query", m.mpeg4Clip + marks + "vstreamid=x", 10021010,
       "Bad value of vstreamid: 'x'"},
      {"a bare run spoils the query", m.mpeg4Clip + "?vstreamid=0&" + marks, 10021008, m.mpeg4Clip + "?vstreamid"},
  };
  qhost::Manager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetZelkoException()->Clear();
    Opened opened = Open(manager, c.url);
    EXPECT_EQ(static_cast<bool>(opened.source), c.code == 0);
    EXPECT_EQ(GetZelkoException()->GetCode(), c.code);
    if (c.code == 0) {
      EXPECT_EQ(opened.video, 0);
    }
    const std::string message = GetZelkoException()->GetMessage();
    // The message may quote the whole URL, so a failure prints just its first 200 characters.
    EXPECT_NE(message.find(c.inMessage), std::string::npos) << message.substr(0, 200);
  }
}

}  // namespace
