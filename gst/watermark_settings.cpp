#include "watermark_settings.h"

#include <unistd.h>

#include <cmath>

#include <nlohmann/json.hpp>

namespace mxgst {
namespace {

std::string WorkingFolder() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

// 0 left / 1 centre / 2 right, and 0 top / 1 middle / 2 bottom.
int Column(Anchor anchor) { return static_cast<int>(anchor) % 3; }
int Row(Anchor anchor) { return static_cast<int>(anchor) / 3; }

// The offset from the anchor: inward from a near or far edge, as given on
// a centred axis (none unless set).
int Inward(int side, int offset, bool set) {
  if (side == 0) return offset;
  if (side == 1) return set ? offset : 0;
  return -offset;
}

nlohmann::json Mark(const MarkSettings& settings) {
  static const char* const kColumns[] = {"left", "centre", "right"};
  static const char* const kRows[] = {"top", "middle", "bottom"};
  nlohmann::json mark;
  mark["hAnchor"] = kColumns[Column(settings.anchor)];
  mark["vAnchor"] = kRows[Row(settings.anchor)];
  mark["x"] = Inward(Column(settings.anchor), settings.offsetX, settings.offsetXSet);
  mark["y"] = Inward(Row(settings.anchor), settings.offsetY, settings.offsetYSet);
  // Fully opaque draws exactly what no Opacity effect draws; leave it out.
  const long alpha = std::lround(settings.opacity * 255);
  if (alpha < 255) {
    mark["effects"] = nlohmann::json::array(
        {{{"name", "Opacity"}, {"properties", {{"alpha", std::to_string(alpha < 0 ? 0 : alpha)}}}}});
  }
  return mark;
}

// The job's background is the pipeline's video, so a job text may leave it
// out; the reader needs one, and the compositor never opens it.
const nlohmann::json& PipelineBackground() {
  static const nlohmann::json background = {{"video", "-"}};
  return background;
}

// The text with the pipeline's background added where it has none; text
// that is not a JSON object goes to the reader as it is, for its message.
std::string WithBackground(const std::string& text) {
  nlohmann::json job = nlohmann::json::parse(text, nullptr, false);
  if (!job.is_object() || job.contains("background")) return text;
  job["background"] = PipelineBackground();
  return job.dump();
}

// A job file as the tool reads it (by the library's rule: a regular file of
// bounded size, never waited on), but one without a background gets the
// pipeline's; its relative paths are still taken from the file's folder and
// its faults still named after the file.
montarix::Job JobFromFile(const std::string& path) {
  const std::string text = montarix::Job::ReadFile(path);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  try {
    return montarix::Job::FromJson(WithBackground(text), folder);
  } catch (const montarix::Error& error) {
    throw montarix::Error(path + ": " + error.what());
  }
}

}  // namespace

std::string CommonCaseJobJson(const WatermarkSettings& settings) {
  nlohmann::json marks = nlohmann::json::array();
  if (!settings.image.empty()) {
    nlohmann::json mark = Mark(settings.marks);
    // Relative paths are the reader's to resolve, URLs its to pass on.
    mark["url"] = settings.image;
    if (settings.marks.imageWidth > 0) mark["width"] = settings.marks.imageWidth;
    if (settings.marks.imageHeight > 0) mark["height"] = settings.marks.imageHeight;
    marks.push_back(mark);
  }
  if (!settings.text.empty()) {
    nlohmann::json mark = Mark(settings.marks);
    mark["url"] = "text:";
    mark["html"] = settings.text;
    marks.push_back(mark);
  }
  return nlohmann::json{{"background", PipelineBackground()}, {"watermarks", marks}}.dump(2);
}

montarix::Job MakeJob(const WatermarkSettings& settings) {
  if (!settings.jobFile.empty()) return JobFromFile(settings.jobFile);
  const std::string workDir = WorkingFolder();
  if (!settings.jobJson.empty()) return montarix::Job::FromJson(WithBackground(settings.jobJson), workDir);
  WatermarkSettings unadjusted = settings;
  unadjusted.marks.opacity = 1;
  unadjusted.marks.imageWidth = 0;
  unadjusted.marks.imageHeight = 0;
  return montarix::Job::FromJson(CommonCaseJobJson(unadjusted), workDir);
}

std::vector<MarkLayer> MarkLayers(const WatermarkSettings& settings) {
  static const montarix::HAnchor kColumns[] = {montarix::HAnchor::kLeft, montarix::HAnchor::kCentre,
                                               montarix::HAnchor::kRight};
  static const montarix::VAnchor kRows[] = {montarix::VAnchor::kTop, montarix::VAnchor::kMiddle,
                                            montarix::VAnchor::kBottom};
  const MarkSettings& marks = settings.marks;
  montarix::LayerPlacement placement;
  placement.hAnchor = kColumns[Column(marks.anchor)];
  placement.vAnchor = kRows[Row(marks.anchor)];
  placement.x = Inward(Column(marks.anchor), marks.offsetX, marks.offsetXSet);
  placement.y = Inward(Row(marks.anchor), marks.offsetY, marks.offsetYSet);
  std::vector<MarkLayer> layers;
  if (!settings.image.empty()) {
    montarix::LayerPlacement picture = placement;
    picture.width = marks.imageWidth;
    picture.height = marks.imageHeight;
    layers.push_back({0, picture});
  }
  if (!settings.text.empty()) layers.push_back({layers.size(), placement});
  return layers;
}

}  // namespace mxgst
