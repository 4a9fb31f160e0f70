// The watermark processor's configuration records: whole-frame effects,
// watermarks and their effects, each effect with its named text parameters.
#ifndef MONTARIX_WATERMARK_WATERMARK_RECORDS_H
#define MONTARIX_WATERMARK_WATERMARK_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quendra/av_proc.h"

namespace Quendra {

// Parameter name -> value. std::string orders by unsigned bytes, a prefix
// first, which is the order the parameters are handed to the processor in.
using EffectParams = std::map<std::string, std::string>;

// Pairs names[i] with values[i] until the first null entry of either list;
// a null list gives no parameters. A repeated name keeps its first value.
EffectParams ReadEffectParams(const char* const* names, const char* const* values);

// Insertion indices are clamped to the end of the list.
inline size_t ClampToEnd(uint32_t index, size_t count) { return index < count ? index : count; }
// Removal and read indices must name an entry; raises 10021000 with message otherwise.
void CheckIndex(uint32_t index, size_t count, const char* message);

struct ClipEffectEntry {
  std::string name;
  EffectParams params;
};

struct WaterMarkEffect {
  std::string name;
  EffectParams params;
  int32_t start = 0;
  int32_t duration = 0;
};

struct WaterMark {
  std::string url;
  int32_t sourceOffset = 0;
  int32_t duration = 0;
  int32_t start = 0;
  bool loop = false;
  std::string html;
  int32_t x = 0;
  int32_t y = 0;
  int32_t hAnchor = 0;
  int32_t vAnchor = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t zIndex = 0;
  std::vector<WaterMarkEffect> effects;

  static WaterMark FromLayout(const char* url, const char* html, const ClipLayout& layout);
  // The caller's layout given back, with loop as 0 or 1.
  ClipLayout Layout() const;
};

}  // namespace Quendra

#endif  // MONTARIX_WATERMARK_WATERMARK_RECORDS_H
