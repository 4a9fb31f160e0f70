#include "input/background_parts.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "input/carried_metadata.h"
#include "input/frame_adapter.h"
#include "input/hdr_metadata.h"
#include "input/matroska_attachments.h"
#include "common/messages.h"
#include "input/orientation.h"
#include "output/clock_origin.h"
#include "output/output_frames.h"
#include "common/picture.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"
#include "pieces/segment.h"


namespace mxtool {
namespace {

// What both kinds of video background share: the input, the frames made
// upright and host-shaped, and the copied packets waiting to be handed on.
class VideoBackground : public Background {
 protected:
  VideoBackground(const Job& job, const FrameSelection& selection)
      : input_(qhost::SourceFile(job.background.video), Printable(job.background.video),
               selection.decoderThreads > 0 ? selection.decoderThreads : BackgroundDecoderThreads(),
               job.background.strict),
        adapter_(DecideOrientation(job)),
        deinterlaced_(job.deinterlace != kDeinterlaceOff),
        originUs_(ClockOriginUs(job, input_.format(), input_.videoIndex())) {
    const AVPixelFormat format = input_.pixelFormat();
    const bool turned = orientation_.transposes();
    VideoStreamInfo& video = plan_.video;
    video.width = turned ? input_.height() : input_.width();
    video.height = turned ? input_.width() : input_.height();
    const AVPixelFormat plain = WithoutJpegRange(format);
    video.sourceFormat = adapter_.KeepsOriginal(format) ? format
                         : CanReorient(plain, orientation_) && HostCodeOf(plain) >= 0 ? plain
                                                                                      : adapter_.DeliveredFormat(format);
    if (IsDebug()) {
      const char* decoded = av_get_pix_fmt_name(format);
      const char* composed = av_get_pix_fmt_name(adapter_.DeliveredFormat(format));
      const char* kept = av_get_pix_fmt_name(video.sourceFormat);
      Debug(std::string("formats: decoded ") + (decoded ? decoded : "?") + ", composed as " +
            (composed ? composed : "?") + ", the output keeps " + (kept ? kept : "?"));
    }
    const AVCodecParameters* par = input_.video()->codecpar;
    video.sourceCodec = par->codec_id;
    video.sourceProfile = par->profile;
    video.range = par->color_range;
    if (video.range == AVCOL_RANGE_UNSPECIFIED && plain != format) video.range = AVCOL_RANGE_JPEG;
    video.matrix = par->color_space;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const bool rgb = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
    if (video.matrix == AVCOL_SPC_UNSPECIFIED && !rgb) {
      // As players assume: standard definition is BT.601, the rest BT.709.
      video.matrix = input_.width() >= 1280 || input_.height() >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    }
    video.primaries = par->color_primaries;
    // Where the chroma samples sit (MPEG-2 and H.264 to the left, JPEG
    // centred); a turned or flipped picture's siting is left unsaid.
    if (orientation_.identity()) video.chromaLocation = par->chroma_location;
    video.transfer = par->color_trc;
    // The pixels' shape turns with the picture: a wide pixel stood upright is tall.
    AVRational sar = av_guess_sample_aspect_ratio(const_cast<AVFormatContext*>(input_.format()),
                                                  const_cast<AVStream*>(input_.video()), nullptr);
    if (sar.num > 0 && sar.den > 0) {
      if (turned) std::swap(sar.num, sar.den);
      av_reduce(&sar.num, &sar.den, sar.num, sar.den, INT32_MAX);
      video.sampleAspect = sar;
    }
    video.fieldOrder = FieldOrderKept(par->field_order, deinterlaced_, orientation_);
    HdrSideData hdr = ReadHdrSideData(input_, qhost::SourceFile(job.background.video), Printable(job.background.video));
    video.masteringDisplay = std::move(hdr.masteringDisplay);
    video.contentLight = std::move(hdr.contentLight);
    plan_.startMs = av_rescale_q(input_.startPts(), input_.timeBase(), AVRational{1, 1000});
    plan_.timecode = SourceTimecode(input_.format(), input_.video());
    plan_.timecodeRate = input_.NominalRate().num > 0 ? input_.NominalRate() : input_.video()->r_frame_rate;
    if (!job.output.autorotate && input_.DisplayMatrix()) {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(input_.DisplayMatrix());
      video.displayMatrix.assign(bytes, bytes + 9 * sizeof(int32_t));
    }
    plan_.lengthMs = input_.DurationMs();
    // A piece holds video only; the join adds the other streams once.
    if (selection.segmentCount <= 1 && !selection.onePicture) {
      const AVFormatContext* format_context = input_.format();
      for (unsigned i = 0; i < format_context->nb_streams; ++i) {
        const AVMediaType type = format_context->streams[i]->codecpar->codec_type;
        if ((type == AVMEDIA_TYPE_AUDIO && job.output.audio) || (type == AVMEDIA_TYPE_SUBTITLE && job.output.subtitles)) {
          plan_.copied.streams.push_back(static_cast<int>(i));
        }
        if (type == AVMEDIA_TYPE_ATTACHMENT) plan_.copied.attachments.push_back(static_cast<int>(i));
      }
      WarnOfAttachmentsLeftOut(job);
      plan_.copied.source = format_context;
    }
    if (!plan_.copied.streams.empty()) {
      input_.Copy(plan_.copied.streams, [this](AvPacketPtr packet, int stream) { Keep(std::move(packet), stream); });
    }
  }

