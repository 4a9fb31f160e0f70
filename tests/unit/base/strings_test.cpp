// The text list: indices, identity, ownership and when it clears the sink.
#include <gtest/gtest.h>

#include <string>

#include "base/strings.h"
#include "fakes/fake_host.h"

namespace {

// A host's own text object that counts its releases.
class HostText : public IString {
 public:
  // Both pointers are borrowed, so the text and the counter must outlive the object. Several
  // objects may share one counter.
  HostText(const char* text, int* releases) : text_(text), releases_(releases) {}
  const char* CStr() override { return text_; }
  void Assign(const char*) override {}
  // Length and Size give 0 on purpose or not alike for every text, so a lookup that finds these
  // objects must be comparing the characters.
  int32_t Length() override { return 0; }
  int32_t Size() override { return 0; }
  const char* Data() override { return text_; }
  void AssignData(const char*, int32_t) override {}
  void Append(const char*) override {}
  void AppendData(const char*, int32_t) override {}
  void Clear() override {}
  bool IsEmpty() override { return false; }
  // Counts instead of deleting, because the tests place these objects on the stack.
  void Release() override { ++*releases_; }

 private:
  const char* text_;
  int* releases_;
};

class StringsTest : public fakes::HostFixture {
 protected:
  // Release the list while the host fixture is still set up, then let the base class finish.
  void TearDown() override {
    list_->Release();
    fakes::HostFixture::TearDown();
  }
  void ExpectSink(int32_t code, const char* message) {
    EXPECT_EQ(fakes::SinkCode(), code);
    EXPECT_EQ(fakes::SinkMessage(), message);
  }
  CStringsImpl* list_ = new CStringsImpl;
};

// Valid positions run from 0 to the count, so 1 is refused while the list is empty and 0 appends.
// Duplicates are judged by object, not by text. Inserting c at 0 moves a to 1 and b to 2, yet
// Find(&b) gives 1 because a has the same text.
TEST_F(StringsTest, InsertChecksPointerIndexAndIdentity) {
  int releases = 0;
  HostText a("IVideoProc", &releases), b("IVideoProc", &releases), c("x", &releases);
  EXPECT_EQ(list_->Insert(1, &a), -1);
  ExpectSink(ZelkoError::kIndexOutOfRange, "Bad index");
  EXPECT_EQ(list_->Insert(-1, &a), -1);
  EXPECT_EQ(list_->Insert(0, nullptr), -1);
  ExpectSink(ZelkoError::kBadPointer, "Bad pointer");
  EXPECT_EQ(list_->Insert(0, &a), 0);
  EXPECT_EQ(fakes::SinkCode(), 0);  // cleared at entry
  EXPECT_EQ(list_->Add(&a), -1);
  ExpectSink(ZelkoError::kAlreadyPresent, "Resource duplicated");
  EXPECT_EQ(list_->Add(&b), 1);  // equal text, distinct object
  EXPECT_EQ(list_->Insert(0, &c), 0);
  EXPECT_EQ(list_->FindText("IVideoProc"), 1);
  EXPECT_EQ(list_->Find(&b), 1);  // matched by text: the lower index
  EXPECT_EQ(list_->GetCount(), 3);
  // The list must be emptied here, while a, b and c still exist; TearDown runs after they are
  // gone. A total of exactly 3 also shows that the refused insertions released nothing.
  list_->RemoveAll();
  EXPECT_EQ(releases, 3);
  EXPECT_EQ(list_->GetCount(), 0);
}

// An index equal to the count is out of range for Remove and GetAt, though insertion accepts it.
// Removing "a" moves "b" to 0; "front" then goes before it, and the refused insertion at 5 leaves
// the count at 2.
TEST_F(StringsTest, RemoveAndGetAtCheckTheirIndex) {
  list_->AddText("a");
  list_->AddText("b");
  EXPECT_FALSE(list_->Remove(2));
  ExpectSink(ZelkoError::kIndexOutOfRange, "Bad index");
  EXPECT_EQ(list_->GetCount(), 2);
  EXPECT_EQ(list_->GetAt(2), nullptr);
  EXPECT_EQ(list_->GetAt(-1), nullptr);
  EXPECT_TRUE(list_->Remove(0));
  EXPECT_STREQ(list_->GetAt(0)->CStr(), "b");
  EXPECT_EQ(list_->InsertText(0, "front"), 0);
  EXPECT_EQ(list_->InsertText(5, "far"), -1);
  ExpectSink(ZelkoError::kIndexOutOfRange, "Bad index");
  EXPECT_EQ(list_->GetCount(), 2);
}

// A miss and a null argument give the same -1, so the sink's code is what tells them apart. The
// refused AddText must not leave an empty element behind.
TEST_F(StringsTest, LookupsAreExactAndReportMisses) {
  list_->AddText("IVideoProc");
  EXPECT_EQ(list_->FindText("ivideoproc"), -1);
  ExpectSink(ZelkoError::kNotFound, "The request resource does not exist");
  EXPECT_EQ(list_->FindText(nullptr), -1);
  ExpectSink(ZelkoError::kBadPointer, "Bad pointer");
  EXPECT_EQ(list_->Find(nullptr), -1);
  EXPECT_EQ(list_->AddText(nullptr), -1);
  ExpectSink(ZelkoError::kBadPointer, "Bad pointer");
  EXPECT_EQ(list_->GetCount(), 1);
}

// GetCount succeeds and still clears the sink, so an error has to be read before asking for the
// count. That is why the older error is checked between the two calls.
TEST_F(StringsTest, OnlyGetAtLeavesTheSinkAsItWas) {
  list_->AddText("a");
  fakes::Sink().SetError(ZelkoError::kFailure, "older", 1, "f");
  EXPECT_NE(list_->GetAt(0), nullptr);
  ExpectSink(ZelkoError::kFailure, "older");
  EXPECT_EQ(list_->GetCount(), 1);
  EXPECT_EQ(fakes::SinkCode(), 0);
}

// The length is counted, not found by a terminator: "ab\0cd" holds 5 bytes while CStr reads as
// "ab". Appending "ef" and then one byte of "gh" gives 5 + 2 + 1 = 8.
TEST(StringTest, CountedBytesMayHoldZeros) {
  CStringImpl* text = new CStringImpl;
  EXPECT_TRUE(text->IsEmpty());
  text->AssignData("ab\0cd", 5);
  EXPECT_EQ(text->Length(), 5);
  EXPECT_EQ(text->Size(), 5);
  EXPECT_STREQ(text->CStr(), "ab");
  EXPECT_EQ(text->Data(), text->CStr());
  text->Append("ef");
  text->AppendData("gh", 1);
  // Both strings are built with an explicit length, since building from a plain pointer would stop
  // at the zero byte.
  EXPECT_EQ(std::string(text->Data(), text->Length()), std::string("ab\0cdefg", 8));
  text->Clear();
  EXPECT_TRUE(text->IsEmpty());
  text->Release();
}

}  // namespace
