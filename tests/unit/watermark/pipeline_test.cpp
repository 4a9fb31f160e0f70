// The frame path with a recording compositor: what is built when, what each
// member receives, what is left out, and that everything owned ends once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "watermark_fixture.h"

namespace wmtest {
namespace {

using Names = std::vector<std::string>;
using fakes::ProcCall;
using Quendra::FramePlacement;

// The region each clip effect must be handed: zero in every argument, whatever region the caller
// passed in.
const FramePlacement kAllZero = fakes::Placement(0, 0, 0, 0, 0, 0);
// The region the compositor must be handed: no offset and no size, anchored left and top.
const FramePlacement kWholeFrameTopLeft = fakes::Placement(0, 0, Quendra::Anchor::kLeft, Quendra::Anchor::kTop, 0, 0);

// Adds three fake effect processors to the base fixture, whose manager already knows the
// compositor and the sources W1 to W3.
class WaterMarkPipelineTest : public WaterMarkTest {
 public:
  void SetUp() override {
    WaterMarkTest::SetUp();
    for (const char* name : {"E1", "E2", "Glow"}) manager_.AddFakeProc(name);
  }

  // The cast holds only for names registered through AddFakeProc. "VideoComposite" yields a
  // RecordingComposite, which is no FakeProc, so it must not be looked up here.
  std::vector<fakes::FakeProc*> FakeProcsNamed(const std::string& name) {
    std::vector<fakes::FakeProc*> procs;
    for (Quendra::IVideoProc* proc : manager_.ProcsMade(name)) procs.push_back(static_cast<fakes::FakeProc*>(proc));
    return procs;
  }
};

// With nothing configured, a frame must pass through without a manager call, a deinterlacer
// request or a duplicate.
TEST_F(WaterMarkPipelineTest, ANewProcessorLeavesFramesAloneAndCallsNothing) {
  frame_->Paint({10, 20, 30, 255});
  fakes::FramePtr before(frame_->Copy());
  Frame();
  // kEnd is 0xFFFFFFFF and arrives as the int32_t time -1, so a negative time is covered as well.
  Frame(kEnd);
  EXPECT_TRUE(manager_.calls().empty());
  EXPECT_EQ(fakes::DeinterlacerRequests(), 0);
  EXPECT_EQ(fakes::Stats().duplicates, 0);
  EXPECT_TRUE(frame_->SamePixels(*before));
  EXPECT_EQ(fakes::SinkCode(), 0);
}

// Configuring only stores the mark. The first frame creates the compositor, asks it for both
// interfaces and fills it, and later frames reuse it.
TEST_F(WaterMarkPipelineTest, TheFirstFrameBuildsAndLaterFramesOnlyRunThePipeline) {
  AddMark("W1");
  EXPECT_TRUE(manager_.calls().empty()) << "configuration touched the host";
  Frame(0);
  EXPECT_EQ(manager_.ProcNames(), (Names{"VideoComposite"}));
  ASSERT_EQ(composites_.size(), 1u);
  EXPECT_EQ(Composite()->log(), (Names{"GetInterface IMontarix", "GetInterface IMontarixClipEffect", "AddClip W1",
                                       "ProcessInPlace"}));
  // Taken after the build, so anything the second frame asked of the manager would raise the
  // count.
  const size_t requests = manager_.calls().size();
  Frame(40);
  EXPECT_EQ(manager_.calls().size(), requests);
  EXPECT_EQ(composites_.size(), 1u);
  // The first frame left four entries and the second adds a single ProcessInPlace, which makes
  // five.
  EXPECT_EQ(Composite()->log().size(), 5u);
  EXPECT_EQ(Composite()->log().back(), "ProcessInPlace");
}

// Every successful configuration call, even one that stores the value already
// held, makes the next frame release the whole pipeline and build a new one.
TEST_F(WaterMarkPipelineTest, EveryConfigurationChangeRebuildsThePipeline) {
  using Change = std::function<void(Quendra::IVideoWaterMarkEffects*)>;
  // The InsertWaterMark entry captures this by reference, so it has to outlive the table.
  const Quendra::ClipLayout layout = PlainLayout();
  // Each entry fits the state set up in the loop: marks W1 and W2, Glow on mark 0, clip effects E1
  // and E2. The indexes therefore exist; RemoveWaterMark(1), for instance, takes away W2.
  const std::pair<const char*, Change> changes[] = {
      {"SetDeinterlace to its value", [](auto* w) { w->SetDeinterlace(0); }},
      {"InsertWaterMark", [&](auto* w) { w->InsertWaterMark(0, "W3", nullptr, &layout); }},
      {"RemoveWaterMark", [](auto* w) { w->RemoveWaterMark(1); }},
      {"InsertClipEffect", [](auto* w) { w->InsertClipEffect(0, "E1", nullptr, nullptr); }},
      {"RemoveClipEffect", [](auto* w) { w->RemoveClipEffect(0); }},
      {"InsertWaterMarkEffect", [](auto* w) { w->InsertWaterMarkEffect(1, 0, 0, -2, "Glow", nullptr, nullptr); }},
      {"RemoveWaterMarkEffect", [](auto* w) { w->RemoveWaterMarkEffect(0, 0); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.first);
    Remake();
    // Remake releases the old compositor but leaves its pointer in the list. Clearing the list
    // lets the sizes below count this case alone.
    composites_.clear();
    AddMark("W1");
    AddMark("W2");
    wm_->InsertWaterMarkEffect(0, 0, 0, -2, "Glow", nullptr, nullptr);
    wm_->InsertClipEffect(0, "E1", nullptr, nullptr);
    wm_->InsertClipEffect(1, "E2", nullptr, nullptr);
    Frame();
    ASSERT_EQ(composites_.size(), 1u);
    // One member for each way of being owned: the compositor and the clip effects belong to the
    // pipeline itself, while Glow belongs to the compositor and ends only when that passes its own
    // release on.
    std::vector<fakes::Counted*> first = {composites_[0], FakeProcsNamed("E1").back(), FakeProcsNamed("E2").back(),
                                          FakeProcsNamed("Glow").back()};
    // Drops the first build's requests, so the last check of the loop sees only what the rebuild
    // asks for.
    manager_.ClearCalls();

    change.second(wm_);
    // A change must leave the old members alive until the next frame, where the rebuild replaces
    // them.
    for (fakes::Counted* member : first) EXPECT_FALSE(member->released()) << "released before the next frame";
    Frame();
    for (fakes::Counted* member : first) EXPECT_TRUE(member->released()) << member->Describe();
    EXPECT_EQ(composites_.size(), 2u);
    EXPECT_FALSE(composites_[1]->released());
    EXPECT_FALSE(manager_.ProcNames().empty());
  }
}

// Odd values such as a negative offset and a z index near the top of its range must travel
// unchanged from InsertWaterMark to AddClip. Only loop is normalised.
TEST_F(WaterMarkPipelineTest, AddClipGetsTheCallersLayoutBackWithLoopAsZeroOrOne) {
  Quendra::ClipLayout layout{};
  layout.start = 40;
  layout.duration = -2;
  layout.sourceOffset = -7;
  layout.zIndex = 0xFFFFFFF0u;
  layout.loop = 7;
  layout.placement = fakes::Placement(-12, 32000, Quendra::Anchor::kRight, Quendra::Anchor::kBottom, 65535, 8);
  ASSERT_EQ(wm_->InsertWaterMark(0, "W1", nullptr, &layout), 0) << "a width of 8 is refused only by AddClip";
  layout.loop = -1;
  ASSERT_EQ(wm_->InsertWaterMark(1, "W2", nullptr, &layout), 1);
  EXPECT_EQ(fakes::SinkCode(), 0);
  Frame();
  ASSERT_EQ(Composite()->addClips().size(), 2u);
  Quendra::ClipLayout expected = layout;
  // The two marks were given loop 7 and loop -1. Both are nonzero, so both clips must arrive with
  // 1.
  expected.loop = 1;
  for (const AddClipCall& call : Composite()->addClips()) {
    // Comparing the whole struct covers each field at once, so a value lost or altered on the way
    // shows up without being listed.
    EXPECT_EQ(std::memcmp(&call.layout, &expected, sizeof expected), 0) << call.url;
  }
}

// The source is fetched only when there is text to hand over and AddClip gave an id, and the text
// is set only if the source offers ISimpleHTMLRender. A source without it is no error.
TEST_F(WaterMarkPipelineTest, HtmlTextReachesTheRendererOfAnAddedClipOnly) {
  struct Case {
    const char* what;
    const char* html;
    bool refuse;
    bool render;
    Names log;  // the compositor's calls after the two interface requests
    Names texts;
  };
  const Case cases[] = {
      {"added clip with a renderer", "<b>Hi</b>", false, true, {"AddClip W1", "GetClipSource 0"}, {"<b>Hi</b>"}},
      {"refused clip", "<b>Hi</b>", true, true, {"AddClip W1"}, {}},
      {"empty text", "", false, true, {"AddClip W1"}, {}},
      {"no text", nullptr, false, true, {"AddClip W1"}, {}},
      {"source without a renderer", "<b>Hi</b>", false, false, {"AddClip W1", "GetClipSource 0"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Remake();
    // The compositor takes a copy of the script when it is made, so this has to be set before
    // Frame. Assigning the empty set also undoes the refusal of an earlier case.
    script_.refusedUrls = c.refuse ? std::set<std::string>{"W1"} : std::set<std::string>{};
    manager_.AddSource("W1", fakes::EvenFrames(1, 40, 30, 32, 32),
                       [&](fakes::FakeSource& source) { source.EnableHtmlRender(c.render); });
    AddMark("W1", c.html);
    Frame();
    // Cuts the two interface requests at the front and the ProcessInPlace at the end. For the
    // first case five entries shrink to "AddClip W1" and "GetClipSource 0".
    Names log(Composite()->log().begin() + 2, Composite()->log().end() - 1);
    EXPECT_EQ(log, c.log);
    fakes::FakeSource* source = manager_.LastSource("W1");
    // A refused AddClip returns before it opens a source, so that case has no source to inspect.
    if (!c.refuse) {
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->htmlTexts(), c.texts);
      if (!c.log.empty() && c.log.back() == "GetClipSource 0") {
        EXPECT_EQ(source->interfaceRequests(), (Names{"ISimpleHTMLRender"}));
      }
    }
  }
}

// A refused clip must drop its effects with it, and a refused effect must not disturb the ones
// after it. Timing goes to AddEffect, parameters go to the processor as properties.
TEST_F(WaterMarkPipelineTest, WatermarkEffectsGoThroughTheCompositorWithTheirParameters) {
  // The null name ends both lists, so values needs no terminator of its own.
  const char* const names[] = {"duration", "b", "a", nullptr};
  const char* const values[] = {"99", "1", "2"};
  script_.refusedUrls = {"W2"};
  script_.refusedEffects = {"E2"};
  AddMark("W1");
  AddMark("W2");
  AddMark("W3");
  ASSERT_EQ(wm_->InsertWaterMarkEffect(0, 0, -5, -2, "Glow", names, values), 0);
  ASSERT_EQ(wm_->InsertWaterMarkEffect(0, 1, 10, 20, "E2", names, values), 1);
  ASSERT_EQ(wm_->InsertWaterMarkEffect(0, 2, 0, 30, "E1", nullptr, nullptr), 2);
  ASSERT_EQ(wm_->InsertWaterMarkEffect(1, 0, 0, 30, "Glow", names, values), 0);  // on the refused clip
  ASSERT_EQ(wm_->GetWaterMarkEffectCount(0), 3);
  Frame();
  // W1 becomes clip 0. Its Glow gets effect id 0, E2 is refused and uses up no id, so E1 gets id 1
  // although it is the third effect. W2 is refused, so its Glow never appears, and W3 follows
  // without effects.
  EXPECT_EQ(Composite()->log(),
            (Names{"GetInterface IMontarix", "GetInterface IMontarixClipEffect", "AddClip W1", "AddEffect 0 Glow",
                   "GetEffectProc 0 0", "AddEffect 0 E2", "AddEffect 0 E1", "GetEffectProc 0 1", "AddClip W2",
                   "AddClip W3", "ProcessInPlace"}));
  const std::vector<AddEffectCall>& added = Composite()->addEffects();
  // Three calls for four configured effects: the one on the refused W2 is never asked for, while
  // the refused E2 is still recorded.
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0].start, -5);
  EXPECT_EQ(added[0].duration, -2);
  EXPECT_EQ(added[1].start, 10);
  EXPECT_EQ(added[1].duration, 20);
  std::vector<fakes::FakeProc*> glow = FakeProcsNamed("Glow");
  ASSERT_EQ(glow.size(), 1u);
  Names set;
  for (const ProcCall& call : glow[0]->CallsOf(ProcCall::kSetProperty)) set.push_back(call.name + "=" + call.value);
  // The parameters were given as duration, b, a and must be set in name order. The one named
  // duration is an ordinary property with value 99, separate from the effect's own duration of -2.
  EXPECT_EQ(set, (Names{"a=2", "b=1", "duration=99"}));
  // E1 was configured with null lists, so its processor is fetched but given nothing.
  EXPECT_EQ(FakeProcsNamed("E1")[0]->CountOf(ProcCall::kSetProperty), 0u);
}

// AddEffect succeeds here and the Glow processor exists, but GetEffectProc answers null. The
// parameters then have nowhere to go, and the frame must carry on without an error.
TEST_F(WaterMarkPipelineTest, AnEffectProcessorThatIsNotLentIsSkipped) {
  const char* const names[] = {"a", nullptr};
  const char* const values[] = {"1"};
  script_.lendNoEffectProcs = true;
  AddMark("W1");
  wm_->InsertWaterMarkEffect(0, 0, 0, -2, "Glow", names, values);
  Frame();
  EXPECT_EQ(FakeProcsNamed("Glow")[0]->CountOf(ProcCall::kSetProperty), 0u);
  EXPECT_EQ(fakes::SinkCode(), 0);
}

// The mode is looked at while the pipeline is built. A processor of another mode is released on
// the spot, before any parameter is set, and takes no part in later frames.
TEST_F(WaterMarkPipelineTest, OnlyClipEffectsOfProcessModeTwoStay) {
  for (int32_t mode : {1, 2, 3, 4, 0, -1}) {
    SCOPED_TRACE("process mode " + std::to_string(mode));
    Remake();
    manager_.AddFakeProc("Tint", mode);
    const char* const names[] = {"level", nullptr};
    const char* const values[] = {"3"};
    wm_->InsertClipEffect(0, "Tint", names, values);
    Frame();
    fakes::FakeProc* tint = manager_.LastFakeProc("Tint");
    ASSERT_NE(tint, nullptr);
    // Of the six modes tried only this one is kept; the values 0 and -1 are refused like the rest.
    const bool kept = mode == Quendra::ProcessMode::kCopyFirst;
    EXPECT_EQ(tint->released(), !kept) << "a refused processor is released at once";
    EXPECT_EQ(tint->CountOf(ProcCall::kSetProperty), kept ? 1u : 0u);
    Frame();
    // Two frames have run by now, so a kept effect has two in-place calls and a refused one has
    // none.
    EXPECT_EQ(tint->CountOf(ProcCall::kProcessInPlace), kept ? 2u : 0u);
    EXPECT_EQ(tint->CountOf(ProcCall::kProcessCopy), 0u);
  }
  EXPECT_EQ(composites_.size(), 0u) << "no watermarks, no compositor";
}

// Clip effects run by index and the compositor runs after them, so watermarks are drawn on top of
// the effects' result.
TEST_F(WaterMarkPipelineTest, MembersRunInOrderWithTheirOwnPlacementsAndTheCallersTime) {
  std::vector<std::string> order;
  // Registers E1 and E2 again over the plain ones from SetUp, now with an action that notes when
  // each one runs.
  manager_.AddFakeProc("E1", Quendra::ProcessMode::kCopyFirst,
                       [&](fakes::FakeProc& p) { p.SetAction([&](Quendra::IVideoFrame*) { order.push_back("E1"); }); });
  manager_.AddFakeProc("E2", Quendra::ProcessMode::kCopyFirst,
                       [&](fakes::FakeProc& p) { p.SetAction([&](Quendra::IVideoFrame*) { order.push_back("E2"); }); });
  // Must be set before the first frame, when the compositor copies the script. The copy still
  // writes to the same vector, because the lambda holds a reference to it.
  script_.onProcess = [&] { order.push_back("composite"); };
  AddMark("W1");
  wm_->InsertClipEffect(0, "E2", nullptr, nullptr);
  // Inserting at 0 a second time pushes E2 to index 1, which gives the order E1, E2.
  wm_->InsertClipEffect(0, "E1", nullptr, nullptr);
  // Negative times, down to the lowest int32_t, must reach the members as they are, neither
  // clamped nor refused.
  for (int32_t t : {1234, INT32_MIN, -1}) {
    SCOPED_TRACE(t);
    order.clear();
    Frame(t);
    EXPECT_EQ(order, (Names{"E1", "E2", "composite"}));
    for (const char* name : {"E1", "E2"}) {
      // The pipeline is built once for all three times, so the call lists grow and the last entry
      // belongs to this frame.
      const ProcCall call = manager_.LastFakeProc(name)->CallsOf(ProcCall::kProcessInPlace).back();
      EXPECT_EQ(call.placement, kAllZero);
      EXPECT_EQ(call.time, t);
      EXPECT_EQ(call.frame, frame_.get());
    }
    const ProcessCall& call = Composite()->processCalls().back();
    EXPECT_EQ(call.placement, kWholeFrameTopLeft);
    EXPECT_EQ(call.time, t);
    EXPECT_EQ(call.frame, frame_.get());
  }
}

// The frame is checked before anything is built. If the refused call marked the change as handled,
// the valid frame at the end would run without a compositor.
TEST_F(WaterMarkPipelineTest, ANullFrameIsRefusedAndKeepsTheChangePending) {
  AddMark("W1");
  proc_->ProcessInPlace(callerPlacement_, 0, nullptr);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kBadPointer);
  EXPECT_EQ(fakes::SinkMessage(), "Bad pointer");
  EXPECT_EQ(proc_->ProcessCopy(callerPlacement_, 0, nullptr), nullptr);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kBadPointer);
  EXPECT_TRUE(manager_.calls().empty());
  Frame();
  EXPECT_EQ(manager_.ProcNames(), (Names{"VideoComposite"}));
}

