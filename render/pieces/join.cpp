#include "pieces/join.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "common/av_error.h"
#include "common/av_ptr.h"
#include "common/messages.h"
#include "input/carried_metadata.h"
#include "job/job.h"
#include "output/media_file.h"
#include "output/muxer.h"
#include "output/output.h"
#include "output/stream_copy.h"
#include "output/partial_file.h"
#include "quendra/host_api.h"
#include "pieces/segment.h"

namespace mxtool {
namespace {

using InputPtr = AvInputPtr;
using PacketPtr = AvPacketPtr;

PacketPtr NewPacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

InputPtr OpenInput(const std::string& file, const std::string& what) {
  AVFormatContext* context = nullptr;
  std::string error;
  if (qhost::OpenMediaInput(file, false, &context, &error) < 0) throw JobError(Failure(what, error));
  return InputPtr(context);
}

std::string Tag(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
  return entry && entry->value ? entry->value : "";
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x;
  struct stat y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

struct ParametersFreer {
  void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};

// What a piece says about itself; its file is opened again to be copied, so
// that any number of pieces keeps one file open at a time.
struct Piece {
  std::string path;
  std::unique_ptr<AVCodecParameters, ParametersFreer> video;
  AVRational timeBase{0, 1};
  int32_t index = 0;
  int32_t count = 0;
  std::string job;
  std::string source;
};

// The piece's file ready to read its video, the stream's number in *stream.
// Finding the stream's information tells the demuxer how deep the frames are
// reordered, so that it gives the packets their decoding times.
InputPtr OpenPieceFile(const std::string& path, int* stream) {
  InputPtr input = OpenInput(path, "piece " + path);
  const int probed = avformat_find_stream_info(input.get(), nullptr);
  CheckAv<JobError>(probed, "cannot read " + path);
  *stream = -1;
  for (unsigned i = 0; i < input->nb_streams && *stream < 0; ++i) {
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) *stream = static_cast<int>(i);
  }
  if (*stream < 0) throw JobError(path + " holds no video");
  return input;
}

Piece ReadPiece(const std::string& path) {
  Piece piece;
  piece.path = path;
  const InputPtr input = OpenInput(path, "piece " + path);
  const AVDictionary* tags = input->metadata;
  const std::string position = Tag(tags, kPieceTag);
  piece.job = Tag(tags, kJobTag);
  piece.source = Tag(tags, kSourceTag);
  if (position.empty() || piece.job.empty()) {
    throw JobError(path + " is not a piece of a render (it has no " + std::string(kPieceTag) +
                   " tag; pieces are written by render --segment I/N to .mkv files)");
  }
  if (!ParsePieceText(position, &piece.index, &piece.count)) {
    throw JobError(path + ": its " + std::string(kPieceTag) + " tag \"" + Printable(position) + "\" is not I/N");
  }
  for (unsigned i = 0; i < input->nb_streams && !piece.video; ++i) {
    const AVStream* stream = input->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    piece.video.reset(avcodec_parameters_alloc());
    if (!piece.video || avcodec_parameters_copy(piece.video.get(), stream->codecpar) < 0) throw std::bad_alloc();
    piece.timeBase = stream->time_base;
  }
  if (!piece.video) throw JobError(path + " holds no video");
  return piece;
}

// What must be equal for packets of two pieces to form one stream.
std::string EncodingDifference(const Piece& a, const Piece& b) {
  const AVCodecParameters* x = a.video.get();
  const AVCodecParameters* y = b.video.get();
  if (x->codec_id != y->codec_id) return "codec";
  if (x->width != y->width || x->height != y->height) return "picture size";
  if (x->format != y->format) return "pixel format";
  if (av_cmp_q(a.timeBase, b.timeBase) != 0) return "time base";
  if (x->extradata_size != y->extradata_size ||
      (x->extradata_size > 0 && std::memcmp(x->extradata, y->extradata, x->extradata_size) != 0)) {
    return "encoder settings";
  }
  return "";
}

// Puts the pieces in index order; throws naming a piece that does not belong.
std::vector<Piece> CheckPieces(std::vector<Piece> pieces) {
  const Piece& first = pieces.front();
  std::vector<const Piece*> byIndex(static_cast<std::size_t>(first.count), nullptr);
  for (const Piece& piece : pieces) {
    if (piece.job != first.job || piece.source != first.source) {
      throw JobError(piece.path + " is a piece of another job than " + first.path +
                     " (the job, its settings or the files it reads differ)");
    }
    if (piece.count != first.count) {
      throw JobError(piece.path + " is piece " + std::to_string(piece.index) + " of " + std::to_string(piece.count) +
                     ", but " + first.path + " is one of " + std::to_string(first.count));
    }
    const Piece*& slot = byIndex[static_cast<std::size_t>(piece.index)];
    if (slot) {
      throw JobError(slot->path + " and " + piece.path + " are both piece " + std::to_string(piece.index) + " of " +
                     std::to_string(piece.count));
    }
    slot = &piece;
    const std::string difference = EncodingDifference(first, piece);
    if (!difference.empty()) {
      throw JobError(piece.path + " differs from " + first.path + " in its video's " + difference);
    }
  }
  std::string missing;
  int32_t missingCount = 0;
  for (std::size_t i = 0; i < byIndex.size(); ++i) {
    if (byIndex[i]) continue;
    if (++missingCount <= 10) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
  }
  if (missingCount > 0) {
    throw JobError(std::string(missingCount == 1 ? "piece " : "pieces ") + missing + (missingCount > 10 ? ", ..." : "") +
                   " of " + std::to_string(first.count) + " " + (missingCount == 1 ? "is" : "are") +
                   " missing (given: " + std::to_string(pieces.size()) + ")");
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.index < b.index; });
  return pieces;
}

// The background's streams that join the video, and the span they are cut to.
struct Source {
  std::string file;
  InputPtr input;
  std::vector<int> streams;   // the streams that join the video
  std::vector<bool> chosen;   // per source stream
  int64_t spanStart = 0;      // in AV_TIME_BASE units of the source's clock
  int64_t videoStart = 0;     // the background's time of the output's first frame (the span may start before it)
  int64_t spanEnd = std::numeric_limits<int64_t>::max();
  std::vector<int> attachments;       // attached files (fonts), as the whole render keeps them
  std::vector<KeptChapter> chapters;  // within the span, on the source's clock
  std::string timecode;               // of the render's first frame; empty: none
};

// The display time (AV_TIME_BASE units) of the background's first frame at
// or after `fromUs`: the render's first frame, which the pieces' first
// packet holds. Read ahead until the decoding times pass it by a second
// (pictures are not reordered further); fromUs when the video holds none.
int64_t FirstFrameFrom(AVFormatContext* input, int video, int64_t fromUs) {
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (static_cast<int>(i) != video) input->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVRational base = input->streams[video]->time_base;
  PacketPtr packet = NewPacket();
  int64_t first = std::numeric_limits<int64_t>::max();
  while (av_read_frame(input, packet.get()) >= 0) {
    const int64_t pts = packet->pts != AV_NOPTS_VALUE ? av_rescale_q(packet->pts, base, AV_TIME_BASE_Q) : INT64_MIN;
    const int64_t dts = packet->dts != AV_NOPTS_VALUE ? av_rescale_q(packet->dts, base, AV_TIME_BASE_Q) : pts;
    av_packet_unref(packet.get());
    if (pts >= fromUs) first = std::min(first, pts);
    if (first != std::numeric_limits<int64_t>::max() && dts > first + AV_TIME_BASE) break;
  }
  return first == std::numeric_limits<int64_t>::max() ? fromUs : first;
}

Source OpenSource(const std::string& jobPath, const std::string& firstPiece, const std::string& pieceSource) {
  const Job job = LoadJob(jobPath);
  if (!job.background.isVideo) throw JobError(jobPath + ": the background is a canvas; it has no streams to add");
  if (SourceIdentity(job) != pieceSource) {
    throw JobError(firstPiece + " was not rendered from the background and span of " + jobPath +
                   " (or a file the job reads has changed since)");
  }
  const std::string file = qhost::SourceFile(job.background.video);
  if (file.empty()) throw JobError(jobPath + ": cannot read the background " + Printable(job.background.video));
  Source source;
  source.file = file;
  source.input = OpenInput(file, "the background of " + jobPath);
  const int result = avformat_find_stream_info(source.input.get(), nullptr);
  CheckAv<JobError>(result, "cannot read " + file);
  const int video = av_find_best_stream(source.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) throw JobError(file + " holds no video");
  // Job times count from the start of the background's video.
  const AVStream* stream = source.input->streams[video];
  const int64_t videoStart =
      stream->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
  const int64_t spanStart = videoStart + int64_t{job.output.start} * 1000;
  if (job.output.duration > 0) source.spanEnd = spanStart + int64_t{job.output.duration} * 1000;
  // From the video's start: everything before it too (audio that starts
  // early, an encoder's priming packet), as in the background.
  source.spanStart = job.output.start > 0 ? spanStart : std::numeric_limits<int64_t>::min();
  source.videoStart = FirstFrameFrom(source.input.get(), video, spanStart);
  // Read from the start again for the streams that join.
  source.input = OpenInput(file, "the background of " + jobPath);
  CheckAv<JobError>(avformat_find_stream_info(source.input.get(), nullptr), "cannot read " + file);
  source.chosen.assign(source.input->nb_streams, false);
  for (unsigned i = 0; i < source.input->nb_streams; ++i) {
    const AVMediaType type = source.input->streams[i]->codecpar->codec_type;
    if ((type == AVMEDIA_TYPE_AUDIO && job.output.audio) || (type == AVMEDIA_TYPE_SUBTITLE && job.output.subtitles)) {
      source.streams.push_back(static_cast<int>(i));
      source.chosen[i] = true;
    }
    if (type == AVMEDIA_TYPE_ATTACHMENT) source.attachments.push_back(static_cast<int>(i));
  }
  // Chapters and the timecode as the whole render cuts and moves them.
  const AVStream* videoStream = source.input->streams[video];
  const int64_t toMs = job.output.duration > 0 ? int64_t{job.output.start} + job.output.duration : INT64_MAX;
  const int64_t startPts = videoStream->start_time == AV_NOPTS_VALUE ? 0 : videoStream->start_time;
  source.chapters = ChaptersWithin(source.input.get(), startPts, videoStream->time_base, job.output.start, toMs);
  const AVRational sourceRate = av_cmp_q(videoStream->avg_frame_rate, videoStream->r_frame_rate) == 0 &&
                                        videoStream->avg_frame_rate.num > 0
                                    ? videoStream->avg_frame_rate
                                    : videoStream->r_frame_rate;
  const AVRational outRate = job.output.fpsGiven ? AVRational{job.output.fps.num, job.output.fps.den} : sourceRate;
  // A timecode that cannot be counted was said when the pieces were rendered.
  std::string unusable;
  source.timecode = TimecodeFrom(source.input.get(), videoStream, sourceRate, outRate, job.output.start, &unusable);
  return source;
}

// Packets of the pieces' video, one piece after another, on one clock.
class VideoPackets {
 public:
  VideoPackets(std::vector<Piece>& pieces, int outputStream) : pieces_(pieces), output_(outputStream) {}

