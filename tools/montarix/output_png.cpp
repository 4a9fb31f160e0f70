// .png: one picture; RGBA when the frame carries alpha, else RGB.
#include <memory>
#include <vector>

#include "host_objects.h"
#include "media_file.h"
#include "output.h"

namespace mxtool {
namespace {

// Formats not listed here are written as RGB, without an alpha channel.
bool HasAlpha(int32_t format) {
  using namespace Quendra::PixelFormat;
  return format == kBgra32 || format == kYuva420 || format == kYuva444 || format == kRgba32 ||
         format == kArgb32 || format == kAbgr32 || format == kRgba64 || format == kBgra64;
}

class PngOutput final : public OutputWriter {
 public:
  PngOutput(const std::string& path, const OutputParams& params) : path_(path) { CheckPngOutput(path, params); }

  // Encodes the picture into memory only; the file appears in Finish, so a writer dropped earlier
  // leaves nothing on disk.
  void Write(Quendra::IVideoFrame* input, const AVFrame*, int64_t, int64_t) override {
    if (written_) throw OutputError(path_ + " takes a single picture");
    const bool alpha = HasAlpha(input->GetFormat());
    ConverterPtr converter = MakeConverter(alpha ? Quendra::PixelFormat::kBgra32 : Quendra::PixelFormat::kRgb24);
    Quendra::IVideoFrame* picture = ConvertFrame(converter.get(), input);
    int32_t width = 0;
    int32_t height = 0;
    picture->GetSize(&width, &height);
    const int32_t pixelBytes = alpha ? 4 : 3;
    PlaneRows plane = ReadPlane(picture, 0);
    // Checked before copying, since the loop below reads width * pixelBytes bytes from each row: a
    // 100-pixel RGB picture needs lines of at least 300 bytes.
    if (plane.lineBytes < width * pixelBytes || plane.rows < height) throw OutputError("frame planes do not fit");
    // The cast comes first so that the whole product is computed in size_t rather than int32_t.
    std::vector<uint8_t> rows(static_cast<std::size_t>(width) * height * pixelBytes);
    for (int32_t y = 0; y < height; ++y) {
      // Source rows lie plane.step bytes apart, which can differ from the picture's own row
      // length. Copying row by row packs them tightly, which is why EncodePng gets width *
      // pixelBytes as its stride.
      const uint8_t* src = plane.row0 + y * plane.step;
      uint8_t* dst = rows.data() + static_cast<std::size_t>(y) * width * pixelBytes;
      if (alpha) {
        for (int32_t x = 0; x < width; ++x) {  // B G R A -> R G B A
          dst[x * 4] = src[x * 4 + 2];
          dst[x * 4 + 1] = src[x * 4 + 1];
          dst[x * 4 + 2] = src[x * 4];
          dst[x * 4 + 3] = src[x * 4 + 3];
        }
      } else {
        std::copy(src, src + width * 3, dst);
      }
    }
    bytes_ = EncodePng(rows.data(), width * pixelBytes, width, height, alpha);
    // Set only after encoding succeeded, so Finish cannot write an empty buffer after a failed
    // Write.
    written_ = true;
  }

  void WritePacket(AVPacket*, int) override {}

  void Finish() override {
    if (!written_) throw OutputError("no frame was rendered for " + path_);
    WriteFileBytes(path_, bytes_);
  }

 private:
  std::string path_;
  std::vector<uint8_t> bytes_;
  bool written_ = false;
};

}  // namespace

// An empty codec means the default and passes, as does "png"; any other name throws.
void CheckPngOutput(const std::string&, const OutputParams& params) {
  if (!params.encode.codec.empty() && params.encode.codec != "png") {
    throw OutputError(".png files hold PNG pictures; codec \"" + Printable(params.encode.codec) + "\" does not apply");
  }
}

std::unique_ptr<OutputWriter> OpenPngOutput(const std::string& path, const OutputParams& params) {
  return std::make_unique<PngOutput>(path, params);
}

}  // namespace mxtool
