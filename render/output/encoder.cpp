/*
 * Turns the asked settings and the source's properties into one complete VideoEncoding, then opens
 * an FFmpeg encoder from it. ChooseVideoEncoding finds the codec's row in the table, picks an
 * encoder that is present and takes the size, checks the container and each setting, and only then
 * derives quality, key frame distance, time base and pixel format. OpenVideoEncoder does not
 * choose again: it maps those values to the fields and private options of the encoder at hand. Bad
 * settings are thrown as OutputError, while losses that still allow encoding are gathered as notes
 * in the result.
 */
#include "output/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "common/av_error.h"
#include "common/threads.h"
#include "common/messages.h"
#include "output/media_file.h"
#include "output/muxer.h"
#include "output/output.h"

namespace mxtool {
namespace {

// Defaults, with the reasons, are in ENCODING.md.
const std::vector<VideoCodecSpec> kCodecs = {
    // name    encoders                      crf  preset    keyint bitrate odd sizes in 4:2:0
    {"h264", {"libx264", nullptr}, 20, "medium", 0, true, false},
    {"hevc", {"libx265", nullptr}, 22, "medium", 0, true, false},
    {"vp9", {"libvpx-vp9", nullptr}, 30, "4", 0, true, true},
    {"av1", {"libsvtav1", "libaom-av1"}, 32, "8", 0, true, true},
    {"prores", {"prores_ks", nullptr}, -1, "hq", 1, false, true},
    {"ffv1", {"ffv1", nullptr}, -1, nullptr, 1, false, true},
    {"mpeg4", {"mpeg4", nullptr}, 3, nullptr, 0, true, true},
    {"raw", {"rawvideo", nullptr}, -1, nullptr, 1, false, true},
};

// Used for libx265 as well as libx264; both take the same names.
const char* const kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};
// The order matters: ProresProfile uses the source's profile number as an index here, so 0 is
// proxy and 3 is hq.
const char* const kProresProfiles[] = {"proxy", "lt", "standard", "hq", "4444", "4444xq"};

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::string SizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// The limit of two characters keeps std::stoi from overflowing, and the digit check keeps it from
// throwing. Signs and spaces are refused, so "-1" fails while "08" counts as 8.
bool IsNumberIn(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 2) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int value = std::stoi(text);
  return value >= low && value <= high;
}

// Checks a --preset for the encoder; throws with the accepted values.
void CheckPreset(const std::string& encoder, const std::string& preset) {
  std::vector<std::string> accepted;
  if (encoder == "libx264" || encoder == "libx265") {
    accepted.assign(std::begin(kX264Presets), std::end(kX264Presets));
  } else if (encoder == "prores_ks") {
    accepted.assign(std::begin(kProresProfiles), std::end(kProresProfiles));
  } else {
    // The encoders that reach this branch count speed in numbers: libsvtav1 up to 13, libvpx-vp9
    // and libaom-av1 up to 8. Codecs without a default preset are refused by ChooseVideoEncoding
    // before it calls this.
    const int high = encoder == "libsvtav1" ? 13 : 8;
    if (IsNumberIn(preset, 0, high)) return;
    throw OutputError(encoder + " takes --preset 0 (slowest, smallest) to " + std::to_string(high) +
                      " (fastest), not \"" + Printable(preset) + "\"");
  }
  if (std::find(accepted.begin(), accepted.end(), preset) == accepted.end()) {
    throw OutputError(encoder + " takes --preset " + Join(accepted) + ", not \"" + Printable(preset) + "\"");
  }
}

// Formats a picture can be handed over in: whole planes, native byte order,
// with colour (grey would drop what a watermark adds).
bool IsCandidate(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  // Grey has one component and grey with alpha two, so asking for three drops both.
  if (!desc || desc->nb_components < 3) return false;
  if (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                     AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER)) {
    return false;
  }
  // One plane for each component is required. NV12 fails with three components in two planes, as
  // does packed RGB; yuv420p (three in three), yuva420p (four in four) and planar GBR pass.
  if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || av_pix_fmt_count_planes(format) != desc->nb_components) return false;
  return std::string(desc->name).rfind("yuvj", 0) != 0;  // range is a tag, not a format
}