  // The next packet, for output stream outputStream (its times in
  // packet->time_base); false at the end.
  bool Next(AVPacket* packet) {
    while (ready_.empty() && reading_ < pieces_.size()) ReadMore();
    if (ready_.empty()) {
      if (placed_ < pieces_.size()) frames_.push_back(inPiece_);
      placed_ = pieces_.size();
      return false;
    }
    Queued next = std::move(ready_.front());
    ready_.pop_front();
    av_packet_move_ref(packet, next.packet.get());
    Place(next.piece, packet);
    return true;
  }

  // Frames in each piece, in piece order (complete after the last Next).
  const std::vector<int64_t>& frames() const { return frames_; }

 private:
  struct Queued {
    PacketPtr packet;
    std::size_t piece;
  };

  // Reads the next video packet of the piece being read into ready_.
  // Matroska keeps no decoding times, so the demuxer gives none to the
  // first packets of a stream whose frames are reordered (as many as the
  // reordering is deep); they are given times before the first known one,
  // a frame apart, as the encoder had them.
  void ReadMore() {
    Piece& piece = pieces_[reading_];
    if (!input_) input_ = OpenPieceFile(piece.path, &stream_);
    PacketPtr packet = NewPacket();
    for (;;) {
      const int result = av_read_frame(input_.get(), packet.get());
      if (result == AVERROR_EOF) {
        FillDecodeTimes(AV_NOPTS_VALUE);
        input_.reset();
        ++reading_;
        return;
      }
      CheckAv<JobError>(result, "cannot read " + piece.path);
      if (packet->stream_index == stream_) break;
      av_packet_unref(packet.get());
    }
    // Times in the base the piece declared when it was checked.
    av_packet_rescale_ts(packet.get(), input_->streams[stream_]->time_base, piece.timeBase);
    if (packet->pts == AV_NOPTS_VALUE) throw JobError(piece.path + ": a video packet without a time stamp");
    if (packet->dts == AV_NOPTS_VALUE && (!pending_.empty() || !seenDts_[reading_])) {
      pending_.push_back({std::move(packet), reading_});
      return;
    }
    seenDts_[reading_] = true;
    FillDecodeTimes(packet->dts);
    ready_.push_back({std::move(packet), reading_});
  }

