// The processor base: interface registry, typed text properties, and the
// IVideoProc route to the same operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/base_av_proc.h"
#include "fakes/fake_host.h"

namespace {

namespace PropertyType = Quendra::PropertyType;
using Quendra::PropertyValue;

// A processor with a few declared properties, as a host processor would have.
class TestProc : public Quendra::CBaseVideoProc {
 public:
  // Registers one interface name twice and declares five properties out of name order, so the
  // duplicate rule and the sorting can be tested without further setup.
  TestProc() : CBaseVideoProc("TestProc") {
    RegisterInterface("IVideoProc", AsVideoProc());
    RegisterInterface("IVideoProc", &shadow_);  // a second registration is dropped
    DeclareProperty("count", PropertyType::kInt32, "0");
    DeclareProperty("big", PropertyType::kInt64, "0");
    DeclareProperty("small", PropertyType::kInt16, "0");
    DeclareProperty("ratio", PropertyType::kDouble, "0");
    DeclareProperty("Zebra", 9, "z");
  }

  // Copies the stored number out as raw bytes. T must be the type the property was declared with,
  // and the name must be declared, because the result of FindProperty is used without a check.
  template <typename T>
  T Value(const char* name) const {
    T value;
    std::memcpy(&value, FindProperty(name)->value, sizeof value);
    return value;
  }

  bool Seek(int32_t) override { return true; }
  int32_t CanSeek() override { return 0; }
  Quendra::IVideoFrame* ProcessCopy(const Quendra::FramePlacement&, int32_t, Quendra::IVideoFrame* f) override {
    return f;
  }
  void ProcessInPlace(const Quendra::FramePlacement&, int32_t, Quendra::IVideoFrame*) override {}
  void ComposeOnto(const Quendra::FramePlacement&, int32_t, Quendra::IVideoFrame*, Quendra::IVideoFrame*) override {}

 private:
  // Its address gives the second registration a pointer unlike the first, so a lookup that
  // returned it would fail the identity check.
  int shadow_ = 0;
};

class BaseProcTest : public fakes::HostFixture {
 protected:
  TestProc* proc_ = new TestProc;
  void TearDown() override {
    // The processor is given up through Release, before the host fixture is dismantled.
    proc_->Release();
    fakes::HostFixture::TearDown();
  }
};

// The trailing space shows that names must match to the last byte, and the refused name itself
// becomes the message. A null name counts as a bad pointer, not as an unknown interface.
TEST_F(BaseProcTest, RegistryLookupIsExactAndFirstWins) {
  Quendra::IVideoProc* video = proc_->AsVideoProc();
  EXPECT_EQ(video->GetInterface("IVideoProc"), static_cast<void*>(video));
  EXPECT_EQ(proc_->GetInterface("IVideoProc "), nullptr);
  EXPECT_EQ(fakes::SinkMessage(), "IVideoProc ");
  EXPECT_EQ(video->GetInterface(nullptr), nullptr);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kBadPointer);
}

// Text and number are kept separately. "12abc" is stored whole while its leading digits give 12;
// "letters" replaces the text but has no number to read, so 12 stays. The type output may be null.
TEST_F(BaseProcTest, Int32PropertyKeepsTextAndLastNumber) {
  Quendra::IVideoProc* video = proc_->AsVideoProc();
  EXPECT_TRUE(video->SetProperty("count", "12abc"));
  EXPECT_EQ(proc_->Value<int32_t>("count"), 12);
  int32_t type = 0;
  EXPECT_STREQ(video->GetProperty("count", &type), "12abc");
  EXPECT_EQ(type, PropertyType::kInt32);

  EXPECT_TRUE(proc_->SetProperty("count", "letters"));
  EXPECT_EQ(proc_->Value<int32_t>("count"), 12);
  EXPECT_STREQ(proc_->GetProperty("count", nullptr), "letters");
}

struct Conversion {
  const char* name;
  const char* text;
  double expected;  // all cases are exact in a double
};

TEST_F(BaseProcTest, ConvertsEachTypeAndIgnoresWhatCannotBeRead) {
  // The rows share one processor, so their order matters: a text that cannot be read expects the
  // number left by the row above it with the same name. "40000" does not fit 16 bits and keeps
  // 32767, and the empty text keeps 25. Prefixes choose the base: "0x10" is 16 and "010" is 8.
  const Conversion cases[] = {
      {"count", "  -42 trailing", -42},     {"count", "99999999999", -42},  // out of range: kept
      {"big", "0x10", 16},                  {"big", "010", 8},
      {"big", "-9000000000", -9000000000.0}, {"small", "32767", 32767},
      {"small", "40000", 32767},            {"ratio", " 2.5e1x", 25},
      {"ratio", "", 25},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " <- '" + c.text + "'");
    // Setting succeeds even when no number can be read, since the text is stored either way.
    ASSERT_TRUE(proc_->SetProperty(c.name, c.text));
    EXPECT_STREQ(proc_->GetProperty(c.name, nullptr), c.text);
    double value = 0;
    // Each property is read back at its declared width, as Value copies exactly that many bytes.
    if (!std::strcmp(c.name, "count")) value = proc_->Value<int32_t>(c.name);
    if (!std::strcmp(c.name, "big")) value = static_cast<double>(proc_->Value<int64_t>(c.name));
    if (!std::strcmp(c.name, "small")) value = proc_->Value<int16_t>(c.name);
    if (!std::strcmp(c.name, "ratio")) value = proc_->Value<double>(c.name);
    EXPECT_EQ(value, c.expected);
  }
}

// Lookup is case-sensitive, so "Count" misses "count". A null name or text is refused as a bad
// pointer before anything is stored.
TEST_F(BaseProcTest, MissingPropertiesAndNullArguments) {
  EXPECT_FALSE(proc_->SetProperty("Count", "1"));
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kNotFound);
  EXPECT_EQ(fakes::SinkMessage(), "Property with name(Count) does not exist");
  EXPECT_EQ(proc_->GetProperty("nothing", nullptr), nullptr);
  EXPECT_EQ(fakes::SinkMessage(), "Property with name(nothing) does not exist");
  EXPECT_FALSE(proc_->SetProperty("count", nullptr));
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kBadPointer);
  EXPECT_FALSE(proc_->SetProperty(nullptr, "1"));
  EXPECT_EQ(proc_->GetProperty(nullptr, nullptr), nullptr);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kBadPointer);
  EXPECT_STREQ(proc_->GetProperty("count", nullptr), "0");  // unchanged by the failures
}

// Sorting compares bytes, so upper-case "Zebra" (Z is 0x5A) comes before "big" (b is 0x62),
// although it was declared last.
TEST_F(BaseProcTest, PropertyNamesComeInByteOrder) {
  IStrings* names = proc_->AsVideoProc()->GetPropertyNames();
  ASSERT_NE(names, nullptr);
  const char* expected[] = {"Zebra", "big", "count", "ratio", "small"};
  ASSERT_EQ(names->GetCount(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_STREQ(names->GetAt(i)->CStr(), expected[i]);
  // The caller owns the returned list and must release it.
  names->Release();
}

}  // namespace
