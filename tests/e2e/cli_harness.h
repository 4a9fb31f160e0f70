// Running the montarix binary and reading what it wrote.
#ifndef TESTS_E2E_CLI_HARNESS_H
#define TESTS_E2E_CLI_HARNESS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs the tool with the arguments (no shell) and waits for it; standard
// input reads stdinPath.
RunResult RunCli(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null");

// Runs argv[0] (a path, or a name looked up on PATH) the same way.
RunResult RunProgram(std::vector<std::string> argv, const std::string& stdinPath = "/dev/null");

// The status and both outputs of a run, for a failed expectation's message.
std::string Describe(const RunResult& r);

// Runs the ffmpeg program quietly with the arguments after "-y" (through the
// shell, so the arguments are one string); true when it succeeded.
bool Ffmpeg(const std::string& args);

// The ffmpeg command line (quiet, overwriting) of `args`, inputs and options
// with the output file last, so that what it writes is the same bytes on
// every machine: filters on one thread (sliced filters such as geq keep a
// random state per thread) and the output's encoders on one (slices and
// frame threads change the bitstream). FfmpegCommand is one string for the
// shell (a quoted last word counts as one); FfmpegArgv an argument list.
std::string FfmpegCommand(const std::string& args);
std::vector<std::string> FfmpegArgv(std::vector<std::string> args);

// A fresh directory, removed with everything in it by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes text to File(name) and returns that path.
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

bool FileExists(const std::string& path);

// Frames of a YUV4MPEG2 4:2:0 file.
struct Y4m {
  int width = 0;
  int height = 0;
  int fpsNum = 0;
  int fpsDen = 0;
  std::vector<std::vector<uint8_t>> frames;  // Y, then U, then V
  uint8_t Luma(std::size_t frame, int x, int y) const { return frames[frame][y * width + x]; }
};
// False with *error when the file is missing or malformed.
bool ReadY4m(const std::string& path, Y4m* out, std::string* error);

// A decoded PNG: rows of RGB or RGBA bytes.
struct Png {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 or 4
  std::vector<uint8_t> pixels;
  std::array<int, 4> At(int x, int y) const;  // alpha 255 for RGB
};
bool ReadPng(const std::string& path, Png* out, std::string* error);

// Writes an MPEG-1 video elementary stream of `frames` grey 64x48 pictures
// followed by `frames` 320x240 ones (one stream whose picture size
// changes); picture i has luma 60 + 5 * i in its left half and 40 more in
// its right half. False when this FFmpeg cannot encode it.
bool WriteSizeChangingMpeg1(const std::string& path, int frames);

// Studio-range BT.601 luma of an RGB colour, as FFmpeg's converters give it.
int Bt601Luma(int r, int g, int b);

}  // namespace e2e

#endif  // TESTS_E2E_CLI_HARNESS_H
