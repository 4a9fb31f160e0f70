// The module's only export: makes a processor by name.
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/guard.h"
#include "base/text.h"
#include "makers.h"

namespace {

struct ProcessorMaker {
  const char* name;
  Quendra::IVideoProc* (*make)(Quendra::IAVManager* manager);
};

// Searched from the top with an exact, case-sensitive comparison. A further processor needs a row
// here and its maker declared in makers.h.
constexpr ProcessorMaker kProcessors[] = {
    {"VideoComposite", Quendra::MakeVideoComposite},
    {"VideoWaterMarkEffects", Quendra::MakeVideoWaterMarkEffects},
};

}  // namespace

// C linkage keeps the symbol name unmangled for lookup by name, and the visibility attribute
// exports it even where the build hides symbols by default. The maker runs inside the guard too,
// so a processor that refuses to be made falls under the same null fallback.
extern "C" __attribute__((visibility("default"))) Quendra::IVideoProc* CreateVideoProc(
    Quendra::IAVManager* manager, const char* name) {
  return Quendra::MethodGuard(
      [&]() -> Quendra::IVideoProc* {
        MONTARIX_CHECK_POINTER(manager);
        MONTARIX_CHECK_POINTER(name);
        for (const ProcessorMaker& processor : kProcessors) {
          if (std::strcmp(name, processor.name) == 0) return processor.make(manager);
        }
        // Plain text replacement: the name never reaches a format routine.
        std::string message = Quendra::ReplacePlaceholder("Video processor with the name %s not found", name);
        MONTARIX_RAISE(ZelkoError::kNotFound, message.c_str());
      },
      static_cast<Quendra::IVideoProc*>(nullptr));
}
