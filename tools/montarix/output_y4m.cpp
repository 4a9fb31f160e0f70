// .y4m: raw 4:2:0 frames in the YUV4MPEG2 container.
#include <cstdio>
#include <memory>
#include <vector>

#include "host_objects.h"
#include "output.h"

namespace mxtool {
namespace {

class Y4mOutput final : public OutputWriter {
 public:
  Y4mOutput(const std::string& path, const OutputParams& params)
      : path_(path), params_(params), toYuv_(MakeConverter(Quendra::PixelFormat::kYuv420)) {
    CheckY4mOutput(path, params);
  }
  // file_ is set only between the first Write and Finish, so this closes and removes an unfinished
  // file and does nothing after Finish.
  ~Y4mOutput() override {
    if (file_) {
      std::fclose(file_);
      if (!finished_) std::remove(path_.c_str());
    }
  }

  // The time arguments are unused: the format stores one frame rate in its header, and pictures
  // simply follow in the order written.
  void Write(Quendra::IVideoFrame* input, const AVFrame*, int64_t, int64_t) override {
    Quendra::IVideoFrame* yuv = ConvertFrame(toYuv_.get(), input);
    int32_t width = 0;
    int32_t height = 0;
    yuv->GetSize(&width, &height);
    if (!file_) {
      file_ = std::fopen(path_.c_str(), "wb");
      if (!file_) throw OutputError("cannot create " + path_);
      width_ = width;
      height_ = height;
      // The header appears once, before the first picture; 1280x720 at 25/1 starts "YUV4MPEG2
      // W1280 H720 F25:1". Its size holds for the whole file, hence the check below.
      std::fprintf(file_, "YUV4MPEG2 W%d H%d F%d:%d Ip A1:1 C420jpeg\n", width, height,
                   params_.video.frameRate.num, params_.video.frameRate.den);
    } else if (width != width_ || height != height_) {
      throw OutputError("frames of one file must keep their size");
    }
    Put("FRAME\n", 6);
    // Nothing in the format separates planes or pads rows, so the rows must come plane by plane,
    // top to bottom, with just their picture bytes.
    ForEachYuv420Row(yuv, [&](int32_t, int32_t, const uint8_t* row, int32_t bytes) { Put(row, bytes); });
  }

  void WritePacket(AVPacket*, int) override {}

  void Finish() override {
    if (!file_) throw OutputError("no frame was rendered for " + path_);
    // fclose flushes buffered data, so a full disk may show only here. The stream is gone even on
    // failure; clearing file_ keeps the destructor from closing it twice.
    int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) {
      std::remove(path_.c_str());
      throw OutputError("cannot write " + path_);
    }
    finished_ = true;
  }

 private:
  void Put(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) throw OutputError("cannot write " + path_);
  }

  std::string path_;
  OutputParams params_;
  ConverterPtr toYuv_;
  std::FILE* file_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool finished_ = false;
};

}  // namespace

// Accepts an empty codec or "raw", as nothing is encoded.
void CheckY4mOutput(const std::string&, const OutputParams& params) {
  if (!params.encode.codec.empty() && params.encode.codec != "raw") {
    throw OutputError(".y4m files hold raw frames; codec \"" + Printable(params.encode.codec) + "\" does not apply");
  }
}

std::unique_ptr<OutputWriter> OpenY4mOutput(const std::string& path, const OutputParams& params) {
  return std::make_unique<Y4mOutput>(path, params);
}

}  // namespace mxtool