// The formats a raw stream (.y4m, raw in a pipe) is written in.
const AVPixelFormat kRawFormats[] = {
    AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUV444P,     AV_PIX_FMT_YUV411P,
    AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV420P12LE,
    AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUV420P16LE, AV_PIX_FMT_YUV422P16LE,
    AV_PIX_FMT_YUV444P16LE, AV_PIX_FMT_NONE};

// Whether the container names raw pictures of `format` by a tag of its own:
// Matroska's writer refuses uncompressed video whose tag its table lacks
// (every 4:4:4 and deeper layout).
bool HoldsRawFormat(const std::string& container, AVPixelFormat format) {
  if (container != "matroska") return true;
  const AVOutputFormat* muxer = av_guess_format(container.c_str(), nullptr, nullptr);
  const unsigned tag = avcodec_pix_fmt_to_codec_tag(format);
  return muxer && muxer->codec_tag && tag && av_codec_get_id(muxer->codec_tag, tag) == AV_CODEC_ID_RAWVIDEO;
}

// The formats that may be offered for this encoder in this container, in the encoder's own order.
// The result can be empty, which ChoosePixelFormat turns into an error.
std::vector<AVPixelFormat> CandidateFormats(const AVCodec* encoder, const std::string& container) {
  const AVPixelFormat* list = encoder->pix_fmts;
  // Raw video and wrapped frames would take nearly any layout, and an encoder may publish no list
  // at all; in these cases the fixed raw list stands in.
  if (!list || encoder->id == AV_CODEC_ID_RAWVIDEO || encoder->id == AV_CODEC_ID_WRAPPED_AVFRAME) list = kRawFormats;
  std::vector<AVPixelFormat> formats;
  for (; *list != AV_PIX_FMT_NONE; ++list) {
    if (!IsCandidate(*list)) continue;
    if (encoder->id == AV_CODEC_ID_RAWVIDEO && !HoldsRawFormat(container, *list)) continue;
    formats.push_back(*list);
  }
  return formats;
}

// Whether a side that the chroma planes halve or quarter is odd. 1920x1081 is odd for 4:2:0, where
// log2_chroma_h is 1, but not for 4:2:2, where only the width is subsampled. The format must be a
// valid one, since its descriptor is used unchecked.
bool OddInSubsampledSide(AVPixelFormat format, int32_t width, int32_t height) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  return (desc->log2_chroma_w && width % 2) || (desc->log2_chroma_h && height % 2);
}

// Bits of the first component, taken as the depth of the whole format. Needs a valid format.
int Depth(AVPixelFormat format) { return av_pix_fmt_desc_get(format)->comp[0].depth; }

bool IsRgb(AVPixelFormat format) { return av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB; }

// The candidate closest to the source: its depth, chroma layout and alpha
// where the encoder has them (FFmpeg's own ranking of losses).
AVPixelFormat ClosestFormat(const std::vector<AVPixelFormat>& candidates, AVPixelFormat source) {
  std::vector<AVPixelFormat> list = candidates;
  // FFmpeg reads the list up to AV_PIX_FMT_NONE, hence the copy with the terminator added.
  list.push_back(AV_PIX_FMT_NONE);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source);
  // Alpha counts as a loss only when the source has it; otherwise a candidate without alpha is as
  // good.
  const int alpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;
  int loss = 0;
  return avcodec_find_best_pix_fmt_of_list(list.data(), source, alpha, &loss);
}

// A format holding odd sizes: no subsampling, the depth of `format`.
AVPixelFormat Unsubsampled(const std::vector<AVPixelFormat>& candidates, AVPixelFormat format) {
  for (AVPixelFormat candidate : candidates) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(candidate);
    // RGB has no subsampling either, but would change the colour model, so it is passed over. The
    // first match in the candidates' order wins.
    if (!desc->log2_chroma_w && !desc->log2_chroma_h && !IsRgb(candidate) && Depth(candidate) == Depth(format)) {
      return candidate;
    }
  }
  return AV_PIX_FMT_NONE;
}