  // Once the input stands at the first frame to render: the stream's field
  // order from that frame's flags where they and the container disagree.
  void KeepFieldOrder() {
    const AVFrame* first = input_.Peek();
    plan_.video.fieldOrder =
        FieldOrderKept(StreamFieldOrder(input_.video()->codecpar->field_order, first), deinterlaced_, orientation_);
  }

  // FFmpeg's Matroska reader leaves out attached files over 256 MiB with no
  // word of which: each is named here.
  void WarnOfAttachmentsLeftOut(const Job& job) {
    const std::string file = qhost::SourceFile(job.background.video);
    if (file.empty() || file == "-" || std::string(input_.format()->iformat->name).rfind("matroska", 0) != 0) return;
    for (const LeftOutAttachment& left : AttachmentsTooLargeToRead(file)) {
      Warn("the background's attached file " + Printable(left.name) + " (" + std::to_string(left.bytes >> 20) +
           " MiB) is left out: FFmpeg reads attached files of at most 256 MiB");
    }
  }

  void Interrupt() override { input_.Interrupt(); }
  void Finished() override { input_.WarnDamage(); }

  // The span of the job's clock whose packets the copied streams keep.
  // The timecode and chapters are moved to it too.
  void CutCopiedTo(int64_t fromMs, int64_t toMs) {
    cutFrom_ = fromMs;
    cutTo_ = toMs;
    if (!plan_.copied.source) return;
    plan_.copied.chapters = ChaptersWithin(input_.format(), input_.startPts(), input_.timeBase(), fromMs, toMs);
    for (KeptChapter& chapter : plan_.copied.chapters) {
      const int64_t origin = OriginIn(chapter.source->time_base);
      chapter.start = std::max<int64_t>(0, chapter.start - origin);
      chapter.end -= origin;
    }
    const AVRational sourceRate = plan_.timecodeRate;
    const AVRational outRate = plan_.video.frameRate.num > 0 ? plan_.video.frameRate : sourceRate;
    std::string problem;
    plan_.video.timecode = TimecodeFrom(input_.format(), input_.video(), sourceRate, outRate, fromMs, &problem);
    if (!problem.empty()) {
      Warn(input_.shown() + ": " + problem + "; the output carries no timecode and {timecode} counts from 00:00:00:00");
    }
  }

  bool NextPacket(StageItem* item) {
    if (packets_.empty()) return false;
    *item = std::move(packets_.front());
    packets_.pop_front();
    return true;
  }

