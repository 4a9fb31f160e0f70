// The row tables under test and a way to call any kernel of them uniformly.
#ifndef MONTARIX_TESTS_UNIT_BLEND_KERNEL_TABLES_H
#define MONTARIX_TESTS_UNIT_BLEND_KERNEL_TABLES_H

#include <string>
#include <vector>

#include "blend/blend_rows.h"

namespace blendtest {

struct Table {
  std::string name;
  Quendra::BlendRows rows;
};

// Every vector table this processor runs (the scalar reference not included).
inline std::vector<Table> FastTables() {
  std::vector<Table> tables;
  for (Quendra::CpuLevel level : Quendra::kAllCpuLevels) {
    Quendra::BlendRows rows{};
    if (level != Quendra::CpuLevel::kScalar && Quendra::RowsForLevel(level, &rows)) {
      tables.push_back({Quendra::CpuLevelName(level), rows});
    }
  }
  return tables;
}

}  // namespace blendtest

#endif  // MONTARIX_TESTS_UNIT_BLEND_KERNEL_TABLES_H