// The three changes cause three builds but two requests, since the setting 0 asks for no
// deinterlacer. Any other value tried here, 5 as well as 1, makes one.
TEST_F(WaterMarkPipelineTest, TheDeinterlacerFollowsTheSetting) {
  wm_->SetDeinterlace(1);
  Frame();
  Frame();
  ASSERT_EQ(fakes::DeinterlacersMade().size(), 1u);
  fakes::FakeDeinterlacer* first = fakes::DeinterlacersMade()[0];
  // Both frames went through the same object; it is made by the build and not for each frame.
  EXPECT_EQ(first->frames(), (std::vector<Quendra::IVideoFrame*>{frame_.get(), frame_.get()}));
  wm_->SetDeinterlace(5);
  Frame();
  EXPECT_TRUE(first->released());
  ASSERT_EQ(fakes::DeinterlacersMade().size(), 2u);
  wm_->SetDeinterlace(0);
  Frame();
  EXPECT_TRUE(fakes::DeinterlacersMade()[1]->released());
  EXPECT_EQ(fakes::DeinterlacerRequests(), 2);
}

// A failed creation is settled by the build. The second frame shows that it is not tried again and
// that the other members run each time.
TEST_F(WaterMarkPipelineTest, NoDeinterlacerMeansNoDeinterlacingAndNoError) {
  fakes::FailDeinterlacerCreation(true);
  wm_->SetDeinterlace(1);
  wm_->InsertClipEffect(0, "E1", nullptr, nullptr);
  AddMark("W1");
  Frame();
  Frame();
  EXPECT_EQ(fakes::DeinterlacerRequests(), 1);
  EXPECT_EQ(fakes::Stats().deinterlaces, 0);
  EXPECT_EQ(manager_.LastFakeProc("E1")->CountOf(ProcCall::kProcessInPlace), 2u);
  EXPECT_EQ(Composite()->processCalls().size(), 2u);
  EXPECT_EQ(fakes::SinkCode(), 0);
}

