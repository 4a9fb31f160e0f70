// The manager: reading URLs, loading the plug-in, making processors by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "media_maker.h"
#include "processors/registry.h"
#include "quendra/host_api.h"
#include "quendra/source_url.h"

namespace {

using qhost::SourceRequest;

// Stands in for the disk. The name with a '?' in it lets the cases show that an existing file is
// taken by its full name.
const std::set<std::string> kExistingFiles = {"/media/odd?name=1.png", "/media/a b.png"};

bool FakeExists(const std::string& path) { return kExistingFiles.count(path) != 0; }

// One URL and what parsing it must give. When ok is false the remaining fields are not compared.
struct UrlCase {
  std::string url;
  bool ok;
  bool synthetic;
  std::string scheme;
  std::string path;
  int32_t audio;  // -2: not given
  int32_t video;
  std::vector<std::pair<std::string, std::string>> params;
};

TEST(SourceUrlTest, ReadsPathsFileUrlsSyntheticSchemesAndHostParameters) {
  // A query is cut off only when it holds a host parameter, astreamid or vstreamid. So "/m/q?x=1"
  // stays whole, while "/m/clip.mp4?x=1&astreamid=-1&vstreamid=2" becomes "/m/clip.mp4" and loses
  // x=1 too. With two question marks the last one starts the query. Synthetic schemes keep their
  // other parameters in order, but drop empty ones and ones without '='.
  const std::vector<UrlCase> cases = {
      {"clip.avi", true, false, "", "clip.avi", -2, -1, {}},
      {"clip.avi?astreamid=-1", true, false, "", "clip.avi", -1, -1, {}},
      {"/m/clip.mp4?x=1&astreamid=-1&vstreamid=2", true, false, "", "/m/clip.mp4", -1, 2, {}},
      {"file:///m/clip.mp4?astreamid=-1", true, false, "", "/m/clip.mp4", -1, -1, {}},
      {"file://localhost/m/a%20b.mp4", true, false, "", "/m/a b.mp4", -2, -1, {}},
      {"file://d:/media/a.mpg?astreamid=-1", true, false, "", "d:/media/a.mpg", -1, -1, {}},
      // '?' stays in the name unless a query of the host's own follows it.
      {"/m/what?.mp4", true, false, "", "/m/what?.mp4", -2, -1, {}},
      {"/m/q?x=1", true, false, "", "/m/q?x=1", -2, -1, {}},
      {"/m/a?b=c.mp4?astreamid=-1", true, false, "", "/m/a?b=c.mp4", -1, -1, {}},
      {"/media/odd?name=1.png", true, false, "", "/media/odd?name=1.png", -2, -1, {}},
      {"/media/odd?name=1.png?astreamid=-1", true, false, "", "/media/odd?name=1.png", -1, -1, {}},
      {"/m/x.avi?AStreamId=5&astreamid=-1", true, false, "", "/m/x.avi", -1, -1, {}},
      {"color:#ff000080?width=64&height=32&duration=500&astreamid=-1", true, true, "color", "#ff000080", -1, -1,
       {{"width", "64"}, {"height", "32"}, {"duration", "500"}}},
      {"text:?size=20&font=Sans Bold&&x&astreamid=-1", true, true, "text", "", -1, -1,
       {{"size", "20"}, {"font", "Sans Bold"}}},
      {"html:<b>hi</b>", true, true, "html", "<b>hi</b>", -2, -1, {}},
      {"Color:red", true, false, "", "Color:red", -2, -1, {}},  // schemes are case-sensitive
      {"http://host/a.mp4", false, false, "", "", -2, -1, {}},
      {"rtmp://host/app?astreamid=-1", false, false, "", "", -2, -1, {}},
      {"", false, false, "", "", -2, -1, {}},
      {"?astreamid=-1", false, false, "", "", -2, -1, {}},
      {"file://", false, false, "", "", -2, -1, {}},
      {"file:///m/a.mp4%00.png", false, false, "", "", -2, -1, {}},
      {"/m/a.mp4?astreamid=two", false, false, "", "", -2, -1, {}},
      {"/m/a.mp4?vstreamid=-7", false, false, "", "", -2, -1, {}},
      {"/m/a.mp4?astreamid=99999999999", false, false, "", "", -2, -1, {}},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    SourceRequest request;
    std::string error;
    int32_t code = 0;
    // FakeExists is passed in, so the outcome does not depend on which files the machine has.
    const bool ok = qhost::ParseSourceUrl(c.url, &FakeExists, &request, &error, &code);
    ASSERT_EQ(ok, c.ok) << error;
    // A refusal must carry both a message and a code other than zero; the request is not looked at
    // then.
    if (!ok) {
      EXPECT_FALSE(error.empty());
      EXPECT_NE(code, 0);
      continue;
    }
    EXPECT_EQ(request.synthetic, c.synthetic);
    EXPECT_EQ(request.scheme, c.scheme);
    EXPECT_EQ(request.path, c.path);
    // audioGiven tells an explicit astreamid=-1 from none at all, which the table writes as -2.
    // The video stream has no such flag and reads -1 when not given.
    EXPECT_EQ(request.audioGiven ? request.audioStream : -2, c.audio);
    EXPECT_EQ(request.videoStream, c.video);
    EXPECT_EQ(request.params, c.params);
  }
}

class ManagerTest : public ::testing::Test {
 protected:
  // The last error lives outside the manager, so it is cleared lest one test pass on an error left
  // by another.
  void SetUp() override { GetZelkoException()->Clear(); }
  qhost::Manager manager_;
};

TEST_F(ManagerTest, UnknownNamesGiveNoProcessorAndSayWhichName) {
  // The lower-case name shows that lookup is case-sensitive, and the empty one that it is refused
  // like any unknown name.
  for (const char* name : {"NoSuchEffect", "videocomposite", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(manager_.CreateVideoProc(name), nullptr);
    EXPECT_EQ(GetZelkoException()->GetCode(), 10021005);
    // The name is searched for with its quotes, so the empty name still has something to match:
    // the two quotes side by side.
    EXPECT_NE(std::string(GetZelkoException()->GetMessage()).find("'" + std::string(name) + "'"), std::string::npos);
  }
  EXPECT_EQ(manager_.CreateVideoProc(nullptr), nullptr);
  // A null name has a code of its own, apart from that of an unknown name.
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021003);
  // Without the plug-in its names are unknown too, and the message says why.
  EXPECT_EQ(manager_.CreateVideoProc("VideoComposite"), nullptr);
  EXPECT_NE(std::string(GetZelkoException()->GetMessage()).find("not loaded"), std::string::npos);
}

TEST_F(ManagerTest, ListsBuiltInsAndMakesEachOfThem) {
  // Before a plug-in is loaded the list holds the built-ins alone, in their own order.
  EXPECT_EQ(manager_.ProcessorNames(), qhost::BuiltinProcNames());
  for (const std::string& name : qhost::BuiltinProcNames()) {
    SCOPED_TRACE(name);
    Quendra::IVideoProc* proc = manager_.CreateVideoProc(name.c_str());
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(std::string(proc->GetName()), name);
    // The caller owns each processor it is given and must release it.
    proc->Release();
  }
}

TEST_F(ManagerTest, LoadsThePlugInAndMakesItsProcessors) {
  EXPECT_FALSE(manager_.HasPlugin());
  ASSERT_TRUE(manager_.LoadPlugin(MONTARIX_PLUGIN_PATH)) << GetZelkoException()->GetMessage();
  EXPECT_TRUE(manager_.HasPlugin());
  EXPECT_NE(manager_.PluginPath().find("libmontarix.so"), std::string::npos);
  EXPECT_TRUE(manager_.LoadPlugin(MONTARIX_PLUGIN_PATH));  // once loaded, stays loaded

  // The order counts in this comparison: the plug-in's names come first, then the built-ins.
  std::vector<std::string> expected = qhost::PluginProcessorNames();
  for (const std::string& name : qhost::BuiltinProcNames()) expected.push_back(name);
  EXPECT_EQ(manager_.ProcessorNames(), expected);

  for (const std::string& name : qhost::PluginProcessorNames()) {
    SCOPED_TRACE(name);
    // Clearing here ties the message printed on failure to this name and not to an earlier call.
    GetZelkoException()->Clear();
    Quendra::IVideoProc* proc = manager_.CreateVideoProc(name.c_str());
    ASSERT_NE(proc, nullptr) << GetZelkoException()->GetMessage();
    EXPECT_EQ(std::string(proc->GetName()), name);
    proc->Release();
  }
  // The plug-in's own answer for a name it does not know still comes through the host.
  EXPECT_EQ(manager_.CreateVideoProc("NoSuchEffect"), nullptr);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021005);
}

