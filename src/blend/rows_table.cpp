// The row table: scalar first, then upgraded level by level while the processor
// has the next instruction set, stopping at the first one it lacks.
#include "rows_isa.h"

namespace Quendra {
namespace {

#if defined(MONTARIX_BLEND_X86)
bool ProcessorHas(CpuLevel level) {
  // __builtin_cpu_supports reads data that __builtin_cpu_init fills in, so the init call has to
  // come first.
  __builtin_cpu_init();
  switch (level) {
    case CpuLevel::kScalar: return true;
    case CpuLevel::kSse2: return __builtin_cpu_supports("sse2");
    case CpuLevel::kSsse3: return __builtin_cpu_supports("ssse3");
    case CpuLevel::kAvx2: return __builtin_cpu_supports("avx2");
  }
  return false;
}
#endif

// Fills *rows up to `limit`; returns the level reached.
CpuLevel BuildRows(CpuLevel limit, BlendRows* rows) {
  FillScalarRows(rows);
  FillScalarDeepRows(rows);
  CpuLevel reached = CpuLevel::kScalar;
#if defined(MONTARIX_BLEND_X86)
  using Upgrade = void (*)(BlendRows*);
  // The steps must stay in rising level order, because the loop leaves at the first one above the
  // limit. A null deep entry means that level has no second upgrade to run.
  const struct { CpuLevel level; Upgrade upgrade; Upgrade deep; } steps[] = {
      {CpuLevel::kSse2, UpgradeRowsSse2, UpgradeDeepRowsSse2},
      {CpuLevel::kSsse3, UpgradeRowsSsse3, nullptr},
      {CpuLevel::kAvx2, UpgradeRowsAvx2, UpgradeDeepRowsAvx2},
  };
  for (const auto& step : steps) {
    // With limit kSsse3 on a processor that has AVX2, the first two steps run, the third is above
    // the limit, and reached stays kSsse3.
    if (static_cast<int>(step.level) > static_cast<int>(limit) || !ProcessorHas(step.level)) break;
    step.upgrade(rows);
    if (step.deep != nullptr) step.deep(rows);
    reached = step.level;
  }
#else
  (void)limit;
#endif
  return reached;
}

}  // namespace

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::kScalar: return "scalar";
    case CpuLevel::kSse2: return "sse2";
    case CpuLevel::kSsse3: return "ssse3";
    case CpuLevel::kAvx2: return "avx2";
  }
  return "?";
}

// Stays scalar on every processor, unlike ActiveRows. The local static is built once, on the first
// call.
const BlendRows& ReferenceRows() {
  static const BlendRows rows = [] {
    BlendRows r{};
    FillScalarRows(&r);
    FillScalarDeepRows(&r);
    return r;
  }();
  return rows;
}

const BlendRows& ActiveRows() {
  static const BlendRows rows = [] {
    BlendRows r{};
    BuildRows(CpuLevel::kAvx2, &r);
    return r;
  }();
  return rows;
}

// On false, *rows is still filled, with the highest level that was reached. Without
// MONTARIX_BLEND_X86 only kScalar can return true.
bool RowsForLevel(CpuLevel level, BlendRows* rows) {
  return BuildRows(level, rows) == level;
}

}  // namespace Quendra
