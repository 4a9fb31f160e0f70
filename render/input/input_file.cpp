#include "input/input_file.h"

#include <algorithm>
#include <cstdio>
#include <thread>

extern "C" {
#include <libavutil/cpu.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "common/av_error.h"
#include "common/host_objects.h"
#include "common/messages.h"
#include "common/signals.h"
#include "common/threads.h"
#include "common/time_text.h"
#include "quendra/host_api.h"

namespace mxtool {
namespace {

// As the host's own file sources: decoders refuse pictures above 8192 x
// 8192, so hostile headers cannot make the tool take gigabytes per frame.
constexpr int64_t kMaxPixels = int64_t{1} << 26;
constexpr int kMaxSide = 16384;
// Packets the decoder may refuse in a row before the video counts as ended.
constexpr int kMaxBadPackets = 256;

// A Matroska stream's "DURATION" tag (HH:MM:SS.fraction) in ms; -1 when absent.
int64_t TaggedDurationMs(const AVStream* stream) {
  const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
  int hours = 0, minutes = 0;
  double seconds = 0;
  if (!tag || std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) != 3 || hours < 0 || minutes < 0 ||
      seconds < 0) {
    return -1;
  }
  return (int64_t{hours} * 3600 + minutes * 60) * 1000 + static_cast<int64_t>(seconds * 1000 + 0.5);
}

}  // namespace

// One per core this process may run on (FFmpeg takes one more, for the
// thread that feeds them; here that thread only hands packets on), at most
// 12: each frame thread holds frames of its own, and past 12 a 4K decode
// gets no faster here while its memory passes FFmpeg's.
int BackgroundDecoderThreads() { return std::min(CoresToUse(), 12); }

// x264, x265, libvpx and the AV1 encoders take most of the machine and run
// several times slower than the decoder; a third of the cores (at least 2)
// keep them fed, and the frame threads left out were only memory and
// contention (1080p H.264 at crf 18, preset fast, on 15 cores: 5 threads
// instead of 12 rendered 3-4 % faster in 50 MB less).
int DecoderThreadsBesideEncoder() {
  const int cores = CoresToUse();
  return std::clamp(cores / 3, std::min(2, cores), 12);
}

InputFile::InputFile(const std::string& file, const std::string& shown, int decoderThreads, bool strict)
    : shown_(shown), strict_(strict) {
  try {
    std::string error;
    if (qhost::OpenMediaInput(file, true, &format_, &error) < 0) {
      throw HostError(Failure("cannot open background video " + shown, error));
    }
    format_->interrupt_callback.callback = &InputFile::IsInterrupted;
    format_->interrupt_callback.opaque = this;
    int result = avformat_find_stream_info(format_, nullptr);
    CheckAv<HostError>(result, "cannot read the streams of " + shown);
    result = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (result < 0) throw HostError("background " + shown + " has no video stream");
    videoIndex_ = result;
    AVStream* stream = format_->streams[videoIndex_];
    const AVCodecParameters* par = stream->codecpar;
    if (par->width > kMaxSide || par->height > kMaxSide) {
      throw HostError("the picture of " + shown + " is too large: " + std::to_string(par->width) + "x" +
                      std::to_string(par->height));
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
      throw HostError("no decoder for the video of " + shown + " (" + avcodec_get_name(par->codec_id) + ")");
    }
    decoder_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!decoder_ || !packet_) throw HostError("out of memory");
    FollowLogLevel(decoder_);
    result = avcodec_parameters_to_context(decoder_, par);
    if (result >= 0) {
      decoder_->pkt_timebase = stream->time_base;
      decoder_->max_pixels = kMaxPixels;
      decoder_->thread_count = decoderThreads;
      decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
      // H.264 and HEVC conceal damage and do not always flag the pictures
      // they mended (with frame threads): asked to report it as an error.
      // (MPEG-4 Part 2 asserts on it, so it is left to its flags.)
      if (strict_ && (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC)) {
        decoder_->err_recognition |= AV_EF_EXPLODE;
      }
      result = avcodec_open2(decoder_, codec, nullptr);
    }
    CheckAv<HostError>(result, "cannot open the decoder for " + shown);
    if (IsDebug()) {
      const char* format = av_get_pix_fmt_name(decoder_->pix_fmt);
      Debug("decoder for " + shown + ": " + codec->name + ", " + std::to_string(decoder_->thread_count) +
            " threads (" + (decoderThreads > 0 ? "asked" : "automatic") + "), " + std::to_string(par->width) + "x" +
            std::to_string(par->height) + " " + (format ? format : "pixel format not yet known"));
    }
    startPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    copied_.assign(format_->nb_streams, false);
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      if (static_cast<int>(i) != videoIndex_) format_->streams[i]->discard = AVDISCARD_ALL;
    }
  } catch (...) {
    avcodec_free_context(&decoder_);
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    throw;
  }
}


