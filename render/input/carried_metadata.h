// What the background carries besides its streams, moved to the span a
// render keeps: its timecode and its chapters.
#ifndef MONTARIX_TOOL_CARRIED_METADATA_H
#define MONTARIX_TOOL_CARRIED_METADATA_H

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "output/output.h"

struct AVFormatContext;
struct AVStream;

namespace mxtool {

// The timecode a file gives its first frame: the "timecode" tag of its
// video stream, of a timecode track or of the container; empty: none.
std::string SourceTimecode(const AVFormatContext* format, const AVStream* video);

// The timecode of the first output frame: the source's moved on by
// the frames before fromMs (ms from the video's start), counted at
// `outRate`, the output's frame rate. `sourceRate` is the rate the source's
// timecode counts. Empty when the source has none or a rate is unknown;
// empty with *problem set (what is wrong with it, for a warning) when its
// timecode cannot be counted.
std::string TimecodeFrom(const AVFormatContext* format, const AVStream* video, AVRational sourceRate,
                         AVRational outRate, int64_t fromMs, std::string* problem);

// The chapters that overlap [fromMs, toMs) (ms from the video's start,
// whose first time stamp is videoStart in videoBase), cut to it; their
// times stay on the source's clock, as the output's do.
std::vector<KeptChapter> ChaptersWithin(const AVFormatContext* format, int64_t videoStart, AVRational videoBase,
                                        int64_t fromMs, int64_t toMs);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_CARRIED_METADATA_H
