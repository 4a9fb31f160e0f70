// Compositors and watermark processors, each driven on a thread of its own
// through one real host manager, on video, PNG and text sources: every thread
// renders exactly what the same work renders on one thread, and each thread's
// errors stay in that thread's sink. Under ThreadSanitizer this is also the
// check that the plug-in shares no state between processors.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "quendra/host_api.h"
#include "quendra/media.h"
#include "quendra/montarix.h"

namespace {

using Quendra::ClipLayout;
using Quendra::IVideoFrame;
using Quendra::IVideoProc;

constexpr int kFrames = 12;

std::string* dir = nullptr;

std::string Path(const char* name) { return *dir + "/" + name; }

// ffmpeg writes `output` from `arguments`, filters and encoders on one
// thread, so that the file is the same bytes on every machine.
void Make(const std::string& arguments, const std::string& output) {
  const std::string command = "ffmpeg -nostdin -v error -y -filter_threads 1 " + arguments + " -threads 1 " + output;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Threads meet here before they look at their sinks, so that every thread has
// raised its own error by then.
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--count_ == 0) all_.notify_all();
    all_.wait(lock, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int count_;
};

struct Release {
  template <typename T>
  void operator()(T* object) const {
    if (object != nullptr) object->Release();
  }
};

// FNV-1a over every plane's line bytes in picture order.
uint64_t Hash(IVideoFrame* frame) {
  uint64_t hash = 1469598103934665603ull;
  const auto mix = [&hash](const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  for (int32_t plane = 0; plane < 4; ++plane) {
    int32_t lineBytes = 0, pitch = 0, rows = 0;
    const uint8_t* data = frame->GetPlane(plane, &lineBytes, &pitch, &rows);
    if (data == nullptr) continue;
    for (int32_t r = 0; r < rows; ++r) mix(data + static_cast<ptrdiff_t>(r) * pitch, lineBytes);
  }
  return hash;
}

ClipLayout Layout(int32_t start, int32_t duration, int16_t x, int16_t y, int32_t hAnchor, int32_t vAnchor,
                  uint16_t w, uint16_t h, int32_t loop = 0) {
  ClipLayout layout{};
  layout.start = start;
  layout.duration = duration;
  layout.zIndex = UINT32_MAX;
  layout.loop = loop;
  layout.placement = {x, y, hAnchor, vAnchor, w, h};
  return layout;
}

// What one thread does and what it saw.
struct Work {
  const char* processor;
  int variant;  // changes the layout, so that threads do different work
  std::vector<uint64_t> hashes;
  int untouched = 0;  // frames the processor left as they came
  int32_t ownCode = 0;
  std::string ownMessage;
  std::string failure;  // empty when everything went as planned
  // Set: the thread works through a manager of its own with this colour.
  bool ownColour = false;
  qhost::JobColour colour;
};

void Configure(IVideoProc* proc, Work& work) {
  const int16_t shift = static_cast<int16_t>(4 * work.variant);
  if (std::strcmp(work.processor, "VideoComposite") == 0) {
    auto* clips = static_cast<Quendra::IMontarix*>(proc->GetInterface("IMontarix"));
    auto* effects = static_cast<Quendra::IMontarixClipEffect*>(proc->GetInterface("IMontarixClipEffect"));
    auto* transitions = static_cast<Quendra::IVideoCompositeTransition*>(proc->GetInterface("IVideoCompositeTransition"));
    ClipLayout clip = Layout(40, -1, shift, 4, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 40, 30);
    const int32_t video = clips->AddClip(Path("clip.mkv").c_str(), &clip);
    ClipLayout logo = Layout(0, -1, static_cast<int16_t>(-shift), -2, Quendra::Anchor::kRight, Quendra::Anchor::kBottom,
                             0xFFFF, 0xFFFF);
    const int32_t png = clips->AddClip(Path("logo.png").c_str(), &logo);
    ClipLayout text = Layout(0, 300, 0, 0, Quendra::Anchor::kCentre, Quendra::Anchor::kMiddle, 0xFFFF, 0xFFFF);
    const int32_t caption = clips->AddClip("text:<b>threads</b>", &text);
    if (video < 0 || png < 0 || caption < 0) work.failure = "a clip was refused";
    if (effects->AddEffect(video, "Grayscale", 80, 200) < 0) work.failure = "the effect was refused";
    if (transitions->SetTransition(png, 0, 120, "Wipe") == nullptr) work.failure = "the transition was refused";
    return;
  }
  auto* marks = static_cast<Quendra::IVideoWaterMarkEffects*>(proc->GetInterface("IVideoWaterMarkEffects"));
  marks->SetDeinterlace(work.variant % 2);
  const ClipLayout logo = Layout(0, -1, shift, 2, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 0xFFFF, 0xFFFF);
  const ClipLayout video = Layout(0, -1, -2, static_cast<int16_t>(-shift), Quendra::Anchor::kRight,
                                  Quendra::Anchor::kBottom, 32, 24, 1);
  const ClipLayout caption = Layout(0, -1, 0, 0, Quendra::Anchor::kCentre, Quendra::Anchor::kTop, 0xFFFF, 0xFFFF);
  const char* const names[] = {"alpha", nullptr};
  const char* const values[] = {"160"};
  if (marks->InsertWaterMark(0, Path("logo.png").c_str(), nullptr, &logo) < 0 ||
      marks->InsertWaterMark(1, Path("clip.mkv").c_str(), nullptr, &video) < 0 ||
      marks->InsertWaterMark(2, "html:", "<i>mark</i>", &caption) < 0 ||
      marks->InsertWaterMarkEffect(1, 0, 0, -2, "Opacity", names, values) < 0 ||
      marks->InsertClipEffect(0, "Grayscale", nullptr, nullptr) < 0) {
    work.failure = "the configuration was refused";
  }
}

// An error of this thread's own, raised half-way through.
void RaiseOwnError(IVideoProc* proc, Work& work) {
  if (std::strcmp(work.processor, "VideoComposite") == 0) {
    auto* clips = static_cast<Quendra::IMontarix*>(proc->GetInterface("IMontarix"));
    if (clips->RemoveClip(1000 + work.variant)) work.failure = "an unknown clip was removed";
  } else {
    auto* marks = static_cast<Quendra::IVideoWaterMarkEffects*>(proc->GetInterface("IVideoWaterMarkEffects"));
    if (marks->RemoveWaterMark(100 + static_cast<uint32_t>(work.variant))) work.failure = "an unknown mark was removed";
  }
  work.ownCode = GetZelkoException()->GetCode();
  work.ownMessage = GetZelkoException()->GetMessage();
}

// Renders kFrames frames of the background; meeting (may be null) is where the
// thread waits, after raising its own error, for the others to raise theirs.
void Render(qhost::Manager& shared, Work& work, Meeting* meeting) {
  GetZelkoException()->Clear();
  std::unique_ptr<qhost::Manager> own;
  if (work.ownColour) own = std::make_unique<qhost::Manager>(shared, work.colour);
  qhost::Manager& manager = own ? *own : shared;
  std::unique_ptr<IVideoProc, Release> proc(manager.CreateVideoProc(work.processor));
  if (!proc) {
    work.failure = std::string("no processor: ") + GetZelkoException()->GetMessage();
    return;
  }
  Configure(proc.get(), work);
  int32_t audio = 0, video = 0, subtitle = 0;
  std::unique_ptr<Quendra::IVideoSource, Release> background(
      manager.CreateVideoSource(Path("background.mp4").c_str(), 0, &audio, &video, &subtitle, nullptr));
  if (!background) {
    work.failure = std::string("no background: ") + GetZelkoException()->GetMessage();
    return;
  }
  const Quendra::FramePlacement region{0, 0, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 0, 0};
  for (int i = 0; i < kFrames && work.failure.empty(); ++i) {
    if (i == kFrames / 2) {
      RaiseOwnError(proc.get(), work);
      if (meeting != nullptr) meeting->Arrive();
      // Still this thread's own error, whatever the others raised meanwhile.
      if (GetZelkoException()->GetCode() != work.ownCode ||
          work.ownMessage != GetZelkoException()->GetMessage()) {
        work.failure = "another thread's error reached this thread's sink";
      }
      GetZelkoException()->Clear();
    }
    IVideoFrame* frame = nullptr;
    while (!background->IsEnd() && !(background->ReadFrame(nullptr, &frame, nullptr, 0) && frame != nullptr)) {
    }
    if (frame == nullptr) {
      work.failure = "the background ended early";
      break;
    }
    const uint64_t plain = Hash(frame);
    std::unique_ptr<IVideoFrame, Release> copy(frame->Duplicate());
    if (i % 2 == 0) {
      proc->ProcessInPlace(region, frame->GetTime(), copy.get());
      work.hashes.push_back(Hash(copy.get()));
    } else {
      IVideoFrame* out = proc->ProcessCopy(region, Quendra::kFrameTime, copy.get());
      work.hashes.push_back(out != nullptr ? Hash(out) : 0);
    }
    if (work.hashes.back() == plain) ++work.untouched;
    if (GetZelkoException()->GetCode() != 0) {
      work.failure = std::string("frame ") + std::to_string(i) + ": " + GetZelkoException()->GetMessage();
    }
  }
}

class ProcessorThreadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/montarix-threads-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir = new std::string(made);
    // H.264 with B-frames: the host decodes it on threads of its own.
    Make("-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.6 -c:v libx264 -g 6 -bf 2 -pix_fmt yuv420p",
         Path("background.mp4"));
    Make("-f lavfi -i testsrc=size=48x36:rate=25:duration=0.4 -c:v ffv1", Path("clip.mkv"));
    Make("-f lavfi -i color=c=red@0.6:size=20x12,format=rgba -frames:v 1", Path("logo.png"));
  }
  static void TearDownTestSuite() {
    if (getenv("MONTARIX_KEEP_MEDIA") == nullptr) std::filesystem::remove_all(*dir);
    delete dir;
    dir = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(manager_.LoadPlugin(MONTARIX_PLUGIN_PATH)) << GetZelkoException()->GetMessage(); }