TEST_F(ManagerTest, SyntheticUrlsReachTheirSourcesWithoutTheHostParameters) {
  // -2 is a value the call is not expected to give, so each output must really be written.
  int32_t audio = -2, video = -2, subtitle = -2;
  // The colour source refuses parameters it does not know, as the bogus case below shows. That
  // this call succeeds therefore means astreamid was taken out before the source saw the URL.
  Quendra::IVideoSource* colour = manager_.CreateVideoSource("color:ff000080?width=16&height=8&astreamid=-1", 0,
                                                            &audio, &video, &subtitle, nullptr);
  ASSERT_NE(colour, nullptr) << GetZelkoException()->GetMessage();
  EXPECT_EQ(video, 0);
  EXPECT_EQ(audio, -1);
  EXPECT_EQ(subtitle, -1);
  Quendra::IVideoFrame* frame = nullptr;
  ASSERT_TRUE(colour->ReadFrame(nullptr, &frame, nullptr, 0));
  int32_t width = 0, height = 0;
  frame->GetSize(&width, &height);
  // The size comes from the URL, which shows that width and height did reach the source.
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 8);
  colour->Release();

  Quendra::IVideoSource* text =
      manager_.CreateVideoSource("text:?size=20&astreamid=-1", 0, &audio, &video, &subtitle, nullptr);
  ASSERT_NE(text, nullptr) << GetZelkoException()->GetMessage();
  // The HTML interface shows that the text scheme led to a source that can render text, not merely
  // to some source.
  EXPECT_NE(text->GetInterface("ISimpleHTMLRender"), nullptr);
  text->Release();

  // The source's own refusal comes through as a host error.
  EXPECT_EQ(manager_.CreateVideoSource("color:ff0000?bogus=1", 0, &audio, &video, &subtitle, nullptr), nullptr);
  // The calls before may have left a stream number here, so a failed call has to reset it to -1.
  EXPECT_EQ(video, -1);
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021008);
  EXPECT_NE(std::string(GetZelkoException()->GetMessage()).find("bogus"), std::string::npos);
}

