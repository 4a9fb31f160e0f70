// The guard's three catch paths, the exception object and the propagation rule.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/errors.h"
#include "base/guard.h"
#include "fakes/fake_host.h"

namespace {

using Quendra::MethodGuard;

// Serves the tests that read the host's sink. The BaseExceptionTest cases work on exception
// objects directly and need no host.
class ErrorModelTest : public fakes::HostFixture {};

TEST_F(ErrorModelTest, ModuleErrorKeepsTheRaisingSite) {
  int line = 0;
  int result = MethodGuard(
      [&]() -> int {
        // The + 1 names the line of the raise, so the two statements must stay adjacent; anything
        // put between them breaks the line check.
        line = __LINE__ + 1;
        MONTARIX_RAISE(ZelkoError::kBadPointer, "Bad pointer");
      },
      -1);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kBadPointer);
  EXPECT_EQ(fakes::SinkMessage(), "Bad pointer");
  EXPECT_EQ(fakes::SinkLine(), line);
  EXPECT_EQ(fakes::SinkFile(), "errors_test.cpp");
}

// A standard exception carries no source position, so the sink names the guard's own file instead
// of the throwing one. The guard returns the failure value passed as its second argument.
TEST_F(ErrorModelTest, StandardExceptionsReportTheirTextFromTheGuard) {
  bool result = MethodGuard([]() -> bool { throw std::out_of_range("vector::at: index 7"); }, false);
  EXPECT_FALSE(result);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kStdException);
  EXPECT_EQ(fakes::SinkMessage(), "vector::at: index 7");
  EXPECT_EQ(fakes::SinkFile(), "guard.cpp");

  // The form without a failure value serves callables that return nothing. The text of bad_alloc
  // differs between standard libraries, so it is compared with what() and not with a literal.
  MethodGuard([] { throw std::bad_alloc(); });
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kStdException);
  EXPECT_EQ(fakes::SinkMessage(), std::bad_alloc().what());
}

// An int has no message to pass on, so the guard supplies a fixed text and the general failure
// code. The cast gives the null failure value the same type as the callable's result.
TEST_F(ErrorModelTest, AnythingElseIsAnUnknownException) {
  const char* result = MethodGuard([]() -> const char* { throw 42; }, static_cast<const char*>(nullptr));
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kFailure);
  EXPECT_EQ(fakes::SinkMessage(), "Unknown exception");
  EXPECT_EQ(fakes::SinkFile(), "guard.cpp");
}

// The guard does not clear the sink on entry or on success: an older error is still there after a
// call that returned 5.
TEST_F(ErrorModelTest, SuccessLeavesTheSinkAlone) {
  fakes::Sink().SetError(ZelkoError::kNotFound, "older", 9, "old.cpp");
  EXPECT_EQ(MethodGuard([] { return 5; }, -1), 5);
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kNotFound);
  EXPECT_EQ(fakes::SinkMessage(), "older");
}

// Clear resets the code and the text but leaves the place where the error was raised.
TEST(BaseExceptionTest, ClearKeepsLineAndFile) {
  CBaseException error(ZelkoError::kNotFound, "gone", 42, "clip.cpp");
  error.Clear();
  int32_t line = 0;
  EXPECT_EQ(error.GetCode(), 0);
  EXPECT_STREQ(error.GetMessage(), "");
  EXPECT_STREQ(error.GetLocation(&line), "clip.cpp");
  EXPECT_EQ(line, 42);
}

TEST(BaseExceptionTest, CopiesAndNullTexts) {
  CBaseException error(ZelkoError::kFailure, nullptr, 3, nullptr);
  EXPECT_STREQ(error.GetMessage(), "");
  // Copying an object onto itself must not lose its contents.
  error.CopyFrom(&error);
  EXPECT_EQ(error.GetCode(), ZelkoError::kFailure);

  CBaseException other(ZelkoError::kValueOutOfRange, "range", 8, "a.cpp");
  error.CopyFrom(&other);
  CBaseException copy = error;
  int32_t line = 0;
  EXPECT_EQ(copy.GetCode(), ZelkoError::kValueOutOfRange);
  EXPECT_STREQ(copy.GetMessage(), "range");
  EXPECT_STREQ(copy.GetLocation(&line), "a.cpp");
  EXPECT_EQ(line, 8);

  // Catching by the interface type shows that a thrown copy still reaches handlers that know only
  // IZelkoException.
  try {
    throw copy;
  } catch (IZelkoException& caught) {
    EXPECT_EQ(caught.GetCode(), ZelkoError::kValueOutOfRange);
  }
}

// The sink already holds an error, so the macro's own code and text are dropped and the host's
// code, message, line and file all survive the trip through the guard.
TEST_F(ErrorModelTest, HostFailurePassesOnTheSinksErrorUnchanged) {
  fakes::Sink().SetError(ZelkoError::kNotSupported, "codec missing", 77, "host_source.cpp");
  MethodGuard([] { MONTARIX_RAISE_HOST_FAILURE(ZelkoError::kFailure, "Can't create video source from the URL"); });
  int32_t line = 0;
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kNotSupported);
  EXPECT_EQ(fakes::SinkMessage(), "codec missing");
  EXPECT_STREQ(fakes::Sink().GetLocation(&line), "host_source.cpp");
  EXPECT_EQ(line, 77);
}

// Here nothing has set the sink beforehand, so the macro falls back on the code and text it was
// given, and the location is that of the raise.
TEST_F(ErrorModelTest, HostFailureWithAClearSinkRaisesTheCallersError) {
  MethodGuard([] { MONTARIX_RAISE_HOST_FAILURE(ZelkoError::kFailure, "Can't create video source from the URL"); });
  EXPECT_EQ(fakes::SinkCode(), ZelkoError::kFailure);
  EXPECT_EQ(fakes::SinkMessage(), "Can't create video source from the URL");
  EXPECT_EQ(fakes::SinkFile(), "errors_test.cpp");
}

}  // namespace
