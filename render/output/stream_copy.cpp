/*
 * Carries streams, attachments, chapters and tags of a source file into an output being muxed. The
 * StreamCopier constructor picks a StreamRoute for each stream by what the container holds, and
 * must run before the header is written, since it adds the output streams. Write then finds a
 * packet's route by its source stream number, and the route passes it to the muxer as it is or
 * converted. Finish lets the routes flush and belongs before the muxer's own finish. A stream that
 * cannot be carried keeps an entry without a route, so its packets are discarded quietly.
 */
#include "output/stream_copy.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include "common/av_error.h"
#include "output/audio_transcoder.h"
#include "output/media_file.h"
#include "common/messages.h"
#include "output/muxer.h"
#include "output/output.h"

namespace mxtool {
namespace {

void Check(int result, const std::string& what) { CheckAv<OutputError>(result, what); }

// Tags a copy should not carry: Matroska's statistics of the source file
// (the muxer writes its own) and the source's encoder.
bool IsStaleStreamTag(const char* key) {
  static const char* const kStale[] = {"BPS", "DURATION", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES", "encoder"};
  for (const char* stale : kStale) {
    const std::size_t n = std::strlen(stale);
    // A key matches whole or with a suffix after a hyphen: "BPS" and "BPS-eng" are stale, "BPSX"
    // is not. key[n] is read only once n characters have matched, so it lies within the string or
    // on its terminator.
    if (av_strncasecmp(key, stale, n) == 0 && (key[n] == '\0' || key[n] == '-')) return true;
  }
  return av_strncasecmp(key, "_STATISTICS_", 12) == 0;
}

void CopyStreamTags(const AVStream* source, AVStream* out) {
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the last entry back
  // moves on to the next.
  while ((entry = av_dict_get(source->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    if (!IsStaleStreamTag(entry->key)) Check(av_dict_set(&out->metadata, entry->key, entry->value, 0), "stream tags");
  }
  out->disposition = source->disposition;
}

// Passes packets on without decoding them. Attach must come before Write, which needs out_, and
// the source stream must still exist when Attach reads its parameters.
class PacketCopy final : public StreamRoute {
 public:
  PacketCopy(const AVStream* source, Muxer& muxer) : muxer_(muxer), source_(source), timeBase_(source->time_base) {}
  void Attach(AVStream* out) override {
    out_ = out;
    Check(avcodec_parameters_copy(out->codecpar, source_->codecpar), "stream parameters");
    out->codecpar->codec_tag = 0;  // the output container's own tag
    out->time_base = source_->time_base;
  }
  void Write(AVPacket* packet) override {
    packet->stream_index = out_->index;
    // The time stamps stay in the source's units; this names the unit, as the output stream's time
    // base may change when the header is written.
    packet->time_base = timeBase_;
    // The byte position in the source file means nothing in the output; -1 is "unknown".
    packet->pos = -1;
    muxer_.Write(packet);
  }

 private:
  Muxer& muxer_;
  const AVStream* source_;
  AVStream* out_ = nullptr;
  AVRational timeBase_;
};

// Text subtitles decoded and encoded anew in the format the container holds.
class SubtitleConverter final : public StreamRoute {
 public:
  SubtitleConverter(const AVStream* source, AVCodecID target, Muxer& muxer) : muxer_(muxer) {
    // A constructor that throws gets no destructor call, so whatever was allocated by then is
    // freed here before the error goes on to StreamCopier, which drops the stream with a warning.
    try {
      const AVCodec* decoder = avcodec_find_decoder(source->codecpar->codec_id);
      const AVCodec* encoder = avcodec_find_encoder(target);
      if (!decoder || !encoder) throw OutputError("no subtitle decoder or encoder");
      decoder_ = avcodec_alloc_context3(decoder);
      encoder_ = avcodec_alloc_context3(encoder);
      packet_ = av_packet_alloc();
      if (!decoder_ || !encoder_ || !packet_) throw OutputError("out of memory");
      FollowLogLevel(decoder_);
      FollowLogLevel(encoder_);
      Check(avcodec_parameters_to_context(decoder_, source->codecpar), "subtitle parameters");
      decoder_->pkt_timebase = source->time_base;
      Check(avcodec_open2(decoder_, decoder, nullptr), "cannot open the subtitle decoder");
      encoder_->time_base = AVRational{1, 1000};
      // The decoder fills this header when it is opened, and the encoder reads it when it is
      // opened, so the copy must sit between the two. The extra zeroed byte keeps the text
      // terminated. The encoder's context owns the copy and frees it.
      if (decoder_->subtitle_header_size > 0) {
        // The styles of the text the decoder gives.
        encoder_->subtitle_header = static_cast<uint8_t*>(av_mallocz(decoder_->subtitle_header_size + 1));
        if (!encoder_->subtitle_header) throw OutputError("out of memory");
        std::memcpy(encoder_->subtitle_header, decoder_->subtitle_header, decoder_->subtitle_header_size);
        encoder_->subtitle_header_size = decoder_->subtitle_header_size;
      }
      Check(avcodec_open2(encoder_, encoder, nullptr), std::string("cannot open the ") + encoder->name + " encoder");
      buffer_.resize(1 << 16);
    } catch (...) {
      Free();
      throw;
    }
  }
  ~SubtitleConverter() override { Free(); }

  void Attach(AVStream* out) override {
    out_ = out;
    Check(avcodec_parameters_from_context(out->codecpar, encoder_), "subtitle parameters");
    out->time_base = AVRational{1, 1000};
  }

  // Takes one event through decoder and encoder and writes it as a packet timed in milliseconds.
  // An event that fails to decode or encode, shows nothing or has no time is skipped without an
  // error.
  void Write(AVPacket* packet) override {
    AVSubtitle subtitle;
    int got = 0;
    // Time stamp and time base are read before the packet is unreferenced, which resets its
    // fields.
    const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const AVRational timeBase = decoder_->pkt_timebase;
    const int decoded = avcodec_decode_subtitle2(decoder_, &subtitle, &got, packet);
    av_packet_unref(packet);
    if (decoded < 0 || !got) return;  // a damaged event loses itself
    // Frees the decoded event on each way out below, also when a Check or the muxer throws.
    struct Freer {
      AVSubtitle* s;
      ~Freer() { avsubtitle_free(s); }
    } freer{&subtitle};
    if (subtitle.num_rects == 0 || pts == AV_NOPTS_VALUE) return;
    // Encoders take events that start at their own time stamp.
    int64_t start = av_rescale_q(pts, timeBase, AVRational{1, 1000}) + subtitle.start_display_time;
    // The display offset moves into the start time. An event at 5000 ms shown from 200 to 1700
    // gets start 5200 and length 1500; its pts is 5200000 in AV_TIME_BASE units, and its display
    // times become 0 and 1500.
    const uint32_t length = subtitle.end_display_time - subtitle.start_display_time;
    subtitle.pts = av_rescale_q(start, AVRational{1, 1000}, AV_TIME_BASE_Q);
    subtitle.end_display_time = length;
    subtitle.start_display_time = 0;
    const int size = avcodec_encode_subtitle(encoder_, buffer_.data(), static_cast<int>(buffer_.size()), &subtitle);
    if (size <= 0) return;
    Check(av_new_packet(packet_, size), "out of memory");
    std::memcpy(packet_->data, buffer_.data(), size);
    packet_->pts = packet_->dts = start;
    packet_->duration = length;
    packet_->stream_index = out_->index;
    packet_->time_base = AVRational{1, 1000};
    muxer_.Write(packet_);
    // packet_ is used again for the next event, and av_new_packet does not release old contents,
    // so they must go first.
    av_packet_unref(packet_);
  }

 private:
  // The FFmpeg free functions accept null and reset the pointers, so this works after a failure at
  // any step of the constructor.
  void Free() {
    avcodec_free_context(&decoder_);
    avcodec_free_context(&encoder_);
    av_packet_free(&packet_);
  }

  Muxer& muxer_;
  AVStream* out_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> buffer_;
};

// False for a codec without a descriptor and for picture subtitles, which have no text to convert.
bool IsTextSubtitle(AVCodecID codec) {
  const AVCodecDescriptor* desc = avcodec_descriptor_get(codec);
  return desc && (desc->props & AV_CODEC_PROP_TEXT_SUB);
}

}  // namespace

std::string DescribeStream(const AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  // The name is null for an unknown media type, hence the fallback.
  const char* type = av_get_media_type_string(par->codec_type);
  std::string text = "stream " + std::to_string(stream->index) + " (" + (type ? type : "data") + ", " +
                     avcodec_get_name(par->codec_id);
  if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0)) {
    text += std::string(", language ") + language->value;
  }
  if (const AVDictionaryEntry* title = av_dict_get(stream->metadata, "title", nullptr, 0)) {
    text += std::string(", \"") + Printable(title->value) + "\"";
  }
  return text + ")";
}

StreamCopier::StreamCopier(const CopiedStreams& copied, Muxer& muxer) {
  // Nothing to copy needs no source, so this test comes before the one for a missing source.
  if (copied.streams.empty() && copied.attachments.empty()) return;
  if (!copied.source) throw OutputError("streams to copy without their source");
  const std::string& container = muxer.container();
  // Attached files (a subtitle's fonts) have a place in Matroska only; they
  // have no packets, only their parameters and name.
  for (int index : copied.attachments) {
    // A bad index is the caller's error and ends the render, unlike a stream the container cannot
    // take, which costs only a warning.
    if (index < 0 || index >= static_cast<int>(copied.source->nb_streams)) {
      throw OutputError("no stream " + std::to_string(index) + " in the source to attach");
    }
    const AVStream* source = copied.source->streams[index];
    if (container != "matroska") {
      Warn(DescribeStream(source) + " is dropped: " + container + " files hold no attachments");
      continue;
    }
    AVStream* out = muxer.AddStream();
    Check(avcodec_parameters_copy(out->codecpar, source->codecpar), "attachment parameters");
    CopyStreamTags(source, out);
  }
  for (int index : copied.streams) {
    if (index < 0 || index >= static_cast<int>(copied.source->nb_streams)) {
      throw OutputError("no stream " + std::to_string(index) + " in the source to copy");
    }
    // Write stops at the first entry for a source stream, so a second one would get an output
    // stream but no packets.
    for (const Entry& entry : entries_) {
      if (entry.source == index) throw OutputError("stream " + std::to_string(index) + " is copied twice");
    }
    const AVStream* source = copied.source->streams[index];
    const AVCodecID codec = source->codecpar->codec_id;
    const AVMediaType type = source->codecpar->codec_type;
    const std::string name = DescribeStream(source);
    Entry entry{index, nullptr};
    try {
      // A plain copy is tried first as it loses nothing. Next comes re-encoding for audio, then
      // conversion for text subtitles, each only if the container has a target codec; anything
      // else is dropped.
      if (ContainerHolds(container, codec)) {
        entry.route = std::make_unique<PacketCopy>(source, muxer);
      } else if (type == AVMEDIA_TYPE_AUDIO && AudioTargetFor(container) != AV_CODEC_ID_NONE) {
        const AVCodecID target = AudioTargetFor(container);
        entry.route = std::make_unique<AudioTranscoder>(source, target, muxer);
        Warn(name + ": " + container + " files cannot hold " + avcodec_get_name(codec) + "; re-encoded to " +
             avcodec_get_name(target));
      } else if (type == AVMEDIA_TYPE_SUBTITLE && IsTextSubtitle(codec) &&
                 TextSubtitleTargetFor(container) != AV_CODEC_ID_NONE) {
        entry.route = std::make_unique<SubtitleConverter>(source, TextSubtitleTargetFor(container), muxer);
      } else {
        Warn(name + " is dropped: " + container + " files cannot hold " + avcodec_get_name(codec) +
             (type == AVMEDIA_TYPE_SUBTITLE ? ", and it cannot be converted to a subtitle format they hold" : ""));
      }
    } catch (const OutputError& error) {
      // The stream is lost, the render goes on.
      Warn(name + " is dropped: " + error.what());
    }
    // The output stream is added only once the route has been built, so a decoder or encoder that
    // fails to open leaves no empty stream behind. Attach runs outside the try: its errors reach
    // the caller.
    if (entry.route) {
      AVStream* out = muxer.AddStream();
      entry.route->Attach(out);
      CopyStreamTags(source, out);
    }
    // Stored even when route is null, so that Write can tell a dropped stream from one never asked
    // for.
    entries_.push_back(std::move(entry));
  }
}

StreamCopier::~StreamCopier() = default;

// The packet's contents are taken in each case once it is not null: by the route, by the unref for
// a dropped stream, or by the unref before the throw.
void StreamCopier::Write(AVPacket* packet, int sourceStream) {
  if (!packet) throw OutputError("no packet to write");
  for (Entry& entry : entries_) {
    if (entry.source != sourceStream) continue;
    if (entry.route) {
      entry.route->Write(packet);
    } else {
      av_packet_unref(packet);
    }
    return;
  }
  av_packet_unref(packet);
  throw OutputError("a packet of stream " + std::to_string(sourceStream) + ", which is not one of the copied streams");
}

void StreamCopier::Finish() {
  for (Entry& entry : entries_) {
    if (entry.route) entry.route->Finish();
  }
}

void CopyChapters(const std::vector<KeptChapter>& chapters, AVFormatContext* output) {
  for (const KeptChapter& kept : chapters) {
    // Allocated with FFmpeg's allocator because the output context frees its chapters itself.
    AVChapter* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!chapter) throw OutputError("out of memory");
    chapter->id = kept.source->id;
    chapter->time_base = kept.source->time_base;
    chapter->start = kept.start;
    chapter->end = kept.end;
    // The nofree variant leaves the array intact when it cannot grow, so chapters added earlier
    // stay with the output and only the current one is freed here.
    if (av_dict_copy(&chapter->metadata, kept.source->metadata, 0) < 0 ||
        av_dynarray_add_nofree(&output->chapters, reinterpret_cast<int*>(&output->nb_chapters), chapter) < 0) {
      av_dict_free(&chapter->metadata);
      av_free(chapter);
      throw OutputError("out of memory");
    }
  }
}

// A null source is allowed: then only the given tags are set.
void CopyContainerMetadata(const AVFormatContext* source, const std::vector<std::pair<std::string, std::string>>& tags,
                           AVFormatContext* output) {
  if (source) {
    // The timecode is the video stream's, moved to the output's first frame:
    // a file-level copy would be stale, and QuickTime's writer would take it
    // over the stream's for the timecode track.
    static const char* const kNotCopied[] = {"encoder", "major_brand", "minor_version", "compatible_brands", "timecode"};
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(source->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
      bool skip = false;
      for (const char* key : kNotCopied) skip = skip || av_strcasecmp(entry->key, key) == 0;
      if (!skip) Check(av_dict_set(&output->metadata, entry->key, entry->value, 0), "container tags");
    }
  }
  // Set after the source's tags, so a given tag replaces one of the same name: a source title "A"
  // and a tag title "B" leave "B".
  for (const auto& [key, value] : tags) {
    if (key.empty()) throw OutputError("a container tag without a name");
    Check(av_dict_set(&output->metadata, key.c_str(), value.c_str(), 0), "container tags");
  }
}

}  // namespace mxtool