// libsvtav1 takes even sizes of at least 64 in 4:2:0 only.
bool EncoderTakesSize(const std::string& encoder, int32_t width, int32_t height) {
  // A width of 0 means there is no size to judge yet, so the encoder is not ruled out.
  if (encoder != "libsvtav1" || width == 0) return true;
  return width >= 64 && height >= 64 && width % 2 == 0 && height % 2 == 0;
}

// An asked format is either used exactly as named or refused, never replaced. Only the automatic
// choice may move to another layout to keep an odd size, and it says so in `notes`.
AVPixelFormat ChoosePixelFormat(const VideoCodecSpec& traits, const AVCodec* encoder, const std::string& container,
                                const OutputParams& params,
                                int32_t width, int32_t height, std::vector<std::string>* notes) {
  const std::vector<AVPixelFormat> candidates = CandidateFormats(encoder, container);
  const std::string& asked = params.encode.pixFmt;
  std::vector<std::string> names;
  for (AVPixelFormat f : candidates) names.push_back(av_get_pix_fmt_name(f));
  if (!asked.empty()) {
    const AVPixelFormat format = av_get_pix_fmt(asked.c_str());
    // av_get_pix_fmt gives AV_PIX_FMT_NONE for an unknown name. CandidateFormats never lists that
    // value, so misspelt names and unsuitable formats both end in this error with the accepted
    // names.
    if (std::find(candidates.begin(), candidates.end(), format) == candidates.end()) {
      throw OutputError(std::string(traits.name) + " (" + encoder->name + ") takes --pix-fmt " + Join(names) +
                        ", not \"" + Printable(asked) + "\"");
    }
    if (!traits.oddSubsampled && OddInSubsampledSide(format, width, height)) {
      throw OutputError(std::string(encoder->name) + " cannot encode " + SizeText(width, height) + " in " + asked +
                        ": its chroma needs even sides (a format without chroma subsampling can, such as " +
                        "yuv444p)");
    }
    return format;
  }
  AVPixelFormat source = params.video.sourceFormat;
  // An unknown source format is treated as 8-bit 4:2:0, which also keeps the descriptor lookup
  // below from getting a null.
  if (source == AV_PIX_FMT_NONE) source = AV_PIX_FMT_YUV420P;
  AVPixelFormat format = ClosestFormat(candidates, source);
  if (format == AV_PIX_FMT_NONE) throw OutputError(std::string(encoder->name) + " takes no picture format we write");
  const int sourceDepth = av_pix_fmt_desc_get(source)->comp[0].depth;
  // Losing depth is no reason to stop: a 12-bit source written in a 10-bit format goes ahead with
  // a note giving both numbers.
  if (Depth(format) < sourceDepth) {
    notes->push_back(std::string(traits.name) + " (" + encoder->name + ") writes at most " +
                     std::to_string(Depth(format)) + " bits per sample; the source has " +
                     std::to_string(sourceDepth));
  }
  if (!traits.oddSubsampled && OddInSubsampledSide(format, width, height)) {
    // Full chroma has no side to halve, so the picture keeps its size: 1279x719 chosen as yuv420p
    // becomes yuv444p when the encoder offers it. Cropping or padding is not done here.
    const AVPixelFormat full = Unsubsampled(candidates, format);
    if (full == AV_PIX_FMT_NONE) {
      throw OutputError(std::string(traits.name) + " (" + encoder->name + ") cannot encode the odd size " +
                        SizeText(width, height) + "; ffv1, vp9 and av1 can, or make the canvas even");
    }
    notes->push_back("the odd size " + SizeText(width, height) + " is kept with " + av_get_pix_fmt_name(full) +
                     " (" + encoder->name + " needs even sides for subsampled chroma); not every player " +
                     "plays " + traits.name + " without chroma subsampling");
    format = full;
  }
  return format;
}

