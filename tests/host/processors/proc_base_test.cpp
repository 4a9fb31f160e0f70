// The face every built-in processor shows: registry, names, interfaces,
// declared properties and their errors, and the host's string lists.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processors/host_strings.h"
#include "processors/registry.h"
#include "test_frames.h"

namespace {

using qtest::ClearSink;
using qtest::ProcPtr;
using qtest::SinkCode;
using qtest::SinkMessage;

// Copies the names out before releasing the list, because the strings are read through the list's
// own elements. The list is the caller's to release, the elements are not. A null list gives an
// empty vector.
std::vector<std::string> PropertyNames(Quendra::IVideoProc* proc) {
  std::vector<std::string> names;
  IStrings* list = proc->GetPropertyNames();
  if (list == nullptr) return names;
  for (int32_t i = 0; i < list->GetCount(); ++i) names.emplace_back(list->GetAt(i)->CStr());
  list->Release();
  return names;
}

TEST(BuiltinRegistry, KnowsEveryEffectAndTransitionWithTheCommonFace) {
  const std::vector<std::string> expected = {"Blur",    "Brightness", "Fade",  "FadeIn", "FadeOut", "Grayscale",
                                             "Opacity", "Rotate",     "Slide", "Tile",   "Wipe"};
  // The whole vector is compared, so a new processor has to be added here too, at its place in
  // alphabetical order.
  EXPECT_EQ(qhost::BuiltinProcNames(), expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    ProcPtr proc(qhost::CreateBuiltinProc(name.c_str()));
    ASSERT_TRUE(proc);
    EXPECT_STREQ(proc->GetName(), name.c_str());
    EXPECT_EQ(proc->GetKindCode(), 1);
    // The pictures of another size are new pictures each time.
    const bool resizes = name == "Rotate" || name == "Tile";
    // Mode 4 is the value the geometry tests know as kCopy. A new processor whose output differs
    // in size from its input belongs in the condition above.
    EXPECT_EQ(proc->GetProcessMode(), resizes ? 4 : 2);
    // GetInterface returns an untyped pointer that callers cast straight back, so it must be the
    // address of the IVideoProc part itself.
    EXPECT_EQ(proc->GetInterface("IVideoProc"), static_cast<void*>(proc.get()));
    const std::vector<std::string> names = PropertyNames(proc.get());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "duration"), names.end());
  }
}

TEST(BuiltinRegistry, UnknownNamesMakeNothing) {
  EXPECT_EQ(qhost::CreateBuiltinProc("blur"), nullptr);  // case-sensitive
  EXPECT_EQ(qhost::CreateBuiltinProc("VideoComposite"), nullptr);
  EXPECT_EQ(qhost::CreateBuiltinProc(""), nullptr);
  EXPECT_EQ(qhost::CreateBuiltinProc(nullptr), nullptr);
}

TEST(BuiltinProc, InterfacesOtherThanIVideoProcAreRefusedByName) {
  ProcPtr proc(qtest::Make("Grayscale"));
  // Names must match exactly: "ivideoproc" differs from a supported name only in case. The message
  // is the bare name that was asked for.
  for (const char* name : {"IAVProc", "ivideoproc", "IMontarix"}) {
    ClearSink();
    EXPECT_EQ(proc->GetInterface(name), nullptr);
    EXPECT_EQ(SinkCode(), 10021009);
    EXPECT_EQ(SinkMessage(), name);
  }
  // A null name is a different error from an unknown one, with its own code and a fixed message.
  ClearSink();
  EXPECT_EQ(proc->GetInterface(nullptr), nullptr);
  EXPECT_EQ(SinkCode(), 10021003);
  EXPECT_EQ(SinkMessage(), "Bad pointer");
}

TEST(BuiltinProc, UndeclaredPropertiesAreReportedAsMissing) {
  ProcPtr proc(qtest::Make("Grayscale"));
  ClearSink();
  // Opacity declares "alpha" but Grayscale does not: properties belong to each processor and are
  // not shared by all.
  EXPECT_FALSE(proc->SetProperty("alpha", "3"));
  EXPECT_EQ(SinkCode(), 10021005);
  EXPECT_EQ(SinkMessage(), "Property with name(alpha) does not exist");
  ClearSink();
  // The odd start value shows that a failed lookup leaves the caller's type variable untouched.
  // "Duration" fails on its capital letter alone.
  int32_t type = -7;
  EXPECT_EQ(proc->GetProperty("Duration", &type), nullptr);
  EXPECT_EQ(SinkCode(), 10021005);
  EXPECT_EQ(SinkMessage(), "Property with name(Duration) does not exist");
  EXPECT_EQ(type, -7);
  ClearSink();
  EXPECT_FALSE(proc->SetProperty(nullptr, "1"));
  EXPECT_EQ(SinkCode(), 10021003);
  ClearSink();
  // The name is declared here, so the error can only come from the null value.
  EXPECT_FALSE(proc->SetProperty("duration", nullptr));
  EXPECT_EQ(SinkCode(), 10021003);
  EXPECT_EQ(proc->GetProperty(nullptr, nullptr), nullptr);
}

// One row is one SetProperty call on a fresh processor. The accepted flag decides the return
// value, the error code and the text expected afterwards.
struct PropertyCase {
  const char* proc;
  const char* name;
  const char* value;
  bool accepted;
};