  // Ends the video: the rest of the copied streams' span is read.
  void DrainCopied() {
    if (drained_) return;
    drained_ = true;
    if (cutTo_ == kNoEnd) {
      input_.DrainCopied([](int, int64_t) { return false; });
    } else {
      input_.DrainCopied([this](int, int64_t ms) { return ms >= cutTo_; });
    }
  }

  // Fills the frame fields of item from a decoded frame.
  void Emit(AvFramePtr decoded, StageItem* item) {
    item->interlaced = decoded->interlaced_frame != 0;
    item->fields = FieldOrderKept(FieldsOfFrame(decoded.get()), deinterlaced_, orientation_);
    AdaptedFrame adapted = adapter_.Adapt(std::move(decoded));
    item->frame = std::move(adapted.frame);
    item->original = std::move(adapted.original);
  }

  // Where decoding starts for a render from `ms`: a subtitle line still on
  // screen there began earlier, so with subtitles copied the seek goes back
  // as far as a line lasts (10 s); the frames before `ms` are decoded and
  // left out.
  int64_t SeekPtsFor(int64_t ms) const {
    constexpr int64_t kLongestLineMs = 10000;
    const bool subtitles = std::any_of(plan_.copied.streams.begin(), plan_.copied.streams.end(), [&](int stream) {
      return input_.format()->streams[stream]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
    });
    return PtsOfMs(subtitles ? std::max<int64_t>(0, ms - kLongestLineMs) : ms);
  }

  // The clock's origin in time base tb: what time stamps lose on the way out.
  int64_t OriginIn(AVRational tb) const { return av_rescale_q_rnd(originUs_, AV_TIME_BASE_Q, tb, AV_ROUND_DOWN); }

  int64_t MsOf(const AVFrame* frame) const { return input_.ToMs(frame->best_effort_timestamp, input_.timeBase()); }
  int64_t PtsOfMs(int64_t ms) const {
    return input_.startPts() + av_rescale_q(ms, AVRational{1, 1000}, input_.timeBase());
  }

  InputFile input_;
  Orientation orientation_;
  FrameAdapter adapter_;
  bool deinterlaced_;
  int64_t originUs_;  // the background's time that is the output's 0 (ClockOriginUs)

 private:
  Orientation DecideOrientation(const Job& job) {
    const int32_t* matrix = input_.DisplayMatrix();
    if (!matrix || !job.output.autorotate) return orientation_;
    if (!OrientationOf(matrix, &orientation_)) {
      Warn("the background's display matrix is no quarter turn; the picture is composed as stored");
    }
    return orientation_;
  }

  void Keep(AvPacketPtr packet, int stream) {
    const AVStream* from = input_.format()->streams[stream];
    const AVRational base = from->time_base;
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE) {
      const int64_t ms = input_.ToMs(ts, base);
      if (ms >= cutTo_) return;
      if (cutFrom_ > 0 && ms < cutFrom_) {
        // A subtitle line on screen at the cut stays on, from the cut.
        const bool text = from->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
        if (!text || packet->duration <= 0 || input_.ToMs(ts + packet->duration, base) <= cutFrom_) return;
        const int64_t cut = av_rescale_q(input_.startPts(), input_.timeBase(), base) +
                            av_rescale_q(cutFrom_, AVRational{1, 1000}, base);
        packet->duration = ts + packet->duration - cut;
        packet->pts = cut;
        packet->dts = cut;
      }
    }
    const int64_t origin = OriginIn(base);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= origin;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= origin;
    StageItem item;
    item.packet = std::move(packet);
    item.stream = stream;
    packets_.push_back(std::move(item));
  }

