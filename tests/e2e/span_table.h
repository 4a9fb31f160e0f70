// The layer kinds of the span tests and what they share: one job holding
// every kind in a cell of its own, the media it reads (made by the tests),
// and which output frames show each cell. A layer with start S and duration
// D is drawn on the output frames shown at t with S <= t < S + D: pictures
// (PNG, JPEG: held whatever "loop" says; animated GIF and APNG, which end
// with their own frames unless they loop), texts with and without fields,
// videos shorter than D (ending with their source, or repeating to the
// span's end when they loop). A video that ends with its source inside the
// span is drawn on the frames of its span composed (mid-frame) before its
// source's end, where a seek finds it over too. The start lies between frames on every rate,
// within the first half of a frame on some, so that a frame shown before it
// but composed after it shows up.
#ifndef TESTS_E2E_SPAN_TABLE_H
#define TESTS_E2E_SPAN_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/cli_harness.h"

namespace spans {

constexpr int kWidth = 224;  // a cell for each kind
constexpr int kHeight = 32;
constexpr int kCell = 16;
constexpr int64_t kStart = 1010;
constexpr int64_t kDuration = 1490;
constexpr int64_t kOwnLength = 990;  // the animations' and the clip's own
constexpr int kBackgroundMs = 3000;

struct Kind {
  const char* name;
  std::string url;
  std::string html;
  bool loop;
  int64_t drawnFor;  // from the start; on the composition time when bySource
  bool bySource;
  std::string effects;  // its "effects" array, or empty
  int64_t hiddenFrom = 0, hiddenUntil = 0;  // from the start: frames the effects hide
  std::string transition;  // a clip's "transition" object, or empty
  int32_t sourceOffset = 0;
};

// Writes the layers' media into dir; false when ffmpeg could not.
bool WriteLayerMedia(const e2e::TempDir& dir);
std::vector<Kind> Kinds(const e2e::TempDir& dir);
// A watermark job (or with `list` "clips", a composition) over `background`
// (empty: none, the caller's frames) with each kind in cell k, from x = 16 k.
std::string JobJson(const std::string& background, const std::vector<Kind>& kinds,
                    const std::string& list = "watermarks");

struct Rate {
  const char* name;
  const char* lavfiRate;  // for a constant rate
  int num, den;           // nominal
  bool variable;          // frames alternately 30 and 50 ms long
};
extern const Rate kRates[6];
// The rate's black background of kBackgroundMs in a Matroska file (times in
// whole ms); false when ffmpeg could not.
bool WriteBackground(const Rate& rate, const std::string& path);
// Where each of the rate's background frames is shown, in ms.
std::vector<int64_t> ShownMs(const Rate& rate);

// Frames of a 4:2:0 picture, Y then U then V (Y alone will do).
using Frames = std::vector<std::vector<uint8_t>>;

bool CellDiffers(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int cell);
// Whether every pixel of the cell differs: the layer drawn whole.
bool CellCovered(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int cell);
// The frames on which each cell differs from the background.
std::vector<std::vector<int>> DrawnFrames(const Frames& out, const Frames& background, std::size_t cells);
// The frames shown within each kind's span (composed mid-frame: halfway
// to the next frame's time, rounded up; the last one at the nominal rate).
std::vector<std::vector<int>> WantedFrames(const std::vector<Kind>& kinds, const std::vector<int64_t>& shown);
// "{3-7,9}"
std::string Runs(const std::vector<int>& frames);

}  // namespace spans

#endif  // TESTS_E2E_SPAN_TABLE_H
