// What the element's properties say: a job file, a job as text, or the
// common case (one picture and/or one text at an anchor) from which a job is
// written the way the one-line `montarix watermark` command writes it.
#ifndef MONTARIX_GST_WATERMARK_SETTINGS_H
#define MONTARIX_GST_WATERMARK_SETTINGS_H

#include <string>

#include "montarix/montarix.h"

namespace mxgst {

// In the order of the "anchor" property's values.
enum class Anchor { kTopLeft, kTop, kTopRight, kLeft, kCenter, kRight, kBottomLeft, kBottom, kBottomRight };

constexpr int kDefaultOffset = 20;
constexpr int kMaxOffset = 16384;

struct WatermarkSettings {
  std::string jobFile;  // "job": wins over everything else
  std::string jobJson;  // "job-json": wins over the common-case properties
  std::string image;    // a picture (or video) file
  std::string text;     // Pango markup
  Anchor anchor = Anchor::kBottomRight;
  // Pixels inward from the anchored edges; on a centred axis none unless
  // set, and then right or down.
  int offsetX = kDefaultOffset;
  int offsetY = kDefaultOffset;
  bool offsetXSet = false;
  bool offsetYSet = false;
  double opacity = 1.0;  // of the picture and the text alike

  // Nothing to draw: the element passes every buffer through.
  bool Empty() const { return jobFile.empty() && jobJson.empty() && image.empty() && text.empty(); }
};

// The job file text the common-case properties stand for (a relative image
// path is read from the working folder).
std::string CommonCaseJobJson(const WatermarkSettings& settings);

// The job the settings give; relative paths in job-json and the image are
// taken from the working folder, those in a job file from its folder.
// A job file and job-json may leave out the background (it is the
// pipeline's video). Throws montarix::Error with the tool's message.
montarix::Job MakeJob(const WatermarkSettings& settings);

}  // namespace mxgst

#endif  // MONTARIX_GST_WATERMARK_SETTINGS_H
