#include "job/job.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/messages.h"
#include "common/regular_file.h"
#include "job/json_node.h"
#include "job/markup_check.h"

namespace mxtool {
namespace {

using namespace jobjson;

// Where the parser stands, as a job path ("watermarks[0].x"), so that an
// error inside the JSON text (a number out of range, a syntax error) names
// the value it met.
class PathTracker {
 public:
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        frames_.push_back({event == json::parse_event_t::array_start, 0, "", {}});
        break;
      case json::parse_event_t::key:
        if (!frames_.empty() && parsed.is_string()) {
          Frame& frame = frames_.back();
          frame.key = parsed.get<std::string>();
          // The parser would keep the last of the two silently.
          if (!frame.keys.insert(frame.key).second) {
            throw JobError(Path() + ": the key \"" + Printable(frame.key) + "\" is given twice");
          }
        }
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames_.empty()) frames_.pop_back();
        Completed();
        break;
      case json::parse_event_t::value:
        Completed();
        break;
    }
    return true;
  }

  std::string Path() const {
    std::string path;
    for (const Frame& frame : frames_) {
      if (frame.isArray) {
        path += "[" + std::to_string(frame.index) + "]";
      } else if (!frame.key.empty()) {
        path += (path.empty() ? "" : ".") + Printable(frame.key);
      }
    }
    return path;
  }

 private:
  struct Frame {
    bool isArray;
    std::size_t index;
    std::string key;
    std::set<std::string> keys;  // of an object, so far
  };
  void Completed() {
    if (!frames_.empty() && frames_.back().isArray) ++frames_.back().index;
  }
  std::vector<Frame> frames_;
};

// The library's message without its "[json.exception.x.n] " prefix.
std::string JsonReason(const json::exception& e) {
  std::string text = e.what();
  const std::size_t close = text.find("] ");
  if (text.rfind("[json.exception.", 0) == 0 && close != std::string::npos) text.erase(0, close + 2);
  return text;
}

}  // namespace

Job ParseJob(const std::string& text, const std::string& baseDir, bool backgroundOptional) {
  json root;
  PathTracker tracker;
  try {
    root = json::parse(text, std::ref(tracker));
  } catch (const json::exception& e) {
    const std::string where = tracker.Path();
    throw JobError((where.empty() ? std::string("job") : where) + ": not valid JSON: " + JsonReason(e));
  }
  try {
    Node node(root, "");
    node.ExpectObject({"processor", "properties", "background", "output", "clips", "watermarks",
                       "frameEffects", "deinterlace", "seed", "clock", "squarePixels"});
    Job job;
    bool composite = node.Has("clips");
    bool watermark = node.Has("watermarks") || node.Has("frameEffects") || node.Has("deinterlace");
    if (composite && watermark) {
      node.Fail("\"clips\" belong to a composition, \"watermarks\", \"frameEffects\" and "
                "\"deinterlace\" to a watermark job: not both");
    }
    job.kind = composite ? JobKind::kComposite : watermark ? JobKind::kWaterMark : JobKind::kPlain;
    if (node.Has("processor")) {
      job.processor = node.Child("processor").Text();
    } else if (composite) {
      job.processor = "VideoComposite";
    } else if (watermark) {
      job.processor = "VideoWaterMarkEffects";
    } else {
      node.Fail("needs \"clips\", \"watermarks\" or a \"processor\"");
    }
    if (node.Has("properties")) job.processorProperties = ReadProperties(node.Child("properties"));
    if (node.Has("background")) {
      job.background = ReadBackground(node.Child("background"), baseDir);
    } else if (backgroundOptional) {
      job.backgroundGiven = false;
    } else {
      node.Fail("needs a \"background\"");
    }
    if (node.Has("output")) job.output = ReadOutput(node.Child("output"), baseDir);
    const char* layersKey = composite ? "clips" : "watermarks";
    if (node.Has(layersKey)) {
      Node layers = node.Child(layersKey);
      const auto& array = layers.Array();
      for (std::size_t i = 0; i < array.size(); ++i) {
        job.layers.push_back(ReadLayer(layers.At(i), composite, baseDir));
      }
    }
    if (node.Has("frameEffects")) job.frameEffects = ReadEffects(node.Child("frameEffects"), false);
    if (node.Has("deinterlace")) job.deinterlace = ReadDeinterlace(node.Child("deinterlace"));
    if (node.Has("squarePixels")) job.squarePixels = node.Child("squarePixels").Boolean();
    ReadJobMotion(node, &job);
    CheckJobMarkup(job);
    return job;
  } catch (const json::exception& e) {
    // Only reached through a reader bug; still a message, never a crash.
    throw JobError(std::string("unusable job: ") + e.what());
  }
}

namespace {

[[noreturn]] void CannotRead(const std::string& path, const std::string& reason) {
  throw JobError(Failure("cannot read job file " + path, reason));
}

}  // namespace

std::string ReadJobFile(const std::string& path, struct stat* info) {
  std::string text;
  std::string why;
  if (!ReadRegularFile(path, kMaxJobFileBytes, &text, &why, true, info)) CannotRead(path, why);
  return text;
}

Job ParseJobFile(const std::string& text, const std::string& path, bool backgroundOptional) {
  // Relative paths in a job from standard input are taken from the current folder.
  std::string baseDir;
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) baseDir = path.substr(0, slash == 0 ? 1 : slash);
  try {
    return ParseJob(text, baseDir, backgroundOptional);
  } catch (const JobError& e) {
    throw JobError((path == "-" ? std::string("job from standard input") : path) + ": " + e.what());
  }
}

Job LoadJob(const std::string& path, bool backgroundOptional) {
  return ParseJobFile(ReadJobFile(path), path, backgroundOptional);
}

}  // namespace mxtool
