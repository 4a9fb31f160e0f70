// Upgrades of the row table by instruction set; each is defined in its rows_*.cpp
// and only called after the processor was found to run it.
#ifndef MONTARIX_BLEND_ROWS_ISA_H
#define MONTARIX_BLEND_ROWS_ISA_H

#include "blend_rows.h"

namespace Quendra {

void FillScalarRows(BlendRows* rows);
void FillScalarDeepRows(BlendRows* rows);
#if defined(__x86_64__) || defined(__i386__)
#define MONTARIX_BLEND_X86 1
void UpgradeRowsSse2(BlendRows* rows);
void UpgradeRowsSsse3(BlendRows* rows);
void UpgradeRowsAvx2(BlendRows* rows);
void UpgradeDeepRowsSse2(BlendRows* rows);
void UpgradeDeepRowsAvx2(BlendRows* rows);
#endif

}  // namespace Quendra

#endif  // MONTARIX_BLEND_ROWS_ISA_H