  void FillDecodeTimes(int64_t firstKnown) {
    if (pending_.empty()) return;
    int64_t lowest = INT64_MAX;
    int64_t step = 0;
    for (const Queued& q : pending_) {
      lowest = std::min(lowest, q.packet->pts);
      if (q.packet->duration > 0) step = step > 0 ? std::min(step, q.packet->duration) : q.packet->duration;
    }
    if (step <= 0) step = 1;
    const int64_t count = static_cast<int64_t>(pending_.size());
    // Before the first known time; at the end of a piece without one, up to
    // its earliest picture.
    const int64_t last = firstKnown != AV_NOPTS_VALUE ? std::min(firstKnown, lowest) - step : lowest;
    for (int64_t k = 0; k < count; ++k) pending_[static_cast<std::size_t>(k)].packet->dts = last - (count - 1 - k) * step;
    for (Queued& q : pending_) ready_.push_back(std::move(q));
    pending_.clear();
  }

  void Place(std::size_t index, AVPacket* packet) {
    const Piece& piece = pieces_[index];
    if (index != placed_) {
      if (placed_ < pieces_.size()) frames_.push_back(inPiece_);
      for (std::size_t skipped = placed_ + 1; skipped < index; ++skipped) frames_.push_back(0);
      placed_ = index;
      inPiece_ = 0;
      if (!(packet->flags & AV_PKT_FLAG_KEY)) {
        throw JobError(piece.path + " does not start with a key frame: it cannot be joined without re-encoding");
      }
      // Pieces that each start at 0 are moved to follow the one before;
      // pieces on the whole job's clock already do.
      offset_ = index > 0 && packet->pts <= last_ ? end_ - packet->pts : 0;
      secondLast_ = last_ = std::numeric_limits<int64_t>::min();
    }
    ++inPiece_;
    packet->pts += offset_;
    packet->dts += offset_;
    if (lastDts_ != AV_NOPTS_VALUE && packet->dts <= lastDts_) {
      throw JobError(piece.path + ": its times overlap those of the piece before it");
    }
    lastDts_ = packet->dts;
    if (packet->pts > last_) {
      secondLast_ = last_;
      last_ = packet->pts;
    } else if (packet->pts > secondLast_) {
      secondLast_ = packet->pts;
    }
    // A packet without a duration lasts as long as the step before it.
    const int64_t duration = packet->duration > 0 ? packet->duration
                             : secondLast_ != std::numeric_limits<int64_t>::min() ? last_ - secondLast_
                                                                                   : 1;
    end_ = std::max(end_, packet->pts + duration);
    packet->stream_index = output_;
    packet->time_base = piece.timeBase;
    packet->pos = -1;
  }

