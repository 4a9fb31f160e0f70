#include "quendra/deinterlacer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/common.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "processors/proc_error.h"
#include "quendra/frame.h"
#include "quendra/frame_view.h"
#include "quendra/host_error.h"
#include "quendra/pixel_format.h"

namespace qhost {
namespace {

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Graphs kept per deinterlacer: a watermark run meets one format and size,
// so a few cover it while odd streams cannot grow the cache.
constexpr size_t kMaxGraphs = 4;

// A packed 8-bit code taken apart into planes: plane p of `planar` holds
// component component[p] of the packed pixels.
struct Unpacking {
  int32_t code;
  AVPixelFormat planar;
  int planes;
  int component[4];
};

// Planar RGB orders its planes G, B, R (A); the descriptors number R, G, B (A).
constexpr Unpacking kUnpackings[] = {
    {30, AV_PIX_FMT_GBRAP, 4, {1, 2, 0, 3}}, {47, AV_PIX_FMT_GBRAP, 4, {1, 2, 0, 3}},
    {48, AV_PIX_FMT_GBRAP, 4, {1, 2, 0, 3}}, {49, AV_PIX_FMT_GBRAP, 4, {1, 2, 0, 3}},
    {2, AV_PIX_FMT_GBRP, 3, {1, 2, 0, 0}},   {3, AV_PIX_FMT_GBRP, 3, {1, 2, 0, 0}},
    {29, AV_PIX_FMT_GBRP, 3, {1, 2, 0, 0}},  {50, AV_PIX_FMT_GBRP, 3, {1, 2, 0, 0}},
    {1, AV_PIX_FMT_YUV422P, 3, {0, 1, 2, 0}},
};

const Unpacking* UnpackingFor(int32_t code) {
  for (const Unpacking& unpacking : kUnpackings) {
    if (unpacking.code == code) return &unpacking;
  }
  return nullptr;
}

// Codes the filter cannot take and that have no byte-exact split.
const char* ConversionFor(int32_t code) {
  switch (code) {
    case 27: case 28: return "gbrp";
    case 43: case 44: return "gbrp16le";
    case 45: case 46: return "gbrap16le";
    default: return nullptr;
  }
}

// Copies between the packed plane of `view` and the planes of `planar`.
void Unpack(const FrameView& view, const Unpacking& unpacking, AVFrame* planar, bool toPlanar) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(view.format);
  for (int p = 0; p < unpacking.planes; ++p) {
    const AVComponentDescriptor& comp = desc->comp[unpacking.component[p]];
    const bool chroma = (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0 && (unpacking.component[p] == 1 || unpacking.component[p] == 2);
    const int width = chroma ? AV_CEIL_RSHIFT(view.width, desc->log2_chroma_w) : view.width;
    for (int y = 0; y < view.height; ++y) {
      uint8_t* packed = view.data[0] + static_cast<ptrdiff_t>(y) * view.stride[0] + comp.offset;
      uint8_t* plane = planar->data[p] + static_cast<ptrdiff_t>(y) * planar->linesize[p];
      for (int x = 0; x < width; ++x) {
        if (toPlanar) {
          plane[x] = packed[x * comp.step];
        } else {
          packed[x * comp.step] = plane[x];
        }
      }
    }
  }
}

}  // namespace

Deinterlacer* Deinterlacer::Create() {
  Deinterlacer* deinterlacer = new (std::nothrow) Deinterlacer();
  if (deinterlacer == nullptr) QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
  return deinterlacer;
}

Deinterlacer::~Deinterlacer() {
  for (Graph& graph : graphs_) FreeGraph(&graph);
}

void Deinterlacer::Destroy() { delete this; }

void Deinterlacer::FreeGraph(Graph* graph) {
  avfilter_graph_free(&graph->graph);
  graph->source = nullptr;
  graph->sink = nullptr;
}

bool Deinterlacer::BuildGraph(Graph* g) {
  g->graph = avfilter_graph_alloc();
  if (g->graph == nullptr) return false;
  g->graph->nb_threads = 0;  // estdif works in slices: all cores
  const std::string source_args = "video_size=" + std::to_string(g->width) + "x" + std::to_string(g->height) +
                                  ":pix_fmt=" + std::to_string(static_cast<int>(g->format)) +
                                  ":time_base=1/1000:pixel_aspect=1/1";
  AVFilterContext* estdif = nullptr;
  AVFilterContext* convert = nullptr;
  // mode=frame: one frame out per frame in; parity=auto: the field kept is
  // the one the frame's flags say is shown first (Filter sets them);
  // deint=interlaced: frames flagged progressive pass untouched (Filter flags
  // its frames so that only the one asked for is worked on).
  bool ok = avfilter_graph_create_filter(&g->source, avfilter_get_by_name("buffer"), "in", source_args.c_str(),
                                         nullptr, g->graph) >= 0 &&
            avfilter_graph_create_filter(&estdif, avfilter_get_by_name("estdif"), "deinterlace",
                                         "mode=frame:parity=auto:deint=interlaced", nullptr, g->graph) >= 0 &&
            avfilter_graph_create_filter(&g->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         g->graph) >= 0;
  if (ok && g->viaFormat != nullptr) {
    ok = avfilter_graph_create_filter(&convert, avfilter_get_by_name("format"), "via",
                                      (std::string("pix_fmts=") + g->viaFormat).c_str(), nullptr, g->graph) >= 0;
  }
  const AVPixelFormat sink_formats[] = {g->format, AV_PIX_FMT_NONE};
  ok = ok && av_opt_set_int_list(g->sink, "pix_fmts", sink_formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) >= 0;
  if (ok && convert != nullptr) {
    ok = avfilter_link(g->source, 0, convert, 0) >= 0 && avfilter_link(convert, 0, estdif, 0) >= 0;
  } else if (ok) {
    ok = avfilter_link(g->source, 0, estdif, 0) >= 0;
  }
  ok = ok && avfilter_link(estdif, 0, g->sink, 0) >= 0 && avfilter_graph_config(g->graph, nullptr) >= 0;
  if (!ok) FreeGraph(g);
  return ok;
}

Deinterlacer::Graph* Deinterlacer::GraphFor(AVPixelFormat format, int32_t width, int32_t height,
                                            const char* viaFormat) {
  for (size_t i = 0; i < graphs_.size(); ++i) {
    const Graph& g = graphs_[i];
    if (g.format == format && g.width == width && g.height == height && g.viaFormat == viaFormat) {
      std::rotate(graphs_.begin() + static_cast<ptrdiff_t>(i), graphs_.begin() + static_cast<ptrdiff_t>(i) + 1,
                  graphs_.end());
      return &graphs_.back();
    }
  }
  Graph graph;
  graph.format = format;
  graph.width = width;
  graph.height = height;
  graph.viaFormat = viaFormat;
  if (!BuildGraph(&graph)) return nullptr;
  ++graphsBuilt_;
  if (graphs_.size() == kMaxGraphs) {
    FreeGraph(&graphs_.front());
    graphs_.erase(graphs_.begin());
  }
  graphs_.push_back(graph);
  return &graphs_.back();
}

int Deinterlacer::Filter(AVFrame* frame, bool topFirst, const char* viaFormat, AVFrame* out) {
  const int format = frame->format, width = frame->width, height = frame->height;
  Graph* g = GraphFor(static_cast<AVPixelFormat>(format), width, height, viaFormat);
  if (g == nullptr) return AVERROR(EINVAL);
  // The filter works on the frame it holds when the next one comes. The
  // frame is sent flagged interlaced, then a reference to it flagged
  // progressive: that one makes the filter give out the frame, and is itself
  // passed through unworked (and dropped) when the next frame comes. A graph
  // is never ended, so it serves every frame of its format and size.
  FramePtr follower(av_frame_alloc());
  if (!follower || av_frame_ref(follower.get(), frame) < 0) return AVERROR(ENOMEM);
  frame->interlaced_frame = 1;
  frame->top_field_first = topFirst ? 1 : 0;
  frame->pts = g->pts++;
  follower->interlaced_frame = 0;
  follower->pts = g->pts++;
  int result = av_buffersrc_add_frame_flags(g->source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  // What comes out now is the last call's follower, passed through.
  while (result >= 0) {
    result = av_buffersink_get_frame(g->sink, out);
    if (result >= 0) av_frame_unref(out);
  }
  if (result == AVERROR(EAGAIN)) result = av_buffersrc_add_frame_flags(g->source, follower.get(), 0);
  if (result >= 0) result = av_buffersink_get_frame(g->sink, out);
  if (result >= 0 && (out->width != width || out->height != height || out->format != format))
    result = AVERROR(EINVAL);
  if (result < 0) {
    // A graph in an unknown state is not used again.
    for (size_t i = 0; i < graphs_.size(); ++i) {
      if (&graphs_[i] != g) continue;
      FreeGraph(g);
      graphs_.erase(graphs_.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  return result;
}

void Deinterlacer::Deinterlace(Quendra::IVideoFrame* frame) {
  GuardedVoid([&] {
    FrameView view;
    std::string error;
    if (!ViewFrame(frame, &view, &error)) {
      QHOST_REPORT(frame == nullptr ? ZelkoError::kBadPointer : ZelkoError::kNotSupported, error);
      return;
    }
    // Under three rows there is no odd row with field rows above and below to
    // rebuild it from (and the filter refuses such frames): left as it is.
    if (view.height < 3) return;
    const Unpacking* unpacking = UnpackingFor(view.code);
    FramePtr in(av_frame_alloc());
    FramePtr out(av_frame_alloc());
    if (!in || !out) {
      QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
      return;
    }
    in->format = unpacking != nullptr ? unpacking->planar : view.format;
    in->width = view.width;
    in->height = view.height;
    in->sample_aspect_ratio = AVRational{1, 1};
    if (av_frame_get_buffer(in.get(), 0) < 0) {
      QHOST_REPORT(ZelkoError::kNoMemory, "No enough memory");
      return;
    }
    if (unpacking != nullptr) {
      Unpack(view, *unpacking, in.get(), true);
    } else {
      av_image_copy(in->data, in->linesize, const_cast<const uint8_t**>(view.data), view.stride, view.format,
                    view.width, view.height);
    }
    // The field kept is the one shown first, as the decoder flagged the
    // frame; a frame not flagged interlaced is taken top field first.
    const auto* own = dynamic_cast<Frame*>(frame);
    const AVFrame* flags = own != nullptr ? own->av() : nullptr;
    const bool topFirst = flags == nullptr || !flags->interlaced_frame || flags->top_field_first;
    const int result = Filter(in.get(), topFirst, ConversionFor(view.code), out.get());
    if (result < 0) {
      QHOST_REPORT(ZelkoError::kFailure, "Can't deinterlace a frame of pixel format " + std::to_string(view.code) +
                                             ": " + AvErrorText(result));
      return;
    }
    if (unpacking != nullptr) {
      Unpack(view, *unpacking, out.get(), false);
    } else {
      av_image_copy(view.data, view.stride, const_cast<const uint8_t**>(out->data), out->linesize, view.format,
                    view.width, view.height);
    }
  });
}

}  // namespace qhost
