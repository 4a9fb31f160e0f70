#include "input/carried_metadata.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/timecode.h>
}

namespace mxtool {
namespace {

int64_t Rescale(int64_t ms, AVRational to) { return av_rescale_q(ms, AVRational{1, 1000}, to); }

}  // namespace

std::string SourceTimecode(const AVFormatContext* format, const AVStream* video) {
  const AVDictionaryEntry* entry = av_dict_get(video->metadata, "timecode", nullptr, 0);
  for (unsigned i = 0; !entry && i < format->nb_streams; ++i) {
    entry = av_dict_get(format->streams[i]->metadata, "timecode", nullptr, 0);
  }
  if (!entry) entry = av_dict_get(format->metadata, "timecode", nullptr, 0);
  return entry && entry->value ? entry->value : "";
}

std::string TimecodeFrom(const AVFormatContext* format, const AVStream* video, AVRational sourceRate,
                         AVRational outRate, int64_t fromMs) {
  const std::string text = SourceTimecode(format, video);
  if (text.empty() || sourceRate.num <= 0 || sourceRate.den <= 0 || outRate.num <= 0 || outRate.den <= 0) return "";
  AVTimecode source;
  if (av_timecode_init_from_string(&source, sourceRate, text.c_str(), nullptr) < 0) return "";
  // The frame the source's timecode names, counted at the output's rate,
  // then the output's frames before its first (that one starts at or after fromMs).
  int64_t frames = av_rescale_q(source.start, av_inv_q(sourceRate), av_inv_q(outRate));
  if (fromMs > 0) {
    frames += av_rescale_rnd(fromMs, outRate.num, int64_t{1000} * outRate.den, AV_ROUND_UP);
  }
  const bool drop = (source.flags & AV_TIMECODE_FLAG_DROPFRAME) && av_cmp_q(outRate, sourceRate) == 0;
  AVTimecode out;
  if (frames > INT_MAX ||
      av_timecode_init(&out, outRate, drop ? AV_TIMECODE_FLAG_DROPFRAME : 0, static_cast<int>(frames), nullptr) < 0) {
    return "";
  }
  char buffer[AV_TIMECODE_STR_SIZE];
  return av_timecode_make_string(&out, buffer, 0);
}

std::vector<KeptChapter> ChaptersWithin(const AVFormatContext* format, int64_t videoStart, AVRational videoBase,
                                        int64_t fromMs, int64_t toMs) {
  std::vector<KeptChapter> kept;
  for (unsigned i = 0; i < format->nb_chapters; ++i) {
    const AVChapter* chapter = format->chapters[i];
    const AVRational base = chapter->time_base;
    if (base.num <= 0 || base.den <= 0) continue;
    const int64_t zero = av_rescale_q(videoStart, videoBase, base);
    // A whole render keeps what lies before the video's first frame (audio
    // that starts earlier), chapters too: only a cut cuts them.
    const int64_t from = fromMs > 0 ? zero + Rescale(fromMs, base) : INT64_MIN;
    const int64_t to = toMs == INT64_MAX ? INT64_MAX : zero + Rescale(toMs, base);
    KeptChapter cut{chapter, std::max(chapter->start, from), std::min(chapter->end, to)};
    if (cut.end > cut.start) kept.push_back(cut);
  }
  return kept;
}

}  // namespace mxtool
