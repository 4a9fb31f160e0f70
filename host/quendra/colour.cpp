/*
 * Turns a job's colour description into shared settings and drives swscale with explicit matrices
 * and ranges. MakeSwsContext prepares a context for one pair of sizes, formats and YUV colours,
 * and ScalePicture then runs single pictures through it. The thread count must be chosen before
 * the context is made, since it is set ahead of initialisation. Frames whose planes have no
 * buffers are accepted too, wrapped for the length of one call.
 */
#include "quendra/colour.h"

#include <algorithm>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "quendra/graphics_white.h"
#include "quendra/host_api.h"

namespace qhost {
namespace {

// Maps FFmpeg's matrix values to swscale's coefficient sets; both BT.2020 variants share one.
int SwsMatrix(int matrix) {
  switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
  }
}

// The range swscale is told for one side: RGB (and palette) is full range.
int RangeOf(int format, const YuvColour& colour) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  const bool rgb = desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
  return rgb || colour.fullRange ? 1 : 0;
}

}  // namespace

std::shared_ptr<const ColourSettings> ColourSettings::Make(const JobColour& colour) {
  auto settings = std::make_shared<ColourSettings>();
  settings->yuv = YuvColour{colour.matrix, colour.fullRange};
  // Clamping keeps the shifts within the 0 to 2 that ChromaTarget promises, whatever the job says.
  settings->chroma = ChromaTarget{std::clamp(colour.chromaLog2W, 0, 2), std::clamp(colour.chromaLog2H, 0, 2)};
  settings->rgbaFrames = colour.rgbaFrames;
  // Only the HDR curves PQ and HLG with a positive white get a mapping. Otherwise transfer and
  // graphicsWhite keep their defaults, and SameAs ignores them while graphics is null.
  if ((colour.transfer == AVCOL_TRC_SMPTE2084 || colour.transfer == AVCOL_TRC_ARIB_STD_B67) &&
      colour.graphicsWhite > 0) {
    settings->graphics = std::make_shared<const GraphicsMapping>(colour.transfer, colour.graphicsWhite);
    settings->transfer = colour.transfer;
    settings->graphicsWhite = colour.graphicsWhite;
  }
  return settings;
}

const std::shared_ptr<const ColourSettings>& ColourSettings::Defaults() {
  static const std::shared_ptr<const ColourSettings> defaults = std::make_shared<const ColourSettings>();
  return defaults;
}

SwsContext* MakeSwsContext(int srcWidth, int srcHeight, int srcFormat, const YuvColour& source, int dstWidth,
                           int dstHeight, int dstFormat, const YuvColour& destination, int flags, int threads) {
  // The context is allocated empty and filled through options because sws_getContext initialises
  // at once and takes neither ranges nor a thread count.
  SwsContext* context = sws_alloc_context();
  if (context == nullptr) return nullptr;
  // The chain stops at the first refused option, and sws_init_context must stay last because it
  // builds the conversion from the options before it.
  const bool ok = av_opt_set_int(context, "srcw", srcWidth, 0) >= 0 &&
                  av_opt_set_int(context, "srch", srcHeight, 0) >= 0 &&
                  av_opt_set_int(context, "src_format", srcFormat, 0) >= 0 &&
                  av_opt_set_int(context, "dstw", dstWidth, 0) >= 0 &&
                  av_opt_set_int(context, "dsth", dstHeight, 0) >= 0 &&
                  av_opt_set_int(context, "dst_format", dstFormat, 0) >= 0 &&
                  av_opt_set_int(context, "sws_flags", flags, 0) >= 0 &&
                  av_opt_set_int(context, "src_range", RangeOf(srcFormat, source), 0) >= 0 &&
                  av_opt_set_int(context, "dst_range", RangeOf(dstFormat, destination), 0) >= 0 &&
                  av_opt_set_int(context, "threads", threads, 0) >= 0 &&
                  sws_init_context(context, nullptr, nullptr) >= 0;
  if (!ok) {
    sws_freeContext(context);
    return nullptr;
  }
  // Between YUV formats swscale takes no matrices (it says so by refusing):
  // only the ranges matter there, and they are set.
  int* inverse = nullptr;
  int* table = nullptr;
  int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
  // The current values are read first so that ranges, brightness, contrast and saturation are
  // written back unchanged and only the matrices differ.
  if (sws_getColorspaceDetails(context, &inverse, &src_range, &table, &dst_range, &brightness, &contrast,
                               &saturation) >= 0) {
    sws_setColorspaceDetails(context, sws_getCoefficients(SwsMatrix(source.matrix)), src_range,
                             sws_getCoefficients(SwsMatrix(destination.matrix)), dst_range, brightness, contrast,
                             saturation);
  }
  return context;
}

int ScaleThreads(int64_t inPixels, int64_t outPixels) {
  // The larger side decides: 640x360 scaled up to 1920x1080 counts as 2073600 pixels, above the
  // limit of 921600, and gets up to four threads.
  if (std::max(inPixels, outPixels) < int64_t{1280} * 720) return 1;
  return std::min(av_cpu_count(), 4);
}

namespace {

// Does nothing on purpose: the byte behind the reference is static, and a null callback would have
// FFmpeg free it.
void KeepLent(void*, uint8_t*) {}

// A reference that stands for memory its holder does not own.
AVBufferRef* LentReference() {
  // The reference covers this one byte, not the planes, so it does not keep them alive: the
  // caller's memory must outlast the scaling.
  static uint8_t nothing = 0;
  static AVBufferRef* const lent = av_buffer_create(&nothing, 1, KeepLent, nullptr, AV_BUFFER_FLAG_READONLY);
  return lent != nullptr ? av_buffer_ref(lent) : nullptr;
}

// `frame` itself when it has buffers; else `view` made a frame over its
// planes, null on failure.
AVFrame* Lendable(const AVFrame* frame, AVFrame* view) {
  // sws_scale_frame allocates buffers for a destination that has none, so output would miss the
  // caller's planes; a view with a reference in buf[0] prevents that.
  if (frame->buf[0] != nullptr) return const_cast<AVFrame*>(frame);
  if (view == nullptr) return nullptr;
  view->format = frame->format;
  view->width = frame->width;
  view->height = frame->height;
  for (int plane = 0; plane < 4; ++plane) {
    view->data[plane] = frame->data[plane];
    view->linesize[plane] = frame->linesize[plane];
  }
  view->buf[0] = LentReference();
  return view->buf[0] != nullptr ? view : nullptr;
}

}  // namespace

// Returns false when a needed view or reference could not be allocated or when swscale fails.
bool ScalePicture(SwsContext* context, const AVFrame* src, AVFrame* dst) {
  // The frames that lend planes without buffers of their own, made once per
  // thread rather than per picture.
  struct Views {
    AVFrame* src = av_frame_alloc();
    AVFrame* dst = av_frame_alloc();
    ~Views() {
      av_frame_free(&src);
      av_frame_free(&dst);
    }
  };
  thread_local Views views;
  const AVFrame* from = Lendable(src, views.src);
  AVFrame* to = Lendable(dst, views.dst);
  const bool ok = from != nullptr && to != nullptr && sws_scale_frame(context, to, from) >= 0;
  // Runs on failure as well: it drops the lent reference and the plane pointers, so the thread's
  // views never point at a caller's memory after the call. The empty frames stay for the next
  // picture.
  if (views.src != nullptr) av_frame_unref(views.src);
  if (views.dst != nullptr) av_frame_unref(views.dst);
  return ok;
}

}  // namespace qhost