  static std::vector<Work> Plan() {
    std::vector<Work> works;
    for (int variant = 0; variant < 2; ++variant) {
      works.push_back({"VideoComposite", variant, {}, 0, 0, "", "", false, {}});
      works.push_back({"VideoWaterMarkEffects", variant, {}, 0, 0, "", "", false, {}});
    }
    return works;
  }

  qhost::Manager manager_;
};

TEST_F(ProcessorThreadsTest, EachThreadRendersWhatOneThreadRendersAndKeepsItsOwnErrors) {
  std::vector<Work> alone = Plan();
  for (Work& work : alone) {
    Render(manager_, work, nullptr);
    ASSERT_EQ(work.failure, "") << work.processor << " " << work.variant;
    ASSERT_EQ(work.hashes.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(work.untouched, 0) << work.processor << " " << work.variant << " left frames as they came";
  }
  // The processors draw something, and each variant something of its own.
  EXPECT_NE(alone[0].hashes, alone[2].hashes);
  EXPECT_NE(alone[1].hashes, alone[3].hashes);

  std::vector<Work> together = Plan();
  Meeting meeting(static_cast<int>(together.size()));
  std::vector<std::thread> threads;
  for (Work& work : together) threads.emplace_back(Render, std::ref(manager_), std::ref(work), &meeting);
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < together.size(); ++i) {
    SCOPED_TRACE(std::string(together[i].processor) + " " + std::to_string(together[i].variant));
    EXPECT_EQ(together[i].failure, "");
    EXPECT_EQ(together[i].hashes, alone[i].hashes) << "a thread rendered differently from one thread alone";
    EXPECT_EQ(together[i].ownCode, alone[i].ownCode);
    EXPECT_EQ(together[i].ownMessage, alone[i].ownMessage);
  }
  EXPECT_EQ(alone[0].ownCode, 10021005);
  EXPECT_EQ(alone[1].ownCode, 10021000);
  EXPECT_EQ(alone[1].ownMessage, "Watermark index is out of range");
}

