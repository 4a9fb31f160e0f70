// montarix::Compositor: the job's processor over frames the caller owns.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "api/api_error.h"
#include "api/caller_frame.h"
#include "api/job_impl.h"
#include "api/plugin_loader.h"
#include "common/messages.h"
#include "input/background_parts.h"
#include "input/named_files.h"
#include "job/text_template.h"
#include "pipeline/animate.h"
#include "pipeline/configure.h"
#include "pipeline/frame_composer.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"

namespace montarix {
namespace {

// Whether the layer's span holds a frame shown from t: the spans'
// half-open rule (-2, to its source's end, which only the source knows,
// counts as open).
bool LayerLiveAt(const mxtool::LayerSpec& layer, int64_t t) {
  const Quendra::ClipLayout& layout = layer.layout;
  if (t < layout.start) return false;
  return layout.duration < 0 || t < int64_t{layout.start} + layout.duration;
}

// A frame shown from timeMs is composed where a render at that rate
// composes its frame: mid-frame, on the rate's own clock (the frame's
// number rounded from its time, so that a time one millisecond off the
// clock's keeps its frame's composition time, moved by as much).
int32_t MidFrameTime(int64_t timeMs, mxtool::Rational fps) {
  const mxtool::RateClock clock{fps};
  const int64_t index = (timeMs * fps.num + int64_t{500} * fps.den) / (int64_t{1000} * fps.den);
  return static_cast<int32_t>(
      std::clamp<int64_t>(timeMs + clock.TimeOf(index) - clock.StartOf(index), 0, INT32_MAX));
}

// The caller's changes to one layer, kept so that a processor built again
// has them too.
struct Adjustment {
  bool placed = false;
  Quendra::FramePlacement placement{};
  double opacity = 1;
  // The layer's source picture, read when a place first needs its aspect.
  bool sourceRead = false;
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
};

bool IsValidFormat(PixelFormat format) { return mxapi::IsKnownFormat(format); }

bool IsRgb(PixelFormat format) {
  return format == PixelFormat::kBGRA || format == PixelFormat::kRGBA || format == PixelFormat::kRGB24 ||
         format == PixelFormat::kBGR24;
}

void CheckColour(const FrameColour& colour) {
  const int32_t matrix = static_cast<int32_t>(colour.matrix);
  const int32_t range = static_cast<int32_t>(colour.range);
  const int32_t transfer = static_cast<int32_t>(colour.transfer);
  if (matrix < 0 || matrix > 3) throw ArgumentError("unknown colour matrix " + std::to_string(matrix));
  if (range < 0 || range > 2) throw ArgumentError("unknown colour range " + std::to_string(range));
  if (transfer < 0 || transfer > 3) throw ArgumentError("unknown transfer " + std::to_string(transfer));
}

// The host's colour for frames of this shape that say `colour`: what is not
// given is what players take an untagged video of that size to be.
qhost::JobColour ColourFor(const FrameColour& colour, PixelFormat format, int32_t width, int32_t height,
                           int32_t graphicsWhite) {
  qhost::JobColour host;
  const bool hdr = colour.transfer == Transfer::kPQ || colour.transfer == Transfer::kHLG;
  switch (colour.matrix) {
    case ColourMatrix::kBT601: host.matrix = AVCOL_SPC_BT470BG; break;
    case ColourMatrix::kBT709: host.matrix = AVCOL_SPC_BT709; break;
    case ColourMatrix::kBT2020: host.matrix = AVCOL_SPC_BT2020_NCL; break;
    case ColourMatrix::kUnspecified:
      if (IsRgb(format)) {
        host.matrix = AVCOL_SPC_UNSPECIFIED;
      } else if (hdr) {
        host.matrix = AVCOL_SPC_BT2020_NCL;
      } else {
        host.matrix = width >= 1280 || height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
      }
      break;
  }
  host.fullRange = colour.range == ColourRange::kFull;
  if (hdr) {
    host.transfer = colour.transfer == Transfer::kPQ ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67;
    host.graphicsWhite = graphicsWhite;
  }
  // Pictures are low-passed for the caller's chroma layout, as the tool's
  // renders do for theirs.
  host.chromaLog2W = mxapi::ChromaLog2W(format);
  host.chromaLog2H = mxapi::ChromaLog2H(format);
  host.rgbaFrames = format == PixelFormat::kRGBA;
  return host;
}

void CheckTime(int64_t timeMs) {
  if (timeMs < 0 || timeMs > INT32_MAX) {
    throw ArgumentError("time " + std::to_string(timeMs) + " ms is outside 0 to " + std::to_string(INT32_MAX) + " ms");
  }
}

// A frame's colour, what it leaves unspecified taken from `expected`.
FrameColour Given(const FrameColour& frame, const FrameColour& expected) {
  FrameColour colour = frame;
  if (colour.matrix == ColourMatrix::kUnspecified) colour.matrix = expected.matrix;
  if (colour.range == ColourRange::kUnspecified) colour.range = expected.range;
  if (colour.transfer == Transfer::kUnspecified) colour.transfer = expected.transfer;
  return colour;
}

bool SameColour(const qhost::JobColour& a, const qhost::JobColour& b) {
  return a.matrix == b.matrix && a.fullRange == b.fullRange && a.transfer == b.transfer &&
         a.graphicsWhite == b.graphicsWhite && a.chromaLog2W == b.chromaLog2W && a.chromaLog2H == b.chromaLog2H &&
         a.rgbaFrames == b.rgbaFrames;
}

}  // namespace

struct Compositor::Impl {
  mxtool::Job job;
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat format = PixelFormat::kI420;
  bool adjustable = false;
  qhost::Manager loader;  // has the plug-in loaded
  // The processor for frames of one colour, through a manager of that colour.
  std::unique_ptr<qhost::Manager> manager;  // outlives the processor it made
  mxtool::Processor proc;
  std::unique_ptr<mxtool::FrameComposer> composer;
  std::vector<uint8_t> scratch;  // NV12's chroma, split
  mxtool::TextContext text;      // what {timecode} and {date} count from
  FrameColour expected;          // CompositorOptions::colour

