// The pipeline: released and built again from the configuration at the first
// frame after a change. What cannot be made is left out without an error.
#include "watermark/video_watermark_effects.h"

namespace Quendra {
namespace {

void SetParams(IVideoProc* processor, const EffectParams& params) {
  for (const auto& param : params) processor->SetProperty(param.first.c_str(), param.second.c_str());
}

void HandOverHtml(IMontarix* clips, int32_t clip, const std::string& html) {
  IVideoSource* source = clips->GetClipSource(clip);
  if (source == nullptr) return;
  auto* render = static_cast<ISimpleHTMLRender*>(source->GetInterface("ISimpleHTMLRender"));
  if (render != nullptr) render->SetHTMLText(html.c_str());
}

void AddEffects(IMontarixClipEffect* effects, int32_t clip, const std::vector<WaterMarkEffect>& list) {
  for (const WaterMarkEffect& effect : list) {
    int32_t id = effects->AddEffect(clip, effect.name.c_str(), effect.start, effect.duration);
    if (id == -1) continue;
    IVideoProc* processor = effects->GetEffectProc(clip, id);
    if (processor != nullptr) SetParams(processor, effect.params);
  }
}

}  // namespace

void CVideoWaterMarkEffects::ReleasePipeline() {
  if (deinterlacer_ != nullptr) {
    deinterlacer_->Destroy();
    deinterlacer_ = nullptr;
  }
  if (composite_ != nullptr) {
    composite_->Release();
    composite_ = nullptr;
  }
  for (IVideoProc* processor : effectProcs_) {
    if (processor != nullptr) processor->Release();
  }
  effectProcs_.clear();
}

// Every member is stored as soon as it is made, so when this raises the next
// frame's ReleasePipeline still ends everything built so far.
void CVideoWaterMarkEffects::BuildPipeline() {
  if (deinterlace_ != 0) deinterlacer_ = CreateImageDeinterlace();
  if (!waterMarks_.empty()) BuildWaterMarks();
  BuildClipEffects();
}

void CVideoWaterMarkEffects::BuildWaterMarks() {
  composite_ = manager_->CreateVideoProc("VideoComposite");
  if (composite_ == nullptr) return;
  auto* clips = static_cast<IMontarix*>(composite_->GetInterface("IMontarix"));
  auto* effects = static_cast<IMontarixClipEffect*>(composite_->GetInterface("IMontarixClipEffect"));
  if (clips == nullptr || effects == nullptr) {
    // Not a compositor we can fill: draw no watermarks rather than fail the frame.
    composite_->Release();
    composite_ = nullptr;
    return;
  }
  for (const WaterMark& mark : waterMarks_) {
    const ClipLayout layout = mark.Layout();
    int32_t clip = clips->AddClip(mark.url.c_str(), &layout);
    if (clip == -1) continue;
    if (!mark.html.empty()) HandOverHtml(clips, clip, mark.html);
    AddEffects(effects, clip, mark.effects);
  }
}

void CVideoWaterMarkEffects::BuildClipEffects() {
  // Reserved first, so appending a made processor cannot fail and leak it.
  effectProcs_.reserve(clipEffects_.size());
  for (const ClipEffectEntry& entry : clipEffects_) {
    IVideoProc* processor = manager_->CreateVideoProc(entry.name.c_str());
    if (processor == nullptr) continue;
    if (processor->GetProcessMode() != ProcessMode::kCopyFirst) {
      processor->Release();
      continue;
    }
    SetParams(processor, entry.params);
    effectProcs_.push_back(processor);
  }
}

}  // namespace Quendra
