// libquendra as host programs see it: its exports, and the plug-in found on
// its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "quendra/frame.h"
#include "quendra/host_api.h"

namespace {

TEST(SharedLibraryTest, ExportsTheHostFunctionsAndHidesTheRest) {
  void* library = dlopen(QUENDRA_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the test links libquendra";
  for (const char* name : {"CreateImageConverterEx", "CreateImageDeinterlace", "_ZN5qhost7ManagerC1Ev",
                           "_ZN5qhost5Frame6CreateEiii"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // Internals stay inside.
  for (const char* name : {"_ZN5qhost9Converter6CreateEiii", "_ZN5qhost12Deinterlacer6CreateEv"}) {
    EXPECT_EQ(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

TEST(SharedLibraryTest, FindsThePlugInWithoutBeingToldWhere) {
  qhost::Manager manager;
  ASSERT_TRUE(manager.LoadPlugin()) << GetZelkoException()->GetMessage();
  EXPECT_NE(manager.PluginPath().find("libmontarix.so"), std::string::npos);
  Quendra::IVideoProc* composite = manager.CreateVideoProc("VideoComposite");
  ASSERT_NE(composite, nullptr) << GetZelkoException()->GetMessage();
  // The plug-in's processor works on frames the host program made.
  qhost::Frame* frame = qhost::Frame::Create(0, 32, 16);
  ASSERT_NE(frame, nullptr);
  const Quendra::FramePlacement whole = {0, 0, 0, 3, 0, 0};
  composite->ProcessInPlace(whole, 0, frame);
  frame->Release();
  composite->Release();
}

}  // namespace
