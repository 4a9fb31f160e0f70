#include "input/matroska_attachments.h"

#include <cstdio>
#include <memory>

namespace mxtool {
namespace {

constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kAttachments = 0x1941A469;
constexpr uint32_t kAttachedFile = 0x61A7;
constexpr uint32_t kFileName = 0x466E;
constexpr uint32_t kFileData = 0x465C;
constexpr uint64_t kReadLimit = uint64_t{1} << 28;  // FFmpeg's largest binary element
constexpr uint64_t kUnknown = UINT64_MAX;
constexpr int kMaxElements = 100000;  // a walk over a hostile file ends

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class Walker {
 public:
  explicit Walker(std::FILE* file) : file_(file) {}

  // An element's ID and data size at the current position; false at the end or on damage.
  bool Header(uint32_t* id, uint64_t* size) {
    if (++elements_ > kMaxElements) return false;
    uint64_t value = 0;
    int length = 0;
    if (!Number(4, true, &value, &length)) return false;
    *id = static_cast<uint32_t>(value);
    if (!Number(8, false, &value, &length)) return false;
    *size = value;
    return true;
  }
  bool Skip(uint64_t size) { return size != kUnknown && size <= INT64_MAX && fseeko(file_, static_cast<off_t>(size), SEEK_CUR) == 0; }
  int64_t Tell() const { return ftello(file_); }
  bool Text(uint64_t size, std::string* out) {
    if (size > 4096) return Skip(size);
    out->assign(size, '\0');
    return size == 0 || std::fread(&(*out)[0], 1, size, file_) == size;
  }

 private:
  // A variable-length number of at most maxLength bytes; an ID keeps its
  // marker bit, a size loses it (all ones: unknown).
  bool Number(int maxLength, bool keepMarker, uint64_t* value, int* length) {
    const int first = std::fgetc(file_);
    if (first == EOF || first == 0) return false;
    *length = 1;
    while (!(first & (0x80 >> (*length - 1)))) ++*length;
    if (*length > maxLength) return false;
    const int mask = 0xFF >> *length;
    uint64_t v = keepMarker ? static_cast<uint64_t>(first) : static_cast<uint64_t>(first & mask);
    bool ones = (first & mask) == mask;
    for (int i = 1; i < *length; ++i) {
      const int byte = std::fgetc(file_);
      if (byte == EOF) return false;
      ones = ones && byte == 0xFF;
      v = (v << 8) | static_cast<uint64_t>(byte);
    }
    *value = !keepMarker && ones ? kUnknown : v;
    return true;
  }

  std::FILE* file_;
  int elements_ = 0;
};

// The children of a master element ending at `end` (-1: unknown), each
// given to `visit` with the walker at its data; `visit` consumes the data
// or returns false to stop.
template <typename Visit>
bool Children(Walker& walker, int64_t end, const Visit& visit) {
  for (;;) {
    if (end >= 0 && walker.Tell() >= end) return true;
    uint32_t id = 0;
    uint64_t size = 0;
    if (!walker.Header(&id, &size)) return false;
    if (!visit(id, size)) return false;
  }
}

int64_t EndOf(Walker& walker, uint64_t size) {
  return size == kUnknown || size > INT64_MAX ? -1 : walker.Tell() + static_cast<int64_t>(size);
}

}  // namespace

std::vector<LeftOutAttachment> AttachmentsTooLargeToRead(const std::string& path) {
  std::vector<LeftOutAttachment> found;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return found;
  Walker walker(file.get());
  uint32_t id = 0;
  uint64_t size = 0;
  if (!walker.Header(&id, &size) || id != kEbml || !walker.Skip(size)) return found;
  if (!walker.Header(&id, &size) || id != kSegment) return found;
  Children(walker, EndOf(walker, size), [&](uint32_t child, uint64_t childSize) {
    if (child != kAttachments) return walker.Skip(childSize);
    return Children(walker, EndOf(walker, childSize), [&](uint32_t entry, uint64_t entrySize) {
      if (entry != kAttachedFile) return walker.Skip(entrySize);
      LeftOutAttachment attachment;
      const bool read = Children(walker, EndOf(walker, entrySize), [&](uint32_t field, uint64_t fieldSize) {
        if (field == kFileName) return walker.Text(fieldSize, &attachment.name);
        if (field == kFileData) attachment.bytes = fieldSize;
        return walker.Skip(fieldSize);
      });
      if (attachment.bytes != kUnknown && attachment.bytes > kReadLimit) found.push_back(attachment);
      return read;
    });
  });
  return found;
}

}  // namespace mxtool
