// Composes a logo onto an RGBA frame of its own through the installed render
// library and checks the pixels; then loads the plug-in as a host of its own
// does (libquendra's default search) and checks it came from the prefix.
//
// consumer LOGO.png PREFIX   (the logo: 16x8, opaque rgb(200, 40, 20))
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <montarix/montarix.h>
#include <quendra/frame.h>
#include <quendra/host_api.h>
#include <quendra/picture_pool.h>

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: %s\n", what.c_str());
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer LOGO.png PREFIX\n");
    return 2;
  }
  const std::string logo = argv[1];
  const std::string prefix = argv[2];
  const int width = 64;
  const int height = 48;
  try {
    const montarix::Job job = montarix::Job::FromJson(R"({"background": {"canvas": {"width": 64, "height": 48}},
                                                              "watermarks": [{"url": ")" +
                                                              logo + R"(", "x": 8, "y": 6}]})");
    montarix::Compositor compositor(job, width, height, montarix::PixelFormat::kRGBA);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 100);
    montarix::Frame frame;
    frame.data[0] = pixels.data();
    frame.stride[0] = width * 4;
    compositor.Process(frame, 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        const bool inside = x >= 8 && x < 24 && y >= 6 && y < 14;
        const int want[4] = {inside ? 200 : 100, inside ? 40 : 100, inside ? 20 : 100, 100};
        for (int c = 0; c < 3; ++c) {
          if (std::abs(p[c] - want[c]) > (inside ? 2 : 0)) {
            Check(false, "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) +
                             " is " + std::to_string(p[c]) + ", not " + std::to_string(want[c]));
            return 1;
          }
        }
      }
    }
  } catch (const montarix::Error& e) {
    Check(false, std::string("montarix::Error: ") + e.what());
  }

  // Nothing named by the environment: the host looks next to libquendra.so.
  qhost::Manager manager;
  Check(manager.LoadPlugin(), "the host did not find the plug-in by its default search");
  Check(manager.PluginPath().rfind(prefix, 0) == 0, "the plug-in came from " + manager.PluginPath() + ", not " + prefix);
  if (failures != 0) return 1;
  std::printf("cmake consumer: logo composed, plug-in %s (library %s)\n", manager.PluginPath().c_str(),
              montarix::Version());
  return 0;
}
