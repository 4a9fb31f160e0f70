// Pango markup drawn with antialiased alpha into a format-30 picture.
#ifndef QHOST_TEXT_MARKUP_RENDERER_H
#define QHOST_TEXT_MARKUP_RENDERER_H

#include <cstdint>
#include <string>

#include "text/source_params.h"

namespace qhost {

class Frame;

enum class TextAlign { kLeft, kCenter, kRight };

struct TextStyle {
  std::string font = "Sans";  // family (or a comma-separated list of them)
  int32_t size = 32;          // font size in pixels
  int32_t wrapWidth = 0;      // pixels; 0: lines break only at line breaks
  TextAlign align = TextAlign::kLeft;
  Rgba colour{255, 255, 255, 255};  // text outside any foreground span
};

// Limits that keep hostile text from costing unbounded time or memory.
namespace TextLimits {
constexpr size_t kMaxBytes = 16 * 1024;  // longer text is cut (at a character)
constexpr int32_t kMaxFontSize = 512;     // px; larger sizes in markup are lowered
constexpr double kMaxScale = 4.0;         // <big>, size="xx-large", ...
constexpr int32_t kMaxSpacing = 512;      // px; letter_spacing, rise, line_height
constexpr int32_t kMaxSide = 4096;        // px; a larger text is cropped
constexpr int32_t kPadding = 2;           // px around the text's extents
}  // namespace TextLimits

// Renders the markup: <br> in any of its forms breaks a line and &nbsp; is a
// no-break space; text that is not valid UTF-8 is repaired (U+FFFD); markup
// that does not parse is drawn as the plain text it is. Wrapped text taller
// than kMaxSide ends in an ellipsis. The picture is the union of the ink and
// logical extents plus the padding (at least 1 x 1, at most kMaxSide a side,
// larger text cropped), in straight (not premultiplied) alpha. Null with
// *error only when out of memory.
Frame* RenderMarkup(const std::string& markup, const TextStyle& style, std::string* error);

}  // namespace qhost

#endif  // QHOST_TEXT_MARKUP_RENDERER_H
