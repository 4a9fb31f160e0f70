#include "quendra/converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "processors/proc_error.h"
#include "quendra/colour.h"
#include "quendra/frame.h"
#include "quendra/frame_view.h"
#include "quendra/host_api.h"
#include "quendra/host_error.h"
#include "quendra/pixel_format.h"

namespace qhost {
namespace {

// Scalers kept per converter; a clip's source rarely changes format or size,
// so a few entries cover it while hostile streams cannot grow the cache.
constexpr size_t kMaxScalers = 4;
// swscale refuses ratios beyond its filter sizes (a bicubic downscale by more
// than about 64 on a side); that many passes of smaller ratios cover every
// size a frame may have.
constexpr int kMaxScaleSteps = 3;

// Bicubic with exact rounding and full chroma in and out, so that known
// colours survive a round trip through YUV within a couple of steps.
constexpr int kScaleFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

// Sets the alpha component of every pixel of an FFmpeg frame to opaque.
void FillOpaque(AVFrame* frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (desc == nullptr || desc->nb_components < 4) return;
  const AVComponentDescriptor& alpha = desc->comp[3];
  const int bytes = alpha.depth > 8 ? 2 : 1;
  for (int row = 0; row < frame->height; ++row) {
    uint8_t* line = frame->data[alpha.plane] + static_cast<ptrdiff_t>(row) * frame->linesize[alpha.plane];
    if (alpha.step == bytes) {
      std::memset(line, 0xFF, static_cast<size_t>(frame->width) * bytes);
      continue;
    }
    for (int x = 0; x < frame->width; ++x) std::memset(line + x * alpha.step + alpha.offset, 0xFF, bytes);
  }
}

// swscale (as Debian ships it) takes 16-bit RGB into YUV as if its white
// were 255 << 8, so that 16-bit white lands above the YUV white (10-bit 943
// for 940). Measured once on the running library: the gain num / den that
// brings 16-bit RGB to where swscale puts white at the YUV white (1 / 1
// when it already does).
struct Rgb16Gain {
  int64_t num = 1;
  int64_t den = 1;
};

const Rgb16Gain& MeasuredRgb16Gain() {
  static const Rgb16Gain gain = [] {
    Rgb16Gain g;
    SwsContext* context = MakeSwsContext(8, 1, AV_PIX_FMT_RGBA64LE, YuvColour{AVCOL_SPC_BT709, false}, 8, 1,
                                         AV_PIX_FMT_YUV444P16LE, YuvColour{AVCOL_SPC_BT709, false}, kScaleFlags);
    if (context == nullptr) return g;
    uint16_t in[8 * 4];
    std::fill(in, in + 32, uint16_t{65535});
    uint16_t y[8] = {}, u[8] = {}, v[8] = {};
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(in), nullptr, nullptr, nullptr};
    const int srcStride[4] = {64, 0, 0, 0};
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(y), reinterpret_cast<uint8_t*>(u), reinterpret_cast<uint8_t*>(v),
                       nullptr};
    const int dstStride[4] = {16, 16, 16, 0};
    const bool ran = sws_scale(context, src, srcStride, 0, 1, dst, dstStride) > 0;
    sws_freeContext(context);
    constexpr int64_t kBlack = 16 << 8, kWhite = 235 << 8;
    if (ran && y[4] > kBlack && std::abs(int64_t{y[4]} - kWhite) > 2) {
      g.num = kWhite - kBlack;
      g.den = y[4] - kBlack;
    }
    return g;
  }();
  return gain;
}

