/*
 * Turns the ordered option and value pairs of a watermark command into a Job, refusing bad input
 * with a JobError. MakeWaterMarkJob is the way in: an image, text or video option starts a Mark
 * through StartMark, and the options after it go to ApplyOption, which changes the newest Mark.
 * When all pairs are read, FinishMark turns each Mark into a LayerSpec; this waits until then
 * because offsets, moves, spans and fades depend on several options at once. Media files are
 * opened only in that second pass, and only for the marks that need it.
 */
#include "cli/watermark_command.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/messages.h"
#include "common/time_text.h"
#include "job/markup_check.h"
#include "quendra/host_api.h"

namespace mxtool {
namespace {

// Throws and doesn't return, so the callers go on below it as if the value were good. A --size of
// 9000 gives "--size 9000: sides must be whole pixels from 1 to 8192".
[[noreturn]] void Refuse(const std::string& option, const std::string& value, const std::string& why) {
  throw JobError("--" + option + " " + Printable(value) + ": " + why);
}

// An empty path stays empty, "-" keeps its meaning as a standard stream, and if the working
// directory can't be read the path stays relative.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/' || path == "-") return path;
  // A URL ("file://...", "http://...") is the host's to read or refuse.
  const std::size_t scheme = path.find("://");
  if (scheme != std::string::npos && scheme > 0 &&
      path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == scheme) {
    return path;
  }
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

struct AnchorName {
  const char* name;
  int32_t h;
  int32_t v;
};
// h runs 0 to 2 from left to right and v runs 3 to 5 from top to bottom. Both inward lambdas take
// near + 1 as the centred axis, so the middle number must stay one above the first. "centre" is a
// second spelling of "center".
constexpr AnchorName kAnchors[] = {
    {"top-left", 0, 3},    {"top", 1, 3},    {"top-right", 2, 3},    {"left", 0, 4},          {"center", 1, 4},
    {"centre", 1, 4},      {"right", 2, 4},  {"bottom-left", 0, 5},  {"bottom", 1, 5},        {"bottom-right", 2, 5},
};

// One watermark while its options are read.
struct Mark {
  // Filled in directly by the options that need nothing else, such as --angle; the fields below
  // wait for FinishMark.
  LayerSpec layer;
  std::string kind;
  int32_t offsetX = 20;
  int32_t offsetY = 20;
  // Tells a typed "20,20" from the default, which matters on a centred axis: there only a given
  // offset applies.
  bool offsetGiven = false;
  int64_t from = 0;
  // Negative means not given, here and for opacity and the two fades; 0 can't serve, as an opacity
  // of 0 is a valid request.
  int64_t to = -1;
  double opacity = -1;
  std::string move;  // --move "TIME:PLACE,...", read once the offset is known
  int64_t fadeIn = -1;
  int64_t fadeOut = -1;
  bool loop = false;
};

// The most pixels an offset or a --move place takes on either axis.
constexpr int32_t kMaxOffset = 16384;

// "X,Y" of whole pixels, each at most kMaxOffset either way; false for
// anything else (digits past any integer among them: never read as one).
bool PixelPair(const std::string& text, int32_t* x, int32_t* y) {
  // Splits at the first comma; a second one lands in the Y part and fails the digit check there.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  const auto one = [](std::string part, int32_t* out) {
    // Spaces around a number, as in "10, 20".
    const std::size_t first = part.find_first_not_of(' ');
    part = first == std::string::npos ? "" : part.substr(first, part.find_last_not_of(' ') - first + 1);
    std::size_t i = part.size() > 0 && (part[0] == '-' || part[0] == '+') ? 1 : 0;
    // Refuses an empty part or a lone sign. At most six digits can reach the sum below, so it
    // stays under 1000000 and can't overflow.
    if (i == part.size() || part.size() - i > 6) return false;
    int32_t value = 0;
    for (; i < part.size(); ++i) {
      if (part[i] < '0' || part[i] > '9') return false;
      value = value * 10 + (part[i] - '0');
    }
    if (value > kMaxOffset) return false;
    *out = part[0] == '-' ? -value : value;
    return true;
  };
  return one(text.substr(0, comma), x) && one(text.substr(comma + 1), y);
}

// The whole text has to be a number: "12px" stops at the p and is refused. strtod also accepts
// "inf" and "nan", which the finite check turns away.
double Number(const std::string& option, const std::string& value) {
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !std::isfinite(number)) Refuse(option, value, "must be a number");
  return number;
}

