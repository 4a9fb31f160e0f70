// Any text handed to a text source renders: malformed markup, bad UTF-8, huge
// sizes and spacings give a picture within the documented limits, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quendra/frame.h"
#include "text/markup_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string markup(reinterpret_cast<const char*>(data), size);
  qhost::TextStyle style;
  style.size = 12;
  style.wrapWidth = size % 2 ? 200 : 0;
  std::string error;
  qhost::Frame* picture = qhost::RenderMarkup(markup, style, &error);
  if (picture == nullptr) std::abort();
  int32_t width = 0, height = 0;
  picture->GetSize(&width, &height);
  if (width < 1 || height < 1 || width > qhost::TextLimits::kMaxSide || height > qhost::TextLimits::kMaxSide) std::abort();
  picture->Release();
  return 0;
}
