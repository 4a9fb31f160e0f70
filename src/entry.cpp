// Placeholder factory; replaced by the real one with the processor base.
#include "quendra/media.h"

extern "C" __attribute__((visibility("default"))) Quendra::IVideoProc* CreateVideoProc(Quendra::IAVManager*,
                                                                                       const char*) {
  return nullptr;
}