  std::vector<Piece>& pieces_;
  int output_;
  std::size_t reading_ = 0;
  InputPtr input_;  // the piece being read
  int stream_ = -1;
  std::vector<bool> seenDts_ = std::vector<bool>(pieces_.size(), false);
  std::deque<Queued> pending_;  // packets of the piece being read still without a decoding time
  std::deque<Queued> ready_;
  std::size_t placed_ = SIZE_MAX;  // the piece of the latest packet handed out
  int64_t inPiece_ = 0;
  int64_t offset_ = 0;
  int64_t end_ = std::numeric_limits<int64_t>::min();  // in the pieces' base, after the offset
  int64_t last_ = std::numeric_limits<int64_t>::min();  // the latest two times of the piece
  int64_t secondLast_ = std::numeric_limits<int64_t>::min();
  int64_t lastDts_ = AV_NOPTS_VALUE;
  std::vector<int64_t> frames_;
};

// Packets of the background's chosen streams within the span, moved as the
// render's first frame is to the joined video's first time (each keeps its
// distance to that frame); each keeps its source stream's number and time
// base.
class SourcePackets {
 public:
  SourcePackets(Source& source, int64_t videoStart, AVRational videoBase) : source_(source) {
    shiftUs_ = av_rescale_q(videoStart, videoBase, AV_TIME_BASE_Q) - source.videoStart;
  }

