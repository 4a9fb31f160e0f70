// The job file: what to render, read from JSON into plain records.
#ifndef MONTARIX_TOOL_JOB_H
#define MONTARIX_TOOL_JOB_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quendra/av_proc.h"

struct stat;

namespace mxtool {

// A job file that cannot be used; the message names the offending key
// ("clips[1].effects[0].name: ...").
class JobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text properties handed to a processor with SetProperty, in file order.
using Properties = std::vector<std::pair<std::string, std::string>>;

struct Rational {
  int32_t num = 25;
  int32_t den = 1;
};

// A clip's or watermark's scaled side: the source's own (keeping the aspect
// when the other side is given), pixels, or a percentage of the video's width
// (for width) or height (for height).
struct SideSpec {
  enum class Kind { kSource, kPixels, kPercent };
  Kind kind = Kind::kSource;
  double value = 0;
};

// How the output video is encoded. Empty or negative fields: the defaults
// the output backend documents.
struct EncodeSettings {
  std::string codec;   // h264, hevc, vp9, av1, prores, ffv1, mpeg4 (raw/png for those outputs)
  int32_t crf = -1;
  std::string preset;
  int64_t bitrate = 0;  // bits per second; 0: constant quality
  int32_t keyint = -1;  // frames between key frames
  std::string pixFmt;   // FFmpeg name; empty: follow the source
};

// A timed effect of a clip or watermark, or a whole-frame effect (no timing).
struct EffectSpec {
  std::string name;
  int32_t start = 0;
  int32_t duration = -2;  // to the end of the clip
  Properties properties;
};

struct TransitionSpec {
  std::string name;
  int32_t start = 0;
  int32_t duration = 0;
  Properties properties;
};

// How a keyed value goes from one key to the next.
enum class Easing { kLinear, kHold, kEaseInOut };

// One key of a layer's motion: the values it gives at `time` (ms on the
// layer's own clock, 0 = its start). A value a key leaves out is held from
// the key before; anchors too, which default to the layer's own.
struct KeyFrame {
  int32_t time = 0;
  Easing easing = Easing::kLinear;  // from this key to the next
  std::optional<int32_t> x, y;      // offsets from the anchored edges, as the layer's own
  std::optional<int32_t> hAnchor, vAnchor;
  std::optional<int32_t> width, height;  // pixels; one side alone keeps the aspect
  std::optional<double> opacity;         // 0 (invisible) to 1
};

// A watermark repeated over the whole frame: one copy every spacingX by
// spacingY pixels (centre to centre), each turned by the layer's angle.
struct TileSpec {
  bool on = false;
  int32_t spacingX = 200;
  int32_t spacingY = 150;
};

// One clip of a composition or one watermark.
struct LayerSpec {
  std::string url;   // as the manager takes it; relative paths made absolute
  std::string html;  // markup for a text source; empty: none
  Quendra::ClipLayout layout{};  // placement.width/height resolved from width/height at configure time
  SideSpec width;
  SideSpec height;
  std::vector<EffectSpec> effects;
  bool hasTransition = false;
  TransitionSpec transition;
  // Motion over time (keyframes.cpp); at most one of keyframes, bounce, jump.
  std::vector<KeyFrame> keyframes;  // in ascending time
  double bounce = 0;                // pixels per second on each axis, reflected at the edges; 0: none
  int32_t jump = 0;                 // ms between moves to a new seeded place; 0: none
  double angle = 0;                 // degrees, clockwise
  TileSpec tile;
};

struct CanvasSpec {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;                 // host pixel format code
  uint8_t rgba[4] = {0, 0, 0, 255};
  std::string pattern = "solid";      // "solid" or "gradient" (moves over time)
};

struct BackgroundSpec {
  bool isVideo = false;
  std::string video;  // source URL when isVideo
  // A damaged or cut-short video is an error rather than a warning (its
  // damaged pictures concealed).
  bool strict = false;
  CanvasSpec canvas;  // otherwise
};

constexpr int32_t kReferenceWhite = 203;

struct OutputSpec {
  Rational fps;
  bool fpsGiven = false;  // false: one output frame per background frame, with its time stamps
  int32_t start = 0;
  int32_t duration = -1;  // -1: the background video's length
  EncodeSettings encode;
  std::string file;       // empty: none given in the job
  bool audio = true;       // copy the background's audio streams
  bool subtitles = true;   // copy the background's subtitle streams
  bool autorotate = true;  // apply the background's display matrix before composing
  // Keep the background's time stamps (a broadcast clock, the time of a cut)
  // on the output; false: the output's clock starts at 0, the source's
  // clock kept in its timecode.
  bool keepClock = false;
  // cd/m^2 that RGB graphics' white shows at on a PQ or HLG output: ITU-R
  // BT.2408's reference white by default.
  int32_t graphicsWhite = kReferenceWhite;
};

enum class JobKind { kComposite, kWaterMark, kPlain };

// Job::deinterlace: never, every frame, or only frames flagged interlaced.
constexpr int32_t kDeinterlaceOff = 0;
constexpr int32_t kDeinterlaceOn = 1;
constexpr int32_t kDeinterlaceAuto = 2;

struct Job {
  JobKind kind = JobKind::kPlain;
  std::string processor;
  Properties processorProperties;
  BackgroundSpec background;
  bool backgroundGiven = true;  // false only for a job read without one (a Compositor's)
  OutputSpec output;
  std::vector<LayerSpec> layers;        // clips or watermarks
  std::vector<EffectSpec> frameEffects;  // whole-frame effects of the watermark processor
  int32_t deinterlace = kDeinterlaceOff;
  // Layers' sizes and offsets in the pixels the viewer sees (an anamorphic
  // background's stored pixels are not square); false: in stored pixels.
  bool squarePixels = true;
  uint64_t seed = 0;   // of the places --jump draws
  std::string clock;   // "YYYY-MM-DD HH:MM:SS" (UTC) that {date} shows; empty: the render's start
};

// True when the layer changes between frames (keyframes, bounce, jump, text
// fields).
bool LayerIsAnimated(const LayerSpec& layer);

// True when the markup holds a field ({frame}, {timecode}, ...) or the
// escape {{ (text_template.cpp).
bool HasTextFields(const std::string& markup);

// Reads a job from JSON text. Relative file paths in it are taken relative to
// baseDir. Throws JobError on anything it cannot use; never anything else
// (bad_alloc aside). backgroundOptional: a job without "background" is read
// (backgroundGiven false) for a processor over frames of a caller's own.
Job ParseJob(const std::string& text, const std::string& baseDir, bool backgroundOptional = false);

// The largest job file read.
inline constexpr std::size_t kMaxJobFileBytes = std::size_t{16} << 20;

// The text of a job file: a regular file of at most 16 MiB, or standard
// input for "-" (common/regular_file.h). Throws JobError ("cannot read job
// file PATH: it is a FIFO, not a regular file"). *info (when given): the
// status of the file the text was read from.
std::string ReadJobFile(const std::string& path, struct stat* info = nullptr);

// The job in text read from the file at path: its relative paths taken from
// the file's folder, its faults named after the file.
Job ParseJobFile(const std::string& text, const std::string& path, bool backgroundOptional = false);

// Reads and parses a job file: ParseJobFile(ReadJobFile(path), path).
Job LoadJob(const std::string& path, bool backgroundOptional = false);

// The job as a job file (JSON) that ParseJob reads back into the same job
// (job_writer.cpp). Throws JobError naming the key when a text in it (a
// file name) is not UTF-8, which JSON cannot hold.
std::string WriteJob(const Job& job);

// Sets one output setting from the command line, checked as the job file's
// key of that name is: key "fps", "codec", "crf", "preset", "bitrate",
// "keyint", "pixFmt" or "graphicsWhite". Throws JobError naming the option.
void OverrideOutput(OutputSpec* output, const std::string& key, const std::string& value);

// Host pixel format code for a name ("yuv420p", "bgra", ...), -1 when unknown.
int32_t PixelFormatByName(const std::string& name);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_JOB_H
