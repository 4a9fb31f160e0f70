// Image converters on libswscale: any host format and size to one format,
// optionally scaled.
#ifndef QHOST_QUENDRA_CONVERTER_H
#define QHOST_QUENDRA_CONVERTER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "quendra/chroma_filter.h"
#include "quendra/colour.h"
#include "quendra/graphics_white.h"
#include "quendra/media.h"

struct AVFrame;
struct SwsContext;

namespace qhost {

class Frame;
struct FrameView;

class Converter final : public Quendra::IImageConverter {
 public:
  // width and height 0 and 0 keep each input's size; one of them 0 keeps the
  // input's aspect ratio for that side. Null for an unknown format (10021009)
  // or a size out of range (10021010: a side outside 0..kMaxFrameSide or a
  // size no frame can hold), with the error in the sink.
  static Converter* Create(int32_t format, int32_t width, int32_t height);

  // By the job colour the frame carries (ColourOf): YUV on either side is
  // in its matrix and range, RGB pictures made YUV go through its graphics
  // mapping, a 4:4:4 output with alpha is filtered for its chroma target;
  // the output carries it on.
  // Works on any IVideoFrame through its interface (planes, pitches, row
  // order), so frames of other hosts and of other converters are fine. The
  // result is owned by the converter and reused; null with an error in the
  // sink for a null frame, an unknown format or unusable planes. Alpha is
  // carried between formats that have it and set opaque where the input has
  // none. Time and duration are copied from the input.
  Quendra::IVideoFrame* Convert(Quendra::IVideoFrame* frame) override;
  void Release() override;

 private:
  // One conversion, in one swscale pass or, where swscale refuses the
  // scale ratio in one, in a chain of passes through pictures of sizes in
  // between (in the output format). A scale between 8-bit B G R A and
  // R G B A pictures runs on planar G B R A: split into it, scaled, merged
  // out of it.
  struct Scaler {
    int32_t format;  // the input's FFmpeg format
    int32_t width;
    int32_t height;
    int32_t outWidth;
    int32_t outHeight;
    std::vector<SwsContext*> passes;
    // passes.size() - 1 pictures; planar: passes.size() + 1 in G B R A,
    // the split input first, the scaled picture to merge last.
    std::vector<AVFrame*> between;
    bool planar = false;
  };
  static void FreeScaler(Scaler* scaler);
  bool BuildScaler(Scaler* scaler) const;
  // One pass from planes (the input frame's, or a picture's in between)
  // into `to`.
  bool RunPass(SwsContext* pass, const uint8_t* const* from, const int* stride, int format, int width, int height,
               AVFrame* to);

  // Puts in mapped_ the picture `in` through graphics_, in its own format or,
  // for deep output, as 16-bit RGBA (mapped_ left without a size when its
  // format is not one the mapping knows). False when out of memory.
  bool MapGraphics(const FrameView& in, bool deep);
  // Puts in mapped_ the 16-bit RGB picture `in` as RGBA64LE brought to
  // swscale's scale (see MeasuredRgb16Gain); false when out of memory.
  bool Widened(const FrameView& in);

  Converter(int32_t format, int32_t width, int32_t height)
      : format_(format), width_(width), height_(height), settings_(ColourSettings::Defaults()) {}
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The FFmpeg format written: format_'s, R G B A for format 30 of a job
  // that composes onto RGBA frames.
  int OutFormat() const;
  // Null when swscale refuses the conversion even in steps.
  const Scaler* ScalerFor(int32_t format, int32_t width, int32_t height, int32_t outWidth, int32_t outHeight);

  int32_t format_;
  int32_t width_;
  int32_t height_;
  // The job colour the scalers are made for; a frame of another drops them.
  std::shared_ptr<const ColourSettings> settings_;
  ChromaScratch chromaScratch_;
  AVFrame* mapped_ = nullptr;  // the RGB picture through graphics_
  Frame* output_ = nullptr;
  std::vector<Scaler> scalers_;  // most recently used last
  // The planes of the picture converted, as a frame without buffers.
  AVFrame* input_ = nullptr;
};

}  // namespace qhost

#endif  // QHOST_QUENDRA_CONVERTER_H