  std::deque<StageItem> packets_;
  int64_t cutFrom_ = 0;
  int64_t cutTo_ = kNoEnd;
  bool drained_ = false;
};

// A given frame rate: output frame i shows the source frame displayed at its
// composition time.
class ResampledVideo final : public VideoBackground {
 public:
  ResampledVideo(const Job& job, const FrameSelection& selection)
      : VideoBackground(job, selection), layersFrom_(EarliestLayerStart(job)) {
    int64_t videoEnd = kNoEnd;
    if (selection.segmentCount > 1 && job.output.duration < 0) {
      // A piece needs the whole render's frame count: where the video ends.
      if (!input_.seekable()) {
        throw JobError("a piece of a render needs a background file it can read twice, not a pipe");
      }
      std::vector<int64_t> times;
      int64_t endPts = 0;
      input_.ScanVideoTimes(&times, &endPts);
      if (times.empty()) throw HostError("the background video has no frames");
      videoEnd = input_.ToMs(endPts, input_.timeBase());
    }
    span_ = PlanRate(job, selection, videoEnd);
    if (selection.segmentCount > 1) CheckPieceHoldsFrames(span_.first, span_.end, -1, selection);
    next_ = span_.first;
    const AVRational outBase{job.output.fps.den, job.output.fps.num};
    plan_.video.timeBase = outBase;
    plan_.video.frameRate = AVRational{job.output.fps.num, job.output.fps.den};
    // The output's clock counts from the origin, as the copied streams' packets do.
    ptsBase_ = av_rescale_q(input_.startPts(), input_.timeBase(), outBase) +
               av_rescale_q(span_.clock.firstMs, AVRational{1, 1000}, outBase) - OriginIn(outBase);
    if (span_.end != kNoEnd) {
      plan_.totalFrames = span_.end - span_.first;
    } else if (input_.DurationMs() > job.output.start) {
      // The frames that start before the video's end.
      plan_.totalFrames = av_rescale_rnd(input_.DurationMs() - job.output.start, span_.clock.fps.num,
                                         int64_t{1000} * span_.clock.fps.den, AV_ROUND_UP);
    }
    CutCopiedTo(span_.clock.StartOf(span_.first), span_.end == kNoEnd ? kNoEnd : span_.clock.StartOf(span_.end));
    // From the key frame before the first span, so the copied streams'
    // packets of that span come too.
    const int64_t seekMs = span_.clock.StartOf(span_.first);
    if (seekMs > 0) input_.SeekTo(SeekPtsFor(seekMs));
    KeepFieldOrder();
  }

  bool Next(StageItem* item) override {
    if (NextPacket(item)) return true;
    if (next_ >= span_.end) {
      DrainCopied();
      return NextPacket(item);
    }
    const int32_t t = span_.clock.TimeOf(next_);
    if (!current_ && !ahead_ && !ended_) ReadAhead();
    if (!current_ && ahead_) {
      // Before the video's first frame, the first one shows.
      Show(std::move(ahead_));
      ReadAhead();
    }
    while (ahead_ && MsOf(ahead_.get()) <= t) {
      Show(std::move(ahead_));
      ReadAhead();
    }
    if (!HasFrame(next_)) {
      // An open span ends with the video's last frame.
      span_.end = next_;
      if (next_ == span_.first) throw HostError("the background video holds no picture at " + std::to_string(t) + " ms");
      DrainCopied();
      return NextPacket(item);
    }
    // A frame shown again by the next output frame is copied; the last use
    // composes onto it where it lies.
    const bool again = HasFrame(next_ + 1) && !(ahead_ && MsOf(ahead_.get()) <= span_.clock.TimeOf(next_ + 1));
    AvFramePtr use(again ? av_frame_clone(current_.get()) : current_.release());
    if (!use) throw HostError("out of memory");
    Emit(std::move(use), item);
    item->time = t;
    item->clock = span_.clock.ClockOf(next_, plan_.startMs);
    if (next_ == span_.first && next_ > 0) {
      PlanReplay(layersFrom_, next_, [this](int64_t k) {
        return ClockedTime{span_.clock.TimeOf(k), span_.clock.ClockOf(k, plan_.startMs)};
      }, item);
    }
    item->pts = ptsBase_ + next_;
    item->duration = 1;
    ++next_;
    return true;
  }

