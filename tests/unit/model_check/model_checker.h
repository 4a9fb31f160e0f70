// Reads the private model of the plug-in's two processors and checks the
// invariants that must hold between any two calls. Test code only.
#ifndef MONTARIX_TESTS_FUZZ_MODEL_CHECKER_H
#define MONTARIX_TESTS_FUZZ_MODEL_CHECKER_H

#include <string>

#include "quendra/av_proc.h"

namespace Quendra {

class ModelChecker {
 public:
  // Empty when the processor's model is consistent, else what is wrong. The
  // processor is one the module's factory made ("VideoComposite" or
  // "VideoWaterMarkEffects"; the latter's inner compositor is checked too).
  static std::string CompositeProblems(IVideoProc* composite);
  static std::string WaterMarkProblems(IVideoProc* waterMark);
};

}  // namespace Quendra

#endif  // MONTARIX_TESTS_FUZZ_MODEL_CHECKER_H
