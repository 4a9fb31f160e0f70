/*
 * Makes the inputs of the span tests with ffmpeg and works out which frames should show each
 * layer. Kinds lists the layers, JobJson puts entry k of that list into cell k of one job, and
 * WriteBackground makes the black video under them. WantedFrames derives the expected frames from
 * the times ShownMs computes, while DrawnFrames measures them by comparing rendered pictures with
 * the bare background; Runs prints either list for a failure message. Kinds only names media
 * files, so WriteLayerMedia has to write them into the same folder before a job is rendered.
 */
#include "e2e/span_table.h"

#include <cstdlib>
#include <sstream>

namespace spans {
namespace {

// Escapes quotes and backslashes only, so the text must hold no control characters, which JSON
// forbids inside a string.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool WriteLayerMedia(const e2e::TempDir& d) {
  // Three pictures of 330 ms, bright greys; a clip of 99 frames of 10 ms.
  const std::string animation =
      "-f lavfi -i color=c=gray:s=16x16:r=100/33 -vf \"geq=lum='160+40*N':cb=128:cr=128\" -frames:v 3 ";
  // The chain stops at the first ffmpeg run that fails. The clip's luma runs from 150 to 248 and
  // the animations' are 160, 200 and 240, all far above black, so CellDiffers sees every one of
  // their frames.
  return e2e::Ffmpeg("-f lavfi -i color=c=white:s=16x16 -frames:v 1 " + d.File("logo.png")) &&
         e2e::Ffmpeg("-f lavfi -i color=c=white:s=16x16 -frames:v 1 " + d.File("logo.jpg")) &&
         e2e::Ffmpeg(animation + "-loop 0 " + d.File("anim.gif")) &&
         e2e::Ffmpeg(animation + "-plays 0 -f apng " + d.File("anim.apng")) &&
         e2e::Ffmpeg("-f lavfi -i color=c=gray:s=16x16:r=100 -vf \"geq=lum='150+N':cb=128:cr=128\" -frames:v 99 "
                     "-c:v ffv1 " + d.File("clip.mkv"));
}

std::vector<Kind> Kinds(const e2e::TempDir& dir) {
  const std::string text = "text:t?size=12&color=ffffff";
  // The order sets the cell: entry k is drawn from x = 16 k, so "gif", the fourth, takes x 48 to
  // 63. The 224-pixel picture has room for 14 entries.
  return {
      {"png", dir.File("logo.png"), "", false, kDuration, false, "", 0, 0, ""},
      {"png looped", dir.File("logo.png"), "", true, kDuration, false, "", 0, 0, ""},
      {"jpeg", dir.File("logo.jpg"), "", false, kDuration, false, "", 0, 0, ""},
      {"gif", dir.File("anim.gif"), "", false, kOwnLength, true, "", 0, 0, ""},
      {"gif looped", dir.File("anim.gif"), "", true, kDuration, false, "", 0, 0, ""},
      {"apng", dir.File("anim.apng"), "", false, kOwnLength, true, "", 0, 0, ""},
      {"text", text, "<b>X</b>", false, kDuration, false, "", 0, 0, ""},
      {"text looped", text, "<b>X</b>", true, kDuration, false, "", 0, 0, ""},
      {"text with a field", text, "<b>{frame}</b>", false, kDuration, false, "", 0, 0, ""},
      {"video", dir.File("clip.mkv"), "", false, kOwnLength, true, "", 0, 0, ""},
      {"video looped", dir.File("clip.mkv"), "", true, kDuration, false, "", 0, 0, ""},
      // An effect's span: hidden from 300 ms to 700 ms into the layer.
      // Ending with its source 20 ms before the others: inside a frame's
      // first half on some rates (where a frame shown before that end is
      // composed after it), on an edge on others.
      {"video from 20 ms in", dir.File("clip.mkv"), "", false, kOwnLength - 20, true, "", 0, 0, "", 20},
      {"png, an effect's span", dir.File("logo.png"), "", false, kDuration, false,
       R"([{"name": "Opacity", "start": 300, "duration": 400, "properties": {"alpha": 0}}])", 300, 700, ""},
  };
}

std::string JobJson(const std::string& background, const std::vector<Kind>& kinds, const std::string& list) {
  std::ostringstream job;
  job << "{";
  if (!background.empty()) job << R"("background": {"video": )" << JsonText(background) << "}, ";
  job << JsonText(list) << ": [";
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const Kind& kind = kinds[k];
    job << (k ? ", " : "") << R"({"url": )" << JsonText(kind.url);
    if (!kind.html.empty()) job << R"(, "html": )" << JsonText(kind.html);
    // y is 8 and the size 16x16 because CellDiffers and CellCovered read exactly rows 8 to 23 of
    // each cell; change them together.
    job << R"(, "hAnchor": "left", "vAnchor": "top", "x": )" << k * kCell << R"(, "y": 8, "width": 16, "height": 16)"
        << R"(, "start": )" << kStart << R"(, "duration": )" << kDuration << R"(, "loop": )"
        << (kind.loop ? "true" : "false");
    // Effects and transition are already JSON and go in as they are, without JsonText.
    if (!kind.effects.empty()) job << R"(, "effects": )" << kind.effects;
    if (!kind.transition.empty()) job << R"(, "transition": )" << kind.transition;
    if (kind.sourceOffset != 0) job << R"(, "sourceOffset": )" << kind.sourceOffset;
    job << "}";
  }
  return job.str() + "]}";
}