// Puts `in` (packed RGB of 16 bits a component) into `out` (RGBA64LE of its
// size), each colour component times the gain; alpha as it was, or opaque.
bool WidenRgb16(const FrameView& in, const Rgb16Gain& gain, AVFrame* out) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(in.format);
  if (desc == nullptr || !(desc->flags & AV_PIX_FMT_FLAG_RGB) || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) ||
      (desc->flags & AV_PIX_FMT_FLAG_BE) || desc->nb_components < 3 || desc->comp[0].depth != 16) {
    return false;
  }
  const bool alpha = desc->nb_components == 4;
  const int step = desc->comp[0].step;
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* row = in.data[0] + static_cast<ptrdiff_t>(y) * in.stride[0];
    uint8_t* to = out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0];
    for (int x = 0; x < in.width; ++x, to += 8) {
      const uint8_t* pixel = row + static_cast<ptrdiff_t>(x) * step;
      for (int c = 0; c < 4; ++c) {
        int64_t v = 65535;
        if (c < 3 || alpha) {
          const uint8_t* p = pixel + desc->comp[c].offset;
          v = p[0] | p[1] << 8;
        }
        if (c < 3) v = std::min<int64_t>(65535, (v * gain.num + gain.den / 2) / gain.den);
        to[2 * c] = static_cast<uint8_t>(v);
        to[2 * c + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return true;
}

bool IsPacked8Rgba(AVPixelFormat format) { return format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_RGBA; }

// Where R and B sit in a pixel of B G R A or R G B A.
int RedAt(int format) { return format == AV_PIX_FMT_RGBA ? 0 : 2; }

// A packed B G R A or R G B A picture into the planes of `to` (G B R A).
void SplitRgba(const uint8_t* from, int stride, int format, int width, int height, AVFrame* to) {
  const int red = RedAt(format), blue = 2 - red;
  for (int y = 0; y < height; ++y) {
    const uint8_t* pixel = from + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* g = to->data[0] + static_cast<ptrdiff_t>(y) * to->linesize[0];
    uint8_t* b = to->data[1] + static_cast<ptrdiff_t>(y) * to->linesize[1];
    uint8_t* r = to->data[2] + static_cast<ptrdiff_t>(y) * to->linesize[2];
    uint8_t* a = to->data[3] + static_cast<ptrdiff_t>(y) * to->linesize[3];
    for (int x = 0; x < width; ++x, pixel += 4) {
      g[x] = pixel[1];
      b[x] = pixel[blue];
      r[x] = pixel[red];
      a[x] = pixel[3];
    }
  }
}

// The planes of `from` (G B R A) into `to`, packed in to->format's order.
void MergeRgba(const AVFrame* from, AVFrame* to) {
  const int red = RedAt(to->format), blue = 2 - red;
  for (int y = 0; y < to->height; ++y) {
    const uint8_t* g = from->data[0] + static_cast<ptrdiff_t>(y) * from->linesize[0];
    const uint8_t* b = from->data[1] + static_cast<ptrdiff_t>(y) * from->linesize[1];
    const uint8_t* r = from->data[2] + static_cast<ptrdiff_t>(y) * from->linesize[2];
    const uint8_t* a = from->data[3] + static_cast<ptrdiff_t>(y) * from->linesize[3];
    uint8_t* pixel = to->data[0] + static_cast<ptrdiff_t>(y) * to->linesize[0];
    for (int x = 0; x < to->width; ++x, pixel += 4) {
      pixel[1] = g[x];
      pixel[blue] = b[x];
      pixel[red] = r[x];
      pixel[3] = a[x];
    }
  }
}

bool IsDeepCode(int32_t code) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(ToAvFormat(code));
  return desc != nullptr && desc->comp[0].depth > 8;
}

bool IsRgbCode(int32_t code) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(ToAvFormat(code));
  return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

}  // namespace

Converter* Converter::Create(int32_t format, int32_t width, int32_t height) {
  if (ToAvFormat(format) == AV_PIX_FMT_NONE) {
    QHOST_REPORT(ZelkoError::kNotSupported, "Unsupported pixel format " + std::to_string(format));
    return nullptr;
  }
  // 0 takes the side from the picture converted (checked there).
  if (width < 0 || width > kMaxFrameSide || height < 0 || height > kMaxFrameSide ||
      (width > 0 && height > 0 && !FrameSizeInRange(width, height))) {
    QHOST_REPORT(ZelkoError::kValueOutOfRange,
                 "Frame size out of range: " + std::to_string(width) + "x" + std::to_string(height));
    return nullptr;
  }
  Converter* converter = new (std::nothrow) Converter(format, width, height);
  if (converter == nullptr) QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
  return converter;
}

Converter::~Converter() {
  for (Scaler& scaler : scalers_) FreeScaler(&scaler);
  av_frame_free(&input_);
  av_frame_free(&mapped_);
  if (output_ != nullptr) output_->Release();
}

void Converter::Release() { delete this; }

void Converter::FreeScaler(Scaler* scaler) {
  for (SwsContext* pass : scaler->passes) sws_freeContext(pass);
  for (AVFrame*& picture : scaler->between) av_frame_free(&picture);
  scaler->passes.clear();
  scaler->between.clear();
}