// A compositor that cannot be filled is dropped; the clip effects still work.
TEST_F(WaterMarkPipelineTest, ACompositorWithoutItsInterfacesDrawsNoWatermarks) {
  struct Case {
    const char* what;
    bool montarix, clipEffect, make;
  };
  // No watermark effect is configured in any case, yet a missing IMontarixClipEffect alone is
  // enough to drop the compositor. In the last case there is no object to ask, so the two
  // interface flags play no part.
  const Case cases[] = {
      {"no IMontarix", false, true, true},
      {"no IMontarixClipEffect", true, false, true},
      {"no compositor at all", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Remake();
    composites_.clear();
    script_.offerMontarix = c.montarix;
    script_.offerClipEffect = c.clipEffect;
    // Nothing in the loop undoes this, so a case that needs a compositor should not come after it.
    if (!c.make) manager_.FailProc("VideoComposite", false);
    AddMark("W1", "<i>x</i>");
    wm_->InsertClipEffect(0, "E1", nullptr, nullptr);
    // Cleared after the set-up, so a code found below can only come from the two frames.
    fakes::ResetSink();
    Frame();
    Frame();
    EXPECT_EQ(fakes::SinkCode(), 0);
    EXPECT_EQ(manager_.LastFakeProc("E1")->CountOf(ProcCall::kProcessInPlace), 2u);
    if (c.make) {
      ASSERT_EQ(composites_.size(), 1u);
      // The compositor is released during the build and not kept unused, and no clip is offered to
      // it first.
      EXPECT_TRUE(Composite()->released());
      EXPECT_TRUE(Composite()->addClips().empty());
      EXPECT_TRUE(Composite()->processCalls().empty());
    } else {
      EXPECT_TRUE(composites_.empty());
    }
  }
}

// Two kinds of failure, one scripted and one from a name nobody registered, must each cost only
// their own effect: E2 behind them is still requested and still runs.
TEST_F(WaterMarkPipelineTest, AClipEffectThatCannotBeMadeIsLeftOut) {
  manager_.FailProc("E1", true);
  wm_->InsertClipEffect(0, "E1", nullptr, nullptr);
  wm_->InsertClipEffect(1, "Missing", nullptr, nullptr);
  wm_->InsertClipEffect(2, "E2", nullptr, nullptr);
  Frame();
  EXPECT_EQ(manager_.ProcNames(), (Names{"E1", "Missing", "E2"}));
  EXPECT_EQ(manager_.LastFakeProc("E2")->CountOf(ProcCall::kProcessInPlace), 1u);
  EXPECT_EQ(fakes::SinkCode(), fakes::kProcErrorCode) << "the host's own report stays; nothing is added to it";
}

// The result belongs to the processor and is lent to the caller until the next ProcessCopy, which
// releases it. The pipeline draws on the duplicate, so the caller's frame keeps its pixels.
TEST_F(WaterMarkPipelineTest, ProcessCopyKeepsOnlyTheLatestDuplicate) {
  AddMark("W1");
  frame_->Paint({1, 2, 3, 4});
  fakes::FramePtr before(frame_->Copy());
  Quendra::IVideoFrame* first = proc_->ProcessCopy(callerPlacement_, 7, frame_.get());
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, frame_.get());
  EXPECT_EQ(Composite()->processCalls().back().frame, first);
  EXPECT_EQ(Composite()->processCalls().back().placement, kWholeFrameTopLeft);
  Quendra::IVideoFrame* second = proc_->ProcessCopy(callerPlacement_, 8, frame_.get());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(fakes::AsFake(first)->released());
  EXPECT_FALSE(fakes::AsFake(second)->released());
  // The last result passed back in is duplicated before it is released.
  Quendra::IVideoFrame* third = proc_->ProcessCopy(callerPlacement_, 9, second);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(fakes::AsFake(second)->released());
  // The third picture is a copy of a copy of the painted frame. The recording compositor draws
  // nothing, so the pixels must survive both steps unchanged.
  EXPECT_TRUE(fakes::AsFake(third)->SamePixels(*before));
  EXPECT_TRUE(frame_->SamePixels(*before));
  EXPECT_EQ(fakes::Stats().duplicates, 3);
  EXPECT_EQ(fakes::SinkCode(), 0);
}