 private:
  void ReadAhead() {
    ahead_.reset();
    if (ended_) return;
    if (!input_.Decode(&ahead_)) ended_ = true;
  }

  void Show(AvFramePtr frame) {
    const int64_t span = frame->pkt_duration > 0 ? frame->pkt_duration : input_.FrameStep();
    shownEndMs_ = input_.ToMs(frame->best_effort_timestamp + span, input_.timeBase());
    current_ = std::move(frame);
  }

  // Whether output frame i (next_ or the one after) has a picture: within
  // the span and, for an open span once the video has ended, displayed
  // before its last frame ends.
  bool HasFrame(int64_t i) const {
    if (i >= span_.end) return false;
    if (i == next_ && !current_) return false;
    if (span_.end != kNoEnd || ahead_ || !ended_) return true;
    return span_.clock.StartOf(i) < shownEndMs_;
  }

  int64_t shownEndMs_ = 0;  // where the last frame shown ends
  int64_t layersFrom_;
  RateSpan span_;
  int64_t next_ = 0;
  int64_t ptsBase_ = 0;
  AvFramePtr current_;
  AvFramePtr ahead_;
  bool ended_ = false;
};

// No rate given: one output frame per source frame, with its time stamps,
// composed at the middle of its display span (which runs to the next one).
class NativeVideo final : public VideoBackground {
 public:
  NativeVideo(const Job& job, const FrameSelection& selection)
      : VideoBackground(job, selection), selection_(selection), layersFrom_(EarliestLayerStart(job)) {
    const AVStream* stream = input_.video();
    plan_.video.timeBase = stream->time_base;
    plan_.video.frameRate = input_.NominalRate();
    fromMs_ = job.output.start;
    toMs_ = job.output.duration >= 0 ? int64_t{job.output.start} + job.output.duration : kNoEnd;
    if (selection.onePicture) {
      const int64_t at = selection.atTime ? selection.time : job.output.start;
      fromMs_ = at;
      if (at > 0) input_.SeekTo(PtsOfMs(at));
      plan_.totalFrames = 1;
      return;
    }
    if (selection.segmentCount > 1) PlanPiece();
    else plan_.totalFrames = EstimateFrames(job);
    CutCopiedTo(fromMs_, toMs_);
    if (pieceFrom_ != INT64_MIN) input_.SeekTo(pieceFrom_);
    else if (fromMs_ > 0) input_.SeekTo(SeekPtsFor(fromMs_));
    KeepFieldOrder();
  }

  bool Next(StageItem* item) override {
    for (;;) {
      if (NextPacket(item)) return true;
      if (videoDone_) {
        DrainCopied();
        return NextPacket(item);
      }
      AvFramePtr frame;
      if (!input_.Decode(&frame)) {
        videoDone_ = true;
        if (pending_) {
          const int64_t duration = LastDuration(pending_.get());
          EmitFrame(std::move(pending_), duration, item);
          return true;
        }
        continue;
      }
      if (frame->best_effort_timestamp == AV_NOPTS_VALUE) frame->best_effort_timestamp = input_.startPts();
      const int64_t pts = frame->best_effort_timestamp;
      if (lastPts_ != INT64_MIN && pts <= lastPts_) {
        if (!warnedOrder_) Warn("the background repeats or reorders time stamps; such frames are left out");
        warnedOrder_ = true;
        continue;
      }
      lastPts_ = pts;
      const int64_t index = decodedIndex_++;
      const int64_t ms = input_.ToMs(pts, input_.timeBase());
      if (selection_.onePicture) {
        // The frame shown at the time: the last one starting at or before it.
        if (!pending_ || ms <= fromMs_) {
          pending_ = std::move(frame);
          continue;
        }
        videoDone_ = true;
        const int64_t duration = pts - pending_->best_effort_timestamp;
        EmitFrame(std::move(pending_), duration, item);
        return true;
      }
      const bool past = ms >= toMs_ || pts >= pieceTo_ || (byIndex_ && index >= pieceEnd_);
      const bool wanted = !past && ms >= fromMs_ && pts >= pieceFrom_ && (!byIndex_ || index >= pieceFirst_);
      AvFramePtr ready = std::move(pending_);
      if (wanted) pending_ = std::move(frame);
      if (past) videoDone_ = true;
      if (ready) {
        const int64_t duration = pts - ready->best_effort_timestamp;
        EmitFrame(std::move(ready), duration, item);
        return true;
      }
    }
  }

