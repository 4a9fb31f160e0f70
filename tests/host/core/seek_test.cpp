// Seeking file sources in every container, long GOPs with B-frames, streams
// that do not start at 0: checked against the frames counted by decoding
// each file from its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame_helpers.h"
#include "quendra/host_api.h"
#include "test_media.h"

namespace {

using hosttest::Media;
using Quendra::IVideoFrame;
using Quendra::IVideoSource;

// Values copied out of a frame, so a list of them stays usable after the source has moved on to
// its next frame.
struct Counted {
  int32_t time;
  int32_t duration;
  int number;
};

Counted Look(IVideoFrame* frame) {
  int32_t line = 0, pitch = 0, rows = 0;
  const uint8_t* luma = frame->GetPlane(0, &line, &pitch, &rows);
  return {frame->GetTime(), frame->GetDuration(), hosttest::NumberOfPicture(luma, pitch)};
}

// Counts attempts, not frames: a failed read is skipped and the loop stops after 1000 tries, so a
// source that does not reach its end gives a wrong list instead of hanging the test. Callers
// compare the size with the recipe to notice that.
std::vector<Counted> CountFromStart(IVideoSource* source) {
  std::vector<Counted> frames;
  for (int guard = 0; !source->IsEnd() && guard < 1000; ++guard) {
    IVideoFrame* frame = nullptr;
    if (source->ReadFrame(nullptr, &frame, nullptr, 0) && frame != nullptr) frames.push_back(Look(frame));
  }
  return frames;
}

class ContainerSeekTest : public ::testing::TestWithParam<size_t> {
 protected:
  // The parameter is an index into SeekClipSpecs(). Media() fills seekClips in that same order, so
  // both lists name the same clip.
  const hosttest::TestMedia::SeekClip& Clip() const { return Media().seekClips.at(GetParam()); }
  hosttest::SourcePtr OpenClip() {
    return hosttest::SourcePtr(manager_.CreateVideoSource(Clip().path.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
  }
  qhost::Manager manager_;
};

TEST_P(ContainerSeekTest, FramesCountFromTheFilesOwnStart) {
  hosttest::SourcePtr source = OpenClip();
  ASSERT_TRUE(source) << GetZelkoException()->GetMessage();
  const std::vector<Counted> frames = CountFromStart(source.get());
  ASSERT_EQ(frames.size(), static_cast<size_t>(Clip().recipe.frames));
  // Whole milliseconds: 40 at 25 fps. A rate that does not divide 1000 drifts: at 30 fps frame 10
  // starts at 333 but is expected near 330, beyond the 1 ms allowed below.
  const int32_t period = 1000 / Clip().recipe.fps;
  // The first picture at 0, or one frame later where the container stores
  // only decoding times (AVI with B-frames shows it after the reorder delay).
  EXPECT_LE(frames[0].time, Clip().recipe.bFrames > 0 ? period : 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].number, static_cast<int>(i));
    EXPECT_NEAR(frames[i].time - frames[0].time, static_cast<int32_t>(i) * period, 1);
    EXPECT_GT(frames[i].duration, 0);
  }
}

TEST_P(ContainerSeekTest, SeekDeliversTheLastFrameStartingAtOrBeforeTheTime) {
  hosttest::SourcePtr counter = OpenClip();
  ASSERT_TRUE(counter) << GetZelkoException()->GetMessage();
  const std::vector<Counted> frames = CountFromStart(counter.get());
  ASSERT_EQ(frames.size(), static_cast<size_t>(Clip().recipe.frames));
  const int32_t period = 1000 / Clip().recipe.fps;
  const int32_t gop = Clip().recipe.gop * period;
  const int32_t end = frames.back().time + frames.back().duration;
  // Around the start, inside the first GOP, on and around the second key
  // frame, late in the second GOP, the last frame, then backwards.
  const std::vector<int32_t> times = {0,       1,           period / 2, 500,         gop - period - 1,
                                      gop - 1, gop,         gop + 1,    gop + period, gop + 550,
                                      end - 1, end - period, 700,       gop / 2 + 3, 0};
  // One source takes all the seeks in turn, so state left over from one position would show at the
  // next.
  hosttest::SourcePtr source = OpenClip();
  ASSERT_TRUE(source);
  for (const int32_t t : times) {
    SCOPED_TRACE(testing::Message() << "seek to " << t);
    // Finds the first frame starting after t; the one before it is expected. With starts 0, 40, 80
    // and t = 41 it finds 80, which gives index 1. When t lies before a late first frame, that
    // first frame is expected.
    const auto after = std::upper_bound(frames.begin(), frames.end(), t,
                                        [](int32_t time, const Counted& f) { return time < f.time; });
    const size_t expected = after == frames.begin() ? 0 : static_cast<size_t>(after - frames.begin() - 1);
    ASSERT_TRUE(source->Seek(t));
    ASSERT_FALSE(source->IsEnd());
    IVideoFrame* frame = nullptr;
    ASSERT_TRUE(source->ReadFrame(nullptr, &frame, nullptr, 0)) << GetZelkoException()->GetMessage();
    const Counted got = Look(frame);
    EXPECT_EQ(got.number, frames[expected].number);
    EXPECT_EQ(got.time, frames[expected].time);
    if (expected + 1 < frames.size()) {
      ASSERT_TRUE(source->ReadFrame(nullptr, &frame, nullptr, 0));
      EXPECT_EQ(Look(frame).number, frames[expected + 1].number);
    }
  }
  // The last frame ends at this time, so the seek succeeds but leaves nothing to read.
  ASSERT_TRUE(source->Seek(end));
  EXPECT_TRUE(source->IsEnd());
}

// Built from the recipes rather than from Media(), whose first call writes the files.
INSTANTIATE_TEST_SUITE_P(Containers, ContainerSeekTest, ::testing::Range<size_t>(0, hosttest::SeekClipSpecs().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // Googletest takes letters, digits and underscores in these names,
                           // hence the cut at the first dot. Two recipes with the same stem would
                           // clash.
                           const std::string name = hosttest::SeekClipSpecs()[info.param].first;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
