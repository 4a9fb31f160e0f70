// IMontarix: IDs, z-order, size limits, errors in check order, source failures,
// and the starting and stopping that layout changes cause.
#include <functional>

#include "composite_fixture.h"

namespace composite_test {
namespace {

using ClipOperationsTest = CompositeTest;
using Quendra::PixelFormat::kYuva444;

std::vector<int32_t> IdsBottomUp(Quendra::IMontarix* clips) {
  std::vector<int32_t> ids;
  for (int32_t z = 0; z < clips->GetClipCount(); ++z) {
    ids.push_back(clips->GetClipId(static_cast<uint32_t>(z)));
    ClipLayout layout{};
    EXPECT_TRUE(clips->GetClipLayoutAt(static_cast<uint32_t>(z), &layout));
    EXPECT_EQ(layout.zIndex, static_cast<uint32_t>(z)) << "zIndex is the position";
  }
  return ids;
}

TEST_F(ClipOperationsTest, ProcessorFace) {
  EXPECT_EQ(proc_->GetInterface("IVideoProc"), static_cast<void*>(proc_));
  std::vector<void*> faces;
  for (const char* name : {"IVideoProc", "IMontarix", "IVideoCompositeTransition", "IMontarixClipEffect"}) {
    void* face = proc_->GetInterface(name);
    ASSERT_NE(face, nullptr) << name;
    for (void* other : faces) EXPECT_NE(face, other) << name;
    faces.push_back(face);
  }
  EXPECT_EQ(proc_->GetInterface("IAVProc"), nullptr);
  ExpectSink(ZelkoError::kNotSupported, "IAVProc");
  EXPECT_STREQ(proc_->GetName(), "VideoComposite");
  EXPECT_EQ(proc_->GetKindCode(), 1);
  EXPECT_EQ(proc_->GetProcessMode(), 2);
  IStrings* names = proc_->GetPropertyNames();
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->GetCount(), 0);
  names->Release();
}

TEST_F(ClipOperationsTest, ClipIdsAreNeverReused) {
  EXPECT_EQ(AddClip("a", EvenMarkedFrames(1, 40), Layout(0, -1)), 0);
  EXPECT_EQ(AddClip("b", EvenMarkedFrames(1, 40), Layout(0, -1)), 1);
  EXPECT_TRUE(clips_->RemoveClip(0));
  EXPECT_EQ(AddClip("c", EvenMarkedFrames(1, 40), Layout(0, -1)), 2);
  EXPECT_EQ(clips_->GetClipCount(), 2);
}

TEST_F(ClipOperationsTest, ZOrderInsertionMoveAndRemovalRenumber) {
  // Each inserted at the bottom: the last one added ends at the bottom.
  for (const char* url : {"a", "b", "c"}) AddClip(url, EvenMarkedFrames(1, 40), Layout(0, -1, 0, 0));
  EXPECT_EQ(IdsBottomUp(clips_), (std::vector<int32_t>{2, 1, 0}));

  // Requests beyond the top (1000, and -1 read unsigned) land just above it.
  EXPECT_EQ(AddClip("d", EvenMarkedFrames(1, 40), Layout(0, -1, 0, 1000)), 3);
  EXPECT_EQ(AddClip("e", EvenMarkedFrames(1, 40), Layout(0, -1, 0, static_cast<uint32_t>(-1))), 4);
  ClipLayout layout{};
  ASSERT_TRUE(clips_->GetClipLayout(4, &layout));
  EXPECT_EQ(layout.zIndex, 4u);
  EXPECT_EQ(IdsBottomUp(clips_), (std::vector<int32_t>{2, 1, 0, 3, 4}));

  // Move to 1000 goes to the top; to 1 shifts the clips in between.
  ASSERT_TRUE(clips_->GetClipLayout(2, &layout));
  layout.zIndex = 1000;
  EXPECT_TRUE(clips_->SetClipLayout(2, &layout));
  EXPECT_EQ(IdsBottomUp(clips_), (std::vector<int32_t>{1, 0, 3, 4, 2}));
  layout.zIndex = 1;
  EXPECT_TRUE(clips_->SetClipLayoutAt(4, &layout));
  EXPECT_EQ(IdsBottomUp(clips_), (std::vector<int32_t>{1, 2, 0, 3, 4}));
  // Its own z-index changes nothing.
  ASSERT_TRUE(clips_->GetClipLayout(0, &layout));
  EXPECT_TRUE(clips_->SetClipLayout(0, &layout));
  EXPECT_EQ(IdsBottomUp(clips_), (std::vector<int32_t>{1, 2, 0, 3, 4}));

  // Removal lowers the clips above.
  EXPECT_TRUE(clips_->RemoveClipAt(1));
  EXPECT_TRUE(clips_->RemoveClip(3));
  EXPECT_EQ(IdsBottomUp(clips_), (std::vector<int32_t>{1, 0, 4}));
}

TEST_F(ClipOperationsTest, SizeLimits) {
  struct Size {
    uint16_t width, height;
    bool accepted;
    int32_t converterWidth, converterHeight;  // 0 x 0: the converters keep the source's size
  };
  const Size sizes[] = {{15, 16, false, 0, 0},
                        {16, 15, false, 0, 0},
                        {16, 16, true, 16, 16},
                        {65535, 65535, true, 0, 0},
                        {65535, 16, true, 0, 0}};
  AddClip("base", EvenMarkedFrames(1, 40), Layout(0, -1));
  for (const Size& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    ClipLayout layout = Layout(0, -1);
    layout.placement.width = size.width;
    layout.placement.height = size.height;
    manager_.AddSource("s?astreamid=-1", EvenMarkedFrames(1, 40));
    fakes::ResetSink();
    const size_t requestsBefore = fakes::ConverterRequests().size();
    EXPECT_EQ(clips_->AddClip("s", &layout) >= 0, size.accepted);
    EXPECT_EQ(clips_->SetClipLayout(0, &layout), size.accepted);
    if (!size.accepted) ExpectSink(ZelkoError::kValueOutOfRange, "Width or height is too small");

    // The new clip starts at once, and the base clip restarts when its size changes:
    // every converter made for this size is a (60, w, h, 0), (30, w, h, 0) pair.
    const std::vector<fakes::ConverterRequest> requests = fakes::ConverterRequests();
    const size_t made = requests.size() - requestsBefore;
    EXPECT_EQ(made == 0, !size.accepted) << made << " converters requested";
    EXPECT_EQ(made % 2, 0u);
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
      const fakes::ConverterRequest& r = requests[i];
      const int32_t format = (i - requestsBefore) % 2 == 0 ? 60 : 30;
      EXPECT_TRUE(r.format == format && r.width == size.converterWidth && r.height == size.converterHeight &&
                  r.flags == 0)
          << "request " << i << ": {" << r.format << ", " << r.width << ", " << r.height << ", " << r.flags << "}";
    }
  }
  // A refused size asks the manager for nothing.
  EXPECT_EQ(manager_.SourceUrls().size(), 4u);
}

