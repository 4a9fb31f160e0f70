// Placeholder exports until the FFmpeg-backed converter and deinterlacer land.
#include "quendra/media.h"

extern "C" __attribute__((visibility("default"))) Quendra::IImageConverter* CreateImageConverterEx(
    int32_t, int32_t, int32_t, int32_t) {
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) Quendra::IImageDeinterlace* CreateImageDeinterlace() {
  return nullptr;
}