// Jobs of different colours at once, each through a manager of its own
// made from the one that loaded the plug-in: every thread composes in its
// own matrix, range, chroma layout and graphics white, as it does alone.
TEST_F(ProcessorThreadsTest, JobsOfDifferentColoursComposeEachInItsOwn) {
  const auto plan = [] {
    std::vector<Work> works;
    const int matrices[] = {AVCOL_SPC_BT470BG, AVCOL_SPC_BT709, AVCOL_SPC_BT709, AVCOL_SPC_BT2020_NCL};
    for (int i = 0; i < 4; ++i) {
      Work work{i % 2 == 0 ? "VideoWaterMarkEffects" : "VideoComposite", 0, {}, 0, 0, "", "", true, {}};
      work.colour.matrix = matrices[i];
      work.colour.fullRange = i == 2;
      work.colour.chromaLog2W = work.colour.chromaLog2H = i == 1 ? 0 : 1;
      if (i == 3) {
        work.colour.transfer = AVCOL_TRC_SMPTE2084;
        work.colour.graphicsWhite = 203;
      }
      works.push_back(work);
    }
    return works;
  };
  std::vector<Work> alone = plan();
  for (Work& work : alone) {
    Render(manager_, work, nullptr);
    ASSERT_EQ(work.failure, "") << work.processor << " colour " << work.colour.matrix;
  }
  // Same processor, other colour: other pixels.
  EXPECT_NE(alone[0].hashes, alone[2].hashes);
  EXPECT_NE(alone[1].hashes, alone[3].hashes);

  std::vector<Work> together = plan();
  Meeting meeting(static_cast<int>(together.size()));
  std::vector<std::thread> threads;
  for (Work& work : together) threads.emplace_back(Render, std::ref(manager_), std::ref(work), &meeting);
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < together.size(); ++i) {
    SCOPED_TRACE("job " + std::to_string(i));
    EXPECT_EQ(together[i].failure, "");
    EXPECT_EQ(together[i].hashes, alone[i].hashes) << "a job composed in another's colour";
  }
}

}  // namespace