 private:
  // The whole render's frames, counted from the packets' time stamps, give
  // the piece's first and end time stamps.
  void PlanPiece() {
    if (!input_.seekable()) {
      throw JobError("a piece of a render needs a background file it can read twice, not a pipe");
    }
    std::vector<int64_t> times;
    int64_t endPts = 0;
    const bool stamped = input_.ScanVideoTimes(&times, &endPts);
    std::vector<int64_t> wanted;
    for (int64_t pts : times) {
      const int64_t ms = input_.ToMs(pts, input_.timeBase());
      if (ms >= fromMs_ && ms < toMs_) wanted.push_back(pts);
    }
    if (!stamped) {
      // Counted by packets and chosen by decoding order from the start.
      byIndex_ = true;
      const int64_t total = static_cast<int64_t>(times.size());
      const FrameRange range = SegmentRange(total, selection_.segmentIndex, selection_.segmentCount);
      CheckPieceHoldsFrames(range.first, range.end, total, selection_);
      pieceFirst_ = range.first;
      pieceEnd_ = range.end;
      firstIndex_ = range.first;
      plan_.totalFrames = range.end - range.first;
      fromMs_ = INT64_MIN;
      toMs_ = kNoEnd;
      return;
    }
    const int64_t total = static_cast<int64_t>(wanted.size());
    const FrameRange range = SegmentRange(total, selection_.segmentIndex, selection_.segmentCount);
    CheckPieceHoldsFrames(range.first, range.end, total, selection_);
    pieceFrom_ = wanted[range.first];
    firstIndex_ = range.first;
    if (range.first > 0) wholeBefore_.assign(wanted.begin(), wanted.begin() + range.first + 1);
    pieceTo_ = range.end < total ? wanted[range.end] : kNoEnd;
    plan_.totalFrames = range.end - range.first;
  }

  // The frames of the span, counted on the average rate's grid (frame k at
  // k / rate, rounded to the ms as the frames' times are); -1 when unknown.
  int64_t EstimateFrames(const Job& job) {
    const AVStream* stream = input_.video();
    const int64_t frames = stream->nb_frames > 0 ? stream->nb_frames : CountedFrames();
    if (job.output.start == 0 && job.output.duration < 0 && frames > 0) return frames;
    const AVRational avg = stream->avg_frame_rate;
    if (avg.num <= 0 || avg.den <= 0) return -1;
    // The first frame whose time, rounded, is at or after t ms: k * 1000 / rate >= t - 0.5.
    const auto firstAt = [&](int64_t t) {
      return t <= 0 ? 0 : av_rescale_rnd(2 * t - 1, avg.num, int64_t{2000} * avg.den, AV_ROUND_UP);
    };
    int64_t end = frames > 0 ? frames : -1;
    if (end < 0 && input_.DurationMs() > 0) end = firstAt(input_.DurationMs());
    if (job.output.duration >= 0) {
      const int64_t spanEnd = firstAt(int64_t{job.output.start} + job.output.duration);
      end = end < 0 ? spanEnd : std::min(end, spanEnd);
    }
    if (end < 0) return -1;
    return std::max<int64_t>(0, end - firstAt(job.output.start));
  }

