// Configuration of the watermark processor: list order, index rules, failures
// that change nothing, effect parameters and the pass-through test. The lists
// are observed where they take effect: in the pipeline the next frame builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "watermark_fixture.h"

namespace wmtest {
namespace {

using Names = std::vector<std::string>;
using Quendra::ProcessMode::kCopyFirst;

// One of the three lists, driven through its insert and remove operations and
// read back from the pipeline.
struct ListUnderTest {
  // Used as the trace label, to tell which list a failed expectation belongs to.
  const char* what;
  // Sets up what the list needs before its first entry; only watermark effects need anything,
  // namely a watermark to belong to.
  std::function<void(WaterMarkTest&)> prepare;
  // Returns the index at which the entry landed, which can be lower than the one asked for.
  std::function<int32_t(WaterMarkTest&, uint32_t index, const char* name)> insert;
  std::function<bool(WaterMarkTest&, uint32_t index)> remove;
  std::function<Names(WaterMarkTest&)> order;  // runs a frame
};

// W1 to W3 are registered as processors so that the same three names can serve as clip effects, as
// watermark effects and as watermark URLs.
class WaterMarkConfigTest : public WaterMarkTest {
 protected:
  void SetUp() override {
    WaterMarkTest::SetUp();
    for (const char* name : {"W1", "W2", "W3"}) manager_.AddFakeProc(name);
  }

