#include "quendra/file_source.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "processors/proc_error.h"
#include "quendra/colour.h"
#include "quendra/frame.h"
#include "quendra/host_api.h"
#include "quendra/host_error.h"
#include "quendra/picture_pool.h"
#include "quendra/pixel_format.h"

namespace qhost {
namespace {

// Decoders refuse pictures above this many pixels (8192 x 8192), so hostile
// headers cannot make the host allocate gigabytes per frame.
constexpr int64_t kMaxPixels = int64_t{1} << 26;
// Packets the decoder may refuse in a row before the stream counts as ended.
constexpr int kMaxBadPackets = 256;
// Frame threads of a clip's or watermark's video decoder. A job may open
// many such sources, and each already decodes on a read-ahead thread of its
// own: pictures up to 1280 x 720 decode on that thread alone; larger ones get
// two frame threads (a 4K clip composed small over 1080p renders a third
// faster so than on one; four bought little more for 50 MB). Stills decode
// once, on one.
int VideoDecoderThreads(int width, int height) {
  return int64_t{width} * height <= 1280 * 720 ? 1 : 2;
}
// How far Seek first steps back when the key frame it found starts after the
// time asked for; each further try doubles it.
constexpr int32_t kFirstStepBack = 500;

// Demuxers of single pictures (and picture sequences, which the host never
// opens as such): their one picture needs no decoder threads.
bool IsPictureDemuxer(const AVInputFormat* format) {
  if (format == nullptr || format->name == nullptr) return false;
  const std::string name = format->name;
  return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

const AVRational kMs = {1, 1000};

int32_t ClampMs(int64_t ms) {
  if (ms > INT32_MAX) return INT32_MAX;
  if (ms < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(ms);
}

// The unscaled, limited-range format of a JPEG-range one.
AVPixelFormat WithoutJpegRange(AVPixelFormat format, bool* full) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: *full = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

bool IsYuv(const AVPixFmtDescriptor* desc) {
  return (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0 && (desc->flags & AV_PIX_FMT_FLAG_PAL) == 0 &&
         desc->nb_components >= 3;
}

// The host code a decoded format is delivered in.
int32_t DeliveryCode(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr) return -1;
  const bool alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  const int w = desc->log2_chroma_w, h = desc->log2_chroma_h;
  // Deeper samples keep their depth: 16-bit RGB (PNG's 16 bits a channel), or
  // 16-bit YUV of the same chroma layout (4:4:4 for the layouts it has not).
  if (desc->comp[0].depth > 8) {
    if (!IsYuv(desc)) return alpha ? 45 : 43;
    if (w == 1 && h == 1) return alpha ? 123 : 120;
    if (w == 1 && h == 0) return alpha ? 124 : 121;
    return alpha ? 125 : 122;
  }
  if (!IsYuv(desc)) return 30;
  if (alpha) return (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1) ? 35 : 60;
  if (w == 1 && h == 1) return 0;
  if (w == 1 && h == 0) return 4;
  if (w == 2 && h == 2) return 6;
  if (w == 2 && h == 0) return 7;
  return 5;
}

// WebM keeps a VP8/VP9 picture's alpha beside it (alpha_mode 1 in the
// track's tags); FFmpeg's own decoders leave it out, libvpx's decode it.
const AVCodec* AlphaDecoder(const AVStream* stream) {
  const AVDictionaryEntry* mode = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
  if (mode == nullptr || std::string(mode->value) != "1") return nullptr;
  switch (stream->codecpar->codec_id) {
    case AV_CODEC_ID_VP9: return avcodec_find_decoder_by_name("libvpx-vp9");
    case AV_CODEC_ID_VP8: return avcodec_find_decoder_by_name("libvpx");
    default: return nullptr;
  }
}

// The length in ms of video stream `index` of `path` from its packets' time
// stamps (first start to last end), read without decoding, for containers
// that state none (APNG, raw streams with times); -1 when it cannot tell.
int64_t LengthFromPackets(const std::string& path, int index) {
  AVFormatContext* format = nullptr;
  std::string error;
  if (OpenMediaInput(path, false, &format, &error) < 0) return -1;
  int64_t first = INT64_MAX;
  int64_t end = INT64_MIN;
  AVRational base{1, 1000};
  if (index < static_cast<int>(format->nb_streams)) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    }
    base = format->streams[index]->time_base;
    AVPacket* packet = av_packet_alloc();
    // A bound on what is read: a stream of more packets is long anyway.
    for (int n = 0; packet && n < (1 << 20) && av_read_frame(format, packet) >= 0; ++n) {
      const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (packet->stream_index == index && ts != AV_NOPTS_VALUE) {
        first = std::min(first, ts);
        end = std::max(end, ts + std::max<int64_t>(packet->duration, 0));
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  if (first == INT64_MAX || end <= first) return -1;
  return av_rescale_q(end - first, base, kMs);
}

}  // namespace

// Full-range input is read with the stream's own matrix; YUV leaves in the
// host's range.
SwsContext* FileSource::MakeNormaliser(const NormaliserKey& key) {
  return MakeSwsContext(key.width, key.height, key.format, YuvColour{key.matrix, key.fullRange}, key.width,
                        key.height, ToAvFormat(key.code), YuvColour{key.toMatrix, key.toFullRange},
                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                        ScaleThreads(int64_t{key.width} * key.height, int64_t{key.width} * key.height));
}

FileSource* FileSource::Open(const std::string& path, int32_t videoStream,
                             const std::shared_ptr<const ColourSettings>& colour, std::string* error,
                             int32_t* code) {
  FileSource* source = new (std::nothrow) FileSource(path, colour != nullptr ? colour : ColourSettings::Defaults());
  if (source == nullptr) {
    *error = "No enough memory";
    *code = ZelkoError::kNoMemory;
    return nullptr;
  }
  // Building a message may throw: the source goes with it.
  try {
    if (!source->OpenInput(videoStream, error, code)) {
      source->Release();
      return nullptr;
    }
    source->FillQueue();
    if (source->next_.frame == nullptr) {
      *error = "No frame can be decoded from '" + path + "'";
      if (source->lastError_ < 0) *error += ": " + AvErrorText(source->lastError_);
      *code = ZelkoError::kFailure;
      source->Release();
      return nullptr;
    }
    source->still_ = source->after_.frame == nullptr;
    source->firstTime_ = source->next_.time;
    AVStream* stream = source->format_->streams[source->stream_];
    int64_t duration = -1;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      duration = av_rescale_q(stream->duration, stream->time_base, kMs);
    } else if (source->format_->duration != AV_NOPTS_VALUE && source->format_->duration > 0) {
      duration = av_rescale(source->format_->duration, 1000, AV_TIME_BASE);
    }
    if (!source->still_ && duration <= 0) duration = LengthFromPackets(path, source->stream_);
    if (source->still_ || duration <= 0) {
      duration = source->still_ ? source->next_.naturalDuration : 0;
    }
    source->duration_ = ClampMs(duration);
    return source;
  } catch (...) {
    source->Release();
    throw;
  }
}

bool FileSource::OpenInput(int32_t videoStream, std::string* error, int32_t* code) {
  const std::string quoted = "'" + path_ + "'";
  *code = ZelkoError::kFailure;
  int result = OpenMediaInput(path_, false, &format_, error);
  if (result < 0) return false;
  result = avformat_find_stream_info(format_, nullptr);
  if (result < 0) {
    if (RefusedOtherFile(format_)) {
      *error = OtherFileRefusedMessage(path_);
      return false;
    }
    *error = "Can't read the streams of " + quoted + ": " + AvErrorText(result);
    return false;
  }
  if (videoStream >= 0) {
    if (videoStream >= static_cast<int32_t>(format_->nb_streams) ||
        format_->streams[videoStream]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
      *error = "Stream " + std::to_string(videoStream) + " of " + quoted + " is not a video stream";
      *code = ZelkoError::kNotSupported;
      return false;
    }
    stream_ = videoStream;
  } else {
    result = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (result < 0) {
      *error = "No video stream in " + quoted;
      *code = ZelkoError::kNotSupported;
      return false;
    }
    stream_ = result;
  }
  AVStream* stream = format_->streams[stream_];
  const AVCodecParameters* parameters = stream->codecpar;
  // A size the container leaves open (0) is checked on each decoded picture.
  if (parameters->width > kMaxFrameSide || parameters->height > kMaxFrameSide ||
      (parameters->width > 0 && parameters->height > 0 &&
       !FrameSizeInRange(parameters->width, parameters->height))) {
    *error = "Picture size of " + quoted + " out of range: " + std::to_string(parameters->width) + "x" +
             std::to_string(parameters->height);
    *code = ZelkoError::kValueOutOfRange;
    return false;
  }
  const AVCodec* codec = AlphaDecoder(stream);
  if (codec == nullptr) codec = avcodec_find_decoder(parameters->codec_id);
  if (codec == nullptr) {
    *error = "No decoder for the video of " + quoted + " (" + avcodec_get_name(parameters->codec_id) + ")";
    *code = ZelkoError::kNotSupported;
    return false;
  }
  decoder_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  if (decoder_ == nullptr || packet_ == nullptr) {
    *error = "No enough memory";
    *code = ZelkoError::kNoMemory;
    return false;
  }
  result = avcodec_parameters_to_context(decoder_, parameters);
  if (result >= 0) {
    decoder_->pkt_timebase = stream->time_base;
    decoder_->max_pixels = kMaxPixels;
    decoder_->thread_count =
        IsPictureDemuxer(format_->iformat) ? 1 : VideoDecoderThreads(parameters->width, parameters->height);
    result = avcodec_open2(decoder_, codec, nullptr);
  }
  if (result < 0) {
    *error = "Can't open the decoder for " + quoted + ": " + AvErrorText(result);
    return false;
  }
  startPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                              ? stream->avg_frame_rate
                              : stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    const int64_t period = av_rescale_rnd(1000, rate.den, rate.num, AV_ROUND_NEAR_INF);
    if (period >= 1 && period <= 60000) defaultDuration_ = static_cast<int32_t>(period);
  }
  // Only the video stream is read; the others are skipped by the demuxer.
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (static_cast<int32_t>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
  }
  inputDone_ = false;
  decoderDone_ = false;
  lastEnd_ = 0;
  return true;
}

void FileSource::CloseInput() {
  avcodec_free_context(&decoder_);
  avformat_close_input(&format_);
  av_packet_free(&packet_);
}

FileSource::~FileSource() {
  StopReadAhead();
  Drop(&next_);
  Drop(&after_);
  if (current_ != nullptr) current_->Release();
  sws_freeContext(normaliser_);
  CloseInput();
}

void FileSource::Release() { delete this; }

void* FileSource::GetInterface(const char*) { return nullptr; }

int32_t FileSource::FirstStream(int type) const {
  if (format_ == nullptr) return -1;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (format_->streams[i]->codecpar->codec_type == type) return static_cast<int32_t>(i);
  }
  return -1;
}

bool FileSource::IsStreamOfType(int32_t index, int type) const {
  return format_ != nullptr && index >= 0 && index < static_cast<int32_t>(format_->nb_streams) &&
         format_->streams[index]->codecpar->codec_type == type;
}

int32_t FileSource::ToMs(int64_t ts) const {
  int64_t relative = 0;
  if (__builtin_sub_overflow(ts, startPts_, &relative)) return ts < startPts_ ? INT32_MIN : INT32_MAX;
  return ClampMs(av_rescale_q_rnd(relative, format_->streams[stream_]->time_base, kMs,
                                  static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
}

void FileSource::Drop(Decoded* decoded) {
  av_frame_free(&decoded->frame);
  *decoded = Decoded();
}

bool FileSource::DecodeNext(Decoded* out) {
  if (decoder_ == nullptr || decoderDone_) return false;
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return false;
  int bad_packets = 0;
  for (;;) {
    int result = avcodec_receive_frame(decoder_, frame);
    if (result == 0) break;
    if (result != AVERROR(EAGAIN) || inputDone_) {
      // The end of the stream, or a decoder that cannot go on.
      if (result != AVERROR_EOF && result != AVERROR(EAGAIN)) lastError_ = result;
      decoderDone_ = true;
      av_frame_free(&frame);
      return false;
    }
    result = av_read_frame(format_, packet_);
    if (result < 0) {
      if (result != AVERROR_EOF) lastError_ = result;
      inputDone_ = true;
      result = avcodec_send_packet(decoder_, nullptr);  // drain what the decoder holds
      if (result < 0 && result != AVERROR_EOF) lastError_ = result;
      continue;
    }
    if (packet_->stream_index != stream_) {
      av_packet_unref(packet_);
      continue;
    }
    // After a seek, decoding starts at a key frame: what comes before it
    // would decode into damaged pictures.
    if (awaitKey_) {
      if ((packet_->flags & AV_PKT_FLAG_KEY) == 0) {
        av_packet_unref(packet_);
        continue;
      }
      awaitKey_ = false;
    }
    result = avcodec_send_packet(decoder_, packet_);
    av_packet_unref(packet_);
    // A corrupt packet is skipped; a stream of nothing else ends.
    if (result < 0 && result != AVERROR(EAGAIN)) lastError_ = result;
    if (result < 0 && result != AVERROR(EAGAIN) && ++bad_packets > kMaxBadPackets) {
      inputDone_ = true;
      avcodec_send_packet(decoder_, nullptr);
    }
  }
  const int64_t pts = frame->best_effort_timestamp;
  out->frame = frame;
  out->time = pts == AV_NOPTS_VALUE ? lastEnd_ : ToMs(pts);
  out->naturalDuration = defaultDuration_;
  // Damaged streams carry any numbers: spans are worked out in 64 bits.
  int64_t end_pts = 0;
  if (pts != AV_NOPTS_VALUE && frame->pkt_duration > 0 && !__builtin_add_overflow(pts, frame->pkt_duration, &end_pts)) {
    const int64_t span = int64_t{ToMs(end_pts)} - out->time;
    if (span > 0) out->naturalDuration = ClampMs(span);
  }
  lastEnd_ = ClampMs(int64_t{out->time} + out->naturalDuration);
  return true;
}

// Lent frames are written into by the caller: a frame the decoder still
// holds (a reference picture) is copied here, and formats without a host
// code, or YUV of the other range, are converted.
void FileSource::Ready(Decoded* decoded) {
  if (decoded->ready) return;
  decoded->ready = true;
  AVFrame* source = decoded->frame;
  decoded->code = -1;
  bool full_range = source->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = WithoutJpegRange(static_cast<AVPixelFormat>(source->format), &full_range);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || !FrameSizeInRange(source->width, source->height)) return;
  const bool yuv = IsYuv(desc);
  const int32_t code = FromAvFormat(static_cast<AVPixelFormat>(source->format));
  const bool host_full_range = colour_->yuv.fullRange;
  if (code >= 0 && !(yuv && full_range != host_full_range)) {
    if (av_frame_is_writable(source)) {
      decoded->code = code;
      return;
    }
    AVFrame* copy = av_frame_alloc();
    if (copy == nullptr || pool_.Get(copy, source->format, source->width, source->height) != PicturePool::kOk ||
        av_frame_copy(copy, source) < 0 || av_frame_copy_props(copy, source) < 0) {
      av_frame_free(&copy);
      return;
    }
    av_frame_free(&decoded->frame);
    decoded->frame = copy;
    decoded->code = code;
    return;
  }
  const int32_t delivered = DeliveryCode(format);
  AVFrame* out = av_frame_alloc();
  if (out == nullptr || pool_.Get(out, ToAvFormat(delivered), source->width, source->height) != PicturePool::kOk) {
    av_frame_free(&out);
    return;
  }
  const NormaliserKey key{source->width, source->height, format, yuv && full_range, delivered,
                          static_cast<int>(source->colorspace), host_full_range, colour_->yuv.matrix};
  if (normaliser_ == nullptr || !(key == normaliserKey_)) {
    sws_freeContext(normaliser_);
    normaliser_ = MakeNormaliser(key);
    normaliserKey_ = key;
  }
  if (normaliser_ == nullptr || !ScalePicture(normaliser_, source, out)) {
    av_frame_free(&out);
    return;
  }
  av_frame_free(&decoded->frame);
  decoded->frame = out;
  decoded->code = delivered;
}

bool FileSource::NextDecoded(Decoded* out, bool ahead) {
  if (!ahead || aheadFailed_) return DecodeNext(out);
  if (!ahead_.joinable()) {
    // The normaliser becomes the thread's: what was decoded here is readied first.
    if (next_.frame != nullptr) Ready(&next_);
    if (after_.frame != nullptr) Ready(&after_);
    aheadStop_ = false;
    aheadEnded_ = false;
    try {
      ahead_ = std::thread(&FileSource::ReadAhead, this);
    } catch (const std::system_error&) {
      aheadFailed_ = true;
      return DecodeNext(out);
    }
  }
  std::unique_lock<std::mutex> lock(aheadMutex_);
  aheadChanged_.wait(lock, [&] { return !aheadFrames_.empty() || aheadEnded_; });
  if (aheadFrames_.empty()) return false;
  *out = aheadFrames_.front();
  aheadFrames_.pop_front();
  aheadChanged_.notify_all();
  return true;
}

// The read-ahead thread: the demuxer, the decoder and the normaliser are its
// alone until StopReadAhead joins it.
void FileSource::ReadAhead() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(aheadMutex_);
      aheadChanged_.wait(lock, [&] { return aheadStop_ || aheadFrames_.size() < kReadAhead; });
      if (aheadStop_) return;
    }
    Decoded decoded;
    const bool got = DecodeNext(&decoded);
    if (got) Ready(&decoded);
    std::lock_guard<std::mutex> lock(aheadMutex_);
    if (!got) {
      aheadEnded_ = true;
      aheadChanged_.notify_all();
      return;
    }
    try {
      aheadFrames_.push_back(decoded);
    } catch (const std::bad_alloc&) {
      // No room to queue it: the reader sees the end here rather than the
      // process ending on this thread.
      Drop(&decoded);
      aheadEnded_ = true;
      aheadChanged_.notify_all();
      return;
    }
    aheadChanged_.notify_all();
  }
}

