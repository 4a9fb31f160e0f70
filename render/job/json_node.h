// Reading a job's JSON: one value with the path that names it in messages,
// and the checks every section shares. Used by the section readers of job/.
#ifndef MONTARIX_TOOL_JOB_JSON_NODE_H
#define MONTARIX_TOOL_JOB_JSON_NODE_H

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "common/messages.h"
#include "job/job.h"

namespace mxtool {
namespace jobjson {

using nlohmann::json;

inline constexpr int32_t kMaxCanvasSide = 16384;
inline constexpr int64_t kMaxClipSide = 8192;

struct NamedValue {
  const char* name;
  int32_t value;
};

inline constexpr NamedValue kPixelFormats[] = {
    {"yuv420p", 0}, {"yvu420p", 12}, {"yuva420p", 35}, {"yuv422p", 4}, {"yvu422p", 13},
    {"yuv444p", 5}, {"yuv410p", 6},  {"yuv411p", 7},   {"yuva444p", 60}, {"bgra", 30},
    {"bgr24", 3},   {"rgb24", 2},    {"yuyv422", 1},
};
inline constexpr NamedValue kHAnchors[] = {{"left", 0}, {"centre", 1}, {"center", 1}, {"right", 2}};
inline constexpr NamedValue kVAnchors[] = {{"top", 3}, {"middle", 4}, {"bottom", 5}};
inline constexpr NamedValue kClipDurations[] = {{"unbounded", -1}, {"source", -2}};
inline constexpr NamedValue kEffectDurations[] = {{"clip", -2}};

template <std::size_t N>
std::string NameList(const NamedValue (&table)[N]) {
  std::string names;
  for (const NamedValue& entry : table) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

// One JSON value with the path that names it in messages.
class Node {
 public:
  Node(const json& value, std::string path) : value_(value), path_(std::move(path)) {}

  const json& value() const { return value_; }
  const std::string& path() const { return path_; }

  [[noreturn]] void Fail(const std::string& what) const {
    throw JobError((path_.empty() ? std::string("job") : path_) + ": " + what);
  }

  // Requires an object whose keys are all among `known`.
  void ExpectObject(std::initializer_list<const char*> known) const {
    if (!value_.is_object()) Fail("must be an object");
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      bool found = false;
      for (const char* name : known) found = found || it.key() == name;
      if (!found) {
        std::string list;
        for (const char* name : known) list += (list.empty() ? "" : ", ") + std::string(name);
        Child(it.key()).Fail("unknown key (known: " + list + ")");
      }
    }
  }

  bool Has(const char* key) const { return value_.is_object() && value_.contains(key); }
  Node Child(const std::string& key) const {
    const std::string shown = Printable(key);
    return Node(value_.at(key), path_.empty() ? shown : path_ + "." + shown);
  }
  Node At(std::size_t index) const {
    return Node(value_.at(index), path_ + "[" + std::to_string(index) + "]");
  }

  std::string Text() const {
    if (!value_.is_string()) Fail("must be a string");
    const std::string& text = value_.get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos) Fail("must not contain a NUL character");
    return text;
  }

  int64_t Integer(int64_t min, int64_t max) const {
    int64_t number = 0;
    if (value_.is_number_unsigned()) {
      uint64_t u = value_.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) Fail(RangeText(min, max));
      number = static_cast<int64_t>(u);
    } else if (value_.is_number_integer()) {
      number = value_.get<int64_t>();
    } else {
      Fail("must be an integer");
    }
    if (number < min || number > max) Fail(RangeText(min, max));
    return number;
  }

  bool Boolean() const {
    if (!value_.is_boolean()) Fail("must be true or false");
    return value_.get<bool>();
  }

  // An integer in [min, max] or one of the names of `table`.
  template <std::size_t N>
  int32_t IntegerOrName(int64_t min, int64_t max, const NamedValue (&table)[N]) const {
    if (value_.is_string()) {
      const std::string& text = value_.get_ref<const std::string&>();
      for (const NamedValue& entry : table) {
        if (text == entry.name) return entry.value;
      }
      Fail("unknown value \"" + Printable(text) + "\" (known: " + NameList(table) + ")");
    }
    if (!value_.is_number_integer()) Fail("must be an integer or one of: " + NameList(table));
    return static_cast<int32_t>(Integer(min, max));
  }

  const json::array_t& Array() const {
    if (!value_.is_array()) Fail("must be an array");
    return value_.get_ref<const json::array_t&>();
  }

 private:
  static std::string RangeText(int64_t min, int64_t max) {
    return "must be an integer from " + std::to_string(min) + " to " + std::to_string(max);
  }

  const json& value_;
  std::string path_;
};

// Times in a job are milliseconds from 0 on. (The plug-in takes any signed
// value, but far negative in-points or starts make its time arithmetic wrap,
// and a clip on an endless source is then read without end.)
inline int32_t Time(const Node& node) { return static_cast<int32_t>(node.Integer(0, INT32_MAX)); }

// A duration: a time or one of the names in `special` (negative codes).
template <std::size_t N>
int32_t Duration(const Node& node, const NamedValue (&special)[N]) {
  const int32_t value = node.IntegerOrName(INT32_MIN, INT32_MAX, special);
  for (const NamedValue& entry : special) {
    if (value == entry.value) return value;
  }
  if (value < 0) {
    node.Fail("must be a time from 0 to 2147483647 or one of: " + NameList(special) + " (" +
              std::to_string(special[0].value) + (N > 1 ? " and " + std::to_string(special[N - 1].value) : "") +
              " in number)");
  }
  return value;
}

// A file path made absolute against baseDir; URLs the host reads stay as they are.
std::string ResolvePath(const std::string& url, const std::string& baseDir);

// The sections of a job file (layers.cpp, output_reader.cpp).
Properties ReadProperties(const Node& node);
std::vector<EffectSpec> ReadEffects(const Node& node, bool timed);
LayerSpec ReadLayer(const Node& node, bool composite, const std::string& baseDir);
BackgroundSpec ReadBackground(const Node& node, const std::string& baseDir);
OutputSpec ReadOutput(const Node& node, const std::string& baseDir);
int32_t ReadDeinterlace(const Node& node);
// keyframes.cpp: a layer's motion, angle and tile; the job's seed and clock.
void ReadMotion(const Node& node, LayerSpec* layer);
void ReadJobMotion(const Node& node, Job* job);

}  // namespace jobjson
}  // namespace mxtool

#endif  // MONTARIX_TOOL_JOB_JSON_NODE_H