int InputFile::IsInterrupted(void* self) {
  return static_cast<InputFile*>(self)->interrupted_ || FinishRequested() ? 1 : 0;
}

InputFile::~InputFile() {
  ClearQueued();
  avcodec_free_context(&decoder_);
  av_packet_free(&packet_);
  avformat_close_input(&format_);
}

const AVStream* InputFile::video() const { return format_->streams[videoIndex_]; }
AVRational InputFile::timeBase() const { return video()->time_base; }
AVPixelFormat InputFile::pixelFormat() const { return decoder_->pix_fmt; }
int InputFile::width() const { return decoder_->width; }
int InputFile::height() const { return decoder_->height; }
bool InputFile::seekable() const { return format_->pb && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL); }

int64_t InputFile::DurationMs() const {
  const AVStream* stream = video();
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
  }
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    // The container's length counts from its earliest stream; Matroska's
    // (which FFmpeg hands on as it is) from 0.
    const bool fromZero = LengthsCountFromZero();
    int64_t end = format_->duration + (format_->start_time != AV_NOPTS_VALUE && !fromZero ? format_->start_time : 0);
    return av_rescale(end, 1000, AV_TIME_BASE) - av_rescale_q(startPts_, stream->time_base, AVRational{1, 1000});
  }
  return -1;
}

bool InputFile::LengthsCountFromZero() const {
  return std::string(format_->iformat->name).rfind("matroska", 0) == 0;
}

const int32_t* InputFile::DisplayMatrix() const {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(video(), AV_PKT_DATA_DISPLAYMATRIX, &size);
  return data && size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data) : nullptr;
}

AVRational InputFile::NominalRate() const {
  const AVStream* stream = video();
  const AVRational avg = stream->avg_frame_rate;
  const AVRational real = stream->r_frame_rate;
  if (avg.num > 0 && avg.den > 0 && real.num > 0 && real.den > 0 && av_cmp_q(avg, real) == 0) return avg;
  return AVRational{0, 1};
}

int64_t InputFile::ToMs(int64_t ts, AVRational tb) const {
  const int64_t start = av_rescale_q(startPts_, timeBase(), AVRational{1, 1000000});
  const int64_t us = av_rescale_q(ts, tb, AVRational{1, 1000000});
  return av_rescale_rnd(us - start, 1, 1000, AV_ROUND_NEAR_INF);
}

void InputFile::Copy(std::vector<int> streams, std::function<void(AvPacketPtr, int)> sink) {
  copied_.assign(format_->nb_streams, false);
  for (int index : streams) {
    if (index >= 0 && index < static_cast<int>(format_->nb_streams) && index != videoIndex_) {
      copied_[index] = true;
      format_->streams[index]->discard = AVDISCARD_DEFAULT;
    }
  }
  sink_ = std::move(sink);
}

int64_t InputFile::FrameStep() const {
  const AVRational avg = video()->avg_frame_rate;
  const int64_t step = avg.num > 0 && avg.den > 0 ? av_rescale_q(1, av_inv_q(avg), timeBase()) : 0;
  return step > 0 ? step : 1;
}

bool InputFile::SeekTo(int64_t pts) {
  if (!seekable()) return false;
  // How far before pts the next try seeks: from one second, doubled each
  // time, until the start.
  const int64_t second = std::max<int64_t>(av_rescale_q(1, AVRational{1, 1}, timeBase()), 1);
  int64_t margin = 0;
  for (int attempt = 0;; ++attempt) {
    const int64_t ts = margin >= pts - startPts_ ? startPts_ : pts - margin;
    int64_t keyPts = INT64_MAX;
    if (!SeekOnce(ts, &keyPts)) {
      if (attempt == 0) return false;
      // The demuxer could go there once but not now: from the start.
      if (!SeekOnce(startPts_, &keyPts)) throw HostError("cannot go back to the start of " + shown_);
      return true;
    }
    if (keyPts <= pts || ts <= startPts_) return true;
    margin = margin == 0 ? second : margin * 2;
  }
}

void InputFile::ClearQueued() {
  for (AVPacket*& packet : queued_) av_packet_free(&packet);
  queued_.clear();
}

