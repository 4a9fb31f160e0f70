/*
 * Splits a render's frames among numbered pieces and builds the metadata that ties those pieces
 * together. A job is flattened by Canon into one unambiguous text, whose SHA-256 becomes its
 * identity; a second, shorter text covers just the background and output span. Both go through
 * AddSource, so the two identities treat the background alike. SegmentTags packs both hashes with
 * the "I/N" text that ParsePieceText reads back. No state is kept between calls, but file sizes
 * and times are read from disk each time an identity is computed.
 */
#include "pieces/segment.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <new>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "quendra/host_api.h"

namespace mxtool {
namespace {

// Bounding count here also matters to SegmentRange, whose overflow check relies on index + 1 never
// exceeding kMaxSegments.
void CheckPiece(int32_t index, int32_t count) {
  if (count < 1 || count > kMaxSegments || index < 0 || index >= count) {
    throw JobError("piece " + std::to_string(index) + "/" + std::to_string(count) +
                   ": the count must be 1 to " + std::to_string(kMaxSegments) +
                   " and the index 0 to count-1");
  }
}

// Canonical text of a job: every value on its own, strings length-prefixed,
// so no two different jobs write the same text.
class Canon {
 public:
  // The closing ';' keeps neighbours apart: 1 then 23 gives "1;23;", while 12 then 3 gives
  // "12;3;".
  Canon& Num(int64_t value) {
    text_ += std::to_string(value);
    text_ += ';';
    return *this;
  }
  Canon& Real(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%a;", value);  // exact, not rounded
    text_ += buffer;
    return *this;
  }
  // The byte length comes first, so the value may itself hold ';' or ':'. "ab" then "c" gives
  // "2:ab1:c", but "a" then "bc" gives "1:a2:bc".
  Canon& Str(const std::string& value) {
    text_ += std::to_string(value.size());
    text_ += ':';
    text_ += value;
    return *this;
  }
  // Writing the count first marks where the list ends, so a property can't be mistaken for the
  // field after it.
  Canon& Props(const Properties& properties) {
    Num(static_cast<int64_t>(properties.size()));
    for (const auto& [name, value] : properties) Str(name).Str(value);
    return *this;
  }
  Canon& Effects(const std::vector<EffectSpec>& effects) {
    Num(static_cast<int64_t>(effects.size()));
    for (const EffectSpec& effect : effects) Str(effect.name).Num(effect.start).Num(effect.duration).Props(effect.properties);
    return *this;
  }
  Canon& Side(const SideSpec& side) { return Num(static_cast<int64_t>(side.kind)).Real(side.value); }
  // What a file the job reads is like now: its content may change the frames.
  // Its folder is left out: pieces rendered on machines that keep the job's
  // files in other folders still belong together.
  Canon& File(const std::string& url) {
    const std::string file = qhost::SourceFile(url);
    // Without a '/', rfind gives npos and adding 1 wraps to 0, so the folder is empty and the url
    // is written whole.
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    Str(!folder.empty() && url.compare(0, folder.size(), folder) == 0 ? url.substr(folder.size()) : url);
    struct stat info;
    // A file that can't be examined does not fail the job; -1 stands in for it and can't be
    // confused with a real size.
    if (file.empty() || stat(file.c_str(), &info) != 0) return Num(-1);
    // Whole seconds: copies (rsync's older protocols, many file systems)
    // keep no finer times.
    return Num(info.st_size).Num(info.st_mtim.tv_sec);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The background and the span of it the output covers: what a join takes
// the other streams from.
void AddSource(Canon& c, const Job& job) {
  const BackgroundSpec& bg = job.background;
  c.Num(bg.isVideo);
  if (bg.isVideo) {
    c.File(bg.video);
  } else {
    c.Num(bg.canvas.width).Num(bg.canvas.height).Num(bg.canvas.format).Str(bg.canvas.pattern);
    for (uint8_t channel : bg.canvas.rgba) c.Num(channel);
  }
  c.Num(job.output.start).Num(job.output.duration);
}

std::string CanonicalText(const Job& job) {
  Canon c;
  // The label sets this text apart from the one in SourceIdentity. Changing it, or the order or
  // number of values below, changes every job's hash, so pieces tagged before no longer match new
  // ones.
  c.Str("montarix job 1");
  c.Num(static_cast<int64_t>(job.kind)).Str(job.processor).Props(job.processorProperties).Num(job.deinterlace);
  AddSource(c, job);
  const OutputSpec& out = job.output;
  c.Num(out.fps.num).Num(out.fps.den).Num(out.fpsGiven).Num(out.autorotate).Num(out.keepClock);
  const EncodeSettings& enc = out.encode;
  c.Str(enc.codec).Num(enc.crf).Str(enc.preset).Num(enc.bitrate).Num(enc.keyint).Str(enc.pixFmt);
  c.Num(static_cast<int64_t>(job.layers.size()));
  for (const LayerSpec& layer : job.layers) {
    const Quendra::ClipLayout& l = layer.layout;
    c.File(layer.url).Str(layer.html);
    c.Num(l.start).Num(l.duration).Num(l.sourceOffset).Num(l.zIndex).Num(l.loop);
    c.Num(l.placement.x).Num(l.placement.y).Num(l.placement.hAnchor).Num(l.placement.vAnchor);
    c.Num(l.placement.width).Num(l.placement.height);
    c.Side(layer.width).Side(layer.height).Effects(layer.effects).Num(layer.hasTransition);
    // The flag written just before tells whether these fields follow.
    if (layer.hasTransition) {
      const TransitionSpec& t = layer.transition;
      c.Str(t.name).Num(t.start).Num(t.duration).Props(t.properties);
    }
    c.Num(static_cast<int64_t>(layer.keyframes.size()));
    for (const KeyFrame& key : layer.keyframes) {
      c.Num(key.time).Num(static_cast<int64_t>(key.easing));
      for (const std::optional<int32_t>* v : {&key.x, &key.y, &key.hAnchor, &key.vAnchor, &key.width, &key.height}) {
        // The presence flag separates an unset value, "0;0;", from one set to zero, "1;0;".
        c.Num(v->has_value()).Num(v->value_or(0));
      }
      c.Num(key.opacity.has_value()).Real(key.opacity.value_or(0));
    }
    c.Real(layer.bounce).Num(layer.jump).Real(layer.angle).Num(layer.tile.on).Num(layer.tile.spacingX).Num(layer.tile.spacingY);
  }
  c.Effects(job.frameEffects);
  c.Num(static_cast<int64_t>(job.seed)).Str(job.clock);
  return c.text();
}

std::string Sha256Hex(const std::string& text) {
  struct AVSHA* sha = av_sha_alloc();
  if (!sha) throw std::bad_alloc();
  uint8_t digest[32];
  av_sha_init(sha, 256);
  av_sha_update(sha, reinterpret_cast<const uint8_t*>(text.data()), static_cast<unsigned int>(text.size()));
  av_sha_final(sha, digest);
  // Nothing between the allocation and this call throws, so a plain free is enough; the string,
  // which may throw, is built afterwards.
  av_free(sha);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    // High half first: byte 0xAF becomes "af", and the 32 bytes give 64 characters.
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

}  // namespace

FrameRange SegmentRange(int64_t frames, int32_t index, int32_t count) {
  CheckPiece(index, count);
  // This limit keeps frames * (index + 1) below within int64_t.
  if (frames < 0 || frames > (INT64_MAX / kMaxSegments)) throw JobError("absurd frame count " + std::to_string(frames));
  FrameRange range;
  // Multiplying before dividing spreads the remainder, and each end equals the next piece's first.
  // 10 frames in 3 pieces give [0,3), [3,6), [6,10). With fewer frames than pieces some ranges are
  // empty: 2 frames in 3 pieces start with [0,0).
  range.first = frames * index / count;
  range.end = frames * (index + 1) / count;
  return range;
}

std::string JobIdentity(const Job& job) { return Sha256Hex(CanonicalText(job)); }

std::string SourceIdentity(const Job& job) {
  Canon c;
  c.Str("montarix source 1");
  AddSource(c, job);
  return Sha256Hex(c.text());
}

std::vector<std::pair<std::string, std::string>> SegmentTags(const Job& job, int32_t index, int32_t count) {
  CheckPiece(index, count);
  return {{kJobTag, JobIdentity(job)},
          {kSourceTag, SourceIdentity(job)},
          {kPieceTag, std::to_string(index) + "/" + std::to_string(count)}};
}

// The outputs are written only on success.
bool ParsePieceText(const std::string& text, int32_t* index, int32_t* count) {
  long long i = 0;
  long long n = 0;
  int used = 0;
  // sscanf would skip leading blanks and take a sign, so the first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  // %n stores how many characters were read and isn't counted in the result; comparing it with the
  // size rejects trailing text such as "1/2x".
  if (std::sscanf(text.c_str(), "%lld/%lld%n", &i, &n, &used) != 2 || used != static_cast<int>(text.size())) {
    return false;
  }
  // Catches what sscanf accepts after the slash, such as "1/+2" or "1/ 2".
  if (text.find_first_not_of("0123456789/") != std::string::npos) return false;
  if (n < 1 || n > kMaxSegments || i < 0 || i >= n) return false;
  *index = static_cast<int32_t>(i);
  *count = static_cast<int32_t>(n);
  return true;
}

}  // namespace mxtool