  bool Next(AVPacket* packet) {
    for (;;) {
      const int result = av_read_frame(source_.input.get(), packet);
      if (result == AVERROR_EOF) return false;
      CheckAv<JobError>(result, "cannot read " + source_.file);
      const int index = packet->stream_index;
      const bool chosen = index >= 0 && index < static_cast<int>(source_.chosen.size()) && source_.chosen[index];
      const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (!chosen || time == AV_NOPTS_VALUE) {
        av_packet_unref(packet);
        continue;
      }
      const AVRational base = source_.input->streams[index]->time_base;
      const int64_t startUs = av_rescale_q(time, base, AV_TIME_BASE_Q);
      const int64_t endUs = av_rescale_q(time + std::max<int64_t>(packet->duration, 0), base, AV_TIME_BASE_Q);
      // Packets overlapping the span, so audio has no hole at either end.
      if (startUs >= source_.spanEnd || (endUs <= source_.spanStart && startUs < source_.spanStart)) {
        av_packet_unref(packet);
        continue;
      }
      if (startUs < source_.spanStart && source_.input->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        // A subtitle line on screen at the span's start stays on, from there.
        const int64_t cut = av_rescale_q(source_.spanStart, AV_TIME_BASE_Q, base);
        packet->duration = time + packet->duration - cut;
        packet->pts = cut;
        packet->dts = cut;
      }
      const int64_t shift = av_rescale_q(shiftUs_, AV_TIME_BASE_Q, base);
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
      packet->time_base = base;
      return true;
    }
  }

 private:
  Source& source_;
  int64_t shiftUs_ = 0;
};

// The time a packet is due in the file, for interleaving.
int64_t DueTime(const AVPacket* packet) {
  const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
  return av_rescale_q(time, packet->time_base, AV_TIME_BASE_Q);
}

}  // namespace