  // The frame of the compositor's rate shown from t ms: the one whose start,
  // k * 1000 / fps ms, is nearest (so a start rounded down or to the
  // nearest ms names its frame), as MidFrameTime composes it.
  int64_t IndexAt(int64_t t) const {
    const mxtool::Rational fps = job.output.fps;
    return (t * fps.num + int64_t{500} * fps.den) / (int64_t{1000} * fps.den);
  }
  int64_t StartOf(int64_t k) const { return mxtool::RateClock{job.output.fps}.StartOf(k); }
  std::vector<Adjustment> adjustments;  // the caller's, one for each layer

  // (Re)builds the processor for frames of `colour`, with the caller's
  // changes to its layers; on failure the one there was stays.
  void Build(const qhost::JobColour& colour) {
    auto made = std::make_unique<qhost::Manager>(loader, colour);
    mxtool::Processor built =
        mxtool::BuildProcessor(job, made.get(), width, height, text, mxtool::Rational{0, 1}, adjustable);
    for (std::size_t i = 0; adjustable && built.animation && i < adjustments.size(); ++i) {
      if (adjustments[i].placed) built.animation->SetPlacement(i, &adjustments[i].placement);
      built.animation->SetOpacity(i, adjustments[i].opacity);
    }
    composer.reset();
    proc = std::move(built);
    manager.swap(made);  // the old manager goes after the processor it made
    // The caller's frames are taken as progressive: "auto" deinterlaces none.
    composer = std::make_unique<mxtool::FrameComposer>(job, &proc, true);
  }
};

namespace {

void CheckAdjustable(const Compositor::Impl& impl, std::size_t index) {
  if (!impl.adjustable || !impl.proc.animation) {
    throw Error("the compositor was not made with adjustable layers");
  }
  if (index >= impl.job.layers.size()) {
    throw ArgumentError("layer " + std::to_string(index) + " is past the job's " + std::to_string(impl.job.layers.size()) +
                " layers");
  }
}

}  // namespace

Compositor::Compositor(const Job& job, int32_t width, int32_t height, PixelFormat format, int32_t fpsNum,
                       int32_t fpsDen)
    : Compositor(job, width, height, format, CompositorOptions{fpsNum, fpsDen, false, {}}) {}

Compositor::Compositor(const Job& job, int32_t width, int32_t height, PixelFormat format,
                       const CompositorOptions& options) {
  const int32_t fpsNum = options.fpsNum;
  const int32_t fpsDen = options.fpsDen;
  if (!IsValidFormat(format)) throw ArgumentError("unknown pixel format " + std::to_string(static_cast<int>(format)));
  mxapi::CheckFrameSize(width, height);
  CheckColour(options.colour);
  if (fpsNum <= 0 || fpsDen <= 0) {
    throw ArgumentError("frame rate " + std::to_string(fpsNum) + "/" + std::to_string(fpsDen) + " must be positive");
  }
  mxapi::Guarded([&] {
    auto impl = std::make_unique<Impl>();
    impl->job = job.impl().job;
    impl->job.output.fps = mxtool::Rational{fpsNum, fpsDen};
    if (!impl->job.backgroundGiven) {
      // The caller's frames are the background.
      impl->job.background = mxtool::BackgroundSpec();
      impl->job.background.canvas.width = width;
      impl->job.background.canvas.height = height;
    }
    impl->adjustable = options.adjustableLayers;
    impl->adjustments.resize(impl->job.layers.size());
    impl->width = width;
    impl->height = height;
    impl->format = format;
    // Its files by the tool's rule, before anything opens them; the
    // background is the caller's frames.
    mxtool::CheckNamedFiles(impl->job, false);
    impl->text.rate = impl->job.output.fps;
    // {date}: the job's clock as written, else the time the compositor was
    // made (a render's: the time it started).
    impl->text.dateUtc = !impl->job.clock.empty();
    impl->text.dateSeconds =
        impl->text.dateUtc ? mxtool::ClockSeconds(impl->job.clock) : static_cast<int64_t>(std::time(nullptr));
    mxapi::LoadPlugin(&impl->loader);
    // Built for frames that say no colour; a frame of another colour has it
    // built again.
    impl->expected = options.colour;
    impl->Build(ColourFor(options.colour, format, width, height, impl->job.output.graphicsWhite));
    impl_ = std::move(impl);
  });
}

Compositor::~Compositor() {
  if (!impl_) return;
  impl_->composer.reset();
  impl_->proc = mxtool::Processor();
  impl_->manager.reset();
}

void Compositor::ProcessFrameIndex(const Frame& frame, int64_t index) {
  if (index < 0 || index > impl_->IndexAt(INT32_MAX)) {
    throw ArgumentError("frame index " + std::to_string(index) + " is outside 0 to " +
                std::to_string(impl_->IndexAt(INT32_MAX)) + " at this frame rate");
  }
  Process(frame, impl_->StartOf(index));
}

void Compositor::SetTimecode(const std::string& timecode, int64_t atTimeMs) {
  CheckTime(atTimeMs);
  int64_t frames = 0;
  if (!mxtool::TimecodeFrames(timecode, impl_->job.output.fps, &frames)) {
    const mxtool::Rational fps = impl_->job.output.fps;
    throw ArgumentError("timecode \"" + mxtool::Printable(timecode) + "\" is not HH:MM:SS:FF (or HH:MM:SS;FF) at " +
                std::to_string(fps.num) + "/" + std::to_string(fps.den) + " fps");
  }
  const int64_t start = frames - impl_->IndexAt(atTimeMs);
  if (start == impl_->text.startFrames) return;  // a stream's timecodes run on as the frames do
  impl_->text.startFrames = start;
  if (impl_->proc.animation) impl_->proc.animation->SetText(impl_->text);
}

void Compositor::Process(const Frame& frame, int64_t timeMs) {
  CheckTime(timeMs);
  mxapi::CheckFrame(frame, impl_->format, impl_->width, impl_->height);
  CheckColour(frame.colour);
  if (!DrawsAt(timeMs)) return;
  mxapi::Guarded([&] {
    const qhost::JobColour colour =
        ColourFor(Given(frame.colour, impl_->expected), impl_->format, impl_->width, impl_->height,
                  impl_->job.output.graphicsWhite);
    if (!impl_->composer || !SameColour(colour, impl_->manager->Colour())) impl_->Build(colour);
    mxapi::LentFrame lent(frame, impl_->format, impl_->width, impl_->height, &impl_->scratch);
    static_cast<qhost::Frame*>(lent.get())->SetTime(static_cast<int32_t>(timeMs));
    // The caller's time is where the frame is shown: its number at the
    // given rate, and the layers' spans read it; composed mid-frame.
    const int32_t t = MidFrameTime(timeMs, impl_->job.output.fps);
    const mxtool::FrameClock clock{impl_->IndexAt(timeMs), timeMs, timeMs};
    impl_->composer->Compose(lent.get(), t, false, clock);
  });
}

bool Compositor::DrawsAt(int64_t timeMs) const {
  const mxtool::Job& job = impl_->job;
  // Whole-frame processors and effects touch every frame.
  if (job.kind == mxtool::JobKind::kPlain || !job.frameEffects.empty() || job.deinterlace == mxtool::kDeinterlaceOn) {
    return true;
  }
  return std::any_of(job.layers.begin(), job.layers.end(),
                     [&](const mxtool::LayerSpec& layer) { return LayerLiveAt(layer, timeMs); });
}

std::size_t Compositor::layerCount() const { return impl_->job.layers.size(); }

namespace {

constexpr int32_t kMinSide = 16;
constexpr int32_t kMaxSide = 8192;

uint16_t Side(int64_t pixels) { return static_cast<uint16_t>(std::clamp<int64_t>(pixels, kMinSide, kMaxSide)); }

int16_t Offset(int32_t pixels) { return static_cast<int16_t>(std::clamp<int32_t>(pixels, INT16_MIN, INT16_MAX)); }

}  // namespace

void Compositor::SetLayerPlacement(std::size_t index, const LayerPlacement& placement) {
  Impl& impl = *impl_;
  CheckAdjustable(impl, index);
  const auto h = static_cast<int>(placement.hAnchor);
  const auto v = static_cast<int>(placement.vAnchor);
  if (h < 0 || h > 2 || v < 0 || v > 2) {
    throw ArgumentError("anchors " + std::to_string(h) + ", " + std::to_string(v) + " are not ones a layer takes");
  }
  if (placement.width < 0 || placement.height < 0) {
    throw ArgumentError("layer size " + std::to_string(placement.width) + "x" + std::to_string(placement.height) +
                " must not be negative");
  }
  mxapi::Guarded([&] {
    const mxtool::LayerSpec& layer = impl.job.layers[index];
    Quendra::FramePlacement p = layer.layout.placement;
    p.hAnchor = Quendra::Anchor::kLeft + h;
    p.vAnchor = Quendra::Anchor::kTop + v;
    p.x = Offset(placement.x);
    p.y = Offset(placement.y);
    p.width = 0;  // both 0: the job's own sides
    p.height = 0;
    if (placement.width > 0 && placement.height > 0) {
      p.width = Side(placement.width);
      p.height = Side(placement.height);
    } else if (placement.width > 0 || placement.height > 0) {
      Adjustment& source = impl.adjustments[index];
      if (!source.sourceRead) {
        if (!mxtool::SourceSize(impl.manager.get(), layer, &source.sourceWidth, &source.sourceHeight)) {
          throw Error("layer " + std::to_string(index) + ": cannot read " + layer.url + " to learn its aspect");
        }
        source.sourceRead = true;
      }
      const bool byWidth = placement.width > 0;
      const int64_t given = byWidth ? placement.width : placement.height;
      const double other = byWidth ? static_cast<double>(given) * source.sourceHeight / source.sourceWidth
                                   : static_cast<double>(given) * source.sourceWidth / source.sourceHeight;
      p.width = Side(byWidth ? given : std::llround(other));
      p.height = Side(byWidth ? std::llround(other) : given);
    }
    impl.proc.animation->SetPlacement(index, &p);
    impl.adjustments[index].placed = true;
    impl.adjustments[index].placement = p;
  });
}

void Compositor::SetLayerOpacity(std::size_t index, double opacity) {
  CheckAdjustable(*impl_, index);
  if (!(opacity >= 0 && opacity <= 1)) throw ArgumentError("opacity " + std::to_string(opacity) + " is outside 0 to 1");
  mxapi::Guarded([&] {
    impl_->proc.animation->SetOpacity(index, opacity);
    impl_->adjustments[index].opacity = opacity;
  });
}

int32_t Compositor::width() const { return impl_->width; }
int32_t Compositor::height() const { return impl_->height; }
PixelFormat Compositor::format() const { return impl_->format; }

}  // namespace montarix
