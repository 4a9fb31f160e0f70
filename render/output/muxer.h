// Containers: which one a file name or --format means, what each can hold,
// and a muxer that writes one (a file, or standard output).
#ifndef MONTARIX_TOOL_MUXER_H
#define MONTARIX_TOOL_MUXER_H

#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVDictionary;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace mxtool {

// A path's extension in lower case with its dot (".mp4"); empty when none.
std::string FileExtension(const std::string& path);

// The FFmpeg muxer for an output path by its extension ("mp4", "mov",
// "matroska", "webm", "yuv4mpegpipe"); empty when none of ours.
std::string ContainerForPath(const std::string& path);

// The containers "-" writes; the first is the default.
const std::vector<std::string>& PipeContainers();

// Whether `container` (a muxer name above) holds a stream of `codec` as it
// is, by the rules players follow (stricter than what FFmpeg would write:
// no Vorbis or PCM in .mp4).
bool ContainerHolds(const std::string& container, AVCodecID codec);

// The file kinds (".mp4, .mkv, ...") that hold `codec`, for messages.
std::string ContainersHolding(AVCodecID codec);

// What audio the container cannot hold is re-encoded to (AAC; Opus in
// WebM); AV_CODEC_ID_NONE: audio is dropped.
AVCodecID AudioTargetFor(const std::string& container);

// What text subtitles the container cannot hold are converted to (mov_text
// in .mp4/.mov, SubRip in Matroska, WebVTT in WebM); AV_CODEC_ID_NONE: none.
AVCodecID TextSubtitleTargetFor(const std::string& container);

// Writes one container. Streams are added, then Start writes the header;
// packets are interleaved by time. Every failure throws OutputError; a muxer
// destroyed before Finish removes the file it made.
class Muxer {
 public:
  // path "-": standard output.
  Muxer(const std::string& path, const std::string& container);
  ~Muxer();
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  AVFormatContext* context() const { return format_; }
  const std::string& container() const { return container_; }
  bool needsGlobalHeader() const;
  bool started() const { return started_; }

  AVStream* AddStream();
  // Writes the header, then the packets that came before it.
  void Start();
  // Takes the packet's contents (it is left blank). Its time stamps are in
  // packet->time_base and are rescaled to the stream's here. Before Start,
  // the packet is kept until the header is written.
  void Write(AVPacket* packet);
  void Finish();

 private:
  std::string Shown() const;  // the path, or "standard output" for "-"
  void Close();
  void ToStreamTime(AVPacket* packet) const;

  std::string path_;
  std::string container_;
  AVFormatContext* format_ = nullptr;
  std::deque<AVPacket*> early_;
  bool opened_ = false;   // format_->pb is ours to close
  bool created_ = false;  // a file was made (removed unless finished)
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_MUXER_H