TEST_F(ClipOperationsTest, ErrorsInCheckOrder) {
  const int32_t id = AddClip("a", EvenMarkedFrames(1, 40), Layout(0, -1));
  ClipLayout small = Layout(0, -1);
  small.placement.width = 15;
  ClipLayout out{};
  constexpr const char* kNoClip = "Clip with the ID does not exist";
  constexpr const char* kBadZ = "Bad clip z-index";
  struct ErrorCase {
    const char* what;
    std::function<int64_t()> call;
    int64_t failure;
    int32_t code;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"AddClip null URL and layout", [&] { return clips_->AddClip(nullptr, nullptr); }, -1, ZelkoError::kBadPointer,
       "Bad pointer"},
      {"AddClip null layout", [&] { return clips_->AddClip("a", nullptr); }, -1, ZelkoError::kBadPointer,
       "Bad pointer"},
      {"AddClip null URL, small", [&] { return clips_->AddClip(nullptr, &small); }, -1, ZelkoError::kBadPointer,
       "Bad pointer"},
      {"AddClip small", [&] { return clips_->AddClip("a", &small); }, -1, ZelkoError::kValueOutOfRange,
       "Width or height is too small"},
      {"RemoveClip unknown", [&] { return clips_->RemoveClip(id + 1); }, 0, ZelkoError::kNotFound, kNoClip},
      {"RemoveClipAt past top", [&] { return clips_->RemoveClipAt(1); }, 0, ZelkoError::kValueOutOfRange, kBadZ},
      {"GetClipLayout unknown with null place", [&] { return clips_->GetClipLayout(id + 1, nullptr); }, 0,
       ZelkoError::kNotFound, kNoClip},
      {"GetClipLayout null place", [&] { return clips_->GetClipLayout(id, nullptr); }, 0, ZelkoError::kBadPointer,
       "Bad pointer"},
      {"GetClipLayoutAt past top with null place", [&] { return clips_->GetClipLayoutAt(1, nullptr); }, 0,
       ZelkoError::kValueOutOfRange, kBadZ},
      {"GetClipLayoutAt null place", [&] { return clips_->GetClipLayoutAt(0, nullptr); }, 0, ZelkoError::kBadPointer,
       "Bad pointer"},
      {"SetClipLayout unknown with null", [&] { return clips_->SetClipLayout(-5, nullptr); }, 0, ZelkoError::kNotFound,
       kNoClip},
      {"SetClipLayout null", [&] { return clips_->SetClipLayout(id, nullptr); }, 0, ZelkoError::kBadPointer,
       "Bad pointer"},
      {"SetClipLayoutAt past top with small", [&] { return clips_->SetClipLayoutAt(7, &small); }, 0,
       ZelkoError::kValueOutOfRange, kBadZ},
      {"SetClipLayoutAt null", [&] { return clips_->SetClipLayoutAt(0, nullptr); }, 0, ZelkoError::kBadPointer,
       "Bad pointer"},
      {"GetClipId past top", [&] { return clips_->GetClipId(1); }, -1, ZelkoError::kValueOutOfRange, kBadZ},
      {"GetClipSource unknown", [&] { return clips_->GetClipSource(id + 1) == nullptr ? 0 : 1; }, 0,
       ZelkoError::kNotFound, kNoClip},
      {"ResetClip unknown", [&] { return clips_->ResetClip(id + 1); }, 0, ZelkoError::kNotFound, kNoClip},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::ResetSink();
    EXPECT_EQ(c.call(), c.failure);
    ExpectSink(c.code, c.message);
  }
  // Nothing changed: one clip, as laid out.
  EXPECT_EQ(clips_->GetClipCount(), 1);
  ASSERT_TRUE(clips_->GetClipLayout(id, &out));
  EXPECT_EQ(out.placement.width, kClipSide);
  EXPECT_EQ(manager_.SourceUrls().size(), 1u);
}

