/*
 * Writes the media used by the tests into a temporary directory on the first call of Media() and
 * returns the same paths on later calls. Intact files come first, because the damaged ones are
 * made from them. A file that cannot be written is reported as a test failure and the rest are
 * still made. The directory goes away with the static object at the end of the process.
 */
#include "test_media.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

namespace hosttest {
namespace {

struct MediaFiles {
  // Runs at normal process exit; a crash leaves the directory behind.
  ~MediaFiles() { RemoveDir(media.dir); }
  bool made = false;
  TestMedia media;
};

void Check(const std::string& error, const std::string& what) {
  // Records the failure without stopping, so it appears in whichever test happened to call Media()
  // first.
  if (!error.empty()) ADD_FAILURE() << "making " << what << ": " << error;
}

}  // namespace

const TestMedia& Media() {
  static MediaFiles files;
  if (!files.made) {
    // Set before the work, so a failed attempt is not repeated by each later call.
    files.made = true;
    av_log_set_level(AV_LOG_FATAL);  // corrupt files are read on purpose
    TestMedia& m = files.media;
    m.dir = MakeTempDir();
    m.mpeg4Clip = m.dir + "/clip.mp4";
    m.h264Clip = m.dir + "/clip.mkv";
    m.vp9Clip = m.dir + "/clip.webm";
    m.png = m.dir + "/picture.png";
    m.webp = m.dir + "/picture.webp";
    m.jpeg = m.dir + "/photo.jpg";
    m.gif = m.dir + "/anim.gif";
    m.wav = m.dir + "/sound.wav";
    m.withAudio = m.dir + "/both.mkv";
    m.hugePng = m.dir + "/huge.png";
    m.cutMp4 = m.dir + "/cut.mp4";
    m.cutMkv = m.dir + "/cut.mkv";
    m.garbage = m.dir + "/garbage.mp4";
    Check(WriteClip(m.mpeg4Clip, kMpeg4Spec), m.mpeg4Clip);
    Check(WriteClip(m.h264Clip, kH264Spec), m.h264Clip);
    Check(WriteClip(m.vp9Clip, kVp9Spec), m.vp9Clip);
    Check(WritePng(m.png, 40, 30), m.png);
    Check(WriteWebp(m.webp, 24, 16), m.webp);
    Check(WriteJpeg(m.jpeg, 32, 16, 200, 40, 90), m.jpeg);
    Check(WriteGif(m.gif, 3, 16, 16), m.gif);
    Check(WriteWav(m.wav), m.wav);
    Check(WriteAudioAndVideo(m.withAudio, 10), m.withAudio);
    Check(WritePngClaimingSize(m.png, m.hugePng, 40000, 40000), m.hugePng);
    Check(WriteTruncatedCopy(m.mpeg4Clip, m.cutMp4, 0.5), m.cutMp4);
    Check(WriteTruncatedCopy(m.h264Clip, m.cutMkv, 0.6), m.cutMkv);
    Check(WriteGarbage(m.garbage, 4096), m.garbage);
    for (const auto& [name, recipe] : SeekClipSpecs()) {
      const std::string file = name;
      // The prefix keeps these files apart from clip.mp4 and the others above. The clip's name is
      // the part before the first dot.
      TestMedia::SeekClip clip{file.substr(0, file.find('.')), m.dir + "/seek-" + file, recipe};
      Check(WriteNumberedClip(clip.path, recipe), clip.path);
      m.seekClips.push_back(clip);
    }
    m.alphaVp9 = m.dir + "/alpha-vp9.webm";
    m.alphaVp8 = m.dir + "/alpha-vp8.webm";
    Check(WriteAlphaWebm(m.alphaVp9, "libvpx-vp9", 6, 32, 16), m.alphaVp9);
    Check(WriteAlphaWebm(m.alphaVp8, "libvpx", 6, 32, 16), m.alphaVp8);
  }
  return files.media;
}

}  // namespace hosttest