TEST_F(ManagerTest, APlugInIsNeverTakenFromTheCurrentDirectory) {
  // This program links the host statically, so nothing beside it or on its
  // search path is the plug-in; a copy sits in the working directory only.
  const std::string dir = hosttest::MakeTempDir();
  // The copy bears the plug-in's real file name, so a search of the working directory would find
  // it.
  const std::string copy = dir + "/libmontarix.so";
  {
    std::ifstream in(MONTARIX_PLUGIN_PATH, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // Called without a path, LoadPlugin searches by itself.
  const bool loaded = manager_.LoadPlugin();
  const std::string from = manager_.PluginPath();
  // The working directory belongs to the whole process, so it is put back before the results are
  // judged. EXPECT is used so that a failure here still lets the directory be removed.
  EXPECT_EQ(chdir(previous), 0);
  hosttest::RemoveDir(dir);
  // Both outcomes are allowed, since a plug-in may be found elsewhere on the machine. If one
  // loads, its path must not lie in the temporary directory; if none does, the error must say it
  // was not found.
  if (loaded) {
    EXPECT_EQ(from.find(dir), std::string::npos) << from;
  } else {
    EXPECT_EQ(GetZelkoException()->GetCode(), 10021008);
    EXPECT_NE(std::string(GetZelkoException()->GetMessage()).find("not found"), std::string::npos);
  }
}

TEST_F(ManagerTest, ThePlugInTheEnvironmentNamesIsTheOnlyCandidate) {
  const std::string dir = hosttest::MakeTempDir();
  {
    std::ifstream in(MONTARIX_PLUGIN_PATH, std::ios::binary);
    std::ofstream out(dir + "/libmontarix.so", std::ios::binary);
    out << in.rdbuf();
  }
  // A directory without the plug-in, for the cases where the variable names a place that has none.
  const std::string empty = hosttest::MakeTempDir();
  struct Case {
    const char* variable;
    std::string value;
    bool loads;
    std::string from;  // the plug-in's file, or a part of the message
  };
  // MONTARIX_PLUGIN_DIR names a directory, to which libmontarix.so is added; MONTARIX_PLUGIN names
  // the file itself.
  const Case cases[] = {
      {"MONTARIX_PLUGIN_DIR", dir, true, dir + "/libmontarix.so"},
      {"MONTARIX_PLUGIN", dir + "/libmontarix.so", true, dir + "/libmontarix.so"},
      // Named but absent: no other place is tried.
      {"MONTARIX_PLUGIN_DIR", empty, false, empty + "/libmontarix.so"},
      {"MONTARIX_PLUGIN", empty + "/none.so", false, empty + "/none.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    // Each case needs a fresh manager, because one that has loaded the plug-in stays loaded and
    // would not search again.
    qhost::Manager manager;
    setenv(c.variable, c.value.c_str(), 1);
    const bool loaded = manager.LoadPlugin();
    // Unset straight after the call, so the next case sees only its own variable, whatever the
    // checks below find.
    unsetenv(c.variable);
    EXPECT_EQ(loaded, c.loads);
    if (c.loads) {
      EXPECT_NE(manager.PluginPath().find(c.from), std::string::npos) << manager.PluginPath();
    } else {
      EXPECT_EQ(GetZelkoException()->GetCode(), 10021008);
      // The message must name the exact file that was tried, so that a wrong setting can be
      // traced.
      EXPECT_NE(std::string(GetZelkoException()->GetMessage()).find(c.from), std::string::npos)
          << GetZelkoException()->GetMessage();
    }
  }
  hosttest::RemoveDir(dir);
  hosttest::RemoveDir(empty);
}

TEST_F(ManagerTest, APlugInThatCannotBeLoadedIsReportedWithItsPath) {
  const std::string missing = "/nonexistent/libmontarix.so";
  EXPECT_FALSE(manager_.LoadPlugin(missing.c_str()));
  EXPECT_EQ(GetZelkoException()->GetCode(), 10021008);
  EXPECT_NE(std::string(GetZelkoException()->GetMessage()).find(missing), std::string::npos);
  // A failed load leaves the manager without a plug-in but still usable, and the same manager
  // tries another library next.
  EXPECT_FALSE(manager_.HasPlugin());
  // A library without CreateVideoProc is refused as well.
  EXPECT_FALSE(manager_.LoadPlugin(OSTREL_LIBRARY_PATH));
  // The message names the function that was looked for, which sets this refusal apart from a file
  // that cannot be opened.
  EXPECT_NE(std::string(GetZelkoException()->GetMessage()).find("CreateVideoProc"), std::string::npos);
  EXPECT_FALSE(manager_.HasPlugin());
}

}  // namespace