// The ProRes profile when none is asked: a ProRes source's own where it
// fits the chroma layout written, else HQ (4:2:2) or 4444.
std::string ProresProfile(const VideoStreamInfo& video, AVPixelFormat written) {
  // Without horizontal subsampling the picture is 4:4:4, which needs one of the 4444 profiles.
  const bool full = !av_pix_fmt_desc_get(written)->log2_chroma_w;
  // The profile number comes from the source, so it is held within the table before it serves as
  // an index; a negative one falls through to the defaults.
  if (video.sourceCodec == AV_CODEC_ID_PRORES && video.sourceProfile >= 0 &&
      video.sourceProfile < static_cast<int>(std::size(kProresProfiles))) {
    const std::string own = kProresProfiles[video.sourceProfile];
    // Both sides must agree: a 4444 source written as 4:2:2 does not keep its profile and gets hq,
    // while an lt source written as 4:2:2 stays lt.
    if (full == (own.rfind("4444", 0) == 0)) return own;
  }
  return full ? "4444" : "hq";
}

}  // namespace

// The table lives as long as the program, so VideoEncoding::traits can point into it without
// owning anything.
const std::vector<VideoCodecSpec>& VideoCodecs() { return kCodecs; }

std::string DefaultVideoCodec(const std::string& container, const VideoStreamInfo& video) {
  if (container == "webm") return "vp9";
  if (container == "mov") {
    // The descriptor is null for an unknown source format, in which case only the source codec can
    // lead to ProRes. yuv422p10 meets the test with chroma shifts 1 and 0 and depth 10; yuv422p,
    // at depth 8, does not.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(video.sourceFormat);
    const bool deep422 = desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->log2_chroma_w == 1 &&
                         desc->log2_chroma_h == 0 && desc->comp[0].depth > 8;
    if (video.sourceCodec == AV_CODEC_ID_PRORES || deep422) return "prores";
  }
  return "h264";
}

