// Montarix's render library: the tool's pipeline for programs of their own.
//
// A Job is what a job file says; Render() does what `montarix render` does;
// a Compositor composes a job over frames the caller owns (what the GStreamer
// element and the Python module stand on). Every failure is a montarix::Error
// carrying the message the tool prints.
#ifndef MONTARIX_MONTARIX_H
#define MONTARIX_MONTARIX_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace montarix {

// The one exception type of the library; what() is the tool's message.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A job: read from a file, from JSON text, or built in code by editing
// the JSON it is made from. Validation and messages are the tool's.
class Job {
 public:
  // Relative paths in the file are taken relative to the file's folder.
  static Job FromFile(const std::string& path);
  // Relative paths are taken relative to baseDir (default: the working folder).
  static Job FromJson(const std::string& json, const std::string& baseDir = ".");

  Job(const Job&);
  Job& operator=(const Job&);
  Job(Job&&) noexcept;
  Job& operator=(Job&&) noexcept;
  ~Job();

  // The job as a job file that reads back into the same job.
  std::string ToJson() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit Job(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct RenderProgress {
  int64_t frame = 0;         // frames written so far
  int64_t totalFrames = 0;   // 0: not known
  int64_t outTimeMs = 0;     // output time of the last frame written
};

struct RenderOptions {
  std::string output;        // empty: the job's output.file; "-": standard output
  std::string format;        // container for "-"; empty: by extension
  bool nullOutput = false;   // decode and compose every frame, write nothing
  int64_t memoryLimit = 0;   // bytes; 0: the tool's default
  // Called after frames are written (at most a few times a second); may be empty.
  std::function<void(const RenderProgress&)> progress;
  // Checked between frames; when it becomes true the render stops, leaves
  // no output file and throws Error("cancelled").
  const std::atomic<bool>* cancel = nullptr;
};

struct RenderSummary {
  int64_t frames = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// What `montarix render` does with the job. Throws Error.
RenderSummary Render(const Job& job, const RenderOptions& options = {});

// The frame at `timeMs` as a PNG file (what `montarix preview` does).
RenderSummary Preview(const Job& job, int64_t timeMs, const std::string& pngPath);

// Layouts of the caller's frames (8-bit).
enum class PixelFormat {
  kI420,   // planar 4:2:0: Y, U, V
  kI422,   // planar 4:2:2
  kI444,   // planar 4:4:4
  kNV12,   // Y, then interleaved UV at half height
  kBGRA,   // packed B G R A
  kRGBA,   // packed R G B A
  kRGB24,  // packed R G B
  kBGR24,  // packed B G R (OpenCV's default)
};

// What a frame's samples mean. Left unspecified, a frame is what players
// take an untagged video to be, as `montarix render` does: YUV frames at
// least 1280 wide or 720 high BT.709, smaller ones BT.601 (BT.2020 for PQ
// and HLG); limited range; SDR. The matrix and range of an RGB frame are
// those the job's YUV clips are read in (unspecified: BT.601, limited).
enum class ColourMatrix : int32_t { kUnspecified = 0, kBT601 = 1, kBT709 = 2, kBT2020 = 3 };
enum class ColourRange : int32_t { kUnspecified = 0, kLimited = 1, kFull = 2 };
// PQ and HLG frames get the job's logos and text with their white at the
// job's "graphicsWhite" (203 cd/m2 unless the job says otherwise).
enum class Transfer : int32_t { kUnspecified = 0, kSDR = 1, kPQ = 2, kHLG = 3 };

struct FrameColour {
  ColourMatrix matrix = ColourMatrix::kUnspecified;
  ColourRange range = ColourRange::kUnspecified;
  Transfer transfer = Transfer::kUnspecified;
};

// One frame the caller owns: up to 3 planes (1 for packed formats), and
// what colour it is.
struct Frame {
  uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t stride[4] = {0, 0, 0, 0};  // bytes per row of each plane
  FrameColour colour;
};

// The job's processor over frames of one size and format. The job's
// background is the caller's video; its clips and watermarks are opened
// from their files as the tool opens them. One thread at a time.
class Compositor {
 public:
  Compositor(const Job& job, int32_t width, int32_t height, PixelFormat format, int32_t fpsNum = 25,
             int32_t fpsDen = 1);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Composes the job over the frame shown from `timeMs` (the job's clock),
  // in place: the layers whose spans hold timeMs, as a render shows its
  // frame shown then (composed mid-frame at the compositor's rate).
  // Throws Error; the frame is left as it was when composing fails.
  void Process(const Frame& frame, int64_t timeMs);

  // Whether the job draws anything on the frame shown from `timeMs` (false: Process would leave
  // the frame as it is, so a caller may pass the frame through).
  bool DrawsAt(int64_t timeMs) const;

  int32_t width() const;
  int32_t height() const;
  PixelFormat format() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// "0.2.0"
const char* Version();

}  // namespace montarix

#endif  // MONTARIX_MONTARIX_H