// ParseTimeText reports text that isn't a time as a negative number, so a result from here is 0 or
// more milliseconds.
int64_t TimeOption(const std::string& option, const std::string& value) {
  const int64_t ms = ParseTimeText(value);
  if (ms < 0) Refuse(option, value, std::string("must be a time: ") + kTimeForms);
  return ms;
}

// Reads one side of --size. A value of -1 marks bad text for ReadSize to refuse; empty text
// returns the untouched default, meaning a side not given.
SideSpec ReadSideText(const std::string& value, bool* percent) {
  SideSpec side;
  if (value.empty()) return side;
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  *percent = *end == '%';
  // Asking for a digit first turns away signs, spaces and "inf", which strtod would accept. After
  // the number only the end, or one % and then the end, may follow: "15%" gives 15 percent, "15%%"
  // is bad.
  if (!std::isdigit(static_cast<unsigned char>(value[0])) || (*end != '\0' && !(*percent && end[1] == '\0'))) {
    side.value = -1;
    return side;
  }
  side.kind = *percent ? SideSpec::Kind::kPercent : SideSpec::Kind::kPixels;
  side.value = number;
  return side;
}

void ReadSize(Mark* mark, const std::string& value) {
  // W, WxH, xH (height alone) or N% (of the video's width; the height keeps the aspect).
  const std::size_t x = value.find('x');
  // "640x360" splits into 640 and 360, "x360" into an empty width and 360, and "640" leaves the
  // height empty.
  const std::string w = x == std::string::npos ? value : value.substr(0, x);
  const std::string h = x == std::string::npos ? "" : value.substr(x + 1);
  bool wPercent = false;
  bool hPercent = false;
  const SideSpec width = ReadSideText(w, &wPercent);
  const SideSpec height = ReadSideText(h, &hPercent);
  // "640x" is refused although "640" is accepted: once the x is there, a height must follow it.
  const bool bad = width.value < 0 || height.value < 0 || (w.empty() && h.empty()) || (x != std::string::npos && h.empty());
  if (bad) Refuse("size", value, "must be W, WxH, xH (pixels) or N% of the video's width");
  for (const SideSpec& side : {width, height}) {
    // The floor comparison refuses fractions such as 100.5. The limit of 8192 lets a side fit in
    // 16 bits and stay clear of the 0xFFFF used below.
    if (side.kind == SideSpec::Kind::kPixels && (side.value < 1 || side.value > 8192 || side.value != std::floor(side.value))) {
      Refuse("size", value, "sides must be whole pixels from 1 to 8192");
    }
    if (side.kind == SideSpec::Kind::kPercent && !(side.value > 0 && side.value <= 1000)) {
      Refuse("size", value, "a percentage must be above 0 and at most 1000");
    }
  }
  LayerSpec& layer = mark->layer;
  layer.width = width;
  layer.height = height;
  // The placement takes only pixels: a percentage or a missing side becomes 0xFFFF here, while the
  // exact request stays in layer.width and layer.height.
  layer.layout.placement.width = width.kind == SideSpec::Kind::kPixels ? static_cast<uint16_t>(width.value) : 0xFFFF;
  layer.layout.placement.height = height.kind == SideSpec::Kind::kPixels ? static_cast<uint16_t>(height.value) : 0xFFFF;
}

// Sets what holds when no further option follows: anchored bottom right, no size in pixels,
// duration -1. Text goes into html under the fixed "text:" url; other kinds store an absolute
// path.
Mark StartMark(const std::string& kind, const std::string& value) {
  Mark mark;
  mark.kind = kind;
  if (value.empty()) Refuse(kind, value, "needs a value");
  if (kind == "text") {
    mark.layer.url = "text:";
    mark.layer.html = value;
  } else {
    mark.layer.url = Absolute(value);
  }
  Quendra::ClipLayout& l = mark.layer.layout;
  l.duration = -1;
  l.zIndex = UINT32_MAX;
  l.placement.hAnchor = Quendra::Anchor::kRight;
  l.placement.vAnchor = Quendra::Anchor::kBottom;
  l.placement.width = 0xFFFF;
  l.placement.height = 0xFFFF;
  return mark;
}