// The order of the steps counts: the codec gives the encoder, the encoder's name decides which
// settings are valid, and the pixel format must be known before the ProRes profile. No encoder is
// opened here, so a refused setting costs no encoding work.
VideoEncoding ChooseVideoEncoding(const OutputParams& params, const std::string& container,
                                  const std::string& defaultCodec, int32_t width, int32_t height) {
  const EncodeSettings& asked = params.encode;
  // The two sides go together: if either is missing, both are taken from the source video.
  if (width <= 0 || height <= 0) {
    width = params.video.width;
    height = params.video.height;
  }
  const std::string name = asked.codec.empty() ? defaultCodec : asked.codec;
  VideoEncoding encoding;
  std::vector<std::string> known;
  // The loop runs to its end even after a match, so `known` holds the full list should the error
  // need it.
  for (const VideoCodecSpec& traits : kCodecs) {
    known.push_back(traits.name);
    if (name == traits.name) encoding.traits = &traits;
  }
  if (!encoding.traits) throw OutputError("unknown codec \"" + Printable(name) + "\" (known: " + Join(known) + ")");
  const VideoCodecSpec& traits = *encoding.traits;

  std::string wanted;
  bool present = false;
  if (container == "yuv4mpegpipe") {
    if (name != "raw") throw OutputError("YUV4MPEG2 holds raw pictures; codec \"" + Printable(name) + "\" does not apply");
    // FFmpeg's YUV4MPEG2 muxer takes whole frames wrapped in packets, not rawvideo packets, so the
    // encoder named in the table is bypassed.
    encoding.encoder = avcodec_find_encoder(AV_CODEC_ID_WRAPPED_AVFRAME);
    present = encoding.encoder != nullptr;
  } else {
    for (const char* candidate : traits.encoders) {
      if (!candidate) continue;
      wanted += (wanted.empty() ? "" : " or ") + std::string(candidate);
      const AVCodec* encoder = avcodec_find_encoder_by_name(candidate);
      // Kept apart from the choice itself so that the errors below can tell an encoder that is
      // absent from one that is present but refuses the size.
      present = present || encoder;
      // The first encoder present that takes the size wins. AV1 at 1279x720 passes over libsvtav1
      // because of the odd width and goes to libaom-av1 if this FFmpeg has it.
      if (encoder && EncoderTakesSize(candidate, width, height)) {
        encoding.encoder = encoder;
        break;
      }
    }
  }
  if (!encoding.encoder) {
    if (!present) throw OutputError("this FFmpeg has no encoder for " + name + " (" + wanted + ")");
    throw OutputError(wanted + " cannot encode " + SizeText(width, height) + " (it takes even sides of 64 or more)");
  }
  // Asked by the encoder's codec id, not the name, because YUV4MPEG2 uses the wrapped frame id for
  // "raw".
  if (!ContainerHolds(container, encoding.encoder->id)) {
    throw OutputError(container + " files cannot hold " + name + "; files that can: " +
                      ContainersHolding(encoding.encoder->id) + (name == "raw" ? " (and .y4m)" : ""));
  }
  const std::string encoderName = encoding.encoder->name;

  // A negative crf means none was asked. The range follows the encoder: mpeg4 takes a quantizer of
  // 1 to 31, x264 and x265 go up to 51, and the remaining encoders with constant quality up to 63.
  if (asked.crf >= 0) {
    if (traits.defaultCrf < 0) throw OutputError(name + " takes no --crf (" + encoderName + " has no constant quality)");
    const int high = encoderName == "mpeg4" ? 31 : (encoderName == "libx264" || encoderName == "libx265") ? 51 : 63;
    const int low = encoderName == "mpeg4" ? 1 : 0;
    if (asked.crf < low || asked.crf > high) {
      throw OutputError(name + " takes --crf " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
                        std::to_string(asked.crf));
    }
  }
  if (asked.bitrate < 0) throw OutputError("--bitrate must be positive");
  if (asked.bitrate > 0 && !traits.takesBitrate) throw OutputError(name + " takes no --bitrate");
  // For the other encoders the pair has a meaning, a quality held under a rate, which
  // OpenVideoEncoder sets up.
  if (asked.bitrate > 0 && asked.crf >= 0 && (encoderName == "libsvtav1" || encoderName == "mpeg4")) {
    throw OutputError(encoderName + " takes --crf or --bitrate, not both");
  }
  if (!asked.preset.empty()) {
    if (!traits.defaultPreset) throw OutputError(name + " takes no --preset");
    CheckPreset(encoderName, asked.preset);
  }
  // -1 stands for not asked and passes; 0 and anything below -1 are refused.
  if (asked.keyint == 0 || asked.keyint < -1) throw OutputError("--keyint must be at least 1");
  // A keyint of 1 is let through, as it asks for what these codecs do anyway. ffv1 is exempt: its
  // default is 1, but it accepts longer distances.
  if (asked.keyint > 1 && traits.defaultKeyint == 1 && name != "ffv1") {
    throw OutputError("every " + name + " frame is a key frame; --keyint does not apply");
  }

  encoding.bitrate = asked.bitrate;
  // An asked crf wins, a bitrate alone switches constant quality off, and with neither the table
  // decides. For h264, --bitrate alone gives -1, both options keep the asked crf, and none gives
  // 20.
  encoding.crf = asked.crf >= 0 ? asked.crf : asked.bitrate > 0 ? -1 : traits.defaultCrf;
  // Codecs without a preset leave the string empty, which the debug line in OpenVideoEncoder
  // relies on to skip it.
  if (traits.defaultPreset) {
    encoding.preset = asked.preset.empty() ? traits.defaultPreset : asked.preset;
    // The two AV1 encoders count their speeds differently.
    if (asked.preset.empty() && encoderName == "libaom-av1") encoding.preset = "6";
  }
  const AVRational rate = params.video.frameRate;  // nominal
  if (asked.keyint > 0) {
    encoding.keyint = asked.keyint;
  } else if (traits.defaultKeyint > 0) {
    encoding.keyint = traits.defaultKeyint;
  } else {
    // Two seconds of frames: 30000/1001 gives 59.94, rounded to 60. One frame in five seconds
    // gives 0.4, which rounds to 0, so the floor of 1 is needed. An unknown rate gets 50.
    encoding.keyint = rate.num > 0 ? std::max(1, static_cast<int>(std::lround(2.0 * rate.num / rate.den))) : 50;
  }
  AVRational timeBase = params.video.timeBase;
  // Lowest terms first, so that the tests of the denominator below see its real size: 40/1000
  // becomes 1/25.
  av_reduce(&timeBase.num, &timeBase.den, timeBase.num, timeBase.den, INT32_MAX);
  if (container == "yuv4mpegpipe") {
    // YUV4MPEG2 has one frame rate and no time stamps.
    if (rate.num > 0) {
      // One tick for each frame, so 30000/1001 frames per second become a time base of 1001/30000.
      timeBase = av_inv_q(rate);
    } else if (timeBase.den > 240 * timeBase.num) {
      // Reached when ticks are finer than 1/240 s, too fine to be taken for a frame rate: 1/1000
      // is replaced, while 1/30 is kept as it is.
      timeBase = AVRational{1, 25};
      encoding.notes.push_back("YUV4MPEG2 holds one frame rate; the frames of this variable-rate video are "
                               "written at 25 per second");
    }
  } else if (encoderName == "mpeg4" && timeBase.den > 65535) {
    // MPEG-4 part 2 counts time in at most 16 bits.
    timeBase = rate.num > 0 ? av_inv_q(rate) : AVRational{1, 1000};
    // A frame rate's own numerator can exceed 16 bits too, so its inverse is reduced to the
    // nearest fraction that fits; 1001/30000 passes unchanged.
    av_reduce(&timeBase.num, &timeBase.den, timeBase.num, timeBase.den, 65535);
  }
  encoding.timeBase = timeBase;
  encoding.pixelFormat = ChoosePixelFormat(traits, encoding.encoder, container, params, width, height, &encoding.notes);
  // Replaces the table's "hq" set above, now that the pixel format shows which profiles fit.
  if (encoderName == "prores_ks" && asked.preset.empty()) encoding.preset = ProresProfile(params.video, encoding.pixelFormat);
  if (encoderName == "prores_ks" && !asked.preset.empty()) {
    const bool full = !av_pix_fmt_desc_get(encoding.pixelFormat)->log2_chroma_w;
    // An asked profile is not adjusted to the picture: "hq" with a 4:4:4 format, or "4444" with a
    // 4:2:2 one, is an error.
    if (full != (asked.preset.rfind("4444", 0) == 0)) {
      throw OutputError(std::string("prores profile \"") + asked.preset + "\" is for " +
                        (full ? "4:2:2 pictures; this one is 4:4:4 (use 4444 or 4444xq)"
                              : "4:4:4 pictures; this one is 4:2:2 (use proxy, lt, standard or hq)"));
    }
  }
  return encoding;
}