// Values are read whole: a refused one reports 10021010 and leaves the text
// (and the value in use) as they were.
TEST(BuiltinProc, PropertiesAcceptTheirRangeAndRefuseTheRest) {
  // Blanks around a number are allowed, but trailing letters and empty text are not. 99999999999
  // does not fit in 32 bits. Alpha takes fractions such as 127.6, while the whole-number radius
  // refuses 1.5. The pairs 64 and 65 for radius, and 255 and 256 for alpha (255 being its
  // default), mark the upper ends. Directions are case-sensitive.
  const PropertyCase cases[] = {
      {"FadeIn", "duration", "1500", true},     {"FadeIn", "duration", "-2", true},
      {"FadeIn", "duration", " 40 ", true},     {"FadeIn", "duration", "12abc", false},
      {"FadeIn", "duration", "", false},        {"FadeIn", "duration", "99999999999", false},
      {"Opacity", "alpha", "128", true},        {"Opacity", "alpha", "127.6", true},
      {"Opacity", "alpha", "0", true},          {"Opacity", "alpha", "256", false},
      {"Opacity", "alpha", "-1", false},        {"Opacity", "alpha", "nan", false},
      {"Blur", "radius", "64", true},           {"Blur", "radius", "65", false},
      {"Blur", "radius", "-1", false},          {"Blur", "radius", "1.5", false},
      {"Brightness", "amount", "-255", true},   {"Brightness", "amount", "+40", true},
      {"Brightness", "amount", "256", false},   {"Wipe", "direction", "up", true},
      {"Wipe", "direction", "Up", false},       {"Slide", "direction", "diagonal", false},
      {"Slide", "direction", "right", true},    {"Fade", "duration", "0", true},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(std::string(c.proc) + " " + c.name + "=" + c.value);
    ProcPtr proc(qtest::Make(c.proc));
    // Held as a std::string, because the pointer returned by GetProperty may not outlast the next
    // SetProperty.
    const std::string before = proc->GetProperty(c.name, nullptr);
    ClearSink();
    EXPECT_EQ(proc->SetProperty(c.name, c.value), c.accepted);
    EXPECT_EQ(SinkCode(), c.accepted ? 0 : 10021010);
    // An accepted text reads back exactly as it was given: " 40 " keeps its blanks and "+40" its
    // sign.
    EXPECT_EQ(proc->GetProperty(c.name, nullptr), c.accepted ? std::string(c.value) : before);
  }
}

TEST(BuiltinProc, PropertiesReportTheirTypeAndDefaults) {
  struct Expect {
    const char* proc;
    const char* name;
    const char* text;
    // The expected type code: 1 for the fractional alpha, 3 for whole numbers and 0 for the
    // direction words.
    int32_t type;
  } const expected[] = {
      {"Opacity", "alpha", "255", 1},   {"Blur", "radius", "2", 3},
      {"Brightness", "amount", "0", 3}, {"Wipe", "direction", "right", 0},
      {"Slide", "direction", "left", 0}, {"FadeOut", "duration", "1000", 3},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(std::string(e.proc) + " " + e.name);
    ProcPtr proc(qtest::Make(e.proc));
    int32_t type = -1;
    EXPECT_STREQ(proc->GetProperty(e.name, &type), e.text);
    EXPECT_EQ(type, e.type);
  }
  ProcPtr blur(qtest::Make("Blur"));
  EXPECT_EQ(PropertyNames(blur.get()), (std::vector<std::string>{"duration", "radius"}));
}

TEST(HostStrings, FollowTheListContract) {
  // The list counts its references, so it ends with Release and not with delete.
  auto* list = new qhost::HostStrings();
  // An insert position may be at most the count. Position 1 of an empty list is refused, while
  // position 0 appends.
  EXPECT_EQ(list->InsertText(1, "a"), -1);
  EXPECT_EQ(SinkCode(), 10021000);
  EXPECT_EQ(list->InsertText(0, "b"), 0);
  EXPECT_EQ(list->AddText("IVideoProc"), 1);
  EXPECT_EQ(list->GetCount(), 2);
  // There is no ClearSink since the failed insert, so the code can only be 0 because a later
  // successful call reset it.
  EXPECT_EQ(SinkCode(), 0);
  IString* held = list->GetAt(0);
  // The same string object cannot be in the list twice. The list releases each element it holds,
  // and this one was added once.
  EXPECT_EQ(list->Add(held), -1);
  EXPECT_EQ(SinkCode(), 10021002);
  EXPECT_EQ(list->FindText("ivideoproc"), -1);
  EXPECT_EQ(SinkCode(), 10021005);
  EXPECT_EQ(list->FindText("IVideoProc"), 1);
  // With two elements the last index is 1, so 2 is refused and nothing is removed. Removing index
  // 0 then moves the second element down to 0.
  EXPECT_FALSE(list->Remove(2));
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(list->Remove(0));
  EXPECT_STREQ(list->GetAt(0)->CStr(), "IVideoProc");
  EXPECT_EQ(list->GetAt(5), nullptr);
  auto* text = new qhost::HostString();
  // The length is the number of bytes given, zeros included, but a reader of CStr stops at the
  // first zero and sees only "a".
  text->AssignData("a\0b", 3);
  EXPECT_EQ(text->Length(), 3);
  EXPECT_STREQ(text->CStr(), "a");
  EXPECT_EQ(list->Add(text), 1);
  list->Release();  // releases both elements
}

}  // namespace