// A frame whose Duplicate gives nothing.
class UncopyableFrame : public Quendra::IVideoFrame {
 public:
  int32_t GetFormat() override { return Quendra::PixelFormat::kBgra32; }
  void GetSize(int32_t* w, int32_t* h) override { *w = *h = 16; }
  int32_t GetTime() override { return 0; }
  bool IsTopDown() override { return true; }
  uint8_t* GetPlane(int32_t, int32_t*, int32_t*, int32_t*) override { return nullptr; }
  // The object lives on the test's stack and is only lent, so the processor must never end it.
  void Release() override { ADD_FAILURE() << "a lent frame was released"; }
  int32_t GetDuration() override { return 0; }
  Quendra::IVideoFrame* Duplicate() override { return nullptr; }
};

// When the duplicate fails the caller gets null, and the earlier result is gone too: it must not
// be used after a failed call.
TEST_F(WaterMarkPipelineTest, ProcessCopyOfAFrameThatCannotBeDuplicatedFails) {
  AddMark("W1");
  Quendra::IVideoFrame* first = proc_->ProcessCopy(callerPlacement_, 0, frame_.get());
  ASSERT_NE(first, nullptr);
  UncopyableFrame uncopyable;
  EXPECT_EQ(proc_->ProcessCopy(callerPlacement_, 0, &uncopyable), nullptr);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kBadPointer);
  EXPECT_TRUE(fakes::AsFake(first)->released());
  // Still the one call of the first copy: without a duplicate the pipeline is not run at all.
  EXPECT_EQ(Composite()->processCalls().size(), 1u);
}

