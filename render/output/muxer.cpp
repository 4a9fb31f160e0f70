/*
 * Picks a container for an output, decides which codecs it may hold, and writes packets into it
 * through libavformat. The free functions pass muxer names around: a path becomes one by its
 * extension, and the name then selects the codec rules and the re-encoding targets. A Muxer
 * expects AddStream, Start, Write and Finish in that order, though packets written before Start
 * wait in early_ until the header is out. Its flags record how far it got, and Close reads them to
 * decide what to release and whether to remove the file.
 */
#include "output/muxer.h"

#include <cctype>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/av_error.h"
#include "output/media_file.h"
#include "output/output.h"

namespace mxtool {
namespace {

struct ExtensionContainer {
  const char* extension;
  const char* container;
};
// The order here is also the order in which ContainersHolding lists extensions in messages.
const ExtensionContainer kByExtension[] = {
    {".mp4", "mp4"}, {".mov", "mov"}, {".mkv", "matroska"}, {".webm", "webm"}, {".y4m", "yuv4mpegpipe"},
};

bool IsOneOf(AVCodecID codec, std::initializer_list<AVCodecID> codecs) {
  for (AVCodecID c : codecs) {
    if (c == codec) return true;
  }
  return false;
}

// Relies on FFmpeg numbering its PCM codecs in one block, from the first audio id up to the first
// ADPCM id.
bool IsPcm(AVCodecID codec) { return codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT; }

void Check(int result, const std::string& what) { CheckAv<OutputError>(result, what); }

}  // namespace

std::string FileExtension(const std::string& path) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "a.b/clip" gives an empty string,
  // "out/Clip.MP4" gives ".mp4".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  // Without the unsigned char cast, bytes above 127 could reach tolower as negative values, which
  // is undefined.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string ContainerForPath(const std::string& path) {
  const std::string ext = FileExtension(path);
  for (const ExtensionContainer& entry : kByExtension) {
    if (ext == entry.extension) return entry.container;
  }
  return "";
}

const std::vector<std::string>& PipeContainers() {
  static const std::vector<std::string> containers = {"yuv4mpegpipe", "nut", "matroska", "mpegts"};
  return containers;
}

bool ContainerHolds(const std::string& container, AVCodecID codec) {
  const AVMediaType type = avcodec_get_type(codec);
  if (container == "yuv4mpegpipe") return codec == AV_CODEC_ID_WRAPPED_AVFRAME;
  if (container == "mpegts") {
    // FFmpeg writes anything into a transport stream, but readers know
    // only these.
    return IsOneOf(codec, {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG2VIDEO,
                           AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_MP2, AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3,
                           AV_CODEC_ID_OPUS, AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_DVB_TELETEXT});
  }
  // FFmpeg's QuickTime writer refuses VP9 and AV1 at the header, whatever it
  // answers before, and writes planar raw pictures no reader takes.
  if (container == "mov" && IsOneOf(codec, {AV_CODEC_ID_VP9, AV_CODEC_ID_AV1, AV_CODEC_ID_RAWVIDEO})) return false;
  // Audio in mp4 and mov is settled in this block without asking FFmpeg: both take the five codecs
  // listed, then mp4 adds only Opus and mov only PCM.
  if (type == AVMEDIA_TYPE_AUDIO && (container == "mp4" || container == "mov")) {
    // Vorbis, FLAC and PCM in .mp4 are private or experimental mappings.
    if (IsOneOf(codec, {AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3, AV_CODEC_ID_ALAC})) {
      return true;
    }
    if (container == "mp4") return codec == AV_CODEC_ID_OPUS;
    return IsPcm(codec);
  }
  // The query can also return a negative error when FFmpeg does not know; comparing with 1 turns
  // that into a no, as does an unknown muxer name.
  const AVOutputFormat* format = av_guess_format(container.c_str(), nullptr, nullptr);
  return format && avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1;
}

std::string ContainersHolding(AVCodecID codec) {
  std::string list;
  for (const ExtensionContainer& entry : kByExtension) {
    if (ContainerHolds(entry.container, codec)) list += (list.empty() ? "" : ", ") + std::string(entry.extension);
  }
  return list.empty() ? "none of .mp4, .mov, .mkv, .webm" : list;
}

AVCodecID AudioTargetFor(const std::string& container) {
  if (container == "yuv4mpegpipe") return AV_CODEC_ID_NONE;
  if (container == "webm") return AV_CODEC_ID_OPUS;
  return AV_CODEC_ID_AAC;
}