  // MPEG-PS (and DVD VOBs) and elementary streams say neither how many
  // pictures they hold nor exactly where they end (the length FFmpeg gives
  // runs to the last stamped picture, or is guessed from the bit rate):
  // there the video's packets, one a picture, are counted, when the file
  // can be read twice; -1 otherwise.
  int64_t CountedFrames() {
    const AVFormatContext* format = input_.format();
    const bool counts = std::strcmp(format->iformat->name, "mpeg") == 0 ||
                        format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (!counts || !input_.seekable()) return -1;
    std::vector<int64_t> times;
    int64_t endPts = 0;
    int64_t packets = 0;
    input_.ScanVideoTimes(&times, &endPts, &packets);
    return packets > 0 ? packets : -1;
  }

  int64_t LastDuration(const AVFrame* frame) const {
    if (frame->pkt_duration > 0) return frame->pkt_duration;
    if (lastDuration_ > 0) return lastDuration_;
    return input_.FrameStep();
  }

  // A frame is composed at the middle of its span, in ms from the video's
  // start: (2 * start + duration) / 2.
  int32_t MiddleMs(int64_t pts, int64_t duration) const {
    return ClampMs(av_rescale_q_rnd(2 * (pts - input_.startPts()) + duration, input_.timeBase(), AVRational{1, 500},
                                    AV_ROUND_NEAR_INF));
  }

  void EmitFrame(AvFramePtr frame, int64_t duration, StageItem* item) {
    if (duration <= 0) duration = LastDuration(frame.get());
    lastDuration_ = duration;
    const int64_t pts = frame->best_effort_timestamp;
    Emit(std::move(frame), item);
    item->time = MiddleMs(pts, duration);
    item->clock = ClockAt(pts, emitted_ == 0 && selection_.onePicture ? EstimatedIndex(pts) : firstIndex_ + emitted_);
    ++emitted_;
    if (!wholeBefore_.empty() && pts == pieceFrom_) {
      const std::vector<int64_t>& before = wholeBefore_;
      PlanReplay(layersFrom_, static_cast<int64_t>(before.size()) - 1, [&](int64_t k) {
        return ClockedTime{MiddleMs(before[k], before[k + 1] - before[k]), ClockAt(before[k], k)};
      }, item);
      wholeBefore_.clear();
    }
    item->pts = pts - OriginIn(input_.timeBase());
    item->duration = duration;
  }

  FrameClock ClockAt(int64_t pts, int64_t index) const {
    return {index, input_.ToMs(pts, input_.timeBase()),
            av_rescale_q(pts, input_.timeBase(), AVRational{1, 1000})};
  }

  // A single picture's number, from its time at the stream's nominal rate.
  int64_t EstimatedIndex(int64_t pts) const {
    const AVRational rate = input_.NominalRate();
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_rescale_q(pts - input_.startPts(), input_.timeBase(), AVRational{rate.den, rate.num});
  }

  FrameSelection selection_;
  int64_t firstIndex_ = 0;  // the whole render's number of this render's first frame
  int64_t emitted_ = 0;
  int64_t fromMs_ = 0;
  int64_t toMs_ = kNoEnd;
  int64_t pieceFrom_ = INT64_MIN;  // time stamps of a piece's first frame and of the frame after it
  int64_t pieceTo_ = kNoEnd;
  // Time stamps of the whole render's frames before the piece's, and of
  // the piece's first: the times the processor replays.
  std::vector<int64_t> wholeBefore_;
  int64_t layersFrom_;
  bool byIndex_ = false;  // a piece chosen by frame index (a stream without time stamps)
  int64_t pieceFirst_ = 0;
  int64_t pieceEnd_ = kNoEnd;
  int64_t decodedIndex_ = 0;
  int64_t lastPts_ = INT64_MIN;
  int64_t lastDuration_ = 0;
  AvFramePtr pending_;
  bool videoDone_ = false;
  bool warnedOrder_ = false;
};

}  // namespace

std::unique_ptr<Background> OpenVideoBackground(const Job& job, const FrameSelection& selection) {
  if (job.output.fpsGiven) return std::make_unique<ResampledVideo>(job, selection);
  return std::make_unique<NativeVideo>(job, selection);
}

}  // namespace mxtool
