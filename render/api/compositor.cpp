// montarix::Compositor: the job's processor over frames the caller owns.
#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "api/api_error.h"
#include "api/caller_frame.h"
#include "api/job_impl.h"
#include "api/plugin_loader.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"
#include "pipeline/configure.h"
#include "pipeline/frame_composer.h"
#include "input/background_parts.h"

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

bool IsValidFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::kI420:
    case PixelFormat::kI422:
    case PixelFormat::kI444:
    case PixelFormat::kNV12:
    case PixelFormat::kBGRA:
    case PixelFormat::kRGBA:
    case PixelFormat::kRGB24:
    case PixelFormat::kBGR24: return true;
  }
  return false;
}

bool IsRgb(PixelFormat format) {
  return format == PixelFormat::kBGRA || format == PixelFormat::kRGBA || format == PixelFormat::kRGB24 ||
         format == PixelFormat::kBGR24;
}

void CheckColour(const FrameColour& colour) {
  const int32_t matrix = static_cast<int32_t>(colour.matrix);
  const int32_t range = static_cast<int32_t>(colour.range);
  const int32_t transfer = static_cast<int32_t>(colour.transfer);
  if (matrix < 0 || matrix > 3) throw Error("unknown colour matrix " + std::to_string(matrix));
  if (range < 0 || range > 2) throw Error("unknown colour range " + std::to_string(range));
  if (transfer < 0 || transfer > 3) throw Error("unknown transfer " + std::to_string(transfer));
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
  host.chromaLog2W = format == PixelFormat::kI420 || format == PixelFormat::kNV12 || format == PixelFormat::kI422;
  host.chromaLog2H = format == PixelFormat::kI420 || format == PixelFormat::kNV12;
  host.rgbaFrames = format == PixelFormat::kRGBA;
  return host;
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
  qhost::Manager loader;  // has the plug-in loaded
  // The processor for frames of one colour, through a manager of that colour.
  std::unique_ptr<qhost::Manager> manager;  // outlives the processor it made
  mxtool::Processor proc;
  std::unique_ptr<mxtool::FrameComposer> composer;
  std::vector<uint8_t> scratch;  // NV12's chroma, split

  // (Re)builds the processor for frames of `colour`; on failure the one
  // there was stays.
  void Build(const qhost::JobColour& colour) {
    auto made = std::make_unique<qhost::Manager>(loader, colour);
    mxtool::Processor built = mxtool::BuildProcessor(job, made.get(), width, height);
    composer.reset();
    proc = std::move(built);
    manager.swap(made);  // the old manager goes after the processor it made
    // The caller's frames are taken as progressive: "auto" deinterlaces none.
    composer = std::make_unique<mxtool::FrameComposer>(job, &proc, true);
  }
};

Compositor::Compositor(const Job& job, int32_t width, int32_t height, PixelFormat format, int32_t fpsNum,
                       int32_t fpsDen) {
  if (!IsValidFormat(format)) throw Error("unknown pixel format " + std::to_string(static_cast<int>(format)));
  mxapi::CheckFrameSize(width, height);
  if (fpsNum <= 0 || fpsDen <= 0) {
    throw Error("frame rate " + std::to_string(fpsNum) + "/" + std::to_string(fpsDen) + " must be positive");
  }
  mxapi::Guarded([&] {
    auto impl = std::make_unique<Impl>();
    impl->job = job.impl().job;
    impl->job.output.fps = mxtool::Rational{fpsNum, fpsDen};
    impl->width = width;
    impl->height = height;
    impl->format = format;
    mxapi::LoadPlugin(&impl->loader);
    // Built for frames that say no colour; a frame of another colour has it
    // built again.
    impl->Build(ColourFor(FrameColour{}, format, width, height, impl->job.output.graphicsWhite));
    impl_ = std::move(impl);
  });
}

Compositor::~Compositor() {
  if (!impl_) return;
  impl_->composer.reset();
  impl_->proc = mxtool::Processor();
  impl_->manager.reset();
}

void Compositor::Process(const Frame& frame, int64_t timeMs) {
  if (timeMs < 0 || timeMs > INT32_MAX) {
    throw Error("time " + std::to_string(timeMs) + " ms is outside 0 to " + std::to_string(INT32_MAX) + " ms");
  }
  mxapi::CheckFrame(frame, impl_->format, impl_->width, impl_->height);
  CheckColour(frame.colour);
  if (!DrawsAt(timeMs)) return;
  mxapi::Guarded([&] {
    const qhost::JobColour colour =
        ColourFor(frame.colour, impl_->format, impl_->width, impl_->height, impl_->job.output.graphicsWhite);
    if (!impl_->composer || !SameColour(colour, impl_->manager->Colour())) impl_->Build(colour);
    mxapi::LentFrame lent(frame, impl_->format, impl_->width, impl_->height, &impl_->scratch);
    static_cast<qhost::Frame*>(lent.get())->SetTime(static_cast<int32_t>(timeMs));
    // The caller's time is where the frame is shown: its number at the
    // given rate, and the layers' spans read it; composed mid-frame.
    const mxtool::Rational fps = impl_->job.output.fps;
    const int32_t t = MidFrameTime(timeMs, fps);
    const mxtool::FrameClock clock{timeMs * fps.num / (int64_t{1000} * fps.den), timeMs, timeMs};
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

int32_t Compositor::width() const { return impl_->width; }
int32_t Compositor::height() const { return impl_->height; }
PixelFormat Compositor::format() const { return impl_->format; }

}  // namespace montarix
