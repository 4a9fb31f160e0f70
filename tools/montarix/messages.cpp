/*
 * Prints warning lines to stderr unless the process-wide flag set through SetQuiet is on.
 */
#include "messages.h"

#include <cstdio>

namespace mxtool {
namespace {
bool quiet = false;
}  // namespace

void SetQuiet(bool value) { quiet = value; }

void Warn(const std::string& text) {
  if (quiet) return;
  std::fprintf(stderr, "montarix: warning: %s\n", text.c_str());
}

}  // namespace mxtool
