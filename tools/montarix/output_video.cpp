// .mp4 / .mkv: frames converted to 4:2:0 and encoded with libavcodec.
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

#include "host_objects.h"
#include "media_file.h"
#include "output.h"

namespace mxtool {
namespace {

class VideoOutput final : public OutputWriter {
 public:
  VideoOutput(const std::string& path, const OutputParams& params)
      : path_(path), params_(params), toYuv_(MakeConverter(Quendra::PixelFormat::kYuv420)) {
    EncoderFor(params.encode.codec);  // an unknown codec fails before anything is rendered
  }
  // av_frame_free accepts a null frame, so this also holds when Write was never called. An
  // unfinished writer_ is destroyed afterwards and removes its file.
  ~VideoOutput() override { av_frame_free(&frame_); }

  // The pts and duration count in params_.video.timeBase. With a time base of 1/25, pts 3 is shown
  // at 0.12 s.
  void Write(Quendra::IVideoFrame* input, const AVFrame*, int64_t pts, int64_t duration) override {
    Quendra::IVideoFrame* yuv = ConvertFrame(toYuv_.get(), input);
    int32_t width = 0;
    int32_t height = 0;
    yuv->GetSize(&width, &height);
    // The file is opened with the first frame because only then is the picture size known.
    if (!writer_) {
      writer_ = std::make_unique<VideoFileWriter>(path_, params_.encode.codec, width, height, AV_PIX_FMT_YUV420P,
                                                  params_.video.timeBase, params_.video.frameRate);
      frame_ = av_frame_alloc();
      if (!frame_) throw OutputError("out of memory");
      frame_->width = width;
      frame_->height = height;
      frame_->format = AV_PIX_FMT_YUV420P;
      // The size and format must be set before this call, which derives the plane sizes from them;
      // 0 lets FFmpeg choose the alignment.
      if (av_frame_get_buffer(frame_, 0) < 0) throw OutputError("out of memory");
    } else if (width != frame_->width || height != frame_->height) {
      // A background whose picture size changes mid-stream: the encoder
      // keeps the first size, so later pictures are scaled to it.
      if (!toFirstSize_) toFirstSize_ = MakeConverter(Quendra::PixelFormat::kYuv420, frame_->width, frame_->height);
      // The input is the picture already converted to 4:2:0. If the first frame was 1280x720, a
      // later 640x480 one comes out as 1280x720; the size is read again to confirm it.
      yuv = ConvertFrame(toFirstSize_.get(), yuv);
      yuv->GetSize(&width, &height);
      if (width != frame_->width || height != frame_->height) {
        throw OutputError("frames of one file must keep their size");
      }
    }
    // The encoder may still hold a reference to the previous picture's buffer. This call gives
    // frame_ a buffer of its own in that case; without it the copy below would overwrite a queued
    // picture. It can replace the data pointers, so it must come before they are used.
    if (av_frame_make_writable(frame_) < 0) throw OutputError("out of memory");
    ForEachYuv420Row(yuv, [&](int32_t p, int32_t y, const uint8_t* row, int32_t bytes) {
      std::copy(row, row + bytes, frame_->data[p] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[p]);
    });
    frame_->pts = pts;
    frame_->pkt_duration = duration;
    writer_->Write(frame_);
  }

  void WritePacket(AVPacket*, int) override {}

  void Finish() override {
    // Without a frame no container was ever opened, so there is nothing to complete.
    if (!writer_) throw OutputError("no frame was rendered for " + path_);
    writer_->Finish();
  }

 private:
  std::string path_;
  OutputParams params_;
  ConverterPtr toYuv_;
  ConverterPtr toFirstSize_;  // made when a frame of another size comes
  std::unique_ptr<VideoFileWriter> writer_;
  AVFrame* frame_ = nullptr;
};

}  // namespace

void CheckVideoOutput(const std::string&, const OutputParams& params) {
  // The check uses the resolved encoder name, so an empty codec is judged by the default it stands
  // for. 4:2:0 halves the chroma planes in both directions: 1281x720 is refused for libx264 but
  // passes for ffv1.
  const std::string encoder = EncoderFor(params.encode.codec);
  if (encoder != "ffv1" && (params.video.width % 2 || params.video.height % 2)) {
    throw OutputError(encoder + " needs an even width and height, not " + std::to_string(params.video.width) + "x" +
                      std::to_string(params.video.height));
  }
}

void CheckPipeOutput(const std::string&, const OutputParams&) {
  throw OutputError("writing to standard output is not built yet");
}

std::unique_ptr<OutputWriter> OpenPipeOutput(const std::string&, const OutputParams&) {
  throw OutputError("writing to standard output is not built yet");
}

std::unique_ptr<OutputWriter> OpenVideoOutput(const std::string& path, const OutputParams& params) {
  return std::make_unique<VideoOutput>(path, params);
}

}  // namespace mxtool
