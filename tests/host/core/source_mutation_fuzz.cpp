// Mutation run over the file sources, outside CI: damages the test media at
// random (flipped bytes, cut tails, overwritten runs), opens each damaged file
// through the manager, reads it to the end, seeks around and converts and
// deinterlaces what it delivers. Build with sanitizers; it stops at the first
// fault they find.
//   host_source_mutation_fuzz [iterations] [seed]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "media_maker.h"
#include "quendra/host_api.h"
#include "test_media.h"

namespace {

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Mutate(std::vector<char>* bytes, std::mt19937* random) {
  // With no bytes the modulo below would divide by zero.
  if (bytes->empty()) return;
  const int kind = static_cast<int>((*random)() % 3);
  const size_t at = (*random)() % bytes->size();
  if (kind == 0) {
    for (int i = 0, n = 1 + static_cast<int>((*random)() % 8); i < n; ++i)
      (*bytes)[(*random)() % bytes->size()] ^= static_cast<char>(1 << ((*random)() % 8));
  } else if (kind == 1) {
    // The position is below the size, so at least one byte goes, and position 0 leaves an empty
    // file.
    bytes->resize(at);
  } else {
    // The random limit is drawn again on each pass, so the run covers 1 to 64 bytes and tends to
    // be short. These draws are part of the sequence that a seed stands for.
    for (size_t i = at; i < bytes->size() && i < at + 1 + (*random)() % 64; ++i) (*bytes)[i] = static_cast<char>((*random)());
  }
}

void Exercise(qhost::Manager& manager, const std::string& path, std::mt19937* random, long* frames) {
  int32_t audio = 0, video = 0, subtitle = 0;
  Quendra::IVideoSource* source = manager.CreateVideoSource(path.c_str(), 0, &audio, &video, &subtitle, nullptr);
  if (source == nullptr) return;
  Quendra::IImageConverter* to_yuva = CreateImageConverterEx(60, 0, 0, 0);
  Quendra::IImageConverter* to_bgra = CreateImageConverterEx(30, 33, 17, 0);
  Quendra::IImageDeinterlace* deinterlacer = CreateImageDeinterlace();
  for (int round = 0; round < 3; ++round) {
    // Failed reads count too, so a damaged file that keeps failing without ending costs at most
    // 400 tries a round.
    for (int reads = 0; reads < 400 && !source->IsEnd(); ++reads) {
      Quendra::IVideoFrame* frame = nullptr;
      if (!source->ReadFrame(nullptr, &frame, nullptr, 0) || frame == nullptr) continue;
      ++*frames;
      deinterlacer->Deinterlace(frame);
      to_bgra->Convert(to_yuva->Convert(frame));
      // The copy belongs to the caller and is released here, unlike the frame that ReadFrame
      // lends.
      Quendra::IVideoFrame* copy = frame->Duplicate();
      if (copy) copy->Release();
    }
    // Targets run from -100 to 1399 ms, so some lie before the start. The last round seeks too, so
    // the source is released with a seek just made.
    source->Seek(static_cast<int32_t>((*random)() % 1500) - 100);
  }
  deinterlacer->Destroy();
  to_bgra->Release();
  to_yuva->Release();
  source->Release();
}

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 200;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1;
  const hosttest::TestMedia& media = hosttest::Media();
  // Must follow Media(), whose first call sets the level to AV_LOG_FATAL and would undo this.
  av_log_set_level(AV_LOG_QUIET);
  const std::vector<std::string> originals = {media.mpeg4Clip, media.h264Clip, media.vp9Clip, media.png,
                                              media.webp, media.jpeg, media.gif, media.withAudio};
  // One generator drives both the damage and the seeks, and a file that does not open draws no
  // seeks. A late iteration is therefore reached by running the same seed from the start.
  std::mt19937 random(seed);
  qhost::Manager manager;
  const std::string damaged = media.dir + "/damaged";
  long frames = 0;
  for (long i = 0; i < iterations; ++i) {
    std::vector<char> bytes = ReadFile(originals[i % originals.size()]);
    Mutate(&bytes, &random);
    {
      // The block closes the file, and so flushes it, before Exercise opens it.
      std::ofstream out(damaged, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    Exercise(manager, damaged, &random, &frames);
  }
  std::remove(damaged.c_str());
  std::printf("%ld damaged files, %ld frames delivered, seed %u\n", iterations, frames, seed);
  return 0;
}