namespace {

// Sets one of the encoder's private options. This has to come before avcodec_open2, which reads
// them; the error names the option, its value and the encoder.
void SetOption(AVCodecContext* codec, const char* name, const std::string& value) {
  CheckAv<OutputError>(av_opt_set(codec->priv_data, name, value.c_str(), 0),
                       std::string("cannot set ") + name + " " + value + " on " + codec->codec->name);
}

// The value in units of 1/scale, rounded. A red x of 17/25 at scale 50000 gives 34000, and a
// luminance of 1/200 at 10000 gives 50. A zero denominator gives 0 instead of a division by zero.
long Scaled(AVRational value, int scale) { return value.den ? std::lround(av_q2d(value) * scale) : 0; }

// x265 writes the HEVC bitstream's own mastering display and light level
// messages from its parameters (chromaticities in 1/50000, luminance in
// 1/10000 cd/m^2); FFmpeg's wrapper passes no side data on.
std::string X265HdrParams(const VideoStreamInfo& video) {
  // Each part begins with a colon because the caller appends the result to a first parameter; with
  // no HDR data the string stays empty and adds nothing.
  std::string params;
  // Data shorter than the struct is ignored, so the copy never reads past its end. Copying into a
  // local also avoids relying on the alignment of the stored bytes.
  if (video.masteringDisplay.size() >= sizeof(AVMasteringDisplayMetadata)) {
    AVMasteringDisplayMetadata m;
    std::memcpy(&m, video.masteringDisplay.data(), sizeof m);
    const auto xy = [&](const AVRational* point) {
      return "(" + std::to_string(Scaled(point[0], 50000)) + "," + std::to_string(Scaled(point[1], 50000)) + ")";
    };
    // The parameter states colours and luminance together, so it is left out unless both are
    // known.
    if (m.has_primaries && m.has_luminance) {
      // FFmpeg keeps the primaries red, green, blue; x265 takes them green, blue, red.
      params += ":master-display=G" + xy(m.display_primaries[1]) + "B" + xy(m.display_primaries[2]) + "R" +
                xy(m.display_primaries[0]) + "WP" + xy(m.white_point) + "L(" +
                std::to_string(Scaled(m.max_luminance, 10000)) + "," + std::to_string(Scaled(m.min_luminance, 10000)) +
                ")";
    }
  }
  if (video.contentLight.size() >= sizeof(AVContentLightMetadata)) {
    AVContentLightMetadata c;
    std::memcpy(&c, video.contentLight.data(), sizeof c);
    params += ":max-cll=" + std::to_string(c.MaxCLL) + "," + std::to_string(c.MaxFALL);
  }
  return params;
}

}  // namespace