TEST_F(ClipOperationsTest, EmptyCompositorRefusesEveryZIndex) {
  ClipLayout layout = Layout(0, -1);
  EXPECT_FALSE(clips_->RemoveClipAt(0));
  EXPECT_FALSE(clips_->GetClipLayoutAt(0, &layout));
  EXPECT_FALSE(clips_->SetClipLayoutAt(0, &layout));
  EXPECT_EQ(clips_->GetClipId(0), -1);
  ExpectSink(ZelkoError::kValueOutOfRange, "Bad clip z-index");
  EXPECT_EQ(clips_->GetClipCount(), 0);
}

TEST_F(ClipOperationsTest, SourceFailures) {
  const ClipLayout layout = Layout(0, -1);
  // The host's own report is passed on unchanged.
  manager_.FailSource("bad?astreamid=-1", true);
  EXPECT_EQ(clips_->AddClip("bad", &layout), -1);
  EXPECT_EQ(fakes::SinkCode(), fakes::kSourceErrorCode);
  EXPECT_EQ(fakes::SinkMessage(), "Cannot open source bad?astreamid=-1");
  EXPECT_EQ(fakes::SinkLine(), fakes::kManagerErrorLine);
  EXPECT_EQ(fakes::SinkFile(), fakes::kManagerErrorFile);

  // A clear sink: the compositor's own error.
  fakes::ResetSink();
  manager_.FailSource("quiet?astreamid=-1", false);
  EXPECT_EQ(clips_->AddClip("quiet", &layout), -1);
  ExpectSink(ZelkoError::kFailure, "Can't create video source from the URL");

  // No video stream: the source is released and no ID is used up.
  manager_.NoVideoSource("audio?astreamid=-1");
  EXPECT_EQ(clips_->AddClip("audio", &layout), -1);
  ExpectSink(ZelkoError::kFailure, "No video stream can be read from the URL");
  ASSERT_NE(manager_.LastSource("audio?astreamid=-1"), nullptr);
  EXPECT_TRUE(manager_.LastSource("audio?astreamid=-1")->released());
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kSource), 0u);

  EXPECT_EQ(clips_->GetClipCount(), 0);
  EXPECT_EQ(AddClip("good", EvenMarkedFrames(1, 40), layout), 0);
}