TEST_F(WaterMarkPipelineTest, SeekIsNotSupportedAndComposeOntoDoesNothing) {
  EXPECT_FALSE(proc_->Seek(100));
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kNotSupported);
  EXPECT_EQ(fakes::SinkMessage(), "Seek");
  EXPECT_EQ(proc_->CanSeek(), 0);
  AddMark("W1");
  frame_->Paint({9, 9, 9, 9});
  fakes::FramePtr picture = fakes::MakeFrame(Quendra::PixelFormat::kBgra32, 8, 8);
  fakes::FramePtr before(frame_->Copy());
  proc_->ComposeOnto(callerPlacement_, 0, picture.get(), frame_.get());
  EXPECT_TRUE(frame_->SamePixels(*before));
  // The mark is still waiting for its first frame, so a ComposeOnto that built the pipeline would
  // show up as manager calls.
  EXPECT_TRUE(manager_.calls().empty());
}

// Collects each kind of thing the processor can own: deinterlacer, kept and refused clip effects,
// sources with text, watermark effects and a duplicated frame.
TEST_F(WaterMarkPipelineTest, ReleaseEndsThePipelineTheOutputAndEveryRecordOnce) {
  // This mode is refused by the build, so the processor made for it has to end there and must not
  // turn up again at Release.
  manager_.AddFakeProc("Copier", Quendra::ProcessMode::kCopy);
  const char* const names[] = {"a", nullptr};
  const char* const values[] = {"1"};
  wm_->SetDeinterlace(1);
  wm_->InsertClipEffect(0, "E1", names, values);
  wm_->InsertClipEffect(1, "Copier", names, values);
  manager_.AddSource("W2", fakes::EvenFrames(1, 40, 30, 32, 32), [](fakes::FakeSource& s) { s.EnableHtmlRender(); });
  AddMark("W1");
  AddMark("W2", "<b>x</b>");
  wm_->InsertWaterMarkEffect(1, 0, 0, -2, "Glow", names, values);
  ASSERT_NE(proc_->ProcessCopy(callerPlacement_, 0, frame_.get()), nullptr);
  // The second copy replaces the first, so one output frame is still held when the processor ends.
  ASSERT_NE(proc_->ProcessCopy(callerPlacement_, 40, frame_.get()), nullptr);
  wm_->RemoveWaterMark(0);
  Frame(80);  // a rebuild in between
  // Makes sure the pipeline is alive at this point; otherwise the counts below would prove nothing
  // about Release.
  EXPECT_GT(fakes::LiveCount(fakes::Kind::kProc), 0u);

  fakes::ResetSink();
  proc_->Release();
  // TearDown releases whatever is still in proc_, so the pointer has to be cleared to avoid a
  // second release.
  proc_ = nullptr;
  EXPECT_EQ(fakes::LiveCount(), 1u) << fakes::LiveObjects();  // the caller's frame
  EXPECT_EQ(fakes::ReleasedCount(), fakes::CreatedCount() - 1);
  EXPECT_EQ(fakes::SinkCode(), 0);
}

}  // namespace
}  // namespace wmtest