// The caller owns the returned context and frees it with avcodec_free_context. `encoding` should
// come from ChooseVideoEncoding: its encoder pointer is used unchecked here.
AVCodecContext* OpenVideoEncoder(const VideoEncoding& encoding, const OutputParams& params, int32_t width,
                                 int32_t height, bool globalHeader) {
  const VideoStreamInfo& video = params.video;
  AVCodecContext* codec = avcodec_alloc_context3(encoding.encoder);
  if (!codec) throw OutputError("out of memory");
  FollowLogLevel(codec);
  // The context is a plain pointer, so everything that may throw after its allocation runs inside
  // this block, and the handler frees it.
  try {
    const std::string name = encoding.encoder->name;
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = encoding.pixelFormat;
    codec->time_base = encoding.timeBase;
    // An unknown rate is left at FFmpeg's default instead of being written as 0.
    if (video.frameRate.num > 0) codec->framerate = video.frameRate;
    codec->sample_aspect_ratio = video.sampleAspect;
    codec->color_range = video.range;
    // RGB samples carry no YUV matrix, so the source's matrix is passed on only for YUV formats.
    codec->colorspace = IsRgb(encoding.pixelFormat) ? AVCOL_SPC_RGB : video.matrix;
    codec->color_primaries = video.primaries;
    codec->color_trc = video.transfer;
    codec->chroma_sample_location = video.chromaLocation;
    codec->field_order = video.fieldOrder;
    // The encoders that code fields: frames flagged with their first field.
    if (IsInterlaced(video.fieldOrder) && (name == "libx264" || name == "mpeg4" || name == "prores_ks")) {
      codec->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }
    codec->gop_size = encoding.keyint;
    codec->thread_count = ThreadLimit();  // 0: as many as the encoder likes
    // Puts the stream's parameter sets in the context's extradata, where containers with a global
    // header look for them, not just in the packets.
    if (globalHeader) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (encoding.bitrate > 0) codec->bit_rate = encoding.bitrate;
    // With both values given, the crf sets the quality and the bitrate becomes a ceiling.
    const bool capped = encoding.bitrate > 0 && encoding.crf >= 0;
    if (name == "libx264" || name == "libx265") {
      SetOption(codec, "preset", encoding.preset);
      if (encoding.crf >= 0) SetOption(codec, "crf", std::to_string(encoding.crf));
      if (capped) {
        // Constant quality, held under the bitrate by the buffer model.
        codec->rc_max_rate = encoding.bitrate;
        // The buffer holds two seconds at the ceiling: 8000000 gives 16000000. The field is an
        // int, so the product is formed in 64 bits and cut to INT32_MAX.
        codec->rc_buffer_size = static_cast<int>(std::min<int64_t>(2 * encoding.bitrate, INT32_MAX));
        // Undoes the average rate set above; otherwise the encoder would be given a target rate
        // along with the crf.
        codec->bit_rate = 0;
      }
      if (name == "libx265") SetOption(codec, "x265-params", "log-level=error" + X265HdrParams(video));
      // x264 starts top field first and follows the frames' flag only after
      // its first picture, whose order a parser reads for the whole stream.
      if (name == "libx264" && video.fieldOrder == AV_FIELD_BB) SetOption(codec, "x264-params", "bff=1");
    } else if (name == "libvpx-vp9" || name == "libaom-av1") {
      // These encoders have no option called preset; the number goes to cpu-used, where a higher
      // one is faster.
      SetOption(codec, "cpu-used", encoding.preset);
      SetOption(codec, "row-mt", "1");
      // With a bitrate as well: constrained quality.
      if (encoding.crf >= 0) SetOption(codec, "crf", std::to_string(encoding.crf));
    } else if (name == "libsvtav1") {
      // Key frames a player can start at, not forward key frames.
      codec->flags |= AV_CODEC_FLAG_CLOSED_GOP;
      // The library reports its banner at the info level unless told.
      setenv("SVT_LOG", "1", 0);
      SetOption(codec, "preset", encoding.preset);
      if (encoding.crf >= 0) SetOption(codec, "crf", std::to_string(encoding.crf));
    } else if (name == "prores_ks") {
      SetOption(codec, "profile", encoding.preset);
    } else if (name == "ffv1") {
      // Slice checksums need version 3 of the FFV1 bitstream, so the level is set together with
      // slicecrc.
      codec->level = 3;
      SetOption(codec, "slicecrc", "1");
    } else if (name == "mpeg4" && encoding.crf >= 0) {
      // Fixed quantizer mode. FFmpeg takes the quality in lambda units, so the default crf of 3
      // becomes 3 * 118 = 354.
      codec->flags |= AV_CODEC_FLAG_QSCALE;
      codec->global_quality = FF_QP2LAMBDA * encoding.crf;
    }
    // Comes after all the fields and options, since the encoder takes its configuration when it
    // opens.
    CheckAv<OutputError>(avcodec_open2(codec, encoding.encoder, nullptr),
                         "cannot open the " + name + " encoder for " + SizeText(width, height) + " " +
                             av_get_pix_fmt_name(encoding.pixelFormat));
    // The text is built only when debugging. It reads thread_count after opening, so it shows the
    // value the context holds by then.
    if (IsDebug()) {
      std::string settings = name + ", " + SizeText(width, height) + " " + av_get_pix_fmt_name(encoding.pixelFormat);
      if (encoding.crf >= 0) settings += ", crf " + std::to_string(encoding.crf);
      if (!encoding.preset.empty()) settings += ", preset " + encoding.preset;
      if (encoding.bitrate > 0) settings += ", bitrate " + std::to_string(encoding.bitrate);
      settings += ", key frame every " + std::to_string(encoding.keyint) + " frames, time base " +
                  std::to_string(encoding.timeBase.num) + "/" + std::to_string(encoding.timeBase.den) + ", " +
                  (codec->thread_count > 0 ? std::to_string(codec->thread_count) : std::string("automatic")) +
                  " threads";
      Debug("encoder: " + settings);
    }
  } catch (...) {
    // Frees the half-configured context, then passes the same exception on.
    avcodec_free_context(&codec);
    throw;
  }
  return codec;
}

}  // namespace mxtool
