// One value of a job file changed in the file's own text: every other byte
// (keys, their order, spacing, comments in strings) stays as it was.
#ifndef MONTARIX_TOOL_SERVE_JOB_TEXT_EDIT_H
#define MONTARIX_TOOL_SERVE_JOB_TEXT_EDIT_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace mxtool {

// A step of a path into the JSON text: an object's key or an array's index.
using JsonStep = std::variant<std::string, std::size_t>;

// The text with the number at `path` (whose last step is a key) set to
// `value`; the key is added at the end of its object when it is missing.
// Throws JobError when the path does not lead to an object in the text.
std::string SetJsonNumber(const std::string& text, const std::vector<JsonStep>& path, int64_t value);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SERVE_JOB_TEXT_EDIT_H