  // Gives the three lists one common shape, so that each index rule is written once and run
  // against all of them. The callbacks take the test as an argument because the function is
  // static.
  static std::vector<ListUnderTest> Lists() {
    return {
        {"watermarks", [](WaterMarkTest&) {},
         [](WaterMarkTest& t, uint32_t index, const char* name) { return t.AddMark(name, nullptr, index); },
         [](WaterMarkTest& t, uint32_t index) { return t.wm_->RemoveWaterMark(index); },
         [](WaterMarkTest& t) {
           t.Frame();
           return t.ClipUrls();
         }},
        {"clip effects", [](WaterMarkTest&) {},
         [](WaterMarkTest& t, uint32_t index, const char* name) {
           return t.wm_->InsertClipEffect(index, name, nullptr, nullptr);
         },
         [](WaterMarkTest& t, uint32_t index) { return t.wm_->RemoveClipEffect(index); },
         [](WaterMarkTest& t) {
           // The log is cleared first, so the names are those requested by this frame alone.
           // Without that, a second reading would also contain the first one's requests. No
           // watermark is configured here, so the frame requests nothing but the effects.
           t.manager_.ClearCalls();
           t.Frame();
           return t.manager_.ProcNames();
         }},
        {"watermark effects", [](WaterMarkTest& t) { t.AddMark("W1"); },
         [](WaterMarkTest& t, uint32_t index, const char* name) {
           return t.wm_->InsertWaterMarkEffect(0, index, 0, -2, name, nullptr, nullptr);
         },
         [](WaterMarkTest& t, uint32_t index) { return t.wm_->RemoveWaterMarkEffect(0, index); },
         [](WaterMarkTest& t) {
           t.Frame();
           Names names;
           // The order is read from the calls the fake compositor received, not from the
           // processor's own list.
           for (const AddEffectCall& call : t.Composite()->addEffects()) names.push_back(call.name);
           return names;
         }},
    };
  }
};

TEST_F(WaterMarkConfigTest, InsertionMovesLaterEntriesUpAndRemovalDown) {
  for (const ListUnderTest& list : Lists()) {
    SCOPED_TRACE(list.what);
    Remake();
    list.prepare(*this);
    // The list goes from W1 to W2, W1 and then, with W3 at index 1, to W2, W3, W1. Removing index
    // 1 takes W3 out again and W1 moves back from 2 to 1.
    EXPECT_EQ(list.insert(*this, 0, "W1"), 0);
    EXPECT_EQ(list.insert(*this, 0, "W2"), 0);
    EXPECT_EQ(list.insert(*this, 1, "W3"), 1);
    EXPECT_EQ(list.order(*this), (Names{"W2", "W3", "W1"}));
    EXPECT_TRUE(list.remove(*this, 1));
    EXPECT_EQ(list.order(*this), (Names{"W2", "W1"}));
  }
}

TEST_F(WaterMarkConfigTest, InsertionIndexAtOrPastTheEndAppends) {
  for (const ListUnderTest& list : Lists()) {
    // With two entries present, 2 is the exact end. The last two values would be negative as
    // signed 32-bit numbers, so a signed comparison would take them for indices before the end.
    for (uint32_t index : {2u, 3u, 100u, 0x80000000u, kEnd}) {
      SCOPED_TRACE(std::string(list.what) + ", index " + std::to_string(index));
      Remake();
      list.prepare(*this);
      EXPECT_EQ(list.insert(*this, 5, "W1"), 0) << "into an empty list";
      EXPECT_EQ(list.insert(*this, 1, "W2"), 1);
      EXPECT_EQ(list.insert(*this, index, "W3"), 2);
      EXPECT_EQ(list.order(*this), (Names{"W1", "W2", "W3"}));
    }
  }
}

// Every failing call, on a configured processor whose pipeline is built: the
// failure value and the error, then the lists as they were and no rebuild.
TEST_F(WaterMarkConfigTest, FailedOperationsChangeNothing) {
  using Wm = Quendra::IVideoWaterMarkEffects;
  const Quendra::ClipLayout layout = PlainLayout();
  const char* const names[] = {"a", nullptr};
  const char* const values[] = {"1"};
  // The failure value is 64 bits wide so that one signature holds both index results and booleans:
  // -1 for a refused insertion, 0 for a refused removal or count.
  struct Case {
    const char* what;
    std::function<int64_t(Wm*)> call;
    int64_t failure;
    int32_t code;
    const char* message;
  };
  const char* kWatermarkIndex = "Watermark index is out of range";
  // The indices fit the state built in the loop: two watermarks, one clip effect, one effect on
  // watermark 0 and none on watermark 1. So 2 and 1 are the first invalid indices of their lists.
  // Rows with two possible complaints also pin down which one is reported.
  const Case cases[] = {
      {"watermark with a null URL", [&](Wm* w) { return w->InsertWaterMark(0, nullptr, "x", &layout); }, -1,
       ZelkoError::kBadPointer, "Bad pointer"},
      {"watermark with a null layout", [&](Wm* w) { return w->InsertWaterMark(0, "W3", "x", nullptr); }, -1,
       ZelkoError::kBadPointer, "Bad pointer"},
      {"remove watermark at the count", [](Wm* w) { return w->RemoveWaterMark(2); }, 0,
       ZelkoError::kIndexOutOfRange, kWatermarkIndex},
      {"remove watermark 0xFFFFFFFF", [](Wm* w) { return w->RemoveWaterMark(kEnd); }, 0,
       ZelkoError::kIndexOutOfRange, kWatermarkIndex},
      {"clip effect with a null name", [&](Wm* w) { return w->InsertClipEffect(0, nullptr, names, values); }, -1,
       ZelkoError::kBadPointer, "Bad pointer"},
      {"remove clip effect at the count", [](Wm* w) { return w->RemoveClipEffect(1); }, 0,
       ZelkoError::kIndexOutOfRange, "Clip effect index is out of range"},
      {"effect count of watermark 2", [](Wm* w) { return w->GetWaterMarkEffectCount(2); }, 0,
       ZelkoError::kIndexOutOfRange, kWatermarkIndex},
      {"effect on watermark 2 with a null name: the index is checked first",
       [&](Wm* w) { return w->InsertWaterMarkEffect(2, 0, 0, -2, nullptr, names, values); }, -1,
       ZelkoError::kIndexOutOfRange, kWatermarkIndex},
      {"effect with a null name", [&](Wm* w) { return w->InsertWaterMarkEffect(1, 0, 0, -2, nullptr, names, values); },
       -1, ZelkoError::kBadPointer, "Bad pointer"},
      {"remove effect of watermark 2", [](Wm* w) { return w->RemoveWaterMarkEffect(2, 0); }, 0,
       ZelkoError::kIndexOutOfRange, kWatermarkIndex},
      {"remove effect of a watermark without effects", [](Wm* w) { return w->RemoveWaterMarkEffect(1, 0); }, 0,
       ZelkoError::kIndexOutOfRange, "WaterMark effect index is out of range"},
      {"remove effect at the count", [](Wm* w) { return w->RemoveWaterMarkEffect(0, 1); }, 0,
       ZelkoError::kIndexOutOfRange, "WaterMark effect index is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own processor, so a change made by one call cannot hide in the next
    // case.
    Remake();
    AddMark("W1");
    AddMark("W2");
    ASSERT_EQ(wm_->InsertWaterMarkEffect(0, 0, 0, -2, "W1", nullptr, nullptr), 0);
    ASSERT_EQ(wm_->InsertClipEffect(0, "W2", nullptr, nullptr), 0);
    Frame();
    // Baseline taken once the pipeline exists; the second frame must not add to it.
    const size_t requests = manager_.calls().size();
    // Clears the sink so that the code and message below can only come from the call under test.
    fakes::ResetSink();

    EXPECT_EQ(c.call(wm_), c.failure);
    EXPECT_EQ(fakes::SinkCode(), c.code);
    EXPECT_EQ(fakes::SinkMessage(), c.message);
    EXPECT_EQ(wm_->GetWaterMarkCount(), 2);
    EXPECT_EQ(wm_->GetClipEffectCount(), 1);
    EXPECT_EQ(wm_->GetWaterMarkEffectCount(0), 1);
    EXPECT_EQ(wm_->GetWaterMarkEffectCount(1), 0);
    Frame();
    EXPECT_EQ(manager_.calls().size(), requests) << "a failed operation marked the configuration changed";
  }
}

TEST_F(WaterMarkConfigTest, EmptyListsRefuseEveryRemovalAndRead) {
  // Index 0 equals the count of an empty list and is already out of range.
  EXPECT_FALSE(wm_->RemoveWaterMark(0));
  EXPECT_EQ(fakes::SinkMessage(), "Watermark index is out of range");
  EXPECT_FALSE(wm_->RemoveClipEffect(0));
  EXPECT_EQ(fakes::SinkMessage(), "Clip effect index is out of range");
  // The removals above left an error behind. Since 0 is also a valid count, only a fresh error
  // code shows that the next read was refused.
  fakes::ResetSink();
  EXPECT_EQ(wm_->GetWaterMarkEffectCount(0), 0);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kIndexOutOfRange);
  // The refused calls have configured nothing, so the processor still passes frames through.
  EXPECT_EQ(wm_->IsPassThrough(), 1);
}

TEST_F(WaterMarkConfigTest, ANullHtmlTextIsStoredAsNone) {
  EXPECT_EQ(AddMark("W1", nullptr), 0);
  EXPECT_EQ(fakes::SinkCode(), 0);
  Frame();
  // Nothing stands between AddClip and ProcessInPlace in the log: the missing text causes no
  // further call on the compositor.
  EXPECT_EQ(Composite()->log(), (Names{"GetInterface IMontarix", "GetInterface IMontarixClipEffect", "AddClip W1",
                                       "ProcessInPlace"}));
}

// Parameters as a clip effect's processor receives them, in key order.
TEST_F(WaterMarkConfigTest, ParameterListsPairUpToTheFirstNullOfEither) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Paired with 1, 2, 3 this gives b=1, a=2, b=3; the second b is dropped and b stays 1.
  const char* const bab[] = {"b", "a", "b", nullptr};
  // Has no closing null. That works because each name list used with it ends after at most three
  // names, and the null name ends the pairing.
  const char* const v123[] = {"1", "2", "3"};
  const char* const abc[] = {"a", "b", "c", nullptr};
  // Only a=1 survives with the names a, b, c: the null at b ends the list, so c is not paired with
  // 3 either.
  const char* const v1null3[] = {"1", nullptr, "3"};
  const char* const none[] = {nullptr};
  // The two-byte name starts with 0xC3 and must sort last. If bytes were compared as signed, it
  // would come before "B". The empty name is a prefix of all others and sorts first.
  const char* const bytewise[] = {"b", "B", "ab", "a", "\xC3\xA9", "", nullptr};
  const char* const v6[] = {"1", "2", "3", "4", "5", "6"};
  struct Case {
    const char* what;
    const char* const* names;
    const char* const* values;
    Pairs expected;
  };
  const Case cases[] = {
      {"a repeated name keeps its first value", bab, v123, {{"a", "2"}, {"b", "1"}}},
      {"null value list", bab, nullptr, {}},
      {"null name list", nullptr, v123, {}},
      {"empty name list", none, v123, {}},
      {"a null value ends the list", abc, v1null3, {{"a", "1"}}},
      {"byte-wise key order, a prefix first",
       bytewise,
       v6,
       {{"", "6"}, {"B", "2"}, {"a", "4"}, {"ab", "3"}, {"b", "1"}, {"\xC3\xA9", "5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Remake();
    ASSERT_EQ(wm_->InsertClipEffect(0, "W1", c.names, c.values), 0);
    Frame();
    fakes::FakeProc* effect = manager_.LastFakeProc("W1");
    ASSERT_NE(effect, nullptr);
    Pairs got;
    // The calls are compared in the order they were made, so the key order is tested along with
    // the values.
    for (const fakes::ProcCall& call : effect->CallsOf(fakes::ProcCall::kSetProperty)) {
      got.emplace_back(call.name, call.value);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(WaterMarkConfigTest, PassThroughOnlyWithNothingConfigured) {
  EXPECT_EQ(wm_->IsPassThrough(), 1);
  EXPECT_EQ(wm_->GetDeinterlace(), 0);
  EXPECT_TRUE(wm_->SetDeinterlace(1));
  EXPECT_EQ(wm_->GetDeinterlace(), 1);
  EXPECT_EQ(wm_->IsPassThrough(), 0);
  // Any non-zero value is kept as given and ends the pass-through state, negative ones included.
  EXPECT_TRUE(wm_->SetDeinterlace(-7));
  EXPECT_EQ(wm_->GetDeinterlace(), -7);
  EXPECT_EQ(wm_->IsPassThrough(), 0);
  EXPECT_TRUE(wm_->SetDeinterlace(0));
  EXPECT_EQ(wm_->IsPassThrough(), 1);

  AddMark("W1");
  EXPECT_EQ(wm_->IsPassThrough(), 0);
  Frame();  // a built pipeline does not count
  // No frame follows the removal, so the pipeline with the watermark is still built when the
  // answer changes back to 1.
  ASSERT_TRUE(wm_->RemoveWaterMark(0));
  EXPECT_EQ(wm_->IsPassThrough(), 1);

  wm_->InsertClipEffect(0, "W1", nullptr, nullptr);
  EXPECT_EQ(wm_->IsPassThrough(), 0);
  ASSERT_TRUE(wm_->RemoveClipEffect(0));
  EXPECT_EQ(wm_->IsPassThrough(), 1);
}

TEST_F(WaterMarkConfigTest, OffersItsTwoInterfacesByName) {
  EXPECT_EQ(proc_->GetInterface("IVideoProc"), static_cast<void*>(proc_));
  EXPECT_STREQ(proc_->GetName(), "VideoWaterMarkEffects");
  EXPECT_EQ(proc_->GetProcessMode(), kCopyFirst);
  // The processor uses a compositor inside but does not offer its interface; the sink message is
  // the name that was asked for.
  EXPECT_EQ(proc_->GetInterface("IMontarix"), nullptr);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kNotSupported);
  EXPECT_EQ(fakes::SinkMessage(), "IMontarix");
  // Without a manager the factory returns null and reports a bad pointer.
  EXPECT_EQ(CreateVideoProc(nullptr, "VideoWaterMarkEffects"), nullptr);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kBadPointer);
}

}  // namespace
}  // namespace wmtest
