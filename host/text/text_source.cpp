/*
 * Draws markup into one picture and delivers it as a single-frame source. Two flags drive it:
 * stale_ asks for a redraw at the next read, and delivered_ marks the end. Seek clears only
 * delivered_, so the cached picture is reused, while SetHTMLText also sets stale_.
 */
#include "text/text_source.h"

#include <cstring>
#include <new>

#include "processors/proc_error.h"
#include "quendra/frame.h"
#include "text/source_params.h"

namespace qhost {

TextSource* TextSource::Create(const std::string& scheme, const std::string& body,
                               const std::vector<std::pair<std::string, std::string>>& params,
                               const std::shared_ptr<const ColourSettings>& colour, std::string* error) {
  // Parameters left out keep the values already in style, duration and align, so these must be
  // initialised before the chain runs.
  SourceParams p;
  TextStyle style;
  int32_t duration = kDefaultDuration;
  int align = 0;
  if (!p.Take(params, {"size", "font", "width", "align", "color", "duration"}, scheme, error) ||
      !p.Int("size", 1, TextLimits::kMaxFontSize, &style.size, error) ||
      !p.Text("font", 256, &style.font, error) ||
      !p.Int("width", 0, TextLimits::kMaxSide, &style.wrapWidth, error) ||
      !p.Word("align", {"left", "center", "right"}, &align, error) ||
      !p.Colour("color", &style.colour, error) || !p.Int("duration", 1, INT32_MAX, &duration, error)) {
    return nullptr;
  }
  // The index from Word is cast directly, so the word list above must stay in the order of
  // TextAlign's values.
  style.align = static_cast<TextAlign>(align);
  TextSource* source = new (std::nothrow) TextSource(body, style, duration, colour);
  if (source == nullptr) *error = "No enough memory";
  return source;
}

TextSource::~TextSource() {
  if (picture_ != nullptr) picture_->Release();
}

void* TextSource::GetInterface(const char* name) {
  return Guarded<void*>(nullptr, [&]() -> void* {
    if (name == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    if (std::strcmp(name, "ISimpleHTMLRender") == 0) {
      // The cast to the interface comes before the conversion to void*, because with two base
      // classes the interface's address can differ from that of the object.
      return static_cast<Quendra::ISimpleHTMLRender*>(this);
    }
    QHOST_RAISE(ZelkoError::kNotSupported, name);
  });
}

bool TextSource::Seek(int32_t) {
  delivered_ = false;
  return true;
}

bool TextSource::ReadFrame(int32_t*, Quendra::IVideoFrame** frame, int32_t*, int32_t) {
  return Guarded(false, [&] {
    if (frame == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    *frame = nullptr;
    if (delivered_) return false;
    // Whatever happens now, the source ends after this read, so that a
    // reader that retries until the end always stops.
    delivered_ = true;
    if (stale_) {
      std::string error;
      // The new picture is drawn before the old one is released. If drawing fails, stale_ stays
      // true and a read after Seek tries again.
      Frame* picture = RenderMarkup(markup_, style_, &error);
      if (picture == nullptr) QHOST_RAISE(ZelkoError::kNoMemory, error);
      if (picture_ != nullptr) picture_->Release();
      picture_ = picture;
      picture_->SetColour(colour_);
      stale_ = false;
    }
    // Time and duration are set on each delivery because the same Frame object is handed out again
    // after a Seek.
    picture_->SetTime(0);
    picture_->SetDuration(duration_);
    *frame = picture_;
    return true;
  });
}

void TextSource::Release() { delete this; }

// Copies the text and draws nothing yet. A null pointer is refused before any state changes.
bool TextSource::SetHTMLText(const char* html) {
  return Guarded(false, [&] {
    if (html == nullptr) QHOST_RAISE(ZelkoError::kBadPointer, "Bad pointer");
    markup_ = html;
    stale_ = true;
    delivered_ = false;
    return true;
  });
}

}  // namespace qhost
