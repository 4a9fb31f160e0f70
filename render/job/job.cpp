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
// the value it met; a key given twice in one object is refused. A first
// pass of its own over the text, before the document is built without a
// callback: the library's callback parser looks over the whole of an array
// after each object in it ends, which made a job of many keys take minutes.
class PathTracker : public json::json_sax_t {
 public:
  bool null() override { return Completed(); }
  bool boolean(bool) override { return Completed(); }
  bool number_integer(json::number_integer_t) override { return Completed(); }
  bool number_unsigned(json::number_unsigned_t) override { return Completed(); }
  bool number_float(json::number_float_t, const json::string_t&) override { return Completed(); }
  bool string(json::string_t&) override { return Completed(); }
  bool binary(json::binary_t&) override { return Completed(); }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(json::string_t& key) override {
    if (frames_.empty()) return true;
    Frame& frame = frames_.back();
    frame.key = key;
    // The parser would keep the last of the two silently.
    if (!frame.keys.insert(frame.key).second) {
      throw JobError(Path() + ": the key \"" + Printable(frame.key) + "\" is given twice");
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const json::exception& e) override {
    reason_ = e.what();
    // The library's word for a text that is not UTF-8 names neither the
    // byte nor what a job file is.
    if (reason_.find("ill-formed UTF-8") != std::string::npos) {
      reason_ = "a text that is not UTF-8 (byte " + std::to_string(position) +
                "): a job file is UTF-8; write the name in UTF-8, or give the file a name that is";
    }
    return false;
  }

  const std::string& reason() const { return reason_; }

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
  bool Open(bool isArray) {
    frames_.push_back({isArray, 0, "", {}});
    return true;
  }
  bool Close() {
    if (!frames_.empty()) frames_.pop_back();
    return Completed();
  }
  bool Completed() {
    if (!frames_.empty() && frames_.back().isArray) ++frames_.back().index;
    return true;
  }
  std::vector<Frame> frames_;
  std::string reason_;
};

// The library's message without its "[json.exception.x.n] " prefix.
std::string JsonReason(std::string text) {
  const std::size_t close = text.find("] ");
  if (text.rfind("[json.exception.", 0) == 0 && close != std::string::npos) text.erase(0, close + 2);
  return text;
}

}  // namespace

Job ParseJob(const std::string& text, const std::string& baseDir, bool backgroundOptional) {
  PathTracker tracker;
  if (!json::sax_parse(text, &tracker)) {
    const std::string where = tracker.Path();
    throw JobError((where.empty() ? std::string("job") : where) + ": not valid JSON: " + JsonReason(tracker.reason()));
  }
  const json root = json::parse(text);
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
