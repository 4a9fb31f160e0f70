// Pictures on their way to an encoder: host frames seen as FFmpeg frames,
// a pool of output frames sized once, conversion with the video's colours,
// and keeping the untouched pixels of a deeper source at its full depth.
#ifndef MONTARIX_TOOL_OUTPUT_FRAMES_H
#define MONTARIX_TOOL_OUTPUT_FRAMES_H

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "common/host_objects.h"
#include "quendra/picture_pool.h"
#include "quendra/media.h"

struct AVBufferPool;
struct AVFrame;
struct SwsContext;

namespace mxtool {

// Whether the tool hands and takes frames of a host code as they are: every
// code of the host's table (quendra/pixel_format.h) but the swapped-chroma
// 12 and 13 and the 16-bit-a-channel packed RGB ones (27, 28, 43-46).
bool IsToolCode(int32_t code);

// The FFmpeg format of a host pixel format code (the swapped-chroma codes
// as their plain twins), AV_PIX_FMT_NONE for codes the writers hand to the
// host's converter first.
AVPixelFormat HostCodeFormat(int32_t code);

// A host frame seen as an FFmpeg frame, without copying: planes in FFmpeg's
// order (codes 12 and 13 swapped back), bottom-up frames with negative
// line sizes. Frames of codes without an FFmpeg twin are first converted by
// the host to B G R A. Throws OutputError or HostError.
class HostFrameView {
 public:
  HostFrameView();
  ~HostFrameView();
  HostFrameView(const HostFrameView&) = delete;
  HostFrameView& operator=(const HostFrameView&) = delete;

  // Valid until the next View or until `frame` changes.
  const AVFrame* View(Quendra::IVideoFrame* frame);

 private:
  AVFrame* view_;
  ConverterPtr toBgra_;  // made for the first frame that needs it
};

// The host's picture pool (buffers of one format and size, reused once the
// frames holding them are freed), failing with OutputError.
class FramePool {
 public:
  // Makes `frame` (unreferenced first) a writable picture of this format and
  // size; the pool is remade when they change. Throws OutputError.
  void Get(AVFrame* frame, AVPixelFormat format, int32_t width, int32_t height);

 private:
  qhost::PicturePool pool_;
};

// Converts (and scales) pictures with swscale, RGB and YUV related by
// `matrix` (an AVColorSpace) and each side's range. The context is made once
// per change of formats, ranges or sizes.
class PictureConverter {
 public:
  // exactHost: the flags and ranges of the host's own decoding
  // normaliser, so that a picture converted here equals the one the host made.
  explicit PictureConverter(bool exactHost = false) : exactHost_(exactHost) {}
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;

  // Writes src into dst (allocated, of its own format and size).
  void Convert(const AVFrame* src, bool srcFull, AVFrame* dst, bool dstFull, int matrix);

 private:
  bool exactHost_;
  SwsContext* context_ = nullptr;
  int key_[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Whether the picture range of a frame or tag is full (0-255).
bool IsFullRange(AVColorRange range);

// Where composed8 equals original8 (the background as it was before
// composing, in composed8's format), out takes originalDeep's sample: the
// pixels composing left alone keep the source's full depth; the others keep
// what out holds (the composed picture up-converted). composed8/original8:
// 8-bit planar YUV; originalDeep/out: the same chroma layout, deeper planar
// YUV of one format. Planes 0-2 only.
void KeepUntouchedSamples(const AVFrame* composed8, const AVFrame* original8, const AVFrame* originalDeep,
                          AVFrame* out);

// Whether KeepUntouchedSamples applies to these formats.
bool CanKeepUntouched(AVPixelFormat composed8, AVPixelFormat deep);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_OUTPUT_FRAMES_H
