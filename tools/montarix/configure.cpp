/*
 * Creates the processor a job names and sets it up through the plug-in's interfaces.
 * BuildProcessor makes it, sets its own properties and then, by the kind of job, adds clips with
 * AddLayer or hands over to ConfigureWaterMark, which tries everything on scratch processors
 * first. The error sink is shared state: it is cleared ahead of the calls that are checked, so the
 * text in a HostError is not left over from earlier work. When one is thrown, the ProcPtr in
 * BuildProcessor releases the half-configured processor.
 */
#include "configure.h"

#include <vector>

#include "quendra/montarix.h"

namespace mxtool {
namespace {

using Quendra::IAVManager;
using Quendra::IMontarix;
using Quendra::IMontarixClipEffect;
using Quendra::IVideoCompositeTransition;
using Quendra::IVideoProc;
using Quendra::IVideoWaterMarkEffects;

// The cast is not checked at run time, so T must be the type that name stands for. need only says
// in the error what wanted the interface. Nothing here releases the returned pointer.
template <typename T>
T* Interface(IVideoProc* proc, const char* name, const std::string& processor, const char* need) {
  ClearSink();
  T* found = static_cast<T*>(proc->GetInterface(name));
  if (!found) {
    throw HostError("processor \"" + Printable(processor) + "\" has no " + name + " interface, which " + need +
                    " need: " + SinkText());
  }
  return found;
}

// label goes in front of the message as it is, so callers pass it with its colon and space, or
// empty for the job's own processor. SetProperties, in contrast, adds the colon itself.
ProcPtr MakeProc(IAVManager* manager, const std::string& name, const std::string& label) {
  ClearSink();
  ProcPtr proc(manager->CreateVideoProc(name.c_str()));
  if (!proc) throw HostError(label + "unknown processor \"" + Printable(name) + "\": " + SinkText());
  return proc;
}

// Sets the properties in list order and stops at the first refusal. Those before it stay set, so
// the callers let the exception discard the whole processor.
void SetProperties(IVideoProc* proc, const Properties& properties, const std::string& label) {
  for (const auto& [name, value] : properties) {
    ClearSink();
    if (!proc->SetProperty(name.c_str(), value.c_str())) {
      throw HostError(label + ": property \"" + Printable(name) + "\" = \"" + Printable(value) +
                      "\" refused: " + SinkText());
    }
  }
}

// Null-terminated name and value lists for the watermark interface.
struct PropertyArrays {
  // Keeps pointers into the strings of properties, which must stay alive and unchanged while the
  // arrays are in use. Two properties give three entries in each list; none still gives one null
  // entry, so data() points at a valid end mark.
  explicit PropertyArrays(const Properties& properties) {
    for (const auto& [name, value] : properties) {
      names.push_back(name.c_str());
      values.push_back(value.c_str());
    }
    names.push_back(nullptr);
    values.push_back(nullptr);
  }
  std::vector<const char*> names;
  std::vector<const char*> values;
};

std::string LayerLabel(const char* list, std::size_t index) {
  return std::string(list) + "[" + std::to_string(index) + "]";
}

void SetHtml(Quendra::IVideoSource* source, const std::string& html, const std::string& label) {
  ClearSink();
  // A null source and a source without the interface both leave render null and end in the same
  // error.
  auto* render = source ? static_cast<Quendra::ISimpleHTMLRender*>(source->GetInterface("ISimpleHTMLRender"))
                        : nullptr;
  if (!render) throw HostError(label + ": \"html\" needs a text source (a text: or html: URL)");
  ClearSink();
  if (!render->SetHTMLText(html.c_str())) throw HostError(label + ": the text source refused the markup: " + SinkText());
}

// Adds one clip with its text, effects and transition to a compositor.
void AddLayer(IVideoProc* composite, const std::string& processor, const LayerSpec& layer,
              const std::string& label) {
  auto* clips = Interface<IMontarix>(composite, "IMontarix", processor, "clips");
  ClearSink();
  // The id ties the later calls for text, effects and transition to this clip, so the clip has to
  // be added first. Only negative ids mean refusal; 0 is a usable one.
  int32_t id = clips->AddClip(layer.url.c_str(), &layer.layout);
  if (id < 0) {
    throw HostError(label + ": the compositor refused the clip " + Printable(layer.url) + ": " + SinkText());
  }
  if (!layer.html.empty()) SetHtml(clips->GetClipSource(id), layer.html, label);
  if (!layer.effects.empty()) {
    auto* effects = Interface<IMontarixClipEffect>(composite, "IMontarixClipEffect", processor, "clip effects");
    for (std::size_t k = 0; k < layer.effects.size(); ++k) {
      const EffectSpec& effect = layer.effects[k];
      const std::string effectLabel = label + ".effects[" + std::to_string(k) + "]";
      ClearSink();
      int32_t effectId = effects->AddEffect(id, effect.name.c_str(), effect.start, effect.duration);
      if (effectId < 0) {
        throw HostError(effectLabel + ": effect \"" + Printable(effect.name) + "\" refused: " + SinkText());
      }
      // The properties belong to the effect's own processor, which is looked up with the clip's id
      // and the effect's id together.
      IVideoProc* proc = effects->GetEffectProc(id, effectId);
      if (!proc) throw HostError(effectLabel + ": the effect has no processor: " + SinkText());
      SetProperties(proc, effect.properties, effectLabel);
    }
  }
  if (layer.hasTransition) {
    auto* transitions =
        Interface<IVideoCompositeTransition>(composite, "IVideoCompositeTransition", processor, "transitions");
    const std::string transitionLabel = label + ".transition";
    ClearSink();
    IVideoProc* proc = transitions->SetTransition(id, layer.transition.start, layer.transition.duration,
                                                  layer.transition.name.c_str());
    if (!proc) {
      throw HostError(transitionLabel + ": transition \"" + Printable(layer.transition.name) +
                      "\" refused: " + SinkText());
    }
    SetProperties(proc, layer.transition.properties, transitionLabel);
  }
}

// The watermark processor takes any configuration and drops, at its first
// frame, what it cannot build. Everything is tried here first on a scratch
// compositor and scratch processors, so a job learns of a bad watermark or
// effect with the plug-in's own error instead of a silently missing layer.
void CheckWaterMarkJob(const Job& job, IAVManager* manager) {
  // Released when the check returns or throws; the job's real processor takes no part in these
  // trials.
  ProcPtr scratch = MakeProc(manager, "VideoComposite", "watermarks: ");
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    // With this label a refusal on the scratch compositor still names the job's own entry, for
    // example watermarks[1].effects[0].
    AddLayer(scratch.get(), "VideoComposite", job.layers[i], LayerLabel("watermarks", i));
  }
  for (std::size_t i = 0; i < job.frameEffects.size(); ++i) {
    const EffectSpec& effect = job.frameEffects[i];
    const std::string label = "frameEffects[" + std::to_string(i) + "]";
    ProcPtr proc = MakeProc(manager, effect.name, label + ": ");
    const int32_t mode = proc->GetProcessMode();
    if (mode != Quendra::ProcessMode::kCopyFirst) {
      throw HostError(label + ": \"" + Printable(effect.name) + "\" has process mode " + std::to_string(mode) +
                      "; the watermark processor applies only mode-2 effects to whole frames");
    }
    SetProperties(proc.get(), effect.properties, label);
  }
}

void ConfigureWaterMark(IVideoProc* proc, const Job& job, IAVManager* manager) {
  // Looked up before the trial run, so a processor without the interface fails before any scratch
  // work is done.
  auto* wm = Interface<IVideoWaterMarkEffects>(proc, "IVideoWaterMarkEffects", job.processor,
                                                "watermarks, frameEffects and deinterlace");
  CheckWaterMarkJob(job, manager);
  wm->SetDeinterlace(job.deinterlace);
  for (std::size_t i = 0; i < job.frameEffects.size(); ++i) {
    const EffectSpec& effect = job.frameEffects[i];
    // A named object rather than a temporary list, so its pointers hold until InsertClipEffect has
    // returned.
    PropertyArrays arrays(effect.properties);
    ClearSink();
    if (wm->InsertClipEffect(UINT32_MAX, effect.name.c_str(), arrays.names.data(), arrays.values.data()) < 0) {
      throw HostError("frameEffects[" + std::to_string(i) + "]: refused: " + SinkText());
    }
  }
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    const LayerSpec& layer = job.layers[i];
    const std::string label = LayerLabel("watermarks", i);
    ClearSink();
    // The index returned here, not i, addresses the watermark in the effect calls below. Its sign
    // is tested before the cast to unsigned, which would turn -1 into 4294967295.
    int32_t index = wm->InsertWaterMark(UINT32_MAX, layer.url.c_str(), layer.html.c_str(), &layer.layout);
    if (index < 0) throw HostError(label + ": refused: " + SinkText());
    for (std::size_t k = 0; k < layer.effects.size(); ++k) {
      const EffectSpec& effect = layer.effects[k];
      PropertyArrays arrays(effect.properties);
      ClearSink();
      if (wm->InsertWaterMarkEffect(static_cast<uint32_t>(index), UINT32_MAX, effect.start, effect.duration,
                                    effect.name.c_str(), arrays.names.data(), arrays.values.data()) < 0) {
        throw HostError(label + ".effects[" + std::to_string(k) + "]: refused: " + SinkText());
      }
    }
  }
}

}  // namespace

ProcPtr BuildProcessor(const Job& job, IAVManager* manager, int32_t, int32_t) {
  ProcPtr proc = MakeProc(manager, job.processor, "");
  // The processor's own properties are in place before the first clip or watermark is added.
  SetProperties(proc.get(), job.processorProperties, "properties");
  switch (job.kind) {
    case JobKind::kComposite:
      for (std::size_t i = 0; i < job.layers.size(); ++i) {
        AddLayer(proc.get(), job.processor, job.layers[i], LayerLabel("clips", i));
      }
      break;
    case JobKind::kWaterMark:
      ConfigureWaterMark(proc.get(), job, manager);
      break;
    // ParseJob gives a plain job no layers or frame effects, so the properties set above are its
    // whole configuration.
    case JobKind::kPlain:
      break;
  }
  return proc;
}

}  // namespace mxtool