TEST_F(ClipOperationsTest, LiveAtAddAndScheduledLater) {
  ASSERT_TRUE(proc_->Seek(50));
  AddClip("now", EvenMarkedFrames(3, 40), Layout(0, -1));
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 2u) << "live at once";
  EXPECT_EQ(SourceOf("now")->seeks(), (std::vector<int32_t>{50})) << "started at its local time";

  ClipLayout later = Layout(100, -1, 0, 1000);
  later.placement.x = kClipSide;
  AddClip("later", EvenMarkedFrames(3, 40), later);
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 2u) << "waits for its start";
  EXPECT_EQ(ShownAt(99, kClipSide), kNothing);
  EXPECT_EQ(ShownAt(100, kClipSide), 0) << "found as the next start";
}

TEST_F(ClipOperationsTest, LayoutChangesRestartAndStop) {
  ASSERT_TRUE(proc_->Seek(40));
  const int32_t id = AddClip("a", EvenMarkedFrames(10, 40), Layout(0, -1));
  fakes::FakeSource* source = SourceOf("a");
  EXPECT_EQ(ShownAt(40), 1);
  const size_t convertersBefore = fakes::ConvertersMade().size();

  ClipLayout layout{};
  ASSERT_TRUE(clips_->GetClipLayout(id, &layout));
  layout.placement.x = 4;  // placement alone: stays live where it was
  ASSERT_TRUE(clips_->SetClipLayout(id, &layout));
  EXPECT_EQ(source->seeks().size(), 1u);
  EXPECT_EQ(fakes::ConvertersMade().size(), convertersBefore);
  EXPECT_EQ(ShownAt(40, 4), 1);

  layout.placement.width = 22;  // size alone: the frames after it are drawn at the new size
  ASSERT_TRUE(clips_->SetClipLayout(id, &layout));
  EXPECT_EQ(source->seeks().size(), 1u) << "not restarted";
  EXPECT_EQ(fakes::ConvertersMade().back()->width(), 22);
  EXPECT_NE(ShownAt(40, 4 + 21), kNothing) << "the last column of the new width";
  EXPECT_NE(ShownAt(40, 4 + 21), kNothing) << "drawn again from the new scaler";
  layout.placement.width = kClipSide;
  ASSERT_TRUE(clips_->SetClipLayout(id, &layout));
  EXPECT_EQ(ShownAt(40, 4 + 21), kNothing) << "and back";
  const size_t convertersBeforeOffset = fakes::ConvertersMade().size();

  layout.sourceOffset = 120;  // restarts at the new source position
  ASSERT_TRUE(clips_->SetClipLayout(id, &layout));
  EXPECT_EQ(source->seeks().back(), 160);
  EXPECT_EQ(ShownAt(40, 4), 4);
  EXPECT_EQ(fakes::ConvertersMade().size(), convertersBeforeOffset + 2) << "timing alone: a new scaler";

  layout.placement.width = 20;  // size and timing: restarted at the new size
  layout.sourceOffset = 0;
  ASSERT_TRUE(clips_->SetClipLayout(id, &layout));
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 2u);
  EXPECT_EQ(fakes::ConvertersMade().back()->width(), 20);
  EXPECT_EQ(source->seeks().back(), 40);

  layout.start = 60;  // the current time falls before the start: stops at once
  ASSERT_TRUE(clips_->SetClipLayout(id, &layout));
  EXPECT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u);
  EXPECT_EQ(ShownAt(40, 4), kNothing);
}

