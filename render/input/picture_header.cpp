#include "input/picture_header.h"

#include <cstring>
#include <fstream>

#include "common/messages.h"
#include "quendra/host_api.h"

namespace mxtool {
namespace {

uint32_t BigEndian(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

// The first SOFn segment's size; markers before it are stepped over by
// their lengths.
bool JpegSize(std::ifstream& in, int64_t* width, int64_t* height) {
  unsigned char head[2];
  for (int segments = 0; segments < 1000 && in.read(reinterpret_cast<char*>(head), 2); ++segments) {
    if (head[0] != 0xFF) return false;
    const unsigned char marker = head[1];
    if (marker == 0xFF) {  // fill byte
      in.seekg(-1, std::ios::cur);
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
    unsigned char length[2];
    if (!in.read(reinterpret_cast<char*>(length), 2)) return false;
    const uint32_t size = BigEndian(length, 2);
    if (size < 2) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char sof[5];
      if (size < 7 || !in.read(reinterpret_cast<char*>(sof), 5)) return false;
      *height = BigEndian(sof + 1, 2);
      *width = BigEndian(sof + 3, 2);
      return true;
    }
    in.seekg(size - 2, std::ios::cur);
  }
  return false;
}

}  // namespace

bool ReadPictureHeader(const std::string& path, int64_t* width, int64_t* height) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[26] = {0};
  if (!in.read(reinterpret_cast<char*>(head), 2)) return false;
  if (head[0] == 0xFF && head[1] == 0xD8) return JpegSize(in, width, height);
  if (!in.read(reinterpret_cast<char*>(head + 2), 24)) return false;
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(head, kPng, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
    *width = BigEndian(head + 16, 4);
    *height = BigEndian(head + 20, 4);
    return true;
  }
  if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) {
    *width = head[6] | head[7] << 8;
    *height = head[8] | head[9] << 8;
    return true;
  }
  return false;
}

void CheckPictureSizes(const Job& job) {
  const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    const std::string file = qhost::SourceFile(job.layers[i].url);
    int64_t width = 0, height = 0;
    if (file.empty() || !ReadPictureHeader(file, &width, &height)) continue;
    if (width * height > kMaxPicturePixels) {
      throw JobError(std::string(list) + "[" + std::to_string(i) + "]: " + Printable(job.layers[i].url) + " is " +
                     std::to_string(width) + "x" + std::to_string(height) + "; the largest picture is 8192x8192");
    }
  }
}

}  // namespace mxtool