bool Converter::BuildScaler(Scaler* scaler) const {
  const AVPixelFormat in = static_cast<AVPixelFormat>(scaler->format);
  const AVPixelFormat out = static_cast<AVPixelFormat>(OutFormat());
  // Between 8-bit B G R A and R G B A pictures the scaling runs on planar
  // G B R A, the pixels split into it and merged out of it byte for byte:
  // swscale scales packed RGB through YUV and back with its slowest output
  // code (and moves alpha by a step on the way), planar RGB as it is.
  const bool resized = scaler->width != scaler->outWidth || scaler->height != scaler->outHeight;
  scaler->planar = resized && IsPacked8Rgba(in) && IsPacked8Rgba(out);
  const AVPixelFormat work = scaler->planar ? AV_PIX_FMT_GBRAP : out;
  const auto addPicture = [scaler](AVPixelFormat format, int32_t width, int32_t height) {
    AVFrame* picture = av_frame_alloc();
    if (picture != nullptr) {
      picture->format = format;
      picture->width = width;
      picture->height = height;
    }
    if (picture == nullptr || av_frame_get_buffer(picture, 0) < 0) {
      av_frame_free(&picture);
      return false;
    }
    scaler->between.push_back(picture);
    return true;
  };
  for (int steps = 1; steps <= kMaxScaleSteps; ++steps) {
    // Sizes in geometric steps from the input's to the output's.
    int32_t width = scaler->width, height = scaler->height;
    bool ok = !scaler->planar || addPicture(work, width, height);
    for (int step = 1; ok && step <= steps; ++step) {
      const double part = static_cast<double>(step) / steps;
      const int32_t next_width = step == steps ? scaler->outWidth
          : std::max(1, static_cast<int32_t>(std::lround(scaler->width * std::pow(double(scaler->outWidth) / scaler->width, part))));
      const int32_t next_height = step == steps ? scaler->outHeight
          : std::max(1, static_cast<int32_t>(std::lround(scaler->height * std::pow(double(scaler->outHeight) / scaler->height, part))));
      SwsContext* pass =
          MakeSwsContext(width, height, step == 1 && !scaler->planar ? in : work, settings_->yuv, next_width,
                         next_height, work, settings_->yuv,
                         kScaleFlags, ScaleThreads(int64_t{width} * height, int64_t{next_width} * next_height));
      if (pass == nullptr) {
        ok = false;
        break;
      }
      scaler->passes.push_back(pass);
      if (step < steps || scaler->planar) ok = addPicture(work, next_width, next_height);
      width = next_width;
      height = next_height;
    }
    if (ok) return true;
    FreeScaler(scaler);
  }
  return false;
}

const Converter::Scaler* Converter::ScalerFor(int32_t format, int32_t width, int32_t height, int32_t outWidth,
                                              int32_t outHeight) {
  for (size_t i = 0; i < scalers_.size(); ++i) {
    const Scaler& s = scalers_[i];
    if (s.format == format && s.width == width && s.height == height && s.outWidth == outWidth &&
        s.outHeight == outHeight) {
      std::rotate(scalers_.begin() + static_cast<ptrdiff_t>(i), scalers_.begin() + static_cast<ptrdiff_t>(i) + 1,
                  scalers_.end());
      return &scalers_.back();
    }
  }
  Scaler scaler{format, width, height, outWidth, outHeight, {}, {}};
  if (!BuildScaler(&scaler)) return nullptr;
  if (scalers_.size() == kMaxScalers) {
    FreeScaler(&scalers_.front());
    scalers_.erase(scalers_.begin());
  }
  scalers_.push_back(scaler);
  return &scalers_.back();
}

bool Converter::RunPass(SwsContext* pass, const uint8_t* const* from, const int* stride, int format, int width,
                        int height, AVFrame* to) {
  if (input_ == nullptr) input_ = av_frame_alloc();
  if (input_ == nullptr) return false;
  input_->format = format;
  input_->width = width;
  input_->height = height;
  for (int plane = 0; plane < 4; ++plane) {
    input_->data[plane] = const_cast<uint8_t*>(from[plane]);
    input_->linesize[plane] = stride[plane];
  }
  return ScalePicture(pass, input_, to);
}