void FileSource::StopReadAhead() {
  if (!ahead_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(aheadMutex_);
    aheadStop_ = true;
    aheadChanged_.notify_all();
  }
  ahead_.join();
  for (Decoded& decoded : aheadFrames_) Drop(&decoded);
  aheadFrames_.clear();
  aheadStop_ = false;
  aheadEnded_ = false;
}

void FileSource::FillQueue(bool ahead) {
  if (next_.frame == nullptr) {
    next_ = after_;
    after_ = Decoded();
  }
  if (next_.frame == nullptr && !NextDecoded(&next_, ahead)) return;
  if (after_.frame == nullptr) NextDecoded(&after_, ahead);
}

int32_t FileSource::LastFrameDuration(const Decoded& last) const {
  // The file's own length, where it says one, holds the last picture to its end.
  if (duration_ > last.time) return duration_ - last.time;
  return last.naturalDuration;
}

bool FileSource::IsEnd() {
  if (still_) return stillDelivered_;
  return next_.frame == nullptr;
}

Frame* FileSource::Deliver(Decoded* decoded, int32_t duration, bool keep) {
  Ready(decoded);
  if (decoded->code < 0) return nullptr;
  AVFrame* picture = keep ? av_frame_clone(decoded->frame) : decoded->frame;
  if (!keep) decoded->frame = nullptr;
  Frame* frame = Frame::Adopt(picture, decoded->code);
  if (frame == nullptr) return nullptr;
  frame->SetColour(colour_);
  frame->SetTime(decoded->time);
  frame->SetDuration(duration);
  return frame;
}

