// The chroma of a 4:4:4 picture with alpha made ready for a subsampled
// target. A compositor that takes one picture sample per target chroma
// sample (the top-left one of its block, no averaging) would alias a
// picture's fine colour detail; so each U and V sample is replaced by the
// alpha-weighted mean of the block that starts at it (2x2 for 4:2:0, 2x1 for
// 4:2:2, 4x1 and 4x4 for 4:1:1 and 4:1:0). Whichever sample the compositor
// takes at an even position then carries its target block's colour. Luma
// and alpha are left alone, so transparent pixels stay transparent and a
// background under them untouched; a block without alpha keeps its sample.
#ifndef QHOST_QUENDRA_CHROMA_FILTER_H
#define QHOST_QUENDRA_CHROMA_FILTER_H

#include <cstdint>
#include <vector>

namespace qhost {

struct ChromaPlanes {
  uint8_t* u;
  int uStride;
  uint8_t* v;
  int vStride;
  const uint8_t* a;
  int aStride;
  int width;
  int height;
  int sampleBytes = 1;  // 2: 16-bit little-endian samples (the deep working format)
};

// Rows of horizontal sums the filter keeps between calls, so that filtering
// a picture of a size already seen allocates nothing.
struct ChromaScratch {
  std::vector<uint32_t> sums;
  std::vector<uint64_t> deepSums;
};

// log2w, log2h: the target's chroma subsampling (0 to 2 each; 0 and 0 do
// nothing). Integer only; bit for bit FilterChromaReference's result.
void FilterChroma(const ChromaPlanes& planes, int log2w, int log2h, ChromaScratch* scratch);

// The same, written plainly for tests: sums over the neighbourhood and an
// integer division per sample.
void FilterChromaReference(const ChromaPlanes& planes, int log2w, int log2h);

}  // namespace qhost

#endif  // QHOST_QUENDRA_CHROMA_FILTER_H
