#include "input/carried_metadata.h"

#include <algorithm>
#include <climits>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/timecode.h>
}

#include "common/messages.h"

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

namespace {

// Whole frames per second as libavutil's timecodes count them; 0 below one.
int TimecodeFps(AVRational rate) { return rate.num > 0 && rate.den > 0 ? (rate.num + rate.den / 2) / rate.den : 0; }

}  // namespace

std::string TimecodeFrom(const AVFormatContext* format, const AVStream* video, AVRational sourceRate,
                         AVRational outRate, int64_t fromMs, std::string* problem) {
  const std::string text = SourceTimecode(format, video);
  if (text.empty() || sourceRate.num <= 0 || sourceRate.den <= 0 || outRate.num <= 0 || outRate.den <= 0) return "";
  // What libavutil would refuse with a line of its own on the terminal is
  // refused here first, in words of ours.
  int hh = 0, mm = 0, ss = 0, ff = 0;
  char separator = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d%c%d", &hh, &mm, &ss, &separator, &ff) != 5) {
    *problem = "its timecode \"" + Printable(text) + "\" is not HH:MM:SS:FF (or HH:MM:SS;FF)";
    return "";
  }
  const int fps = TimecodeFps(sourceRate);
  if (fps <= 0 || TimecodeFps(outRate) <= 0) {
    *problem = "its timecode \"" + Printable(text) + "\" counts frames at under one a second, which a timecode cannot";
    return "";
  }
  if (separator != ':' && fps % 30 != 0) {
    *problem = "its timecode \"" + Printable(text) + "\" is drop-frame (\"" + std::string(1, separator) +
               "\"), which counts only 30000/1001 and 60000/1001 frames a second, not " + std::to_string(fps);
    return "";
  }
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
