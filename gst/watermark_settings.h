// What the element's properties say: a job file, a job as text, or the
// common case (one picture and/or one text at an anchor) from which a job is
// written the way the one-line `montarix watermark` command writes it.
#ifndef MONTARIX_GST_WATERMARK_SETTINGS_H
#define MONTARIX_GST_WATERMARK_SETTINGS_H

#include <cstddef>
#include <string>
#include <vector>

#include "montarix/montarix.h"

namespace mxgst {

// In the order of the "anchor" property's values.
enum class Anchor { kTopLeft, kTop, kTopRight, kLeft, kCenter, kRight, kBottomLeft, kBottom, kBottomRight };

constexpr int kDefaultOffset = 20;
constexpr int kMaxOffset = 16384;
constexpr int kMaxImageSide = 8192;

// Where the common case's marks sit, how large the picture is and how
// opaque both are: what changes between buffers without making the job
// again.
struct MarkSettings {
  Anchor anchor = Anchor::kBottomRight;
  // Pixels inward from the anchored edges; on a centred axis none unless
  // set, and then right or down.
  int offsetX = kDefaultOffset;
  int offsetY = kDefaultOffset;
  bool offsetXSet = false;
  bool offsetYSet = false;
  double opacity = 1.0;  // of the picture and the text alike
  // The picture's sides; 0: its own, or kept to its aspect when the other
  // is given.
  int imageWidth = 0;
  int imageHeight = 0;
};

struct WatermarkSettings {
  std::string jobFile;  // "job": wins over everything else
  std::string jobJson;  // "job-json": wins over the common-case properties
  std::string image;    // a picture (or video) file
  std::string text;     // Pango markup
  MarkSettings marks;

  // Nothing to draw: the element passes every buffer through.
  bool Empty() const { return jobFile.empty() && jobJson.empty() && image.empty() && text.empty(); }
  // The job is the common case's, whose marks the element places itself.
  bool CommonCase() const { return jobFile.empty() && jobJson.empty() && !Empty(); }
};

// The job file text the common-case properties stand for (a relative image
// path is read from the working folder).
std::string CommonCaseJobJson(const WatermarkSettings& settings);

// The job the settings give; relative paths in job-json and the image are
// taken from the working folder, those in a job file from its folder.
// A job file and job-json may leave out the background (it is the
// pipeline's video). The common case's job is made with its marks
// unadjusted (opaque, at their own size): the element gives each its
// MarkSettings through the compositor. Throws montarix::Error with the
// tool's message.
montarix::Job MakeJob(const WatermarkSettings& settings);

// The common-case job's layers: the picture first when there is one, then
// the text; each at its place by `marks`.
struct MarkLayer {
  std::size_t index;
  montarix::LayerPlacement placement;
};
std::vector<MarkLayer> MarkLayers(const WatermarkSettings& settings);

}  // namespace mxgst

#endif  // MONTARIX_GST_WATERMARK_SETTINGS_H