int Converter::OutFormat() const {
  return format_ == Quendra::PixelFormat::kBgra32 && settings_->rgbaFrames ? AV_PIX_FMT_RGBA : ToAvFormat(format_);
}

bool Converter::MapGraphics(const FrameView& in, bool deep) {
  // Deep video takes the signal at 16 bits: no 8-bit step on the way.
  const AVPixelFormat format = deep ? AV_PIX_FMT_RGBA64LE : in.format;
  if (mapped_ == nullptr) mapped_ = av_frame_alloc();
  if (mapped_ == nullptr) return false;
  if (mapped_->format != format || mapped_->width != in.width || mapped_->height != in.height) {
    av_frame_unref(mapped_);
    mapped_->format = format;
    mapped_->width = in.width;
    mapped_->height = in.height;
    if (av_frame_get_buffer(mapped_, 0) < 0) return false;
  }
  // Formats the mapping does not know (5-6-5 RGB; 16-bit RGB onto 8-bit
  // video) go as they are.
  const GraphicsMapping& graphics = *settings_->graphics;
  const bool mapped =
      deep ? graphics.MapToDeep(in.format, in.data[0], in.stride[0], mapped_->data[0], mapped_->linesize[0], in.width,
                                in.height)
           : graphics.Map(format, in.data[0], in.stride[0], mapped_->data[0], mapped_->linesize[0], in.width, in.height);
  if (!mapped) {
    av_frame_unref(mapped_);
  } else if (deep && MeasuredRgb16Gain().num != 1) {
    FrameView signal;
    signal.code = Quendra::PixelFormat::kRgba64;
    signal.format = AV_PIX_FMT_RGBA64LE;
    signal.width = in.width;
    signal.height = in.height;
    signal.data[0] = mapped_->data[0];
    signal.stride[0] = mapped_->linesize[0];
    WidenRgb16(signal, MeasuredRgb16Gain(), mapped_);
  }
  return true;
}

bool Converter::Widened(const FrameView& in) {
  if (mapped_ == nullptr) mapped_ = av_frame_alloc();
  if (mapped_ == nullptr) return false;
  if (mapped_->format != AV_PIX_FMT_RGBA64LE || mapped_->width != in.width || mapped_->height != in.height) {
    av_frame_unref(mapped_);
    mapped_->format = AV_PIX_FMT_RGBA64LE;
    mapped_->width = in.width;
    mapped_->height = in.height;
    if (av_frame_get_buffer(mapped_, 0) < 0) return false;
  }
  if (!WidenRgb16(in, MeasuredRgb16Gain(), mapped_)) av_frame_unref(mapped_);
  return true;
}

