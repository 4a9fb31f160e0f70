// montarix::Compositor: the job's processor over frames the caller owns.
#include <algorithm>
#include <cmath>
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

namespace montarix {
namespace {

// A layer with a fixed duration still shows the source frame that began
// within it to that frame's own end, which the job does not tell; it counts
// as live for this long after its end.
constexpr int64_t kLastFrameGrace = 5000;

bool LayerLiveAt(const mxtool::LayerSpec& layer, int64_t t) {
  const Quendra::ClipLayout& layout = layer.layout;
  if (t < layout.start) return false;
  // -1: unbounded; -2: to the end of the source, which only the source knows.
  if (layout.duration < 0) return true;
  return t <= int64_t{layout.start} + layout.duration + kLastFrameGrace;
}

// A layer's source picture, for the aspect of a place that gives one side.
struct SourceSide {
  bool read = false;
  int32_t width = 0;
  int32_t height = 0;
};

bool IsValidFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::kI420:
    case PixelFormat::kI422:
    case PixelFormat::kI444:
    case PixelFormat::kNV12:
    case PixelFormat::kBGRA:
    case PixelFormat::kRGBA: return true;
  }
  return false;
}

}  // namespace

struct Compositor::Impl {
  mxtool::Job job;
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat format = PixelFormat::kI420;
  bool adjustable = false;
  qhost::Manager manager;  // outlives the processor it made
  mxtool::Processor proc;
  std::unique_ptr<mxtool::FrameComposer> composer;
  std::vector<uint8_t> scratch;  // NV12's chroma, split
  std::vector<SourceSide> sources;  // each layer's picture, read when a place first needs its aspect
};

namespace {

void CheckAdjustable(const Compositor::Impl& impl, std::size_t index) {
  if (!impl.adjustable || !impl.proc.animation) {
    throw Error("the compositor was not made with adjustable layers");
  }
  if (index >= impl.job.layers.size()) {
    throw Error("layer " + std::to_string(index) + " is past the job's " + std::to_string(impl.job.layers.size()) +
                " layers");
  }
}

}  // namespace

Compositor::Compositor(const Job& job, int32_t width, int32_t height, PixelFormat format, int32_t fpsNum,
                       int32_t fpsDen)
    : Compositor(job, width, height, format, CompositorOptions{fpsNum, fpsDen, false}) {}

Compositor::Compositor(const Job& job, int32_t width, int32_t height, PixelFormat format,
                       const CompositorOptions& options) {
  const int32_t fpsNum = options.fpsNum;
  const int32_t fpsDen = options.fpsDen;
  if (!IsValidFormat(format)) throw Error("unknown pixel format " + std::to_string(static_cast<int>(format)));
  mxapi::CheckFrameSize(width, height);
  if (fpsNum <= 0 || fpsDen <= 0) {
    throw Error("frame rate " + std::to_string(fpsNum) + "/" + std::to_string(fpsDen) + " must be positive");
  }
  mxapi::Guarded([&] {
    auto impl = std::make_unique<Impl>();
    impl->job = job.impl().job;
    impl->job.output.fps = mxtool::Rational{fpsNum, fpsDen};
    impl->adjustable = options.adjustableLayers;
    impl->sources.resize(impl->job.layers.size());
    impl->width = width;
    impl->height = height;
    impl->format = format;
    mxapi::LoadPlugin(&impl->manager);
    // The caller's YUV frames are taken as limited-range BT.601, as the
    // host's YUV codes are.
    qhost::SetConverterColour(AVCOL_SPC_UNSPECIFIED, false);
    qhost::SetGraphicsWhite(AVCOL_TRC_UNSPECIFIED, 0);
    // Pictures are low-passed for the caller's chroma layout, as the tool's
    // renders do for theirs.
    const bool halfWidth = format == PixelFormat::kI420 || format == PixelFormat::kNV12 || format == PixelFormat::kI422;
    const bool halfHeight = format == PixelFormat::kI420 || format == PixelFormat::kNV12;
    qhost::SetConverterChromaTarget(halfWidth ? 1 : 0, halfHeight ? 1 : 0);
    impl->proc = mxtool::BuildProcessor(impl->job, &impl->manager, width, height, mxtool::TextContext(),
                                        mxtool::Rational{0, 1}, impl->adjustable);
    // The caller's frames are taken as progressive: "auto" deinterlaces none.
    impl->composer = std::make_unique<mxtool::FrameComposer>(impl->job, &impl->proc, true);
    impl_ = std::move(impl);
  });
}

Compositor::~Compositor() {
  if (!impl_) return;
  impl_->composer.reset();
  impl_->proc = mxtool::Processor();
}

void Compositor::Process(const Frame& frame, int64_t timeMs) {
  if (timeMs < 0 || timeMs > INT32_MAX) {
    throw Error("time " + std::to_string(timeMs) + " ms is outside 0 to " + std::to_string(INT32_MAX) + " ms");
  }
  mxapi::CheckFrame(frame, impl_->format, impl_->width, impl_->height);
  if (!DrawsAt(timeMs)) return;
  mxapi::Guarded([&] {
    const int32_t t = static_cast<int32_t>(timeMs);
    mxapi::LentFrame lent(frame, impl_->format, impl_->width, impl_->height, &impl_->scratch);
    static_cast<qhost::Frame*>(lent.get())->SetTime(t);
    // The caller's time is the frame's: its number at the given rate.
    const mxtool::Rational fps = impl_->job.output.fps;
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
    throw Error("anchors " + std::to_string(h) + ", " + std::to_string(v) + " are not ones a layer takes");
  }
  if (placement.width < 0 || placement.height < 0) {
    throw Error("layer size " + std::to_string(placement.width) + "x" + std::to_string(placement.height) +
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
      SourceSide& source = impl.sources[index];
      if (!source.read) {
        if (!mxtool::SourceSize(&impl.manager, layer, &source.width, &source.height)) {
          throw Error("layer " + std::to_string(index) + ": cannot read " + layer.url + " to learn its aspect");
        }
        source.read = true;
      }
      const bool byWidth = placement.width > 0;
      const int64_t given = byWidth ? placement.width : placement.height;
      const double other = byWidth ? static_cast<double>(given) * source.height / source.width
                                   : static_cast<double>(given) * source.width / source.height;
      p.width = Side(byWidth ? given : std::llround(other));
      p.height = Side(byWidth ? std::llround(other) : given);
    }
    impl.proc.animation->SetPlacement(index, &p);
  });
}

void Compositor::SetLayerOpacity(std::size_t index, double opacity) {
  CheckAdjustable(*impl_, index);
  if (!(opacity >= 0 && opacity <= 1)) throw Error("opacity " + std::to_string(opacity) + " is outside 0 to 1");
  mxapi::Guarded([&] { impl_->proc.animation->SetOpacity(index, opacity); });
}

int32_t Compositor::width() const { return impl_->width; }
int32_t Compositor::height() const { return impl_->height; }
PixelFormat Compositor::format() const { return impl_->format; }

}  // namespace montarix
