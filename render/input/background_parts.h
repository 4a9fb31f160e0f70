// What the canvas and the video backgrounds share: the clock of a fixed
// output rate, which frames a render (or a piece of it) holds, the replay
// that brings a piece's processor to its first frame, and frame copies.
#ifndef MONTARIX_TOOL_BACKGROUND_PARTS_H
#define MONTARIX_TOOL_BACKGROUND_PARTS_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/avutil.h>
}

#include "input/background.h"
#include "input/orientation.h"
#include "output/output_frames.h"

namespace mxtool {

constexpr int64_t kNoEnd = INT64_MAX;

inline int32_t ClampMs(int64_t ms) { return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX)); }

// Output frame i of a fixed rate is displayed from first + i / fps until the
// next one and composed at the middle of that span. At the span's start, a
// clip of the output's own frame rate would still show its previous frame
// (the compositor keeps a picture up to and including its end time), so it
// would run one frame late and lose its last frame.
struct RateClock {
  Rational fps;
  int64_t firstMs = 0;    // display start of index 0
  int64_t baseIndex = 0;  // index of the rate's own clock at firstMs (previews)
  int64_t StartOf(int64_t i) const { return firstMs + (baseIndex + i) * 1000 * fps.den / fps.num; }
  int32_t TimeOf(int64_t i) const { return ClampMs(firstMs + (2 * (baseIndex + i) + 1) * 500 * fps.den / fps.num); }
  FrameClock ClockOf(int64_t i, int64_t sourceStartMs) const {
    const int64_t shown = StartOf(i);
    return {baseIndex + i, shown, shown + sourceStartMs};
  }
};

// The frames [first, end) of a fixed-rate render, on its clock.
struct RateSpan {
  RateClock clock;
  int64_t first = 0;
  int64_t end = 1;
};

// videoEndMs: where a video background's frames end, -1 when unknown (a
// canvas), kNoEnd: found while rendering (the span is then open).
RateSpan PlanRate(const Job& job, const FrameSelection& selection, int64_t videoEndMs);

// Where the first of the job's layers starts; past every time when it has
// none (nothing to bring up to a piece's first frame then).
int64_t EarliestLayerStart(const Job& job);

// Fills the replay of a piece's first frame (see StageItem) from the whole
// render's frames at(k), k = 0 .. count - 1 (times increasing).
template <typename At>
void PlanReplay(int64_t layersFrom, int64_t count, const At& at, StageItem* item) {
  item->wholeFirstTime = at(0).time;
  item->wholeFirstShownMs = at(0).clock.shownMs;
  item->replay.clear();
  for (int64_t k = 0; k < count; ++k) {
    const ClockedTime frame = at(k);
    if (frame.time >= layersFrom) item->replay.push_back(frame);
  }
}

void CheckPieceHoldsFrames(int64_t first, int64_t end, int64_t total, const FrameSelection& selection);

// A host frame owned by the caller holding a copy of `frame`, in pooled
// memory where the format allows.
FramePtr PooledCopy(Quendra::IVideoFrame* frame, FramePool* pool);

// The output's field order, of the stream or of one frame: the source's
// while its frames keep their fields (not deinterlaced, not turned a
// quarter). Demuxers and FFmpeg's own writers spell a top-first source TT
// or TB and a bottom-first one BB or BT; it is written back as TT or BB.
AVFieldOrder FieldOrderKept(AVFieldOrder source, bool deinterlaced, const Orientation& orientation);

// A decoded frame's own flags: AV_FIELD_PROGRESSIVE, AV_FIELD_TT or AV_FIELD_BB.
AVFieldOrder FieldsOfFrame(const AVFrame* frame);

// The stream's field order where the container's word and the frames'
// flags disagree (an MP4 `fiel` box or a transport stream's parser saying
// top first over bottom-first frames): the first frame's, when it holds
// fields; else the container's (a stream that opens on progressive
// frames says nothing of the fields that may follow).
AVFieldOrder StreamFieldOrder(AVFieldOrder container, const AVFrame* first);

// The video background of the job: at the job's own rate when it gives
// one, else at the video's (video_background.cpp).
std::unique_ptr<Background> OpenVideoBackground(const Job& job, const FrameSelection& selection);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_BACKGROUND_PARTS_H