// Adding, removing and re-timing clips keep every waiting clip in view of the
// catch-up, so that each still starts at its own start.
TEST_F(ClipOperationsTest, WaitingClipsStartAfterEditsOfTheSchedule) {
  const auto removeAll = [&] {
    while (clips_->GetClipCount() > 0) clips_->RemoveClipAt(0);
    ASSERT_TRUE(proc_->Seek(0));
  };
  // Removing a clip ahead of the waiting one in the schedule.
  const int32_t first = AddClip("first", EvenMarkedFrames(3, 40), Layout(0, -1, 0, 0, 0));
  AddClip("second", EvenMarkedFrames(3, 40), Layout(0, -1, 0, 0, 0));
  AddClip("waiting", EvenMarkedFrames(3, 40), Layout(100, -1, 0, 1000));
  ASSERT_TRUE(clips_->RemoveClip(first));
  ASSERT_TRUE(clips_->RemoveClipAt(0));
  EXPECT_EQ(ShownAt(99), kNothing);
  EXPECT_EQ(ShownAt(100), 0);
  removeAll();

  // Removing the clip that is due next: the one after it still starts on time.
  const int32_t next = AddClip("next", EvenMarkedFrames(3, 40), Layout(100, -1));
  ClipLayout after = Layout(200, -1, 0, 1000);
  after.placement.x = kClipSide;
  AddClip("after", EvenMarkedFrames(3, 40), after);
  EXPECT_EQ(ShownAt(50, kClipSide), kNothing);
  ASSERT_TRUE(clips_->RemoveClip(next));
  EXPECT_EQ(ShownAt(199, kClipSide), kNothing);
  EXPECT_EQ(ShownAt(200, kClipSide), 0);
  removeAll();

  // Adding one that starts before the waiting one.
  AddClip("late", EvenMarkedFrames(3, 40), Layout(100, -1));
  AddClip("earlier", EvenMarkedFrames(3, 40), Layout(60, -1));
  EXPECT_EQ(ShownAt(59), kNothing);
  EXPECT_EQ(ShownAt(60), 0);
  removeAll();

  // Moving a live clip's start past the current time stops it until then.
  const int32_t moved = AddClip("moved", EvenMarkedFrames(3, 40), Layout(0, -1));
  EXPECT_EQ(ShownAt(0), 0);
  ClipLayout layout = Layout(150, -1);
  ASSERT_TRUE(clips_->SetClipLayout(moved, &layout));
  EXPECT_EQ(ShownAt(149), kNothing);
  EXPECT_EQ(ShownAt(150), 0);
  removeAll();

  // Re-timing the waiting clip past another waiting one keeps that one due.
  AddClip("live", EvenMarkedFrames(3, 40), Layout(0, -1));
  const int32_t due = AddClip("due", EvenMarkedFrames(3, 40), Layout(100, -1, 0, 1000));
  ClipLayout other = Layout(200, -1, 0, 1000);
  other.placement.x = kClipSide;
  AddClip("other", EvenMarkedFrames(3, 40), other);
  ASSERT_TRUE(clips_->GetClipLayout(due, &layout));
  layout.start = 300;
  ASSERT_TRUE(clips_->SetClipLayout(due, &layout));
  EXPECT_EQ(ShownAt(199, kClipSide), kNothing);
  EXPECT_EQ(ShownAt(200, kClipSide), 0);
}

