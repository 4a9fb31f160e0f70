// The functions libquendra exports by name.
#include "processors/proc_error.h"
#include "quendra/converter.h"
#include "quendra/deinterlacer.h"

// Hands out converters and deinterlacers as interface pointers, running each Create inside Guarded
// with a null fallback; C linkage keeps the symbol names unmangled.
#define QHOST_EXPORT extern "C" __attribute__((visibility("default")))

// The unnamed fourth argument is ignored: format, width and height alone reach Create.
QHOST_EXPORT Quendra::IImageConverter* CreateImageConverterEx(int32_t format, int32_t width,
                                                             int32_t height, int32_t) {
  return qhost::Guarded<Quendra::IImageConverter*>(nullptr,
                                                  [&] { return qhost::Converter::Create(format, width, height); });
}

QHOST_EXPORT Quendra::IImageDeinterlace* CreateImageDeinterlace() {
  return qhost::Guarded<Quendra::IImageDeinterlace*>(nullptr, [] { return qhost::Deinterlacer::Create(); });
}