// Each call checks one value and stores it, so a repeated option for the same mark replaces the
// earlier value. Checks that involve two options are left to FinishMark, where the order typed no
// longer matters.
void ApplyOption(Mark* mark, const std::string& option, const std::string& value) {
  Quendra::FramePlacement& p = mark->layer.layout.placement;
  if (option == "anchor") {
    for (const AnchorName& anchor : kAnchors) {
      if (value == anchor.name) {
        p.hAnchor = anchor.h;
        p.vAnchor = anchor.v;
        return;
      }
    }
    Refuse(option, value, "must be one of top-left, top, top-right, left, center, right, bottom-left, bottom, bottom-right");
  } else if (option == "offset") {
    int32_t x = 0;
    int32_t y = 0;
    if (!PixelPair(value, &x, &y)) Refuse(option, value, "must be X,Y in pixels (at most 16384 each way)");
    mark->offsetX = x;
    mark->offsetY = y;
    mark->offsetGiven = true;
  } else if (option == "size") {
    ReadSize(mark, value);
  } else if (option == "from") {
    mark->from = TimeOption(option, value);
  } else if (option == "to") {
    mark->to = TimeOption(option, value);
  } else if (option == "opacity") {
    const double opacity = Number(option, value);
    if (opacity < 0 || opacity > 1) Refuse(option, value, "must be from 0 to 1");
    mark->opacity = opacity;
  } else if (option == "fade-in") {
    mark->fadeIn = TimeOption(option, value);
  } else if (option == "fade-out") {
    mark->fadeOut = TimeOption(option, value);
  } else if (option == "move") {
    // FinishMark takes an empty move string as no --move at all, so an empty value has to be
    // refused here.
    if (value.empty()) Refuse(option, value, "needs TIME:PLACE,... (PLACE an anchor name or X,Y)");
    mark->move = value;
  } else if (option == "bounce") {
    const double speed = Number(option, value);
    // The lower bound keeps a given speed above 0, which is how FinishMark knows that --bounce was
    // used.
    if (!(speed >= 1 && speed <= 100000)) Refuse(option, value, "must be a speed from 1 to 100000 pixels per second");
    mark->layer.bounce = speed;
  } else if (option == "jump") {
    const int64_t every = TimeOption(option, value);
    // The range keeps the cast below from losing anything, and keeps 0 free to mean no --jump.
    if (every < 1 || every > INT32_MAX) Refuse(option, value, "must be a time above 0 (the watermark moves that often)");
    mark->layer.jump = static_cast<int32_t>(every);
  } else if (option == "tile") {
    int32_t x = 0;
    int32_t y = 0;
    if (!PixelPair(value, &x, &y) || x < 16 || y < 16) {
      Refuse(option, value, "must be X,Y: the pixels between neighbouring copies, 16 to 16384 each");
    }
    mark->layer.tile.on = true;
    mark->layer.tile.spacingX = x;
    mark->layer.tile.spacingY = y;
  } else if (option == "angle") {
    const double angle = Number(option, value);
    if (!(angle >= -360 && angle <= 360)) Refuse(option, value, "must be degrees from -360 to 360 (clockwise)");
    mark->layer.angle = angle;
  } else if (option == "loop") {
    // The kind is known already, because the option that started the mark comes first.
    if (mark->kind != "video") Refuse(option, value, "only a --video watermark loops");
    mark->loop = true;
  } else {
    Refuse(option, value, "is not a watermark option");
  }
}