TEST_F(ClipOperationsTest, ResetClipConvertsAFreshFrame) {
  const int32_t id = AddClip("a", EvenMarkedFrames(3, 40), Layout(0, -1));
  EXPECT_EQ(ShownAt(0), 0);
  fakes::FakeSource* source = SourceOf("a");
  const long reads = source->reads();
  EXPECT_EQ(ShownAt(10), 0);
  EXPECT_EQ(source->reads(), reads) << "the held picture covers t = 10";
  EXPECT_TRUE(clips_->ResetClip(id));
  EXPECT_EQ(ShownAt(10), 1) << "read on although the old picture still covered t";
  EXPECT_EQ(source->reads(), reads + 1);
}

TEST_F(ClipOperationsTest, ResetClipMakesAStillClipReadItsSourceAgain) {
  const int32_t id = AddClip("still", MarkedFrames({{0, 40}}), Layout(0, -1));
  fakes::FakeSource* source = SourceOf("still");
  for (int32_t t : {0, 41, 42}) ASSERT_EQ(ShownAt(t), 0) << t;
  ASSERT_EQ(fakes::Stats().duplicates, 1) << "found still at 41";
  const long reads = source->reads();
  EXPECT_TRUE(clips_->ResetClip(id));
  EXPECT_EQ(ShownAt(42), 0);
  EXPECT_GT(source->reads(), reads) << "read again instead of repeating the still picture";
  EXPECT_EQ(fakes::Stats().duplicates, 2) << "found still anew";
}

// A clip without a scaler has no picture to forget. Its isStill flag is cleared,
// but only StartClip gives a clip a scaler again and StartClip clears it too, so
// what shows is that nothing else happens: no converter, no read, no start, and
// the still picture it kept is replaced and released once (the fixture checks).
TEST_F(ClipOperationsTest, ResetClipWithoutScalerChangesNothingElse) {
  // A single picture repeated for a fixed duration: held as still, stopped past 100.
  const int32_t id = AddClip("still", MarkedFrames({{0, 40}}), Layout(0, 100, 0, 0, 1));
  fakes::FakeSource* source = SourceOf("still");
  for (int32_t t : {0, 41, 120}) ASSERT_EQ(ShownAt(t), 0) << t;
  ASSERT_EQ(ShownAt(121), kNothing);
  ASSERT_EQ(fakes::LiveCount(fakes::Kind::kConverter), 0u);
  ASSERT_EQ(fakes::Stats().duplicates, 1) << "the still picture is held";
  const size_t requests = fakes::ConverterRequests().size();
  const long reads = source->reads();

  EXPECT_TRUE(clips_->ResetClip(id));
  EXPECT_EQ(fakes::SinkCode(), 0);
  EXPECT_EQ(fakes::ConverterRequests().size(), requests);
  EXPECT_EQ(source->reads(), reads);
  EXPECT_EQ(ShownAt(122), kNothing) << "still stopped";

  ASSERT_TRUE(proc_->Seek(0));
  EXPECT_EQ(ShownAt(0), 0);
  EXPECT_EQ(ShownAt(41), 0);
  EXPECT_EQ(fakes::Stats().duplicates, 2) << "found still again, the old picture replaced";
}

TEST_F(ClipOperationsTest, GetClipSourceLendsTheSource) {
  const int32_t id = AddClip("a", EvenMarkedFrames(1, 40), Layout(0, -1));
  EXPECT_EQ(clips_->GetClipSource(id), static_cast<Quendra::IVideoSource*>(SourceOf("a")));
  EXPECT_FALSE(SourceOf("a")->released());
}

}  // namespace
}  // namespace composite_test