bool FileSource::ReadFrame(int32_t*, Quendra::IVideoFrame** frame, int32_t*, int32_t) {
  return Guarded(false, [&] {
    if (frame == nullptr) {
      QHOST_REPORT(ZelkoError::kBadPointer, "Bad pointer");
      return false;
    }
    *frame = nullptr;
    if (current_ != nullptr) {
      current_->Release();
      current_ = nullptr;
    }
    Frame* delivered = nullptr;
    if (still_) {
      if (stillDelivered_) return false;
      stillDelivered_ = true;
      delivered = Deliver(&next_, next_.naturalDuration, true);
    } else {
      if (next_.frame == nullptr) return false;
      FillQueue(true);
      int32_t duration = LastFrameDuration(next_);
      if (after_.frame != nullptr && after_.time > next_.time) {
        duration = ClampMs(int64_t{after_.time} - next_.time);
      }
      delivered = Deliver(&next_, duration, false);
      Drop(&next_);
      FillQueue(true);
    }
    if (delivered == nullptr) {
      QHOST_REPORT(ZelkoError::kFailure, "Can't deliver a decoded frame of '" + path_ + "'");
      return false;
    }
    current_ = delivered;
    *frame = delivered;
    return true;
  });
}

bool FileSource::Reopen() {
  const int32_t stream_number = stream_;
  CloseInput();
  std::string error;
  int32_t code = 0;
  if (!OpenInput(stream_number, &error, &code)) {
    CloseInput();
    QHOST_REPORT(code, error);
    return false;
  }
  return true;
}