Quendra::IVideoFrame* Converter::Convert(Quendra::IVideoFrame* frame) {
  return Guarded<Quendra::IVideoFrame*>(nullptr, [&]() -> Quendra::IVideoFrame* {
    // Its own output is already in the format and size asked for.
    if (frame != nullptr && frame == output_) return output_;
    FrameView in;
    std::string error;
    if (!ViewFrame(frame, &in, &error)) {
      QHOST_REPORT(frame == nullptr ? ZelkoError::kBadPointer : ZelkoError::kNotSupported, error);
      return nullptr;
    }
    if (in.code == Quendra::PixelFormat::kBgra32 && RedBlueSwapped(frame)) in.format = AV_PIX_FMT_RGBA;
    const std::shared_ptr<const ColourSettings>& colour = ColourOf(frame);
    if (colour != settings_ && !colour->SameAs(*settings_)) {
      for (Scaler& scaler : scalers_) FreeScaler(&scaler);
      scalers_.clear();
    }
    settings_ = colour;
    int32_t out_width = width_;
    int32_t out_height = height_;
    if (out_width == 0 && out_height == 0) {
      out_width = in.width;
      out_height = in.height;
    } else if (out_width == 0) {
      out_width = static_cast<int32_t>((static_cast<int64_t>(in.width) * out_height + in.height / 2) / in.height);
    } else if (out_height == 0) {
      out_height = static_cast<int32_t>((static_cast<int64_t>(in.height) * out_width + in.width / 2) / in.width);
    }
    if (!FrameSizeInRange(out_width, out_height)) {
      QHOST_REPORT(ZelkoError::kValueOutOfRange, "Converted size out of range");
      return nullptr;
    }
    int32_t have_width = 0, have_height = 0;
    if (output_ != nullptr) output_->GetSize(&have_width, &have_height);
    if (output_ == nullptr || have_width != out_width || have_height != out_height) {
      Frame* replacement = Frame::Create(format_, out_width, out_height);
      if (replacement == nullptr) {
        QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
        return nullptr;
      }
      if (output_ != nullptr) output_->Release();
      output_ = replacement;
    }
    const uint8_t* const* from = in.data;
    const int* from_stride = in.stride;
    int from_format = in.format;
    const bool toDeepYuv = !IsRgbCode(format_) && IsDeepCode(format_);
    if (settings_->graphics != nullptr && !IsRgbCode(format_) && IsRgbCode(in.code)) {
      if (!MapGraphics(in, toDeepYuv)) {
        QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
        return nullptr;
      }
      if (mapped_->width > 0) {
        from = mapped_->data;
        from_stride = mapped_->linesize;
        from_format = mapped_->format;
      }
    } else if (toDeepYuv && IsRgbCode(in.code) && IsDeepCode(in.code) && MeasuredRgb16Gain().num != 1) {
      // 16-bit pictures (PNG) onto deep video: white at the YUV white.
      if (!Widened(in)) {
        QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
        return nullptr;
      }
      if (mapped_->width > 0) {
        from = mapped_->data;
        from_stride = mapped_->linesize;
        from_format = AV_PIX_FMT_RGBA64LE;
      }
    }
    const Scaler* scaler = ScalerFor(from_format, in.width, in.height, out_width, out_height);
    if (scaler == nullptr) {
      QHOST_REPORT(ZelkoError::kNotSupported,
                   "Cannot convert a " + std::to_string(in.width) + "x" + std::to_string(in.height) +
                       " picture of pixel format " + std::to_string(in.code) + " to " + std::to_string(out_width) +
                       "x" + std::to_string(out_height) + " in pixel format " + std::to_string(format_));
      return nullptr;
    }
    AVFrame* out = output_->av();
    int from_width = in.width, from_height = in.height;
    bool scaled = true;
    // R G B A output goes into the frame's B G R A buffer, the same shape.
    out->format = OutFormat();
    if (scaler->planar) {
      AVFrame* planes = scaler->between.front();
      SplitRgba(from[0], from_stride[0], from_format, from_width, from_height, planes);
      from = planes->data;
      from_stride = planes->linesize;
      from_format = planes->format;
    }
    // Planar: the scaling passes run from the split picture to the last
    // picture in between, which is merged into the output.
    const size_t first = scaler->planar ? 1 : 0;
    for (size_t pass = 0; scaled && pass < scaler->passes.size(); ++pass) {
      AVFrame* to = first + pass < scaler->between.size() ? scaler->between[first + pass] : out;
      scaled = RunPass(scaler->passes[pass], from, from_stride, from_format, from_width, from_height, to);
      from = to->data;
      from_stride = to->linesize;
      from_format = to->format;
      from_width = to->width;
      from_height = to->height;
    }
    if (scaled && scaler->planar) MergeRgba(scaler->between.back(), out);
    out->format = ToAvFormat(format_);
    if (!scaled) {
      QHOST_REPORT(ZelkoError::kFailure, "Image conversion failed");
      return nullptr;
    }
    if (!HasAlpha(in.code) && HasAlpha(format_)) FillOpaque(out);
    const ChromaTarget chroma = settings_->chroma;
    const bool deep = format_ == Quendra::PixelFormat::kYuva444P16;
    if ((format_ == Quendra::PixelFormat::kYuva444 || deep) && (chroma.log2w != 0 || chroma.log2h != 0)) {
      const ChromaPlanes planes{out->data[1], out->linesize[1], out->data[2],  out->linesize[2], out->data[3],
                                out->linesize[3], out->width, out->height, deep ? 2 : 1};
      FilterChroma(planes, chroma.log2w, chroma.log2h, &chromaScratch_);
    }
    output_->SetTime(frame->GetTime());
    output_->SetDuration(frame->GetDuration());
    output_->SetColour(settings_);
    output_->SetRedBlueSwapped(OutFormat() == AV_PIX_FMT_RGBA && format_ == Quendra::PixelFormat::kBgra32);
    return output_;
  });
}

}  // namespace qhost
