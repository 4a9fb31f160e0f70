// .mp4 / .mov / .mkv / .webm, .y4m and standard output: frames converted to
// the encoder's format (at the source's depth and chroma layout where the
// encoder can) and encoded; the background's other streams muxed with them.
#include "output/output_video.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "common/av_error.h"
#include "output/encoder.h"
#include "output/media_file.h"
#include "common/messages.h"
#include "output/muxer.h"
#include "output/output_frames.h"
#include "quendra/frame.h"
#include "output/stream_copy.h"
#include "output/straight_alpha.h"

namespace mxtool {
namespace {

void Check(int result, const std::string& what) { CheckAv<OutputError>(result, what); }

std::string SizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

int SourceDepth(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  return desc ? desc->comp[0].depth : 8;
}

bool IsRgbFormat(int format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

class VideoOutput final : public OutputWriter {
 public:
  VideoOutput(const std::string& path, const OutputParams& params, const VideoTarget& target)
      : path_(path), params_(params), target_(target) {
    CheckVideoTarget(target, params);
    work_ = av_frame_alloc();
    deep_ = av_frame_alloc();
    eight_ = av_frame_alloc();
    straight_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!work_ || !deep_ || !eight_ || !straight_ || !packet_) {
      Free();
      throw OutputError("out of memory");
    }
    try {
      muxer_ = std::make_unique<Muxer>(path, target.container);
      stream_ = muxer_->AddStream();  // the video is the first stream
      copier_ = std::make_unique<StreamCopier>(params.copied, *muxer_);
      CopyContainerMetadata(params.copied.source, params.tags, muxer_->context());
      CopyChapters(params.copied.chapters, muxer_->context());
      if (params.video.width > 0 && params.video.height > 0) OpenEncoder(params.video.width, params.video.height);
    } catch (...) {
      Free();
      throw;
    }
  }
  ~VideoOutput() override { Free(); }

  void Write(Quendra::IVideoFrame* frame, const AVFrame* original, int64_t pts, int64_t duration,
             AVFieldOrder fields) override {
    if (finished_) throw OutputError("the file is finished");
    if (!frame) throw OutputError("no frame to write");
    int32_t width = 0;
    int32_t height = 0;
    frame->GetSize(&width, &height);
    if (width <= 0 || height <= 0) throw OutputError("a frame of " + SizeText(width, height));
    if (!encoder_) OpenEncoder(width, height);
    if ((width != encoder_->width || height != encoder_->height) && target_.container == "yuv4mpegpipe") {
      // Raw pictures are read by their size; elsewhere a size change is
      // scaled to the first size.
      throw OutputError("frames of one file must keep their size (" + SizeText(encoder_->width, encoder_->height) +
                        ", then " + SizeText(width, height) + ")");
    }
    if (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_) {
      throw OutputError("frame time stamps must increase: " + std::to_string(pts) + " after " +
                        std::to_string(lastPts_));
    }
    lastPts_ = pts;
    Prepare(frame, original);
    int64_t encoderPts = av_rescale_q(pts, params_.video.timeBase, encoder_->time_base);
    // A coarser encoder clock may round two frames onto one tick.
    if (lastEncoderPts_ != AV_NOPTS_VALUE && encoderPts <= lastEncoderPts_) encoderPts = lastEncoderPts_ + 1;
    lastEncoderPts_ = encoderPts;
    work_->pts = encoderPts;
    FlagFields(fields);
    work_->quality = encoder_->global_quality;  // fixed-quantiser encoders read it per frame
    work_->pkt_duration = duration > 0 ? av_rescale_q(duration, params_.video.timeBase, encoder_->time_base) : 0;
    const int sent = avcodec_send_frame(encoder_, work_);
    av_frame_unref(work_);
    Check(sent, "encoding failed");
    ++sent_;
    Drain();
    ++frames_;
  }

  void WritePacket(AVPacket* packet, int sourceStream) override {
    if (finished_) throw OutputError("the file is finished");
    copier_->Write(packet, sourceStream);
  }

  void Finish() override {
    if (finished_) return;
    if (!encoder_ || frames_ == 0) throw OutputError("no frame was rendered for " + Name());
    Check(avcodec_send_frame(encoder_, nullptr), "encoding failed");
    Drain();
    copier_->Finish();
    muxer_->Finish();
    finished_ = true;
  }

 private:
  std::string Name() const { return path_ == "-" ? "standard output" : path_; }

  void OpenEncoder(int32_t width, int32_t height) {
    encoding_ = ChooseVideoEncoding(params_, target_.container, target_.defaultCodec, width, height);
    for (const std::string& note : encoding_.notes) Warn(note);
    encoder_ = OpenVideoEncoder(encoding_, params_, width, height, muxer_->needsGlobalHeader());
    Check(avcodec_parameters_from_context(stream_->codecpar, encoder_), "encoder parameters");
    if (target_.container == "mov" && encoder_->codec_id == AV_CODEC_ID_H264) {
      // FFmpeg's QuickTime writer tags 10-bit H.264 of the broadcast sizes
      // (4:2:2 at 1080 and 720 lines, ...) as AVC-Intra, which readers then
      // decode as such and break: ours is plain H.264, tagged so.
      stream_->codecpar->codec_tag = MKTAG('a', 'v', 'c', '1');
      muxer_->context()->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    }
    stream_->time_base = encoder_->time_base;
    if (params_.video.frameRate.num > 0) stream_->avg_frame_rate = params_.video.frameRate;
    stream_->sample_aspect_ratio = params_.video.sampleAspect;
    // The .mov muxer makes a timecode track of it, Matroska a tag.
    if (!params_.video.timecode.empty()) av_dict_set(&stream_->metadata, "timecode", params_.video.timecode.c_str(), 0);
    AddSideData(AV_PKT_DATA_MASTERING_DISPLAY_METADATA, params_.video.masteringDisplay);
    AddSideData(AV_PKT_DATA_CONTENT_LIGHT_LEVEL, params_.video.contentLight);
    const std::vector<uint8_t>& matrix = params_.video.displayMatrix;
    if (!matrix.empty()) {
      AddSideData(AV_PKT_DATA_DISPLAYMATRIX, matrix);
      if (target_.container != "mp4" && target_.container != "mov") {
        Warn(target_.container + " files do not keep the orientation tag; the picture plays as stored");
      }
    }
    muxer_->Start();
    topFirst_ = params_.video.fieldOrder == AV_FIELD_TT;
    const int depth = SourceDepth(params_.video.sourceFormat);
    outputDeep_ = av_pix_fmt_desc_get(encoding_.pixelFormat)->comp[0].depth > 8 && depth > 8;
  }

  // Each frame of an interlaced stream with its own first field, so that
  // a stream whose order changes keeps every frame's (x264 and prores_ks
  // code each frame in the order it is flagged). A progressive frame keeps
  // the order before it: the encoders code it as fields all the same, and
  // a flip of order would only cost x264 a reconfiguration.
  void FlagFields(AVFieldOrder fields) {
    if (!IsInterlaced(params_.video.fieldOrder)) return;
    if (fields == AV_FIELD_TT || fields == AV_FIELD_BB) topFirst_ = fields == AV_FIELD_TT;
    work_->interlaced_frame = fields != AV_FIELD_PROGRESSIVE;
    work_->top_field_first = topFirst_;
  }

  void AddSideData(AVPacketSideDataType type, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    uint8_t* data = av_stream_new_side_data(stream_, type, bytes.size());
    if (!data) throw OutputError("out of memory");
    std::memcpy(data, bytes.data(), bytes.size());
  }

  // Leaves in work_ the frame to encode.
  void Prepare(Quendra::IVideoFrame* frame, const AVFrame* original) {
    const AVPixelFormat format = encoder_->pix_fmt;
    const int32_t width = encoder_->width;
    const int32_t height = encoder_->height;
    const bool outFull = IsFullRange(params_.video.range);
    const int matrix = params_.video.matrix;
    // Frames composed at their depth need nothing of the original.
    const bool composedDeep = SourceDepth(HostCodeFormat(frame->GetFormat())) > 8;
    const bool keepDeep = outputDeep_ && !composedDeep && original && original->width == width &&
                          original->height == height;

    const AVFrame* view = view_.View(frame);
    const bool straighten = params_.video.premultiplied && HasStraightenableAlpha(view);
    // The host's frames in the encoder's format go by reference.
    auto* hostFrame = dynamic_cast<qhost::Frame*>(frame);
    if (hostFrame && !keepDeep && !outFull && !straighten && !IsRgbFormat(format)) {
      const AVFrame* av = hostFrame->av();
      if (av && av->format == format && av->width == width && av->height == height && av->buf[0]) {
        Check(av_frame_ref(work_, av), "out of memory");
        // The decoder's picture type and side data are not the encoder's to follow.
        work_->pict_type = AV_PICTURE_TYPE_NONE;
        work_->key_frame = 0;
        while (work_->nb_side_data > 0) av_frame_remove_side_data(work_, work_->side_data[0]->type);
        if (!composedDeep) DepthWarning(false);
        return;
      }
    }
    if (straighten) {
      straightPool_.Get(straight_, static_cast<AVPixelFormat>(view->format), view->width, view->height);
      StraightenAlpha(view, straight_);
      view = straight_;
    }
    pool_.Get(work_, format, width, height);
    toEncoder_.Convert(view, IsRgbFormat(view->format), work_, outFull, matrix);
    const bool merged = keepDeep && view->width == width && view->height == height &&
                        CanKeepUntouched(static_cast<AVPixelFormat>(view->format), format);
    if (merged) {
      const bool originalFull = IsFullRange(original->color_range);
      const AVFrame* deep = original;
      if (original->format != format || originalFull != outFull) {
        deepPool_.Get(deep_, format, width, height);
        originalToEncoder_.Convert(original, originalFull, deep_, outFull, matrix);
        deep = deep_;
      }
      eightPool_.Get(eight_, static_cast<AVPixelFormat>(view->format), width, height);
      originalToHost_.Convert(original, originalFull, eight_, false, matrix);
      KeepUntouchedSamples(view, eight_, deep, work_);
      av_frame_unref(deep_);
      av_frame_unref(eight_);
    }
    av_frame_unref(straight_);
    if (!composedDeep) DepthWarning(merged);
  }

  void DepthWarning(bool merged) {
    const int depth = SourceDepth(params_.video.sourceFormat);
    if (warnedDepth_ || depth <= 8 || !outputDeep_) return;
    warnedDepth_ = true;
    const std::string bits = std::to_string(depth) + "-bit";
    if (merged) {
      Warn("the background is " + bits + "; composing works in 8 bits, so the pixels a clip or watermark "
           "changes are written from 8-bit samples (the others keep their " + std::to_string(depth) + " bits)");
    } else {
      Warn("the background is " + bits + "; composing works in 8 bits and its pictures come without the "
           "decoded original, so the whole picture is written from 8-bit samples");
    }
  }

  void Drain() {
    for (;;) {
      const int result = avcodec_receive_packet(encoder_, packet_);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      Check(result, "encoding failed");
      packet_->stream_index = stream_->index;
      packet_->time_base = encoder_->time_base;
      // x265 learns its B-frame delay from its third picture and leaves the
      // delay unset before: the packets of a stream of one or two pictures
      // carry their time stamp minus whatever its memory held as their
      // decoding time, which the MP4 writer refuses. Two pictures are never
      // reordered, so their decoding time is their time stamp.
      if (sent_ < 3 && std::strcmp(encoder_->codec->name, "libx265") == 0) packet_->dts = packet_->pts;
      muxer_->Write(packet_);
      av_packet_unref(packet_);
    }
  }

  void Free() {
    copier_.reset();  // before the muxer its routes write to
    muxer_.reset();   // removes an unfinished file
    avcodec_free_context(&encoder_);
    av_frame_free(&work_);
    av_frame_free(&deep_);
    av_frame_free(&eight_);
    av_frame_free(&straight_);
    av_packet_free(&packet_);
  }

  std::string path_;
  OutputParams params_;
  VideoTarget target_;
  std::unique_ptr<Muxer> muxer_;
  std::unique_ptr<StreamCopier> copier_;
  AVStream* stream_ = nullptr;
  VideoEncoding encoding_;
  AVCodecContext* encoder_ = nullptr;
  HostFrameView view_;
  FramePool pool_;
  FramePool deepPool_;
  FramePool eightPool_;
  FramePool straightPool_;
  PictureConverter toEncoder_;
  PictureConverter originalToEncoder_;
  PictureConverter originalToHost_{true};
  AVFrame* work_ = nullptr;
  AVFrame* deep_ = nullptr;
  AVFrame* eight_ = nullptr;
  AVFrame* straight_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t lastPts_ = AV_NOPTS_VALUE;
  int64_t lastEncoderPts_ = AV_NOPTS_VALUE;
  int64_t frames_ = 0;
  int64_t sent_ = 0;  // pictures the encoder has taken
  bool outputDeep_ = false;
  bool topFirst_ = true;
  bool warnedDepth_ = false;
  bool finished_ = false;
};

VideoTarget TargetForPath(const std::string& path, const OutputParams& params) {
  const std::string container = ContainerForPath(path);
  if (container.empty() || container == "yuv4mpegpipe") {
    throw OutputError("cannot tell the container from the name " + path + " (use .mp4, .mov, .mkv or .webm)");
  }
  return {container, DefaultVideoCodec(container, params.video)};
}

VideoTarget PipeTarget(const OutputParams& params) {
  const std::vector<std::string>& known = PipeContainers();
  const std::string container = params.format.empty() ? known.front() : params.format;
  std::string list;
  bool found = false;
  for (const std::string& name : known) {
    list += (list.empty() ? "" : ", ") + name;
    found = found || name == container;
  }
  if (!found) {
    throw OutputError("standard output takes --format " + list + ", not \"" + Printable(container) + "\"");
  }
  // Raw pictures where the container holds them: the next program encodes.
  const bool raw = container == "yuv4mpegpipe" || container == "nut";
  return {container, raw ? "raw" : "h264"};
}

}  // namespace

VideoEncoding EncodingForPath(const std::string& path, const OutputParams& params) {
  const VideoTarget target = path == "-" ? PipeTarget(params) : TargetForPath(path, params);
  return ChooseVideoEncoding(params, target.container, target.defaultCodec, 0, 0);
}

void CheckVideoTarget(const VideoTarget& target, const OutputParams& params) {
  CheckStreamInfo(params.video);
  ChooseVideoEncoding(params, target.container, target.defaultCodec, 0, 0);
}

std::unique_ptr<OutputWriter> OpenVideoTarget(const std::string& path, const OutputParams& params,
                                              const VideoTarget& target) {
  return std::make_unique<VideoOutput>(path, params, target);
}

void CheckVideoOutput(const std::string& path, const OutputParams& params) {
  CheckVideoTarget(TargetForPath(path, params), params);
}

std::unique_ptr<OutputWriter> OpenVideoOutput(const std::string& path, const OutputParams& params) {
  return OpenVideoTarget(path, params, TargetForPath(path, params));
}

void CheckPipeOutput(const std::string&, const OutputParams& params) { CheckVideoTarget(PipeTarget(params), params); }

std::unique_ptr<OutputWriter> OpenPipeOutput(const std::string&, const OutputParams& params) {
  return OpenVideoTarget("-", params, PipeTarget(params));
}

}  // namespace mxtool
