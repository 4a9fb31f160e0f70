// The background's audio and subtitle streams in the output: copied packet
// for packet where the container holds their codec, else re-encoded (audio),
// converted (text subtitles) or dropped with a warning naming the stream.
#ifndef MONTARIX_TOOL_STREAM_COPY_H
#define MONTARIX_TOOL_STREAM_COPY_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace mxtool {

class Muxer;
struct CopiedStreams;
struct KeptChapter;

// One copied stream's way into the output (stream_copy.cpp).
class StreamRoute {
 public:
  virtual ~StreamRoute() = default;
  // Describes the output stream, once its decoders and encoders are ready.
  virtual void Attach(AVStream* out) = 0;
  // Takes the packet's contents (in the source stream's time base).
  virtual void Write(AVPacket* packet) = 0;
  // Flushes what an encoder still holds.
  virtual void Finish() {}
};

class StreamCopier {
 public:
  // Adds an output stream to the muxer for every stream of `copied` the
  // container can take in some form, before the muxer's header is written.
  // Throws OutputError for a bad source or stream index.
  StreamCopier(const CopiedStreams& copied, Muxer& muxer);
  ~StreamCopier();
  StreamCopier(const StreamCopier&) = delete;
  StreamCopier& operator=(const StreamCopier&) = delete;

  // A packet of source stream `sourceStream`; its contents are taken.
  void Write(AVPacket* packet, int sourceStream);
  void Finish();

 private:
  struct Entry {
    int source;
    std::unique_ptr<StreamRoute> route;  // null: dropped (warned once)
  };
  std::vector<Entry> entries_;
};

// The container's metadata: the source's (title, creation_time, ...; not
// the encoder's name or the source's file brand), then `tags`.
void CopyContainerMetadata(const AVFormatContext* source, const std::vector<std::pair<std::string, std::string>>& tags,
                           AVFormatContext* output);

// The chapters kept, added to the output before its header is written.
void CopyChapters(const std::vector<KeptChapter>& chapters, AVFormatContext* output);

// "stream 2 (audio, pcm_s16le, language ger)": how warnings name a stream.
std::string DescribeStream(const AVStream* stream);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_STREAM_COPY_H