JoinResult JoinPieces(const JoinRequest& request) {
  if (request.pieces.empty()) throw JobError("no pieces to join");
  if (request.output.empty()) throw OutputError("no output file given");
  const std::string container = ContainerForPath(request.output);
  if (container.empty() || container == "yuv4mpegpipe") {
    throw OutputError("cannot tell a video container from the name " + request.output + " (use .mkv or .mp4)");
  }
  std::vector<Piece> opened;
  for (const std::string& path : request.pieces) {
    if (SameFile(path, request.output)) throw OutputError("the output " + request.output + " is one of the pieces");
    opened.push_back(ReadPiece(path));
  }
  std::vector<Piece> pieces = CheckPieces(std::move(opened));
  const AVCodecID codec = pieces.front().video->codec_id;
  if (!ContainerHolds(container, codec)) {
    throw OutputError(request.output + ": " + container + " files cannot hold the pieces' " + avcodec_get_name(codec) +
                      " video (join into " + ContainersHolding(codec) + ")");
  }

  Source source;
  if (!request.streamsFromJob.empty()) {
    source = OpenSource(request.streamsFromJob, pieces.front().path, pieces.front().source);
    if (SameFile(source.file, request.output)) {
      throw OutputError("the output " + request.output + " is the job's background");
    }
  }

  PartialFile partial(request.output);
  Muxer muxer(partial.path(), container);
  // The first piece, read in full, describes the joined video.
  int firstStream = -1;
  InputPtr first = OpenPieceFile(pieces.front().path, &firstStream);
  const AVStream* firstVideo = first->streams[firstStream];
  AVStream* video = muxer.AddStream();
  if (avcodec_parameters_copy(video->codecpar, firstVideo->codecpar) < 0) throw std::bad_alloc();
  video->codecpar->codec_tag = 0;  // the new container's own
  video->time_base = pieces.front().timeBase;
  video->avg_frame_rate = firstVideo->avg_frame_rate;
  // The pieces' own stream properties (a display matrix among them).
  for (int i = 0; i < firstVideo->nb_side_data; ++i) {
    const AVPacketSideData& data = firstVideo->side_data[i];
    uint8_t* copy = av_stream_new_side_data(video, data.type, data.size);
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, data.data, data.size);
  }
  CopiedStreams copied;
  copied.source = source.input.get();
  copied.streams = source.streams;
  copied.attachments = source.attachments;
  StreamCopier copier(copied, muxer);
  CopyContainerMetadata(source.input.get(), {}, muxer.context());
  if (source.input) {
    // Chapters move as the streams do: the render's first frame onto the
    // joined video's first time.
    const int64_t joinedFirstUs =
        firstVideo->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(firstVideo->start_time, firstVideo->time_base, AV_TIME_BASE_Q);
    for (KeptChapter& chapter : source.chapters) {
      const int64_t shift = av_rescale_q(joinedFirstUs - source.videoStart, AV_TIME_BASE_Q, chapter.source->time_base);
      chapter.start = std::max<int64_t>(0, chapter.start + shift);
      chapter.end += shift;
    }
    CopyChapters(source.chapters, muxer.context());
    // The .mov writer makes a timecode track of it, Matroska a tag.
    if (!source.timecode.empty()) av_dict_set(&video->metadata, "timecode", source.timecode.c_str(), 0);
  }
  if (source.input) {
    // The background's video stream gives the video its language and role.
    const int sourceVideo = av_find_best_stream(source.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (sourceVideo >= 0) {
      const AVStream* from = source.input->streams[sourceVideo];
      if (const AVDictionaryEntry* language = av_dict_get(from->metadata, "language", nullptr, 0)) {
        av_dict_set(&video->metadata, "language", language->value, 0);
      }
      video->disposition = from->disposition;
    }
  }
  JoinResult joined;
  joined.pieces = static_cast<int32_t>(pieces.size());
  joined.copiedStreams = static_cast<int32_t>(muxer.context()->nb_streams) - 1;
  muxer.Start();
  first.reset();

  VideoPackets videoPackets(pieces, video->index);
  PacketPtr videoPacket = NewPacket();
  PacketPtr otherPacket = NewPacket();
  bool haveVideo = videoPackets.Next(videoPacket.get());
  if (!haveVideo) throw JobError(pieces.front().path + " holds no frames");
  std::unique_ptr<SourcePackets> otherPackets;
  bool haveOther = false;
  if (source.input) {
    otherPackets = std::make_unique<SourcePackets>(source, videoPacket->pts, videoPacket->time_base);
    haveOther = otherPackets->Next(otherPacket.get());
  }
  while (haveVideo || haveOther) {
    if (haveVideo && (!haveOther || DueTime(videoPacket.get()) <= DueTime(otherPacket.get()))) {
      muxer.Write(videoPacket.get());
      ++joined.frames;
      haveVideo = videoPackets.Next(videoPacket.get());
    } else {
      copier.Write(otherPacket.get(), otherPacket->stream_index);
      haveOther = otherPackets->Next(otherPacket.get());
    }
  }

  // A piece cut short (a render stopped, a copy interrupted) leaves the
  // pieces' lengths unlike the runs SegmentRange makes; the piece farthest
  // from the usual length is named.
  const std::vector<int64_t>& frames = videoPackets.frames();
  int64_t total = 0;
  for (int64_t count : frames) total += count;
  const int32_t count = static_cast<int32_t>(frames.size());
  for (int32_t i = 0; i < count; ++i) {
    const FrameRange range = SegmentRange(total, i, count);
    if (frames[i] == range.end - range.first) continue;
    std::vector<int64_t> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const int64_t usual = sorted[sorted.size() / 2];
    std::size_t odd = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      if (std::llabs(frames[k] - usual) > std::llabs(frames[odd] - usual)) odd = k;
    }
    throw JobError(pieces[odd].path + " holds " + std::to_string(frames[odd]) + " frames where the other pieces hold about " +
                   std::to_string(usual) + ": it is incomplete or not of this render");
  }
  copier.Finish();
  muxer.Finish();
  partial.Commit();
  return joined;
}

}  // namespace mxtool
