// Picture memory of one format and size, reused once the frames holding it
// are freed, so that no picture is taken from the system per frame.
#ifndef QHOST_QUENDRA_PICTURE_POOL_H
#define QHOST_QUENDRA_PICTURE_POOL_H

#include <cstddef>
#include <cstdint>

#include "quendra/host_export.h"

struct AVBufferPool;
struct AVFrame;

namespace qhost {

// Exported: host programs pool the frames they make with it. Get is called by
// one thread at a time; frames may be freed on any thread, and stay valid
// after the pool is gone or remade.
class QHOST_API PicturePool {
 public:
  enum Result { kOk = 0, kTooLarge, kNoMemory };

  PicturePool() = default;
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  // Makes `frame` (unreferenced first) a writable picture of the FFmpeg
  // format and size, planes 64-byte aligned with room past the end for wide
  // reads and writes; the pool is remade when format or size change. The
  // samples are left as the last user left them.
  Result Get(AVFrame* frame, int format, int32_t width, int32_t height);

 private:
  AVBufferPool* pool_ = nullptr;
  int format_ = -1;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int linesize_[4] = {0, 0, 0, 0};
  std::size_t offsets_[4] = {0, 0, 0, 0};
};

}  // namespace qhost

#endif  // QHOST_QUENDRA_PICTURE_POOL_H
