// The URL text that reaches the manager for each URL given to AddClip.
#include "composite_fixture.h"

namespace composite_test {
namespace {

// One URL as a caller passes it to AddClip, and the exact text the manager must then be asked for.
struct UrlCase {
  const char* given;
  const char* handed;
};

constexpr UrlCase kUrlCases[] = {
    {"clip.avi", "clip.avi?astreamid=-1"},
    {"file://d:/media/a.mpg?astreamid=3", "file://d:/media/a.mpg?astreamid=-1"},
    {"proto://server/app/s?x=1&&y=&=z&astreamid=2&astreamid=7&w=5=6",
     "proto://server/app/s?x=1&astreamid=-1&astreamid=7&w=5"},
    {"a.avi?", "a.avi?astreamid=-1"},
    {"a.avi?x", "a.avi?astreamid=-1"},
    {"://a.avi", "a.avi?astreamid=-1"},
    {"a.avi?src=file://b", "a.avi?src=file://b?astreamid=-1"},
    {"x.avi?AStreamId=5", "x.avi?AStreamId=5&astreamid=-1"},
    {"", "?astreamid=-1"},
    // Blanks, percent signs and case stay as they are.
    {"My File%20.avi?q=A B", "My File%20.avi?q=A B&astreamid=-1"},
};

using SourceUrlTest = CompositeTest;

TEST_F(SourceUrlTest, ManagerReceivesTheRewrittenUrl) {
  for (const UrlCase& c : kUrlCases) {
    manager_.AddSource(c.handed, EvenMarkedFrames(1, 40));
    const ClipLayout layout = Layout(0, -1);
    EXPECT_GE(clips_->AddClip(c.given, &layout), 0) << c.given;
  }
  std::vector<std::string> expected;
  for (const UrlCase& c : kUrlCases) expected.push_back(c.handed);
  // Comparing whole lists also fixes the order and the number of requests: one per AddClip, with
  // no retry under the given text.
  EXPECT_EQ(manager_.SourceUrls(), expected);
  for (const auto& call : manager_.calls()) {
    EXPECT_EQ(call.flags, 0);
    EXPECT_TRUE(call.streamPlaces);
    EXPECT_TRUE(call.reservedNull);
  }
}

}  // namespace
}  // namespace composite_test
