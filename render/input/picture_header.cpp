/*
 * Recognises a JPEG, PNG or GIF by its leading bytes, then takes the size from fixed offsets or,
 * for JPEG, by walking the segments. Reads share one HeaderReader whose position moves on, so the
 * order of reads and skips decides which bytes are seen. The outputs are written only on success.
 */
#include "input/picture_header.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/regular_file.h"

namespace mxtool {
namespace {

uint32_t BigEndian(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

// Bytes of an open file at an offset, read without moving through it.
class HeaderReader {
 public:
  explicit HeaderReader(int fd) : fd_(fd) {}
  // All or nothing: a file that ends early gives false and leaves the position where it was.
  bool Read(void* to, std::size_t bytes) {
    std::size_t done = 0;
    while (done < bytes) {
      const ssize_t got = pread(fd_, static_cast<char*>(to) + done, bytes - done, static_cast<off_t>(at_ + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    at_ += bytes;
    return true;
  }
  void Skip(int64_t bytes) { at_ += bytes; }

 private:
  int fd_;
  int64_t at_ = 0;
};

// The first SOFn segment's size; markers before it are stepped over by
// their lengths.
bool JpegSize(HeaderReader& in, int64_t* width, int64_t* height) {
  unsigned char head[2];
  for (int segments = 0; segments < 1000 && in.Read(head, 2); ++segments) {
    if (head[0] != 0xFF) return false;
    const unsigned char marker = head[1];
    if (marker == 0xFF) {  // fill byte
      // The second 0xFF may itself begin the marker, so it is read again: FF FF C0 is taken as FF
      // FF, then FF C0.
      in.Skip(-1);
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
    unsigned char length[2];
    if (!in.Read(length, 2)) return false;
    const uint32_t size = BigEndian(length, 2);
    if (size < 2) return false;
    // C4, C8 and CC lie within the range but are not frame headers.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char sof[5];
      // The length's own 2 bytes and the 5 read here make 7: precision, height, then width.
      if (size < 7 || !in.Read(sof, 5)) return false;
      *height = BigEndian(sof + 1, 2);
      *width = BigEndian(sof + 3, 2);
      return true;
    }
    // The length counts its own two bytes, already read.
    in.Skip(size - 2);
  }
  return false;
}

}  // namespace

bool ReadPictureHeader(const std::string& path, int64_t* width, int64_t* height) {
  OpenFile file;
  std::string why;
  if (!OpenRegularFile(path, &file, &why)) return false;
  HeaderReader in(file.fd());
  unsigned char head[26] = {0};
  // Just two bytes at first, so that JpegSize starts at the marker after FF D8.
  if (!in.Read(head, 2)) return false;
  if (head[0] == 0xFF && head[1] == 0xD8) return JpegSize(in, width, height);
  if (!in.Read(head + 2, 24)) return false;
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(head, kPng, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
    *width = BigEndian(head + 16, 4);
    *height = BigEndian(head + 20, 4);
    return true;
  }
  // GIF stores its size low byte first: 40 01 is 320.
  if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) {
    *width = head[6] | head[7] << 8;
    *height = head[8] | head[9] << 8;
    return true;
  }
  return false;
}

}  // namespace mxtool
