// "text:" and "html:" sources: Pango markup drawn as a still picture.
//   text:<markup>?size=S&font=F&width=W&align=A&color=C&duration=D
//   size      font size, 1 to 512 pixels, default 32
//   font      family name(s), default "Sans"
//   width     wrap width, 0 to 4096 pixels; 0 (default): no wrapping
//   align     left (default), center or right
//   color     colour of text outside coloured spans, RRGGBB[AA], default white
//   duration  ms, 1 to 2147483647, default 1000: the source's length and its
//             picture's frame duration
// The body after "text:" (or "html:") is the initial markup, taken as it is
// (no percent-decoding). The source behaves as a still picture: one frame at
// time 0, then its end; Seek to any time delivers the frame again. Through
// GetInterface("ISimpleHTMLRender") SetHTMLText replaces the markup; the next
// ReadFrame delivers the new picture (also after the end had been reached).
#ifndef QHOST_TEXT_TEXT_SOURCE_H
#define QHOST_TEXT_TEXT_SOURCE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quendra/media.h"
#include "text/markup_renderer.h"

namespace qhost {

struct ColourSettings;

class TextSource final : public Quendra::IVideoSource, public Quendra::ISimpleHTMLRender {
 public:
  static constexpr int32_t kDefaultDuration = 1000;

  // Null with *error for a bad parameter.
  static TextSource* Create(const std::string& scheme, const std::string& body,
                            const std::vector<std::pair<std::string, std::string>>& params,
                            const std::shared_ptr<const ColourSettings>& colour, std::string* error);

  void* GetInterface(const char* name) override;
  bool Seek(int32_t t) override;
  int32_t GetDuration() override { return duration_; }
  bool ReadFrame(int32_t* a, Quendra::IVideoFrame** frame, int32_t* b, int32_t flags) override;
  bool IsEnd() override { return delivered_; }
  void Release() override;

  // False, reporting 10021003, for a null text; the text is drawn at the next
  // ReadFrame.
  bool SetHTMLText(const char* html) override;

 private:
  TextSource(std::string markup, const TextStyle& style, int32_t duration,
             std::shared_ptr<const ColourSettings> colour)
      : markup_(std::move(markup)), style_(style), duration_(duration), colour_(std::move(colour)) {}
  ~TextSource();
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  std::string markup_;
  TextStyle style_;
  int32_t duration_;
  std::shared_ptr<const ColourSettings> colour_;  // carried by every picture
  Frame* picture_ = nullptr;  // drawn from markup_ unless stale_
  bool stale_ = true;
  bool delivered_ = false;
};

}  // namespace qhost

#endif  // QHOST_TEXT_TEXT_SOURCE_H
