/*
 * Picks the microsecond of the background that becomes 0 in the output, from the stream start
 * times FFmpeg has already read.
 */
#include "output/clock_origin.h"

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mxtool {

int64_t ClockOriginUs(const Job& job, const AVFormatContext* format, int videoStream) {
  if (job.output.keepClock || !format || videoStream < 0) return 0;
  const auto startUs = [&](unsigned index) {
    const AVStream* stream = format->streams[index];
    // An unknown start becomes INT64_MAX, so std::min below passes over it.
    return stream->start_time == AV_NOPTS_VALUE ? INT64_MAX
                                                : av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
  };
  int64_t video = startUs(static_cast<unsigned>(videoStream));
  if (video == INT64_MAX) video = 0;
  // output.start is in milliseconds: video at 200000 us and start 1500 give 1700000.
  if (job.output.start > 0) return std::max<int64_t>(0, video + int64_t{job.output.start} * 1000);
  int64_t origin = video;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVMediaType type = format->streams[i]->codecpar->codec_type;
    if ((type == AVMEDIA_TYPE_AUDIO && job.output.audio) || (type == AVMEDIA_TYPE_SUBTITLE && job.output.subtitles)) {
      origin = std::min(origin, startUs(i));
    }
  }
  return std::max<int64_t>(0, origin);
}

}  // namespace mxtool