bool FileSource::Rewind(int32_t t) {
  AVStream* stream = format_->streams[stream_];
  awaitKey_ = false;
  if (t > 0) {
    int64_t target = 0;
    if (__builtin_add_overflow(startPts_, av_rescale_q(t, kMs, stream->time_base), &target)) target = startPts_;
    if (av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) >= 0) {
      avcodec_flush_buffers(decoder_);
      inputDone_ = false;
      decoderDone_ = false;
      awaitKey_ = true;
      return true;
    }
  } else if (av_seek_frame(format_, stream_, startPts_, AVSEEK_FLAG_BACKWARD) >= 0) {
    avcodec_flush_buffers(decoder_);
    inputDone_ = false;
    decoderDone_ = false;
    FillQueue();
    // Back at the start only when the first picture is the one opening found.
    if (next_.frame != nullptr && next_.time == firstTime_) return true;
    Drop(&next_);
    Drop(&after_);
  }
  // A demuxer that cannot seek (there): start over from the beginning of the file.
  return Reopen();
}

bool FileSource::Seek(int32_t t) {
  return Guarded(false, [&] {
    if (still_) {
      stillDelivered_ = false;
      return true;
    }
    if (t < 0) t = 0;
    StopReadAhead();
    // The frame lent by the last read stays valid until the next read.
    Drop(&next_);
    Drop(&after_);
    if (decoder_ == nullptr) return false;
    // Demuxers find the key frame by decoding time, by a packet's own time or
    // by bytes, and some land past t: each try checks the first picture
    // decoded and steps further back until it starts at or before t, down to
    // the start of the file.
    int64_t back = 0;
    for (;;) {
      const int32_t target = back >= t ? 0 : static_cast<int32_t>(t - back);
      if (!Rewind(target)) return false;
      FillQueue();
      if (target == 0 || (next_.frame != nullptr && next_.time <= t)) break;
      // Nothing decoded up to the end (no key frame flagged after the point
      // found): only the start of the file is left to try.
      const bool nothing = next_.frame == nullptr;
      Drop(&next_);
      Drop(&after_);
      back = nothing ? t : back == 0 ? kFirstStepBack : back * 2;
    }
    // Frames that end at or before t are passed over.
    while (next_.frame != nullptr && after_.frame != nullptr && after_.time <= t) {
      Drop(&next_);
      FillQueue();
    }
    if (next_.frame != nullptr && after_.frame == nullptr && int64_t{next_.time} + LastFrameDuration(next_) <= t)
      Drop(&next_);
    return true;
  });
}

}  // namespace qhost
