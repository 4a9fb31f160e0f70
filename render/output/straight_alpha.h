// Composed pictures whose colour is premultiplied by their alpha (a
// translucent canvas: layers composed over it blend as "over" does only so)
// turned back into the straight colour every RGBA file format holds.
#ifndef MONTARIX_TOOL_STRAIGHT_ALPHA_H
#define MONTARIX_TOOL_STRAIGHT_ALPHA_H

struct AVFrame;

namespace mxtool {

// Whether StraightenAlpha takes frames of this one's format: 8-bit B G R A,
// R G B A and planar YUV with alpha (4:2:0, 4:4:4).
bool HasStraightenableAlpha(const AVFrame* frame);

// dst (allocated, of src's format and size) := src with each colour divided
// by its alpha: RGB as c * 255 / a, limited-range YUV about black (16, 128,
// 128); alpha 0 gives black, alpha 255 leaves the colour as it is. A
// subsampled chroma sample is divided by the mean alpha of its block.
void StraightenAlpha(const AVFrame* src, AVFrame* dst);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_STRAIGHT_ALPHA_H
