// Montarix's render library: the tool's pipeline for programs of their own.
//
// A Job is what a job file says; Render() does what `montarix render` does;
// a Compositor composes a job over frames the caller owns (what the GStreamer
// element and the Python module stand on). Every failure is a montarix::Error
// carrying the message the tool prints (an ArgumentError for a bad argument).
//
// Threads: everything here may be called from any thread, and any number of
// renders, previews and compositors run at once in one process, each in the
// colour of its own frames and on its own clock (nothing of one job is the
// process's). A Job may be read by many threads at once. One Compositor is
// driven by one thread at a time (its calls must not overlap); SetLogLevel
// is the one setting for the whole process.
#ifndef MONTARIX_MONTARIX_H
#define MONTARIX_MONTARIX_H

#include <atomic>
#include <cstddef>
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

// A bad argument (a size, stride, format, colour, time, frame rate or
// timecode out of range, a missing plane): the call changed nothing.
class ArgumentError : public Error {
 public:
  using Error::Error;
};

// A job: read from a file, from JSON text, or built in code by editing
// the JSON it is made from. Validation and messages are the tool's. A job
// for a Compositor may leave out its "background" (the caller's frames are
// it); Render and Preview refuse such a job.
class Job {
 public:
  // Relative paths in the file are taken relative to the file's folder.
  // The file is read by ReadFile's rule.
  static Job FromFile(const std::string& path);
  // A job file's text as FromFile reads it: a regular file of at most
  // 16 MiB, never waited on; a FIFO, a device, a directory or a socket is
  // refused by name and kind ("cannot read job file J: it is a FIFO, not a
  // regular file"), and so is "-" (standard input is the command's).
  static std::string ReadFile(const std::string& path);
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

// A frame rate read as a job's "fps" is: "25", "30000/1001", or a decimal
// such as "29.97" or "59.94" (the rates of 1000/1001 clocks, as the command
// takes them). Throws ArgumentError naming what it accepts.
struct FrameRate {
  int32_t num = 25;
  int32_t den = 1;
};
FrameRate ReadFrameRate(const std::string& text);

// Layouts of the caller's frames: 8-bit, and deep ones whose samples are
// 16-bit little-endian words (strides still in bytes), composed at their
// depth.
enum class PixelFormat {
  kI420,   // planar 4:2:0: Y, U, V
  kI422,   // planar 4:2:2
  kI444,   // planar 4:4:4
  kNV12,   // Y, then interleaved UV at half height
  kBGRA,   // packed B G R A
  kRGBA,   // packed R G B A
  kRGB24,  // packed R G B
  kBGR24,  // packed B G R (OpenCV's default)
  kI420_10,  // as kI420, 10 bits in the low bits of each word
  kI422_10,
  kI444_10,
  kP010,     // as kNV12, 10 bits in the high bits of each word
  kI420_12,  // 12 bits in the low bits
  kI422_12,
  kI444_12,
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

// The edges a layer is placed from, as a job file's "hAnchor" and "vAnchor".
enum class HAnchor { kLeft, kCentre, kRight };
enum class VAnchor { kTop, kMiddle, kBottom };

// A layer's place and size as a job file's layer gives them: its anchors,
// its offsets from them in the frame's pixels (x rightward and y downward
// whatever the anchor: a layer anchored right is moved inward by a negative
// x), and its sides in pixels. Sides of 0 are the job's: both 0 keep the
// layer's size in the job; one alone scales the layer's picture to it,
// keeping the picture's aspect. Sides are held to 16..8192 and offsets to
// -32768..32767, as the compositor takes them.
struct LayerPlacement {
  HAnchor hAnchor = HAnchor::kLeft;
  VAnchor vAnchor = VAnchor::kTop;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct CompositorOptions {
  int32_t fpsNum = 25;
  int32_t fpsDen = 1;
  // Every layer may be placed and faded between frames (SetLayerPlacement,
  // SetLayerOpacity) without restarting its source; each layer's picture
  // then takes one more pass per frame for its opacity.
  bool adjustableLayers = false;
  // The colour of the frames to come (a GStreamer stream's caps say it):
  // what a frame's own colour leaves unspecified is taken from here, and
  // what this leaves unspecified by size. A frame of another colour has the
  // processor built again, once.
  FrameColour colour;
};

// The job's processor over frames of one size and format. The job's
// background is the caller's video; its clips and watermarks are opened
// from their files as the tool opens them. One thread at a time: its calls
// must not overlap (other compositors and renders run beside it).
class Compositor {
 public:
  Compositor(const Job& job, int32_t width, int32_t height, PixelFormat format, int32_t fpsNum = 25,
             int32_t fpsDen = 1);
  Compositor(const Job& job, int32_t width, int32_t height, PixelFormat format, const CompositorOptions& options);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Composes the job over the frame shown from `timeMs` (the job's clock),
  // in place: the layers whose spans hold timeMs, as a render shows its
  // frame shown then (composed mid-frame at the compositor's rate).
  // Throws Error; the frame is left as it was when composing fails.
  // Text fields count on the compositor's frame rate: frame k is shown from
  // k * 1000 * fpsDen / fpsNum ms; pass that, rounded down or to the
  // nearest ms (at 30000/1001, frame 59 is 1968 or 1969 ms), and {frame} is
  // k. {timecode} counts those frames from 00:00:00:00 (or SetTimecode's),
  // drop-frame (";") at 30000/1001 and 60000/1001; {time} and {pts} show
  // timeMs; {date} shows the job's "clock" (as written), else the time the
  // compositor was made (local time), as a render shows its start.
  void Process(const Frame& frame, int64_t timeMs);

  // Process of frame `index` of the compositor's frame rate (shown from
  // index * 1000 * fpsDen / fpsNum ms, rounded down).
  void ProcessFrameIndex(const Frame& frame, int64_t index);

  // The frame shown at atTimeMs gets this timecode ("HH:MM:SS:FF", or
  // "HH:MM:SS;FF" drop-frame), the others counting on (and back) from it.
  // Throws Error for a text that is no timecode at the frame rate.
  void SetTimecode(const std::string& timecode, int64_t atTimeMs = 0);

  // Whether the job draws anything on the frame shown from `timeMs` (false: Process would leave
  // the frame as it is, so a caller may pass the frame through).
  bool DrawsAt(int64_t timeMs) const;

  // The job's layers: its watermarks or clips, in the job's order.
  std::size_t layerCount() const;

  // From the next Process on, layer `index` sits at `placement`, or shows
  // at `opacity` (0 to 1, times what its own effects and keys give); its
  // source goes on where it was. Only with adjustableLayers. Throws Error
  // for an index past the layers, an opacity outside 0 to 1, or a place
  // for a layer that moves by its own keyframes, bounce or jump.
  void SetLayerPlacement(std::size_t index, const LayerPlacement& placement);
  void SetLayerOpacity(std::size_t index, double opacity);

  int32_t width() const;
  int32_t height() const;
  PixelFormat format() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// How much library renders and compositors say on stderr, for the whole
// process: nothing; errors; also warnings (the default, as `montarix`:
// FFmpeg's own messages only when they are errors, so encoders' notes such
// as x264's settings are left out); also FFmpeg's notes; also the pipeline's
// choices. A program that lowers FFmpeg's own level (av_log_set_level)
// keeps that.
enum class LogLevel { kQuiet, kError, kWarning, kInfo, kDebug };
void SetLogLevel(LogLevel level);

// "0.2.0"
const char* Version();

}  // namespace montarix

#endif  // MONTARIX_MONTARIX_H
