#include "quendra/deinterlacer.h"

#include <memory>
#include <new>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "quendra/frame_view.h"
#include "quendra/host_error.h"
#include "quendra/pixel_format.h"

namespace qhost {
namespace {

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

}  // namespace

Deinterlacer* Deinterlacer::Create() { return new (std::nothrow) Deinterlacer(); }

Deinterlacer::~Deinterlacer() { FreeGraph(); }

void Deinterlacer::Destroy() { delete this; }

void Deinterlacer::FreeGraph() {
  avfilter_graph_free(&graph_);
  source_ = nullptr;
  sink_ = nullptr;
  code_ = -1;
}

bool Deinterlacer::Configure(int32_t code, int32_t width, int32_t height) {
  if (graph_ != nullptr && code == code_ && width == width_ && height == height_) return true;
  FreeGraph();
  const AVPixelFormat format = ToAvFormat(code);
  graph_ = avfilter_graph_alloc();
  if (graph_ == nullptr) return false;
  graph_->nb_threads = 1;
  const std::string source_args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                                  ":pix_fmt=" + std::to_string(static_cast<int>(format)) +
                                  ":time_base=1/1000:pixel_aspect=1/1";
  AVFilterContext* estdif = nullptr;
  // mode=frame: one frame out per frame in; parity=tff: the even rows are the
  // field kept; deint=all: every frame, whatever its interlacing flag says.
  if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", source_args.c_str(),
                                   nullptr, graph_) < 0 ||
      avfilter_graph_create_filter(&estdif, avfilter_get_by_name("estdif"), "deinterlace",
                                   "mode=frame:parity=tff:deint=all", nullptr, graph_) < 0 ||
      avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                   graph_) < 0) {
    FreeGraph();
    return false;
  }
  const AVPixelFormat sink_formats[] = {format, AV_PIX_FMT_NONE};
  if (av_opt_set_int_list(sink_, "pix_fmts", sink_formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0 ||
      avfilter_link(source_, 0, estdif, 0) < 0 || avfilter_link(estdif, 0, sink_, 0) < 0 ||
      avfilter_graph_config(graph_, nullptr) < 0) {
    FreeGraph();
    return false;
  }
  code_ = code;
  width_ = width;
  height_ = height;
  pts_ = 0;
  return true;
}

void Deinterlacer::Deinterlace(Quendra::IVideoFrame* frame) {
  FrameView view;
  std::string error;
  if (!ViewFrame(frame, &view, &error)) {
    QHOST_REPORT(frame == nullptr ? ZelkoError::kBadPointer : ZelkoError::kNotSupported, error);
    return;
  }
  if (view.height < 2) return;  // a single row has nothing to interpolate
  if (!Configure(view.code, view.width, view.height)) {
    QHOST_REPORT(ZelkoError::kNotSupported,
                 "Cannot deinterlace frames of pixel format " + std::to_string(view.code));
    return;
  }
  std::unique_ptr<AVFrame, FrameDeleter> in(av_frame_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> out(av_frame_alloc());
  if (!in || !out) {
    QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
    return;
  }
  in->format = view.format;
  in->width = view.width;
  in->height = view.height;
  in->sample_aspect_ratio = AVRational{1, 1};
  if (av_frame_get_buffer(in.get(), 0) < 0) {
    QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
    return;
  }
  av_image_copy(in->data, in->linesize, const_cast<const uint8_t**>(view.data), view.stride, view.format,
                view.width, view.height);
  in->pts = pts_++;
  int result = av_buffersrc_add_frame_flags(source_, in.get(), 0);
  if (result >= 0) result = av_buffersink_get_frame(sink_, out.get());
  if (result < 0 || out->width != view.width || out->height != view.height || out->format != view.format) {
    // A filter graph in an unknown state is rebuilt at the next frame.
    FreeGraph();
    QHOST_REPORT(ZelkoError::kFailure, "Deinterlacing failed: " + AvErrorText(result));
    return;
  }
  av_image_copy(view.data, view.stride, const_cast<const uint8_t**>(out->data), out->linesize, view.format,
                view.width, view.height);
}

}  // namespace qhost
