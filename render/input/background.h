// The frames a job is rendered onto, in output order with their times: a
// video the tool decodes itself (its other streams' packets in between), or
// a canvas the tool draws.
#ifndef MONTARIX_TOOL_BACKGROUND_H
#define MONTARIX_TOOL_BACKGROUND_H

#include <cstdint>
#include <memory>
#include <vector>

#include "common/av_ptr.h"
#include "common/host_objects.h"
#include "input/input_file.h"
#include "job/job.h"
#include "job/text_template.h"
#include "output/output.h"

namespace mxtool {

// One step of the render: a frame to compose or a packet to copy.
struct StageItem {
  FramePtr frame;        // null for a packet
  AvFramePtr original;   // the deep decoded frame behind `frame`, or null
  int32_t time = 0;      // composition time in ms on the job's clock
  FrameClock clock;      // its number and display time in the whole render
  int64_t pts = 0;       // in the output video's time base
  int64_t duration = 0;
  bool interlaced = false;  // the decoded frame is flagged interlaced
  // How the output frame holds its fields: AV_FIELD_TT, AV_FIELD_BB or
  // AV_FIELD_PROGRESSIVE (its source frame's own flags, as kept);
  // AV_FIELD_UNKNOWN: as the stream says.
  AVFieldOrder fields = AV_FIELD_UNKNOWN;
  // For the first frame of a piece: what the whole render composed before
  // it. A processor's clips are in a state that depends on every frame
  // composed since they started (which picture a still or a clip that does
  // not loop has shown, and for how long; how its first picture was
  // converted), so the processor is taken to this frame through the same
  // frames: sought to the whole render's first (-1: not a piece), then
  // composed at each of `replay`'s times and clocks on a small scratch
  // frame. `replay` leaves out the leading times before any layer starts,
  // where nothing is live and a composition changes nothing.
  int32_t wholeFirstTime = -1;
  int64_t wholeFirstShownMs = 0;  // that frame's display time
  std::vector<ClockedTime> replay;
  AvPacketPtr packet;    // a copied stream's packet, in its own time base
  int stream = -1;
};

// Which of the job's output frames to make.
struct FrameSelection {
  bool onePicture = false;  // a single frame (a .png output)
  bool atTime = false;      // ... the one shown at `time` (a preview), else at output.start
  int32_t time = 0;
  int32_t segmentIndex = 0;  // piece segmentIndex of segmentCount
  int32_t segmentCount = 1;
  // Threads of the background's decoder; 0: BackgroundDecoderThreads().
  int decoderThreads = 0;
};

// What the output needs to know before the first frame.
struct BackgroundPlan {
  VideoStreamInfo video;     // size upright, time base, rate, colours, format
  CopiedStreams copied;
  int64_t totalFrames = -1;  // of this render; -1 when unknown
  std::string timecode;      // the background's own timecode at its first frame ("" when none)
  AVRational timecodeRate{0, 1};  // the rate it counts at (the video's nominal rate)
  int64_t startMs = 0;       // the background's time stamp at its first frame
  int64_t lengthMs = -1;     // the background video's length from its start; -1 unknown (or a canvas)
};

class Background {
 public:
  virtual ~Background() = default;
  const BackgroundPlan& plan() const { return plan_; }
  // The next item in output order; false after the last. One thread only.
  virtual bool Next(StageItem* item) = 0;
  // Makes a Next blocked on its input give up (from any thread).
  virtual void Interrupt() {}
  // After the last item was taken: warns of damage the input concealed.
  virtual void Finished() {}

 protected:
  BackgroundPlan plan_;
};

// Opens the job's background and works out which frames the selection
// holds. Throws JobError or HostError.
std::unique_ptr<Background> OpenBackground(const Job& job, const FrameSelection& selection);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_BACKGROUND_H