// --move "0s:top-left,4s:10,20,8s:bottom-right": a key per TIME:PLACE, a
// PLACE an anchor (the mark's offset inward from it) or X,Y from the top-left.
std::vector<KeyFrame> MoveKeys(const Mark& mark) {
  const std::string& value = mark.move;
  std::vector<std::string> items;
  std::size_t from = 0;
  for (;;) {
    // Commas separate keys and also X from Y. "0s:top-left,4s:10,20,8s:bottom-right" gives four
    // tokens; "20" has no colon, so it joins "4s:10" to make "4s:10,20", leaving three keys.
    const std::size_t comma = value.find(',', from);
    const std::string token = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    // A token without a time is the Y of the X before it.
    if (token.find(':') == std::string::npos && !items.empty()) items.back() += "," + token;
    else items.push_back(token);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  std::vector<KeyFrame> keys;
  for (const std::string& item : items) {
    // The last colon is the separator, since a time such as 00:01:02.500 holds colons of its own.
    const std::size_t colon = item.rfind(':');
    if (colon == std::string::npos) Refuse("move", item, "must be TIME:PLACE (e.g. 4s:bottom-right or 4s:100,50)");
    const int64_t ms = ParseTimeText(item.substr(0, colon));
    if (ms < 0 || ms > INT32_MAX) Refuse("move", item, "must start with a time: milliseconds, 1.5s or 00:01:02.500");
    KeyFrame key;
    key.time = static_cast<int32_t>(ms);
    const std::string place = item.substr(colon + 1);
    int32_t x = 0;
    int32_t y = 0;
    bool named = false;
    for (const AnchorName& anchor : kAnchors) {
      if (place != anchor.name) continue;
      named = true;
      key.hAnchor = anchor.h;
      key.vAnchor = anchor.v;
      // With the default offset of 20,20, top-left gives 20,20 and bottom-right gives -20,-20,
      // while top gives 0,20 because its horizontal axis is centred.
      const auto inward = [&](int32_t a, int32_t near, int32_t offset) {
        if (a == near) return offset;
        if (a == near + 1) return mark.offsetGiven ? offset : 0;
        return -offset;
      };
      key.x = inward(anchor.h, Quendra::Anchor::kLeft, mark.offsetX);
      key.y = inward(anchor.v, Quendra::Anchor::kTop, mark.offsetY);
    }
    if (!named) {
      if (!PixelPair(place, &x, &y)) {
        Refuse("move", item,
               "the place must be an anchor name (top-left, ..., bottom-right) or X,Y in pixels (at most 16384 each way)");
      }
      key.hAnchor = Quendra::Anchor::kLeft;
      key.vAnchor = Quendra::Anchor::kTop;
      key.x = x;
      key.y = y;
    }
    // Equal times are refused too, so the keys come out strictly in order.
    if (!keys.empty() && key.time <= keys.back().time) Refuse("move", item, "times must increase");
    keys.push_back(key);
  }
  return keys;
}

// The background's length in ms from its header, or -1.
int64_t VideoLength(const std::string& input) {
  const std::string file = qhost::SourceFile(input);
  // Standard input isn't opened: what a probe read from a pipe would be gone for the render.
  if (input == "-" || file.empty()) return -1;
  AVFormatContext* context = nullptr;
  std::string error;
  if (qhost::OpenMediaInput(file, false, &context, &error) < 0) return -1;
  int64_t length = -1;
  // FFmpeg gives the duration in microseconds; an unknown or zero one leaves the result at -1.
  if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration > 0) length = context->duration / 1000;
  avformat_close_input(&context);
  return length;
}