void InputFile::SeekToStart() {
  // Demuxers that seek by decoding time (MPEG-PS, MPEG-TS) land on the last
  // packet decoded at or before the time asked, and the first picture is
  // decoded before it is shown: asked for its display time they land on the
  // second. A time well before the start lands on the first.
  const int64_t first = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
  if (av_seek_frame(format_, -1, first - 10 * int64_t{AV_TIME_BASE}, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(format_, -1, first, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(format_, videoIndex_, startPts_, AVSEEK_FLAG_BACKWARD) < 0) {
    throw HostError("cannot go back to the start of " + shown_);
  }
}

bool InputFile::SeekOnce(int64_t ts, int64_t* keyPts) {
  ClearQueued();
  peeked_.reset();
  const bool atStart = ts <= startPts_;
  if (atStart) {
    SeekToStart();
  } else if (av_seek_frame(format_, videoIndex_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  avcodec_flush_buffers(decoder_);
  inputDone_ = false;
  decoderDone_ = false;
  lastPts_ = AV_NOPTS_VALUE;
  // A decode from the start still sees every frame; one from elsewhere
  // cannot count them.
  if (atStart) {
    decodedFrames_ = 0;
  } else {
    sought_ = true;
  }
  *keyPts = INT64_MAX;
  // Packets looked at for the first key frame before the seek counts as
  // having landed past it (a GOP of 10 s at 60 fps with its audio is far less).
  constexpr int kMaxLook = 16384;
  for (int looked = 0; looked < kMaxLook; ++looked) {
    const int result = av_read_frame(format_, packet_);
    if (result == AVERROR_EXIT && interrupted_) throw HostError("reading " + shown_ + " was stopped");
    if (result < 0) break;
    const int stream = packet_->stream_index;
    const bool video = stream == videoIndex_;
    const bool copied = stream >= 0 && stream < static_cast<int>(copied_.size()) && copied_[stream];
    // From the start every packet counts; elsewhere a decode that begins
    // at a picture other than a key frame makes broken pictures, and one
    // that begins at a key frame with a decoding time but no presentation
    // time (MPEG-PS gives only some pictures one) would have the frames
    // after it stamped by guess, so it begins at the next stamped one.
    const bool stamped = packet_->pts != AV_NOPTS_VALUE || packet_->dts == AV_NOPTS_VALUE;
    const bool key = video && (atStart || ((packet_->flags & AV_PKT_FLAG_KEY) && stamped));
    if (key || (copied && !video)) {
      AVPacket* kept = av_packet_alloc();
      if (!kept) throw HostError("out of memory");
      av_packet_move_ref(kept, packet_);
      queued_.push_back(kept);
      if (key) {
        // A stream without presentation times cannot be checked; its key
        // frame is taken.
        *keyPts = atStart || kept->pts == AV_NOPTS_VALUE ? INT64_MIN : kept->pts;
        return true;
      }
      continue;
    }
    av_packet_unref(packet_);
  }
  return true;
}

void InputFile::Damaged(const std::string& cause, int64_t pts) {
  const std::string at = pts == AV_NOPTS_VALUE ? std::string() : " at " + SecondsText(ToMs(pts, timeBase()));
  if (strict_) throw HostError(shown_ + " is damaged" + at + ": " + cause + " (strict)");
  if (damaged_++ == 0) firstDamage_ = (at.empty() ? ":" : at + ":") + " " + cause;
}

// Where the container says the video ends, in ms from its start: the
// stream's own length, else its tag, else the file's when the video is all
// it holds (the file's length may be another stream's); -1 when unknown.
int64_t InputFile::ExpectedEndMs() const {
  const AVStream* stream = video();
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
  }
  // Matroska's tag is where the stream ends, counted from 0.
  const int64_t tagged = TaggedDurationMs(stream);
  if (tagged > 0) return tagged - av_rescale_q(startPts_, stream->time_base, AVRational{1, 1000});
  if (format_->nb_streams == 1) return DurationMs();
  return -1;
}

void InputFile::CheckEnd() {
  if (lastPts_ == AV_NOPTS_VALUE) return;  // nothing decoded: the render says so
  if (FinishRequested()) return;           // ended by Ctrl-C, not cut short
  const int64_t endMs = ToMs(lastPts_ + lastDuration_, timeBase());
  const int64_t frameMs = std::max<int64_t>(1, av_rescale_q(FrameStep(), timeBase(), AVRational{1, 1000}));
  const int64_t expectedMs = ExpectedEndMs();
  const int64_t frames = video()->nb_frames;
  std::string said;
  if (expectedMs > 0 && expectedMs - endMs > frameMs) {
    said = "the " + SecondsText(expectedMs) + " its container gives";
  } else if (!sought_ && frames > 0 && decodedFrames_ + 1 < frames) {
    said = "its " + std::to_string(frames) + " frames (" + std::to_string(decodedFrames_) + " decoded)";
  } else {
    return;
  }
  const std::string text = shown_ + " ends at " + SecondsText(endMs) + ", before " + said;
  if (strict_) throw HostError(text + " (strict)");
  shortEnd_ = text + ": it is cut short or damaged (--strict makes this an error)";
}

void InputFile::WarnDamage() {
  if (warned_) return;
  warned_ = true;
  if (!shortEnd_.empty()) Warn(shortEnd_);
  if (damaged_ > 0) {
    const std::string where = damaged_ == 1 ? firstDamage_.substr(firstDamage_[0] == ':' ? 2 : 1)
                                            : std::to_string(damaged_) + " places, the first" + firstDamage_;
    Warn(shown_ + " is damaged (" + where + "): rendered with the damage left out or concealed (--strict makes this an error)");
  }
}

bool InputFile::ReadPacket() {
  if (!queued_.empty()) {
    av_packet_move_ref(packet_, queued_.front());
    av_packet_free(&queued_.front());
    queued_.pop_front();
    return true;
  }
  // Ctrl-C asked to finish with what was read: the input ends here.
  if (FinishRequested()) return false;
  const int result = av_read_frame(format_, packet_);
  if (result == AVERROR_EXIT && interrupted_) throw HostError("reading " + shown_ + " was stopped");
  if (result < 0) {
    if (FinishRequested()) return false;
    if (result != AVERROR_EOF) {
      lastError_ = result;
      Damaged("it cannot be read further: " + AvErrorString(result), lastPts_);
    }
    return false;
  }
  return true;
}

void InputFile::Hand(int stream) {
  AvPacketPtr copy(av_packet_alloc());
  if (!copy) throw HostError("out of memory");
  av_packet_move_ref(copy.get(), packet_);
  sink_(std::move(copy), stream);
}

const AVFrame* InputFile::Peek() {
  if (!peeked_ && !Decode(&peeked_)) return nullptr;
  return peeked_.get();
}

bool InputFile::Decode(AvFramePtr* out) {
  if (peeked_) {
    *out = std::move(peeked_);
    return true;
  }
  if (decoderDone_) return false;
  AvFramePtr frame(av_frame_alloc());
  if (!frame) throw HostError("out of memory");
  for (;;) {
    int result = avcodec_receive_frame(decoder_, frame.get());
    if (result == 0) {
      if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
        Damaged("a picture decoded with errors", frame->best_effort_timestamp);
      }
      break;
    }
    if (result == AVERROR_EOF || (result == AVERROR(EAGAIN) && inputDone_)) {
      decoderDone_ = true;
      CheckEnd();
      return false;
    }
    if (result != AVERROR(EAGAIN)) {
      // Some decoders refuse a damaged picture here rather than when given
      // its packet: passed over alike.
      Damaged("a picture cannot be decoded: " + AvErrorString(result), lastPts_);
      if (++badPackets_ > kMaxBadPackets) {
        decoderDone_ = true;
        throw HostError("the video of " + shown_ + " cannot be decoded: " + AvErrorString(result));
      }
      continue;
    }
    if (!ReadPacket()) {
      inputDone_ = true;
      avcodec_send_packet(decoder_, nullptr);  // drain what the decoder holds
      continue;
    }
    const int stream = packet_->stream_index;
    if (stream == videoIndex_) {
      const int64_t packetPts = packet_->pts;
      result = avcodec_send_packet(decoder_, packet_);
      av_packet_unref(packet_);
      // A corrupt packet is passed over; a stream of nothing else ends.
      if (result < 0 && result != AVERROR(EAGAIN)) {
        lastError_ = result;
        Damaged("a packet cannot be decoded: " + AvErrorString(result), packetPts);
        if (++badPackets_ > kMaxBadPackets) {
          throw HostError("the video of " + shown_ + " cannot be decoded: " + AvErrorString(result));
        }
      } else {
        badPackets_ = 0;
      }
    } else if (stream >= 0 && stream < static_cast<int>(copied_.size()) && copied_[stream]) {
      Hand(stream);
    } else {
      av_packet_unref(packet_);
    }
  }
  if (frame->width < 1 || frame->height < 1 || frame->width > kMaxSide || frame->height > kMaxSide) {
    throw HostError("a picture of " + shown_ + " has a size out of range: " + std::to_string(frame->width) + "x" +
                    std::to_string(frame->height));
  }
  frame->best_effort_timestamp = DisplayTime(*frame);
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    // A constant-rate video with pictures missing (a damaged stretch the
    // demuxer passed over).
    const int64_t pts = frame->best_effort_timestamp;
    if (lastPts_ != AV_NOPTS_VALUE && NominalRate().num > 0 && 2 * (pts - lastPts_) > 5 * FrameStep()) {
      Damaged("no pictures from " + SecondsText(ToMs(lastPts_ + lastDuration_, timeBase())) + " to " +
                  SecondsText(ToMs(pts, timeBase())),
              lastPts_ + lastDuration_);
    }
    lastPts_ = frame->best_effort_timestamp;
    lastDuration_ = frame->pkt_duration > 0 ? frame->pkt_duration : FrameStep();
  }
  // A stream that does not say where it starts (an elementary stream)
  // starts at its first picture.
  if (video()->start_time == AV_NOPTS_VALUE && !startFromFrame_ && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    startFromFrame_ = true;
    startPts_ = frame->best_effort_timestamp;
  }
  ++decodedFrames_;
  *out = std::move(frame);
  return true;
}

// A picture without a time stamp of its own (MPEG-PS stamps only the
// pictures that start a packet, elementary streams none) follows the one
// before it in display order by that one's duration; FFmpeg's guess from
// decoding times can skip or repeat a frame's span there. In such a stream
// the other pictures' stamps are not all their own either: the demuxer
// guesses B-pictures' from decoding times, and when a key frame's headers
// straddle a packet's start, muxers give the packet the stamp of the
// picture after that key frame while the demuxer hands it to the key frame,
// which shifts the guesses after it. So there a stamp behind the count, or
// at most two frames ahead of it, is the stamps' error and the count holds;
// further ahead it is a real jump (pictures missing) and is taken.
int64_t InputFile::DisplayTime(const AVFrame& frame) {
  if (frame.pts == AV_NOPTS_VALUE) partlyStamped_ = true;
  if (lastPts_ == AV_NOPTS_VALUE) return frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
  const int64_t counted = lastPts_ + lastDuration_;
  if (frame.pts == AV_NOPTS_VALUE) return counted;
  if (partlyStamped_ && frame.pts - counted <= 2 * FrameStep()) return counted;
  return frame.pts;
}

void InputFile::DrainCopied(const std::function<bool(int, int64_t)>& done) {
  std::vector<bool> open = copied_;
  if (std::none_of(open.begin(), open.end(), [](bool b) { return b; })) return;
  while (ReadPacket()) {
    const int stream = packet_->stream_index;
    if (stream < 0 || stream >= static_cast<int>(open.size()) || !open[stream]) {
      av_packet_unref(packet_);
      continue;
    }
    const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    if (ts != AV_NOPTS_VALUE && done(stream, ToMs(ts, format_->streams[stream]->time_base))) {
      av_packet_unref(packet_);
      open[stream] = false;
      if (std::none_of(open.begin(), open.end(), [](bool b) { return b; })) return;
      continue;
    }
    Hand(stream);
  }
}

bool InputFile::ScanVideoTimes(std::vector<int64_t>* times, int64_t* endPts, int64_t* packets) {
  times->clear();
  int64_t count = 0;
  *endPts = startPts_;
  std::vector<AVDiscard> saved;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    saved.push_back(format_->streams[i]->discard);
    if (static_cast<int>(i) != videoIndex_) format_->streams[i]->discard = AVDISCARD_ALL;
  }
  bool complete = true;
  while (ReadPacket()) {
    if (packet_->stream_index == videoIndex_) {
      ++count;
      if (packet_->pts == AV_NOPTS_VALUE) complete = false;
      else times->push_back(packet_->pts);
      if (packet_->pts != AV_NOPTS_VALUE) {
        *endPts = std::max(*endPts, packet_->pts + (packet_->duration > 0 ? packet_->duration : FrameStep()));
      }
    }
    av_packet_unref(packet_);
  }
  for (unsigned i = 0; i < format_->nb_streams; ++i) format_->streams[i]->discard = saved[i];
  std::sort(times->begin(), times->end());
  if (packets) *packets = count;
  ClearQueued();
  peeked_.reset();
  SeekToStart();
  avcodec_flush_buffers(decoder_);
  inputDone_ = false;
  decoderDone_ = false;
  return complete;
}

}  // namespace mxtool
