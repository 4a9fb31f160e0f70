// Frames through the watermark processor: deinterlacer, whole-frame effects,
// then the inner compositor, all in place on the caller's frame.
#include "base/errors.h"
#include "base/guard.h"
#include "watermark/video_watermark_effects.h"

namespace Quendra {

bool CVideoWaterMarkEffects::Seek(int32_t) {
  return MethodGuard([&]() -> bool { MONTARIX_RAISE(ZelkoError::kNotSupported, "Seek"); }, false);
}

int32_t CVideoWaterMarkEffects::CanSeek() { return 0; }

IVideoFrame* CVideoWaterMarkEffects::ProcessCopy(const FramePlacement& region, int32_t t, IVideoFrame* frame) {
  return MethodGuard(
      [&] {
        MONTARIX_CHECK_POINTER(frame);
        // Duplicate before releasing the previous output, so that frame may be
        // that very output.
        IVideoFrame* copy = frame->Duplicate();
        if (outputFrame_ != nullptr) outputFrame_->Release();
        outputFrame_ = copy;
        // A missing copy is reported as a null frame by the nested guard.
        AsVideoProc()->ProcessInPlace(region, t, outputFrame_);
        return outputFrame_;
      },
      static_cast<IVideoFrame*>(nullptr));
}

void CVideoWaterMarkEffects::ProcessInPlace(const FramePlacement&, int32_t t, IVideoFrame* frame) {
  // The caller's placement is not used: the members lay out on the whole frame.
  MethodGuard([&] {
    MONTARIX_CHECK_POINTER(frame);
    if (changed_) {
      ReleasePipeline();
      BuildPipeline();
      changed_ = false;
    }
    if (deinterlacer_ != nullptr) deinterlacer_->Deinterlace(frame);
    if (!effectProcs_.empty()) {
      const FramePlacement whole{};
      for (IVideoProc* effect : effectProcs_) effect->ProcessInPlace(whole, t, frame);
    }
    if (composite_ != nullptr) {
      const FramePlacement topLeft{0, 0, Anchor::kLeft, Anchor::kTop, 0, 0};
      composite_->ProcessInPlace(topLeft, t, frame);
    }
  });
}

void CVideoWaterMarkEffects::ComposeOnto(const FramePlacement&, int32_t, IVideoFrame*, IVideoFrame*) {}

}  // namespace Quendra
