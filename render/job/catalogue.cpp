/*
 * Holds the descriptive text for the processors, effects and transitions a job can name, as one
 * constant table built on first use. Lookups by name walk that same table and hand back pointers
 * into it, so both ways of reading share one copy of the data. The ranges are wording for a reader
 * and nothing here enforces them, so a limit that changes where it is checked has to be changed in
 * this text as well.
 */
#include "job/catalogue.h"

#include <cstring>

namespace mxtool {
namespace {

// Shared by the effects in the table, so that one wording serves them. It takes its place by name
// in each list: in Tile it stands between "angle" and "spacingX".
constexpr PropertyEntry kEffectDuration{"duration", "milliseconds",
                                        "the span it acts over: the job's \"duration\" of the effect"};
constexpr PropertyEntry kTransitionDuration{"duration", "milliseconds", "the span the transition draws the clip over"};

}  // namespace

const std::vector<ProcessorEntry>& Catalogue() {
  // Initialised once, even when several threads make the first call together. The vector is const,
  // so its entries keep their addresses, which the pointers from FindInCatalogue rely on.
  static const std::vector<ProcessorEntry> catalogue = {
      {"VideoComposite", ProcessorKind::kProcessor,
       "composes a job's \"clips\" over its background, bottom first, each with its effects and transition", {}},
      {"VideoWaterMarkEffects", ProcessorKind::kProcessor,
       "draws a job's \"watermarks\" over each frame after its \"frameEffects\"", {}},
      {"Blur", ProcessorKind::kEffect, "a box blur",
       {kEffectDuration, {"radius", "0 to 64 pixels", "how far each pixel is averaged to each side"}}},
      {"Brightness", ProcessorKind::kEffect, "adds to the brightness",
       {{"amount", "-255 to 255", "added to luma (or to R, G and B)"}, kEffectDuration}},
      {"FadeIn", ProcessorKind::kEffect, "rises from invisible at the effect's start to unchanged at its end",
       {kEffectDuration}},
      {"FadeOut", ProcessorKind::kEffect, "falls from unchanged at the effect's start to invisible at its end",
       {kEffectDuration}},
      {"Grayscale", ProcessorKind::kEffect, "removes the colour", {kEffectDuration}},
      {"Opacity", ProcessorKind::kEffect,
       "makes the picture see-through (where it has no alpha, fades its colour to black)",
       {{"alpha", "0 (invisible) to 255 (unchanged); in jobs also \"opacity\": 0 to 1",
         "the opacity, fractions rounded"},
        kEffectDuration}},
      {"Rotate", ProcessorKind::kEffect, "turns the picture about its centre, in a box that holds it whole",
       {{"angle", "-360 to 360 degrees", "clockwise"}, kEffectDuration}},
      {"Tile", ProcessorKind::kEffect,
       "repeats the picture over the whole frame on a grid (made once per picture and frame size)",
       {{"angle", "-360 to 360 degrees", "the grid and each copy turned clockwise"},
        kEffectDuration,
        {"spacingX", "16 to 16384 pixels", "between the centres of copies side by side"},
        {"spacingY", "16 to 16384 pixels", "between the centres of copies one above the other"}}},
      {"Fade", ProcessorKind::kTransition, "the clip's opacity rises from 0 to its own", {kTransitionDuration}},
      {"Slide", ProcessorKind::kTransition, "the clip moves that way into its place from just outside the picture",
       {{"direction", "left, right, up, down", "the way it moves (left: comes in from the right edge)"},
        kTransitionDuration}},
      {"Wipe", ProcessorKind::kTransition, "an edge moving that way uncovers the clip",
       {{"direction", "left, right, up, down", "the way the edge moves (right: uncovers from the left side)"},
        kTransitionDuration}},
  };
  return catalogue;
}

const ProcessorEntry* FindInCatalogue(const char* name) {
  for (const ProcessorEntry& entry : Catalogue()) {
    // The match is exact and case-sensitive. The null test comes first because strcmp must not be
    // given a null pointer; a null name therefore ends in nullptr like an unknown one.
    if (name && std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace mxtool
