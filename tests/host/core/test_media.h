// The media every host core test reads, made once per test program.
#ifndef TESTS_HOST_CORE_TEST_MEDIA_H
#define TESTS_HOST_CORE_TEST_MEDIA_H

#include <string>
#include <utility>
#include <vector>

#include "media_maker.h"

namespace hosttest {

struct TestMedia {
  std::string dir;
  std::string mpeg4Clip;   // .mp4, MPEG-4 Part 2, 25 fps, 20 frames, key frame every 5
  std::string h264Clip;    // .mkv, H.264 with B-frames, 30 fps, 15 frames, key frame every 6
  std::string vp9Clip;     // .webm, VP9, 24 fps, 12 frames, key frame every 4
  std::string png;         // 40 x 30 rgba, see WritePng
  std::string webp;        // 24 x 16 rgba, see WriteWebp
  std::string jpeg;        // 32 x 16, flat (200, 40, 90)
  std::string gif;         // 3 frames, 100 ms each
  std::string wav;         // audio only
  std::string withAudio;   // .mkv: stream 0 audio, stream 1 video (25 fps, 10 frames)
  std::string hugePng;     // the PNG with a header claiming 40000 x 40000
  std::string cutMp4;      // the MPEG-4 clip cut in half (its index is at the end)
  std::string cutMkv;      // the H.264 clip cut at 60 %
  std::string garbage;     // random bytes named .mp4
  // Numbered clips for seeking (see WriteNumberedClip), one per container.
  struct SeekClip {
    std::string name;
    std::string path;
    NumberedClipSpec recipe;
  };
  std::vector<SeekClip> seekClips;
  std::string alphaVp9;    // VP9 with alpha, 32 x 16, 6 frames (see WriteAlphaWebm)
  std::string alphaVp8;    // the same in VP8
};

constexpr ClipSpec kMpeg4Spec = {"mpeg4", 25, 20, 96, 64, 5, 0};
constexpr ClipSpec kH264Spec = {"libx264", 30, 15, 96, 64, 6, 2};
constexpr ClipSpec kVp9Spec = {"libvpx-vp9", 24, 12, 96, 64, 4, 0};

// Long GOPs (2 s) with B-frames where the codec has them; three seconds each.
inline const std::vector<std::pair<const char*, NumberedClipSpec>>& SeekClipSpecs() {
  static const std::vector<std::pair<const char*, NumberedClipSpec>> specs = {
      {"H264InTs.ts", {"libx264", 25, 75, 50, 2, 0, false}},
      {"H264InMp4WithStartOffset.mp4", {"libx264", 25, 75, 50, 2, 10, false}},
      {"H264InMp4WithEditList.mp4", {"libx264", 25, 75, 50, 2, 10, true}},
      {"H264InMov.mov", {"libx264", 25, 75, 50, 3, 0, true}},
      {"H264InMkv.mkv", {"libx264", 25, 75, 50, 2, 0, false}},
      {"H264OpenGopInMkv.mkv", {"libx264", 25, 75, 50, 3, 0, false, true}},
      {"Vp9InWebm.webm", {"libvpx-vp9", 25, 75, 50, 0, 0, false}},
      {"Mpeg4InAvi.avi", {"mpeg4", 25, 75, 50, 2, 0, false}},
      {"Mpeg4InTsWithStartOffset.ts", {"mpeg4", 20, 60, 40, 1, 30, false}},
  };
  return specs;
}

// Made on first use; the files are removed when the program ends.
const TestMedia& Media();

}  // namespace hosttest

#endif  // TESTS_HOST_CORE_TEST_MEDIA_H
