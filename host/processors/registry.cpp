/*
 * Maps names to maker functions through one constant table that both the lookup and the name list
 * walk, so an added row appears in both.
 */
#include "processors/registry.h"

#include <cstring>

#include "processors/effects.h"
#include "processors/geometry.h"
#include "processors/proc_error.h"
#include "processors/transitions.h"

namespace qhost {
namespace {

struct Entry {
  const char* name;
  Quendra::IVideoProc* (*make)();
};

// Ascending by name.
constexpr Entry kBuiltins[] = {
    {"Blur", MakeBlur},
    {"Brightness", MakeBrightness},
    {"Fade", MakeFadeTransition},
    {"FadeIn", MakeFadeIn},
    {"FadeOut", MakeFadeOut},
    {"Grayscale", MakeGrayscale},
    {"Opacity", MakeOpacity},
    {"Rotate", MakeRotate},
    {"Slide", MakeSlide},
    {"Tile", MakeTile},
    {"Wipe", MakeWipe},
};

}  // namespace

Quendra::IVideoProc* CreateBuiltinProc(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Entry& entry : kBuiltins) {
    if (std::strcmp(entry.name, name) == 0) {
      // An exception while making, such as a failed allocation, is reported and becomes null; an
      // unknown name gives null without a report.
      return Guarded<Quendra::IVideoProc*>(nullptr, entry.make);
    }
  }
  return nullptr;
}

std::vector<std::string> BuiltinProcNames() {
  std::vector<std::string> names;
  // Nothing is sorted here: the promised order is the table's own.
  for (const Entry& entry : kBuiltins) names.emplace_back(entry.name);
  return names;
}

}  // namespace qhost