// Whether the file's video is one picture (a still image, or a video of one
// frame); false when it cannot be read (the render says why).
bool OnePicture(const std::string& url) {
  const std::string file = qhost::SourceFile(url);
  if (file.empty()) return false;
  AVFormatContext* context = nullptr;
  std::string error;
  if (qhost::OpenMediaInput(file, false, &context, &error) < 0) return false;
  int pictures = 0;
  const int stream = avformat_find_stream_info(context, nullptr) >= 0
                         ? av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                         : -1;
  if (stream >= 0) {
    AVPacket* packet = av_packet_alloc();
    // Stops at the second picture, so a long video isn't read to its end just to learn that it has
    // more than one.
    while (packet && pictures < 2 && av_read_frame(context, packet) >= 0) {
      if (packet->stream_index == stream) ++pictures;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&context);
  return pictures == 1;
}

// Turns a fully read Mark into the layer of the job. The index serves only the label in messages;
// the input is opened only for a fade-out without --to.
LayerSpec FinishMark(Mark& mark, std::size_t index, const std::string& input) {
  LayerSpec layer = mark.layer;
  // Named as the job's own messages name it (watermarks[0]), with the option
  // that started it.
  const std::string label = "watermarks[" + std::to_string(index) + "] (--" + mark.kind + ")";
  Quendra::ClipLayout& l = layer.layout;
  Quendra::FramePlacement& p = l.placement;
  // Offsets point inward from the anchored edges; on a centred axis the
  // default is none and a given offset moves right or down.
  const auto inward = [&](int32_t anchor, int32_t near, int32_t offset) {
    if (anchor == near) return offset;
    if (anchor == near + 1) return mark.offsetGiven ? offset : 0;
    return -offset;
  };
  // Offsets are limited to 16384 either way, so the narrowing to 16 bits loses nothing.
  p.x = static_cast<int16_t>(inward(p.hAnchor, Quendra::Anchor::kLeft, mark.offsetX));
  p.y = static_cast<int16_t>(inward(p.vAnchor, Quendra::Anchor::kTop, mark.offsetY));
  if (!mark.move.empty()) layer.keyframes = MoveKeys(mark);
  // Adds up the ways of moving that were asked for: --bounce with --jump gives 0 + 1 + 1 = 2 and
  // is refused.
  if (int{!layer.keyframes.empty()} + int{layer.bounce > 0} + int{layer.jump > 0} > 1) {
    throw JobError(label + ": --move, --bounce and --jump each move a watermark their own way: give one");
  }
  if (layer.tile.on && (!layer.keyframes.empty() || layer.bounce > 0 || layer.jump > 0)) {
    throw JobError(label + ": a --tile watermark covers the frame and does not move");
  }
  // Has to come before the casts to 32 bits below, which would otherwise cut a larger time.
  if (mark.from > INT32_MAX || mark.to > INT32_MAX || mark.fadeIn > INT32_MAX || mark.fadeOut > INT32_MAX) {
    throw JobError(label + ": times must stay below 2147483648 ms");
  }
  l.start = static_cast<int32_t>(mark.from);
  int64_t length = -1;
  if (mark.to >= 0) {
    // Equal times are refused as well, so the length below is at least 1 ms; --from 2s with --to
    // 5s gives 3000.
    if (mark.to <= mark.from) throw JobError(label + ": --to must be after --from");
    length = mark.to - mark.from;
    l.duration = static_cast<int32_t>(length);
    // A picture or text is one frame: repeated, it is held for the span.
    l.loop = mark.loop || mark.kind != "video" ? 1 : 0;
  } else if (mark.kind == "video" && OnePicture(layer.url)) {
    // Shown once to its own end, one picture would be gone after a frame.
    Warn(label + ": " + Printable(layer.url) + " is one still picture: shown for the whole span, as --image shows it");
  } else if (mark.kind == "video") {
    // Looping: repeated to the video's end; otherwise shown once, to its own end.
    l.duration = mark.loop ? -1 : -2;
    l.loop = mark.loop ? 1 : 0;
  }
  if (mark.opacity >= 0) {
    EffectSpec effect;
    effect.name = "Opacity";
    // Scales 0..1 to 0..255 with rounding, so 0.5 gives 127.5 and becomes "128".
    effect.properties = {{"alpha", std::to_string(std::lround(mark.opacity * 255))}};
    layer.effects.push_back(effect);
  }
  // A fade of 0 adds no effect, just as if the option weren't there.
  if (mark.fadeIn > 0) {
    EffectSpec effect;
    effect.name = "FadeIn";
    effect.duration = static_cast<int32_t>(mark.fadeIn);
    effect.properties = {{"duration", std::to_string(effect.duration)}};
    layer.effects.push_back(effect);
  }
  if (mark.fadeOut > 0) {
    // Without --to the span runs to the end of the background: a video of 10000 ms and --from 2s
    // give a length of 8000.
    if (length < 0) {
      const int64_t video = VideoLength(input);
      if (video < 0) throw JobError(label + ": --fade-out needs --to (the video's length is not known)");
      length = video - mark.from;
    }
    if (length <= 0) throw JobError(label + ": --fade-out: the watermark starts after the video ends");
    EffectSpec effect;
    effect.name = "FadeOut";
    // A fade longer than the span is cut to it, so the start below can't go negative. With a
    // length of 3000 and a fade of 500, the fade starts at 2500, counted from the start of the
    // watermark.
    effect.duration = static_cast<int32_t>(std::min(mark.fadeOut, length));
    effect.start = static_cast<int32_t>(length - effect.duration);
    effect.properties = {{"duration", std::to_string(effect.duration)}};
    layer.effects.push_back(effect);
  }
  return layer;
}

}  // namespace

// Both passes keep the order typed, so the layers stand in the job in the order their marks were
// started.
Job MakeWaterMarkJob(const WaterMarkCommand& command) {
  if (command.input.empty()) throw JobError("no input video");
  Job job;
  job.kind = JobKind::kWaterMark;
  job.processor = "VideoWaterMarkEffects";
  job.background.isVideo = true;
  job.background.video = Absolute(command.input);
  job.output = command.output;
  job.output.file = Absolute(job.output.file);
  job.deinterlace = command.deinterlace;
  job.seed = command.seed;
  std::vector<Mark> marks;
  for (const auto& [option, value] : command.marks) {
    if (option == "image" || option == "text" || option == "video") {
      marks.push_back(StartMark(option, value));
    } else if (marks.empty()) {
      Refuse(option, value, "comes before any --image, --text or --video it could apply to");
    } else {
      ApplyOption(&marks.back(), option, value);
    }
  }
  if (marks.empty()) throw JobError("no watermark: give --image FILE, --text MARKUP or --video FILE");
  for (std::size_t i = 0; i < marks.size(); ++i) job.layers.push_back(FinishMark(marks[i], i, command.input));
  // Needs the finished layers, so it comes after the loop that adds them.
  CheckJobMarkup(job);
  return job;
}

}  // namespace mxtool
