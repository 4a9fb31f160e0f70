#include "quendra/converter.h"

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
  for (Scaler& scaler : scalers_) sws_freeContext(scaler.context);
  if (output_ != nullptr) output_->Release();
}

void Converter::Release() { delete this; }

SwsContext* Converter::ScalerFor(int32_t format, int32_t width, int32_t height, int32_t outWidth,
                                 int32_t outHeight) {
  for (size_t i = 0; i < scalers_.size(); ++i) {
    const Scaler& s = scalers_[i];
    if (s.format == format && s.width == width && s.height == height && s.outWidth == outWidth &&
        s.outHeight == outHeight) {
      Scaler found = s;
      scalers_.erase(scalers_.begin() + static_cast<ptrdiff_t>(i));
      scalers_.push_back(found);
      return found.context;
    }
  }
  SwsContext* context = MakeSwsContext(width, height, ToAvFormat(format), colour_, outWidth, outHeight,
                                       ToAvFormat(format_), colour_, kScaleFlags);
  if (context == nullptr) return nullptr;
  if (scalers_.size() == kMaxScalers) {
    sws_freeContext(scalers_.front().context);
    scalers_.erase(scalers_.begin());
  }
  scalers_.push_back(Scaler{format, width, height, outWidth, outHeight, context});
  return context;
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
    SwsContext* context = ScalerFor(in.code, in.width, in.height, out_width, out_height);
    if (context == nullptr) {
      QHOST_REPORT(ZelkoError::kNotSupported, "Cannot convert pixel format " + std::to_string(in.code) +
                                                  " to " + std::to_string(format_));
      return nullptr;
    }
    AVFrame* out = output_->av();
    const int scaled = sws_scale(context, in.data, in.stride, 0, in.height, out->data, out->linesize);
    if (scaled <= 0) {
      QHOST_REPORT(ZelkoError::kFailure, "Image conversion failed");
      return nullptr;
    }
    if (!HasAlpha(in.code) && HasAlpha(format_)) FillOpaque(out);
    output_->SetTime(frame->GetTime());
    output_->SetDuration(frame->GetDuration());
    return output_;
  });
}

}  // namespace qhost
