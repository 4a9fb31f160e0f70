// CreateVideoProc: argument order, exact names and the not-found message.
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_host.h"
#include "quendra/media.h"

namespace {

class FactoryTest : public fakes::HostFixture {
 protected:
  // Records the calls made on it, which lets the refusal test show that the host was not asked for
  // anything.
  fakes::FakeManager manager_;
};

// One refused call: the arguments, then the exact code and text expected in the sink.
struct RefusedName {
  bool nullManager;
  const char* name;
  int32_t code;
  const char* message;
};

// The first row pairs a null manager with an unknown name and still expects the bad pointer, so
// the pointer checks come before the name lookup. Names must match in case and length. "%s%d%n"
// has to come back literally, which fails if the name is ever used as a format string.
TEST_F(FactoryTest, RefusesBadArgumentsInOrder) {
  const RefusedName cases[] = {
      {true, "Nope", ZelkoError::kBadPointer, "Bad pointer"},
      {true, nullptr, ZelkoError::kBadPointer, "Bad pointer"},
      {false, nullptr, ZelkoError::kBadPointer, "Bad pointer"},
      {false, "videocomposite", ZelkoError::kNotFound, "Video processor with the name videocomposite not found"},
      {false, "", ZelkoError::kNotFound, "Video processor with the name  not found"},
      {false, "VideoComposite ", ZelkoError::kNotFound, "Video processor with the name VideoComposite  not found"},
      {false, "%s%d%n", ZelkoError::kNotFound, "Video processor with the name %s%d%n not found"},
      {false, "IVideoProc", ZelkoError::kNotFound, "Video processor with the name IVideoProc not found"},
  };
  for (const RefusedName& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Without the reset, a row could pass on the error left by the row before it.
    fakes::ResetSink();
    Quendra::IVideoProc* proc = CreateVideoProc(c.nullManager ? nullptr : &manager_, c.name);
    EXPECT_EQ(proc, nullptr);
    EXPECT_EQ(fakes::SinkCode(), c.code);
    EXPECT_EQ(fakes::SinkMessage(), c.message);
  }
  EXPECT_TRUE(manager_.calls().empty());
}

// Two processors of the same name must be distinct objects, and each must give its own address as
// its "IVideoProc" interface.
TEST_F(FactoryTest, EachCallMakesAnIndependentProcessor) {
  for (const char* name : {"VideoComposite", "VideoWaterMarkEffects"}) {
    SCOPED_TRACE(name);
    Quendra::IVideoProc* first = CreateVideoProc(&manager_, name);
    Quendra::IVideoProc* second = CreateVideoProc(&manager_, name);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first->GetName(), name);
    EXPECT_EQ(first->GetInterface("IVideoProc"), static_cast<void*>(first));
    EXPECT_EQ(first->GetKindCode(), 1);
    EXPECT_EQ(first->GetProcessMode(), 2);

    // Neither processor declares a property or registers "IAVProc".
    EXPECT_FALSE(first->SetProperty("duration", "1000"));
    EXPECT_EQ(fakes::SinkCode(), ZelkoError::kNotFound);
    EXPECT_EQ(fakes::SinkMessage(), "Property with name(duration) does not exist");
    // Having no properties gives an empty list, not null, and the caller still has to release it.
    IStrings* names = first->GetPropertyNames();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->GetCount(), 0);
    names->Release();
    // An unregistered interface is reported as not supported, with the bare name as the message,
    // unlike the not-found code of a missing property.
    for (const char* missing : {"IAVProc", "ivideoproc"}) {
      EXPECT_EQ(first->GetInterface(missing), nullptr);
      EXPECT_EQ(fakes::SinkCode(), ZelkoError::kNotSupported);
      EXPECT_EQ(fakes::SinkMessage(), missing);
    }
    // The caller owns both processors and releases each one separately.
    first->Release();
    second->Release();
  }
}

}  // namespace