const Rate kRates[6] = {
    {"23.976", "24000/1001", 24000, 1001, false}, {"25", "25", 25, 1, false},
    {"29.97", "30000/1001", 30000, 1001, false},  {"50", "50", 50, 1, false},
    {"59.94", "60000/1001", 60000, 1001, false},  {"variable (30, 50 ms)", "25", 25, 1, true},
};

namespace {
// Whole frames that fit into the background's length, rounded down: at 24000/1001 that is 71, at
// 25 it is 75. The variable rate averages 40 ms a frame, (30 + 50) / 2, which gives 75 too.
int FrameCount(const Rate& rate) {
  return rate.variable ? kBackgroundMs / 40 : static_cast<int>(int64_t{kBackgroundMs} * rate.num / (1000 * rate.den));
}
}  // namespace

bool WriteBackground(const Rate& rate, const std::string& path) {
  // Odd frames come 10 ms early, so the times run 0, 30, 80, 110, 160. Passthrough keeps these
  // times where a constant-rate output would even them out.
  const std::string retime =
      rate.variable ? "-vf \"settb=1/1000,setpts='40*N-10*mod(N,2)'\" -fps_mode passthrough -r 1000 " : "";
  return e2e::Ffmpeg("-f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                     ":r=" + rate.lavfiRate + " -frames:v " +
                     std::to_string(FrameCount(rate)) + " " + retime + "-c:v ffv1 " + path);
}

std::vector<int64_t> ShownMs(const Rate& rate) {
  std::vector<int64_t> shown;
  for (int64_t i = 0; i < FrameCount(rate); ++i) {
    // Matroska keeps whole ms, rounded.
    shown.push_back(rate.variable ? 40 * i - 10 * (i % 2) : (2000 * i * rate.den + rate.num) / (2 * rate.num));
  }
  return shown;
}

// One pixel more than 12 luma levels away is enough, so a thin text counts as drawn while small
// rounding differences do not. Both pictures must start with a luma plane kWidth wide.
bool CellDiffers(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int cell) {
  for (int y = 8; y < 8 + kCell; ++y) {
    for (int x = cell * kCell; x < (cell + 1) * kCell; ++x) {
      if (std::abs(a[y * kWidth + x] - b[y * kWidth + x]) > 12) return true;
    }
  }
  return false;
}

// The frames on which each cell differs from the background.
bool CellCovered(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int cell) {
  for (int y = 8; y < 8 + kCell; ++y) {
    for (int x = cell * kCell; x < (cell + 1) * kCell; ++x) {
      if (std::abs(a[y * kWidth + x] - b[y * kWidth + x]) <= 12) return false;
    }
  }
  return true;
}

std::vector<std::vector<int>> DrawnFrames(const Frames& out, const Frames& background, std::size_t cells) {
  std::vector<std::vector<int>> drawn(cells);
  // Stops at the shorter of the two lists. Frame numbers come out ascending, as Runs needs them.
  for (std::size_t i = 0; i < out.size() && i < background.size(); ++i) {
    for (std::size_t c = 0; c < cells; ++c) {
      if (CellDiffers(out[i], background[i], static_cast<int>(c))) drawn[c].push_back(static_cast<int>(i));
    }
  }
  return drawn;
}

std::string Runs(const std::vector<int>& frames) {
  std::string text;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Skips a frame with neighbours on both sides, so only the ends of a run are written. For 3,
    // 4, 5, 6, 7, 9: 3 is written, 4 to 6 are skipped, 7 adds "-7" and 9 adds ",9". An empty list
    // gives "{}".
    if (i > 0 && frames[i] == frames[i - 1] + 1 && i + 1 < frames.size() && frames[i + 1] == frames[i] + 1) continue;
    if (i > 0) text += frames[i] == frames[i - 1] + 1 ? "-" : ",";
    text += std::to_string(frames[i]);
  }
  return "{" + text + "}";
}

std::vector<std::vector<int>> WantedFrames(const std::vector<Kind>& kinds, const std::vector<int64_t>& shown) {
  std::vector<std::vector<int>> want(kinds.size());
  for (std::size_t c = 0; c < kinds.size(); ++c) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
      // The last frame has no successor, so the first gap stands in for its length, or 40 ms when
      // it is the only frame.
      const int64_t next = i + 1 < shown.size() ? shown[i + 1] : shown[i] + (shown.size() > 1 ? shown[1] - shown[0] : 40);
      const int64_t composed = (shown[i] + next + 1) / 2;
      // A source's end is tested at the composition time. At 25 fps the frame shown at 1960 ms is
      // composed at 1980, which is 970 ms into the layer: the clip 970 ms long is over there,
      // though 1960 itself lies only 950 ms in.
      if (kinds[c].bySource && composed - kStart >= kinds[c].drawnFor) continue;
      // The start is tested at the shown time instead: at 25 fps the frame at 1000 ms is composed
      // at 1020, after the start at 1010, yet must stay empty because it is shown 10 ms before it.
      const int64_t local = shown[i] - kStart;
      const bool hidden = local >= kinds[c].hiddenFrom && local < kinds[c].hiddenUntil;
      if (local >= 0 && local < kinds[c].drawnFor && !hidden) want[c].push_back(static_cast<int>(i));
    }
  }
  return want;
}

}  // namespace spans