AVCodecID TextSubtitleTargetFor(const std::string& container) {
  if (container == "mp4" || container == "mov") return AV_CODEC_ID_MOV_TEXT;
  if (container == "matroska") return AV_CODEC_ID_SUBRIP;
  if (container == "webm") return AV_CODEC_ID_WEBVTT;
  if (container == "nut") return AV_CODEC_ID_ASS;
  return AV_CODEC_ID_NONE;
}

// Only allocates the context. The file is not opened until Start, so a muxer destroyed before that
// leaves an existing file at path alone.
Muxer::Muxer(const std::string& path, const std::string& container) : path_(path), container_(container) {
  const bool toStdout = path == "-";
  int result = avformat_alloc_output_context2(&format_, nullptr, container.c_str(),
                                              toStdout ? "pipe:1" : path.c_str());
  if (result < 0 || !format_) {
    throw OutputError("cannot write " + container + " files: " + AvErrorString(result));
  }
  // YUV4MPEG2's deeper formats (C420p10, ...) are not in its first
  // definition; every reader in use takes them.
  if (container == "yuv4mpegpipe") format_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
}

Muxer::~Muxer() { Close(); }

std::string Muxer::Shown() const { return path_ == "-" ? "standard output" : path_; }

bool Muxer::needsGlobalHeader() const { return format_->oformat->flags & AVFMT_GLOBALHEADER; }

// The stream belongs to format_ and is freed with it in Close, so callers must not free it.
AVStream* Muxer::AddStream() {
  AVStream* stream = avformat_new_stream(format_, nullptr);
  if (!stream) throw OutputError("out of memory");
  return stream;
}

void Muxer::Start() {
  if (started_) return;
  if (!(format_->oformat->flags & AVFMT_NOFILE)) {
    const bool toStdout = path_ == "-";
    // Standard output is opened through FFmpeg's pipe protocol only.
    Check(avio_open2(&format_->pb, toStdout ? "pipe:1" : path_.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr),
          "cannot create " + (toStdout ? std::string("standard output") : path_));
    // Set only once the open has succeeded, so Close does not remove a file that could not be
    // opened.
    opened_ = true;
    created_ = !toStdout;
  }
  Check(avformat_write_header(format_, nullptr), "cannot write the header of " + path_);
  started_ = true;
  // Early packets are rescaled only now because writing the header may change the streams' time
  // bases.
  while (!early_.empty()) {
    AVPacket* packet = early_.front();
    early_.pop_front();
    ToStreamTime(packet);
    const int written = av_interleaved_write_frame(format_, packet);
    // Freed before the result is checked, so a failed write does not leak the packet.
    av_packet_free(&packet);
    Check(written, "cannot write to " + Shown());
  }
}

void Muxer::ToStreamTime(AVPacket* packet) const {
  if (packet->stream_index < 0 || packet->stream_index >= static_cast<int>(format_->nb_streams)) {
    throw OutputError("a packet of no stream of " + path_);
  }
  const AVRational target = format_->streams[packet->stream_index]->time_base;
  // For example, pts 40 in 1/1000 becomes 512 in 1/12800. A packet without a valid time base keeps
  // its numbers and is taken to be in the stream's already.
  if (packet->time_base.num > 0 && packet->time_base.den > 0) av_packet_rescale_ts(packet, packet->time_base, target);
  packet->time_base = target;
}

void Muxer::Write(AVPacket* packet) {
  if (finished_) throw OutputError("the file is finished");
  if (!started_) {
    AVPacket* kept = av_packet_alloc();
    if (!kept) throw OutputError("out of memory");
    av_packet_move_ref(kept, packet);
    early_.push_back(kept);
    return;
  }
  ToStreamTime(packet);
  Check(av_interleaved_write_frame(format_, packet), "cannot write to " + Shown());
}

// Calls Start first, so an output that got no packets still has a header before its trailer.
void Muxer::Finish() {
  if (finished_) return;
  Start();
  Check(av_write_trailer(format_), "cannot finish " + Shown());
  if (opened_) {
    // Cleared before closing so that Close does not close again after a failure here. finished_ is
    // set last: an error in any step leaves it false, and the file is removed.
    opened_ = false;
    Check(avio_closep(&format_->pb), "cannot close " + Shown());
  }
  finished_ = true;
}

// The I/O handle lives in the context, so it is closed before the context is freed, and the file
// is removed only after both.
void Muxer::Close() {
  for (AVPacket* packet : early_) av_packet_free(&packet);
  early_.clear();
  if (!format_) return;
  if (opened_) avio_closep(&format_->pb);
  avformat_free_context(format_);
  format_ = nullptr;
  if (created_ && !finished_) std::remove(path_.c_str());
}

}  // namespace mxtool
