// .png: one picture; RGBA when the frame carries alpha, else RGB. YUV frames
// are turned into RGB with the video's matrix.
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "common/messages.h"
#include "output/media_file.h"
#include "output/output.h"
#include "output/output_frames.h"
#include "output/straight_alpha.h"

namespace mxtool {
namespace {

// Write converts and encodes the single picture in memory, and Finish puts the bytes on disk, so
// Write itself leaves the output path untouched.
class PngOutput final : public OutputWriter {
 public:
  PngOutput(const std::string& path, const OutputParams& params)
      : path_(path),
        matrix_(params.video.matrix),
        premultiplied_(params.video.premultiplied),
        rgb_(av_frame_alloc()),
        straight_(av_frame_alloc()) {
    CheckPngOutput(path, params);
    if (!rgb_ || !straight_) {
      // A destructor does not run for an object whose constructor throws, so whichever frame was
      // allocated is freed here; av_frame_free accepts null.
      av_frame_free(&rgb_);
      av_frame_free(&straight_);
      throw OutputError("out of memory");
    }
  }
  ~PngOutput() override {
    av_frame_free(&rgb_);
    av_frame_free(&straight_);
  }

  void Write(Quendra::IVideoFrame* input, const AVFrame*, int64_t, int64_t, AVFieldOrder) override {
    if (written_) throw OutputError(path_ + " takes a single picture");
    const AVFrame* view = view_.View(input);
    // PNG stores straight alpha, so premultiplied colours are divided out first. The result goes
    // to a pooled frame because view is const, and straight_ must stay referenced until Convert
    // has read it.
    if (premultiplied_ && HasStraightenableAlpha(view)) {
      straightPool_.Get(straight_, static_cast<AVPixelFormat>(view->format), view->width, view->height);
      StraightenAlpha(view, straight_);
      view = straight_;
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(view->format));
    const bool alpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
    const bool rgb = desc->flags & AV_PIX_FMT_FLAG_RGB;
    // Deep frames make a PNG of 16 bits a channel.
    const bool deep = desc->comp[0].depth > 8;
    // A 10-bit YUV frame without alpha has depth 10 > 8 and becomes RGB48BE; an 8-bit BGRA frame
    // becomes RGBA. The deep formats are big-endian because PNG stores 16-bit samples that way.
    const AVPixelFormat format = deep ? (alpha ? AV_PIX_FMT_RGBA64BE : AV_PIX_FMT_RGB48BE)
                                      : (alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
    pool_.Get(rgb_, format, view->width, view->height);
    // The host's YUV frames hold limited-range samples.
    converter_.Convert(view, rgb, rgb_, true, matrix_);
    bytes_ = EncodePng(rgb_->data[0], rgb_->linesize[0], view->width, view->height, format);
    // The encoded bytes no longer need the pictures, so their buffers are let go now; the empty
    // frames stay until the destructor.
    av_frame_unref(rgb_);
    av_frame_unref(straight_);
    // Set last, so a Write that threw does not count as the one picture.
    written_ = true;
  }

  // A picture has no other streams.
  void WritePacket(AVPacket* packet, int) override {
    if (packet) av_packet_unref(packet);
  }

  void Finish() override {
    // Checked before writing, so a render without frames does not produce an empty file.
    if (!written_) throw OutputError("no frame was rendered for " + path_);
    WriteFileBytes(path_, bytes_);
  }

 private:
  std::string path_;
  int matrix_;
  bool premultiplied_;
  HostFrameView view_;
  FramePool pool_;
  FramePool straightPool_;
  PictureConverter converter_;
  AVFrame* rgb_;
  AVFrame* straight_;
  std::vector<uint8_t> bytes_;
  bool written_ = false;
};

}  // namespace

// An empty codec means no choice was made and passes, as does "png"; the path plays no part.
void CheckPngOutput(const std::string&, const OutputParams& params) {
  if (!params.encode.codec.empty() && params.encode.codec != "png") {
    throw OutputError(".png files hold PNG pictures; codec \"" + Printable(params.encode.codec) + "\" does not apply");
  }
}

std::unique_ptr<OutputWriter> OpenPngOutput(const std::string& path, const OutputParams& params) {
  return std::make_unique<PngOutput>(path, params);
}

}  // namespace mxtool
