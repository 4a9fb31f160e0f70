// Any input is a sequence of calls on a compositor and a watermark processor
// over the fake host: every operation of their interfaces, with valid and
// invalid arguments (null pointers, huge and negative indices and times),
// sources that fail, end early, repeat or deliver zero-duration frames,
// processors of every mode, allocations that fail, and frames composed in
// between. After every call the model of both processors is consistent and a
// failed call has said why in the sink; at the end every object the module was
// given has been released exactly once (the fake registry aborts on a second
// Release or a use after Release).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fakes/failing_alloc.h"
#include "fakes/fake_host.h"
#include "fuzz_failures.h"
#include "fuzz_input.h"
#include "model_checker.h"
#include "quendra/montarix.h"

namespace {

namespace F = Quendra::PixelFormat;
using Quendra::ClipLayout;
using Quendra::FramePlacement;

// URLs as the caller gives them; the manager receives each with ?astreamid=-1.
const char* const kUrls[] = {"v420", "vrgb", "still", "zero", "flaky", "short", "fail", "quiet",
                             "novideo", "html", "unknown", "s0", "s1", "s2", "s3", nullptr};
// Besides the names RegisterHost sets up, this holds one it leaves out, an empty one and null.
// CompositeCall also uses the list for property names and values.
const char* const kProcNames[] = {"inplace", "copyfirst", "copy", "oddmode", "fails", "quietfail",
                                  "unknown", "VideoComposite", "", nullptr};
// Asked of the compositor only, including the interface that the session takes from the watermark
// processor.
const char* const kInterfaceNames[] = {"IVideoProc", "IMontarix", "IMontarixClipEffect", "IVideoCompositeTransition",
                                       "IVideoWaterMarkEffects", "IAVProc", "", nullptr};

// Everything one input works on. composite and waterMark are released by hand at the end of the
// run; the four other interface pointers come from their GetInterface and are not released
// separately. The manager has to outlive both processors.
struct Session {
  fakes::FakeManager manager;
  Quendra::IVideoProc* composite = nullptr;
  Quendra::IMontarix* clips = nullptr;
  Quendra::IMontarixClipEffect* effects = nullptr;
  Quendra::IVideoCompositeTransition* transitions = nullptr;
  Quendra::IVideoProc* waterMark = nullptr;
  Quendra::IVideoWaterMarkEffects* marks = nullptr;
  // IDs are added here and not taken out when a clip or effect is removed, so later calls also try
  // IDs that have gone stale.
  std::vector<int32_t> clipIds;
  std::vector<int32_t> effectIds;
  // The last ID that AddClip returned, kept to check that the next one is larger.
  int32_t newestClipId = -1;
  int32_t newestEffectId = -1;
  // Holds at most four frames; Frame drops the oldest when a fifth arrives.
  std::vector<fakes::FramePtr> frames;
  Quendra::IVideoFrame* lastCopy = nullptr;  // owned by the processor that returned it
};

// Allocations fail only inside the plug-in's calls, never in the harness.
long failAllocationsAfter = -1;
// A destructor does the disarming, so it happens after the result has been computed and also when
// the call leaves by an exception.
struct Disarm {
  ~Disarm() { fakes::StopFailingAllocations(); }
};
// Arms the allocation failure right before the call and disarms it right after. A negative
// failAllocationsAfter leaves allocation alone.
template <typename Call>
auto Guarded(Call call) -> decltype(call()) {
  if (failAllocationsAfter >= 0) fakes::FailAllocationsAfter(failAllocationsAfter);
  Disarm disarm;
  return call();
}
// The whole expression goes into the lambda, so its arguments are evaluated while failures are
// armed. Whatever allocates in the harness, such as Frame, MakeParams or Text, must run before
// CALL and pass its result in.
#define CALL(expr) Guarded([&] { return expr; })

void Check(bool ok, const char* what) {
  if (!ok) fuzz::Fail(what);
}

// Draws up to six frames from the input. A count of zero is allowed and registers a source with no
// frames at all.
std::vector<fakes::FrameSpec> Scripted(fuzz::Input& in) {
  // Formats the fake converters read.
  static const int32_t formats[] = {F::kYuv420, F::kBgra32, F::kYuva444, F::kRgb24, F::kYuv422, F::kYuv444};
  std::vector<fakes::FrameSpec> frames;
  const int count = static_cast<int>(in.Between(0, 6));
  int32_t time = static_cast<int32_t>(in.Between(-50, 50));
  for (int i = 0; i < count; ++i) {
    // A quarter of the draws force a zero duration; the others may still come out as zero, since
    // their range starts there.
    const int32_t duration = static_cast<int32_t>(in.Between(0, 3) == 0 ? 0 : in.Between(0, 200));
    fakes::FrameSpec drawn{time,
                          duration,
                          in.Pick(formats),
                          static_cast<int32_t>(in.Between(1, 24)),
                          static_cast<int32_t>(in.Between(1, 24)),
                          {in.Byte(), in.Byte(), in.Byte(), in.Byte()}};
    drawn.topDown = in.Coin();
    frames.push_back(drawn);
    // Mostly forward, sometimes repeating a time or going back.
    time += static_cast<int32_t>(in.Between(-20, 120));
  }
  return frames;
}

// Registers the fixed sources and processors, then four sources scripted by the input. Only those
// four consume bytes, so an input begins with its scripts and the calls follow. The URL "unknown"
// and the processor name "unknown" are left unregistered on purpose of the name lists above.
void RegisterHost(Session& s, fuzz::Input& in) {
  fakes::FakeManager& m = s.manager;
  const auto url = [](const char* name) { return std::string(name) + "?astreamid=-1"; };
  m.AddSource(url("v420"), fakes::EvenFrames(5, 40, F::kYuv420, 20, 18, {90, 100, 110, 0}));
  m.AddSource(url("vrgb"), fakes::EvenFrames(4, 33, F::kBgra32, 17, 16, {10, 200, 30, 128}),
              [](fakes::FakeSource& source) { source.SetFramePadding(3); });
  m.AddSource(url("still"), fakes::EvenFrames(1, 40, F::kYuva444, 16, 16, {200, 128, 128, 255}));
  m.AddSource(url("zero"), fakes::EvenFrames(3, 0, F::kYuv420, 16, 16, {50, 60, 70, 0}));
  m.AddSource(url("flaky"), fakes::EvenFrames(4, 25, F::kYuv420, 16, 16, {1, 2, 3, 0}),
              [](fakes::FakeSource& source) { source.FailNextReads(3, fakes::FakeSource::Miss::kTrueWithoutFrame); });
  // Says it lasts longer than its frames: it ends early.
  m.AddSource(url("short"), fakes::EvenFrames(2, 40, F::kYuv420, 16, 16, {5, 6, 7, 0}),
              [](fakes::FakeSource& source) { source.SetDuration(10000); });
  m.FailSource(url("fail"), true);
  m.FailSource(url("quiet"), false);
  m.NoVideoSource(url("novideo"));
  m.AddSource(url("html"), fakes::EvenFrames(2, 100, F::kBgra32, 16, 16, {9, 9, 9, 200}),
              [](fakes::FakeSource& source) { source.EnableHtmlRender(); });
  for (const char* name : {"s0", "s1", "s2", "s3"}) m.AddSource(url(name), Scripted(in));

  m.AddFakeProc("inplace", Quendra::ProcessMode::kInPlace, [](fakes::FakeProc& p) { p.Declare("duration"); });
  m.AddFakeProc("copyfirst", Quendra::ProcessMode::kCopyFirst, [](fakes::FakeProc& p) { p.Declare("duration"); });
  m.AddFakeProc("copy", Quendra::ProcessMode::kCopy, [](fakes::FakeProc& p) { p.Declare("duration"); });
  m.AddFakeProc("oddmode", 7);
  m.FailProc("fails", true);
  m.FailProc("quietfail", false);
  // The module's own factory serves this name, so a compositor can be added as an effect or
  // transition inside another one. The lambda holds the manager by reference.
  m.AddProc("VideoComposite", [&m] { return CreateVideoProc(&m, "VideoComposite"); });
}

// One draw in eight is an extreme value, one in eight is negative, and the rest lie between 0 and
// 3000. The limits of int32_t are there to exercise sums such as start plus duration.
int32_t Time(fuzz::Input& in) {
  static const int32_t special[] = {INT32_MIN, INT32_MIN + 1, -2, -1, 0, 1, INT32_MAX, INT32_MAX - 1};
  switch (in.Between(0, 7)) {
    case 0: return in.Pick(special);
    case 1: return static_cast<int32_t>(in.Between(-3000, -1));
    default: return static_cast<int32_t>(in.Between(0, 3000));
  }
}

// Composition times stay near the timeline: a clip that repeats a short source
// reads pass by pass up to the time composed, so far jumps only cost time.
int32_t FrameTime(fuzz::Input& in) {
  // One time in sixteen the kFrameTime constant is passed instead of a drawn time. An exhausted
  // input reads as zero and ends up here.
  if (in.Between(0, 15) == 0) return Quendra::kFrameTime;
  return static_cast<int32_t>(in.Between(-100, 3000));
}

// An odd byte picks a special value and an even one a plain duration from 0 to 2000.
int32_t Duration(fuzz::Input& in) {
  static const int32_t special[] = {-2, -1, 0, 1, INT32_MAX, INT32_MIN};
  return in.Coin() ? in.Pick(special) : static_cast<int32_t>(in.Between(0, 2000));
}

// Small values have a chance of hitting an existing entry, while the large ones lie far past the
// end of any list a run can build.
uint32_t Index(fuzz::Input& in) {
  static const uint32_t special[] = {0, 1, 2, 3, 1000, 0x7FFFFFFF, 0xFFFFFFFF};
  return in.Coin() ? in.Pick(special) : static_cast<uint32_t>(in.Between(0, 8));
}

uint16_t Side(fuzz::Input& in) {
  // 0xFFFF is passed on as it is, but 0xFFFE comes out as 64, so it never reaches a call.
  static const uint16_t special[] = {0, 1, 15, 16, 17, 0xFFFF, 0xFFFE};
  if (in.Coin()) {
    const uint16_t side = in.Pick(special);
    // 0xFFFE would make a picture of 4 G pixels; the fake host refuses such sizes.
    return side == 0xFFFE ? 64 : side;
  }
  return static_cast<uint16_t>(in.Between(16, 64));
}

// Each coordinate is drawn near the origin half the time and from the full 16-bit range otherwise.
// x and y decide this separately, so one can be far out while the other is close.
FramePlacement Placement(fuzz::Input& in) {
  FramePlacement p{};
  p.x = static_cast<int16_t>(in.Coin() ? in.Between(-40, 40) : in.Between(INT16_MIN, INT16_MAX));
  p.y = static_cast<int16_t>(in.Coin() ? in.Between(-40, 40) : in.Between(INT16_MIN, INT16_MAX));
  p.hAnchor = static_cast<int32_t>(in.Between(-1, 6));
  p.vAnchor = static_cast<int32_t>(in.Between(-1, 6));
  p.width = Side(in);
  p.height = Side(in);
  return p;
}

// Each field is read in its own statement. That fixes the order in which the input bytes are used,
// so a saved input always decodes to the same layout.
ClipLayout Layout(fuzz::Input& in) {
  ClipLayout layout{};
  layout.start = Time(in);
  layout.duration = Duration(in);
  layout.sourceOffset = in.Coin() ? 0 : Time(in);
  layout.zIndex = Index(in);
  layout.loop = static_cast<int32_t>(in.Between(-1, 7));
  layout.placement = Placement(in);
  return layout;
}

// Three draws in four take an ID handed out earlier, if there is one. The rest take a fixed value,
// which may by chance be a valid ID as well.
int32_t ClipId(Session& s, fuzz::Input& in) {
  if (!s.clipIds.empty() && in.Between(0, 3) != 0) return s.clipIds[in.Between(0, s.clipIds.size() - 1)];
  static const int32_t others[] = {-1, 0, 1, 1000, INT32_MIN, INT32_MAX};
  return in.Pick(others);
}

int32_t EffectId(Session& s, fuzz::Input& in) {
  if (!s.effectIds.empty() && in.Between(0, 3) != 0) return s.effectIds[in.Between(0, s.effectIds.size() - 1)];
  static const int32_t others[] = {-1, 0, 1, 1000, INT32_MIN, INT32_MAX};
  return in.Pick(others);
}

// Returns a frame that the caller does not own: null, the last copy a processor returned, a new
// frame or one of the kept ones. The pointer has to be used before the next call of Frame, which
// may drop it from the list.
Quendra::IVideoFrame* Frame(Session& s, fuzz::Input& in) {
  const int64_t choice = in.Between(0, 9);
  if (choice == 0) return nullptr;
  // Without a last copy this choice falls through to a kept frame, or to a new one when none is
  // kept.
  if (choice == 1 && s.lastCopy != nullptr) return s.lastCopy;
  if (choice == 2 || s.frames.empty()) {
    static const int32_t formats[] = {F::kYuv420, F::kYvu420, F::kYuva420, F::kYuv422, F::kYuv444, F::kYuv410,
                                      F::kYuv411, F::kYuva444, F::kBgra32,  F::kBgr24,  F::kRgb24,  F::kYuyv422,
                                      F::kRgb565, F::kRgba64};
    fakes::FramePtr frame = fakes::MakeFrame(in.Pick(formats), static_cast<int32_t>(in.Between(1, 48)),
                                             static_cast<int32_t>(in.Between(1, 48)), in.Coin(),
                                             static_cast<int32_t>(in.Between(0, 5)));
    frame->SetTime(FrameTime(in));
    s.frames.push_back(std::move(frame));
    // Removes from the front, so the frame just added at the back survives and can be returned.
    if (s.frames.size() > 4) s.frames.erase(s.frames.begin());
    return s.frames.back().get();
  }
  return s.frames[in.Between(0, s.frames.size() - 1)].get();
}

// Parameter lists: null, empty, or names with values (names may repeat).
struct Params {
  // Owns the characters that values points to. The entries of names point to string literals and
  // need no owner.
  std::vector<std::string> texts;
  std::vector<const char*> names, values;
  // An empty list becomes a null pointer explicitly, because data() of an empty vector need not be
  // null.
  const char* const* Names() const { return names.empty() ? nullptr : names.data(); }
  const char* const* Values() const { return values.empty() ? nullptr : values.data(); }
};
// Shape 0 gives null for both lists, and shape 1 a names list with just its terminator and null
// values. Shape 2 gives one to four pairs, and shape 3 the same names with null values.
Params MakeParams(fuzz::Input& in) {
  Params p;
  const int64_t shape = in.Between(0, 3);
  if (shape == 0) return p;
  const int count = shape == 1 ? 0 : static_cast<int>(in.Between(1, 4));
  static const char* const names[] = {"duration", "a", "b", "level", "colour"};
  // texts must not grow while the loop runs: moving a short string moves its characters, and the
  // pointers already in values would dangle. Moving the whole vector out on return leaves its
  // elements where they are.
  p.texts.reserve(2 * count);
  for (int i = 0; i < count; ++i) {
    p.names.push_back(in.Pick(names));
    p.texts.push_back(in.Text(12));
    p.values.push_back(p.texts.back().c_str());
  }
  // Ends the names list. values gets no terminator, so its length is known only from names.
  p.names.push_back(nullptr);
  if (shape == 3) p.values.clear();  // names without values: no parameters
  return p;
}

// One call on the compositor; returns whether it reported a failure.
void CompositeCall(Session& s, fuzz::Input& in) {
  // Declared outside the lambda because layoutOrNull returns its address, which must stay valid
  // during the call.
  ClipLayout layout{};
  ClipLayout out{};
  int32_t start = 0, duration = 0;
  const auto layoutOrNull = [&]() -> const ClipLayout* {
    // One call in eight gets a null layout.
    if (in.Between(0, 7) == 0) return nullptr;
    layout = Layout(in);
    return &layout;
  };
  // Failure values must come with an error in the sink.
  const auto failed = [](bool failure, const char* what) {
    // The main loop clears the sink before every call, so a code found here was set by this call.
    if (failure && fakes::SinkCode() == 0) fuzz::Fail(what);
  };
  // Draws 0 to 27; only 27 reaches the default branch.
  switch (in.Between(0, 27)) {
    case 0: {
      const char* url = in.Pick(kUrls);
      const int32_t id = CALL(s.clips->AddClip(url, layoutOrNull()));
      failed(id == -1, "AddClip failed silently");
      // IDs have to rise strictly. After 5, another 5 or a 3 aborts the run, even if clip 5 has
      // been removed in the meantime.
      if (id != -1 && !s.clipIds.empty() && id <= s.newestClipId) fuzz::Fail("a clip ID was handed out again");
      if (id != -1) {
        s.clipIds.push_back(id);
        s.newestClipId = id;
      }
      break;
    }
    case 1: failed(!CALL(s.clips->RemoveClip(ClipId(s, in))), "RemoveClip failed silently"); break;
    case 2: failed(!CALL(s.clips->RemoveClipAt(Index(in))), "RemoveClipAt failed silently"); break;
    // Half the calls pass a null output pointer. A false result is accepted either way, as long as
    // the sink has an error.
    case 3: failed(!CALL(s.clips->GetClipLayout(ClipId(s, in), in.Coin() ? &out : nullptr)), "GetClipLayout"); break;
    case 4: failed(!CALL(s.clips->GetClipLayoutAt(Index(in), in.Coin() ? &out : nullptr)), "GetClipLayoutAt"); break;
    case 5: failed(!CALL(s.clips->SetClipLayout(ClipId(s, in), layoutOrNull())), "SetClipLayout failed silently"); break;
    case 6: failed(!CALL(s.clips->SetClipLayoutAt(Index(in), layoutOrNull())), "SetClipLayoutAt failed silently"); break;
    case 7: Check(CALL(s.clips->GetClipCount()) >= 0, "GetClipCount"); break;
    case 8: failed(CALL(s.clips->GetClipId(Index(in))) == -1, "GetClipId failed silently"); break;
    case 9: failed(CALL(s.clips->GetClipSource(ClipId(s, in))) == nullptr, "GetClipSource failed silently"); break;
    case 10: failed(!CALL(s.clips->ResetClip(ClipId(s, in))), "ResetClip failed silently"); break;
    // The results of the transition calls are dropped here. Their effect is judged by CheckModels,
    // which runs after every call.
    case 11: CALL(s.transitions->SetTransition(ClipId(s, in), Time(in), Duration(in), in.Pick(kProcNames))); break;
    case 12: CALL(s.transitions->SetTransitionTiming(ClipId(s, in), Time(in), Duration(in))); break;
    case 13:
      CALL(s.transitions->GetTransitionTiming(ClipId(s, in), in.Coin() ? &start : nullptr, in.Coin() ? &duration : nullptr));
      break;
    case 14: CALL(s.transitions->GetTransition(ClipId(s, in))); break;
    case 15: CALL(s.transitions->RemoveTransition(ClipId(s, in))); break;
    case 16: CALL(s.effects->GetEffectCount(ClipId(s, in))); break;
    case 17: {
      const int32_t id = CALL(s.effects->GetEffectId(ClipId(s, in), Index(in)));
      // This may add an ID the list already has, which only makes it more likely to be drawn.
      // newestEffectId stays unchanged because no effect was created.
      if (id >= 0) s.effectIds.push_back(id);
      break;
    }
    case 18: {
      const int32_t id = CALL(s.effects->AddEffect(ClipId(s, in), in.Pick(kProcNames), Time(in), Duration(in)));
      failed(id == -1, "AddEffect failed silently");
      // The comparison covers the whole session, not one clip: an effect ID may not come back on a
      // different clip either.
      if (id >= 0 && s.newestEffectId >= id) fuzz::Fail("an effect ID was handed out again");
      if (id >= 0) {
        s.effectIds.push_back(id);
        s.newestEffectId = id;
      }
      break;
    }
    case 19: CALL(s.effects->GetEffectProc(ClipId(s, in), EffectId(s, in))); break;
    case 20: CALL(s.effects->SetEffectTiming(ClipId(s, in), EffectId(s, in), Time(in), Duration(in))); break;
    case 21: CALL(s.effects->GetEffectIndex(ClipId(s, in), EffectId(s, in))); break;
    case 22: failed(!CALL(s.effects->MoveEffect(ClipId(s, in), EffectId(s, in), Index(in))), "MoveEffect"); break;
    case 23:
      CALL(s.effects->GetEffectTiming(ClipId(s, in), EffectId(s, in), in.Coin() ? &start : nullptr,
                                 in.Coin() ? &duration : nullptr));
      break;
    case 24: failed(!CALL(s.effects->RemoveEffect(ClipId(s, in), EffectId(s, in))), "RemoveEffect failed silently"); break;
    case 25: failed(!CALL(s.composite->Seek(Time(in))), "Seek failed silently"); break;
    // Region, time and frame are prepared before CALL, since Frame may allocate a new frame and
    // must not meet the armed failure.
    case 26: {
      const FramePlacement region = Placement(in);
      const int32_t t = FrameTime(in);
      Quendra::IVideoFrame* frame = Frame(s, in);
      if (in.Coin()) {
        // The frame can be the copy an earlier call returned, so a processor may be handed its own
        // output as input.
        Quendra::IVideoFrame* copy = CALL(s.composite->ProcessCopy(region, t, frame));
        // A real frame has to give a copy or an error code, also when an allocation was made to
        // fail.
        if (frame != nullptr && copy == nullptr && fakes::SinkCode() == 0) fuzz::Fail("ProcessCopy gave nothing");
        if (frame == nullptr && copy != nullptr) fuzz::Fail("ProcessCopy of no frame gave one");
        // The compositor's previous copy is gone now, whoever made lastCopy.
        s.lastCopy = copy;
      } else {
        CALL(s.composite->ProcessInPlace(region, t, frame));
      }
      break;
    }
    default: {
      // The processor base: interfaces, properties, names.
      CALL(s.composite->GetInterface(in.Pick(kInterfaceNames)));
      int32_t type = 0;
      CALL(s.composite->GetProperty(in.Pick(kProcNames), in.Coin() ? &type : nullptr));
      CALL(s.composite->SetProperty(in.Pick(kProcNames), in.Pick(kProcNames)));
      // The caller releases the list of names. Null is accepted, as the call may have run out of
      // memory.
      if (IStrings* names = CALL(s.composite->GetPropertyNames())) names->Release();
      Check(CALL(s.composite->CanSeek()) == 1, "compositor CanSeek");
      break;
    }
  }
}

// The counterpart of CompositeCall for the watermark processor, with the same rule that a failure
// value needs an error code in the sink.
void WaterMarkCall(Session& s, fuzz::Input& in) {
  const auto failed = [](bool failure, const char* what) {
    if (failure && fakes::SinkCode() == 0) fuzz::Fail(what);
  };
  switch (in.Between(0, 11)) {
    // Has to succeed for each value from -1 to 2, even while allocations fail.
    case 0: Check(CALL(s.marks->SetDeinterlace(static_cast<int32_t>(in.Between(-1, 2)))), "SetDeinterlace"); break;
    case 1: {
      // Has to stay alive during the call, which receives pointers into it.
      const Params p = MakeParams(in);
      failed(CALL(s.marks->InsertClipEffect(Index(in), in.Pick(kProcNames), p.Names(), p.Values())) == -1,
             "InsertClipEffect failed silently");
      break;
    }
    case 2: failed(!CALL(s.marks->RemoveClipEffect(Index(in))), "RemoveClipEffect failed silently"); break;
    case 3: {
      ClipLayout layout = Layout(in);
      // Drawn even when the shape below passes null or an empty string, so the bytes that follow
      // keep their meaning whichever shape is chosen.
      const std::string html = in.Text(24);
      const int64_t htmlShape = in.Between(0, 2);
      failed(CALL(s.marks->InsertWaterMark(Index(in), in.Pick(kUrls),
                                      htmlShape == 0 ? nullptr : htmlShape == 1 ? "" : html.c_str(),
                                      in.Between(0, 7) == 0 ? nullptr : &layout)) == -1,
             "InsertWaterMark failed silently");
      break;
    }
    case 4: failed(!CALL(s.marks->RemoveWaterMark(Index(in))), "RemoveWaterMark failed silently"); break;
    case 5: CALL(s.marks->GetWaterMarkEffectCount(Index(in))); break;
    case 6: {
      const Params p = MakeParams(in);
      const uint32_t wm = Index(in);
      const uint32_t index = Index(in);
      failed(CALL(s.marks->InsertWaterMarkEffect(wm, index, Time(in), Duration(in), in.Pick(kProcNames), p.Names(),
                                            p.Values())) == -1,
             "InsertWaterMarkEffect failed silently");
      break;
    }
    case 7: {
      const uint32_t wm = Index(in);
      failed(!CALL(s.marks->RemoveWaterMarkEffect(wm, Index(in))), "RemoveWaterMarkEffect failed silently");
      break;
    }
    case 8: {
      // Pass-through must be 1 exactly when deinterlacing is 0 and there are no watermarks and no
      // clip effects. One watermark alone already requires 0.
      const int32_t pass = CALL(s.marks->IsPassThrough());
      Check(pass == 0 || pass == 1, "IsPassThrough");
      Check(pass == (CALL(s.marks->GetDeinterlace()) == 0 && CALL(s.marks->GetWaterMarkCount()) == 0 &&
                     CALL(s.marks->GetClipEffectCount()) == 0),
            "IsPassThrough disagrees with the configuration");
      break;
    }
    // Seeking must be refused with an error code for every time, unlike on the compositor, where
    // it may succeed.
    case 9: Check(!CALL(s.waterMark->Seek(Time(in))) && fakes::SinkCode() != 0, "watermark Seek"); break;
    default: {
      const FramePlacement region = Placement(in);
      const int32_t t = FrameTime(in);
      Quendra::IVideoFrame* frame = Frame(s, in);
      if (in.Coin()) {
        // Replaces whatever copy was remembered, including one from the compositor; a null result
        // leaves nothing to reuse.
        s.lastCopy = CALL(s.waterMark->ProcessCopy(region, t, frame));
      } else {
        CALL(s.waterMark->ProcessInPlace(region, t, frame));
      }
      break;
    }
  }
}

// Examines both processors after each call, whichever one was called, so damage to the other is
// noticed at once. An empty string means no problem.
void CheckModels(Session& s, const char* after) {
  std::string problem = Quendra::ModelChecker::CompositeProblems(s.composite);
  if (problem.empty()) problem = Quendra::ModelChecker::WaterMarkProblems(s.waterMark);
  if (problem.empty()) return;
  std::fprintf(stderr, "after %s: %s\n", after, problem.c_str());
  std::abort();
}

}  // namespace

// Sets up a fresh host, creates both processors, plays the input as calls and tears everything
// down before counting what is left alive.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::AbortOnTestFailures();
  fakes::ResetHost();
  fuzz::Input in(data, size);
  {
    // The inner block ends the session, and with it the manager, before LiveCount is read;
    // anything the manager still held would otherwise count as a leak.
    Session s;
    RegisterHost(s, in);
    s.composite = CreateVideoProc(&s.manager, "VideoComposite");
    s.waterMark = CreateVideoProc(&s.manager, "VideoWaterMarkEffects");
    Check(s.composite != nullptr && s.waterMark != nullptr, "the factory");
    // The name and the type in each cast have to agree, as static_cast checks nothing at run time.
    s.clips = static_cast<Quendra::IMontarix*>(s.composite->GetInterface("IMontarix"));
    s.effects = static_cast<Quendra::IMontarixClipEffect*>(s.composite->GetInterface("IMontarixClipEffect"));
    s.transitions =
        static_cast<Quendra::IVideoCompositeTransition*>(s.composite->GetInterface("IVideoCompositeTransition"));
    s.marks = static_cast<Quendra::IVideoWaterMarkEffects*>(s.waterMark->GetInterface("IVideoWaterMarkEffects"));

    // Stops when the bytes run out, since further reads would only repeat the calls that zeros
    // decode to. The limit of 200 bounds the time one long input can take.
    for (int call = 0; call < 200 && !in.empty(); ++call) {
      // One byte steers the call. Bit 0 chooses the processor, bits 3 and 4 the converter or
      // deinterlacer switch, and the top three bits, all set, an allocation failure. 0xF9, for
      // example, makes a watermark call with both converter and allocation failures.
      const uint8_t what = in.Byte();
      // Host switches for the next call.
      const bool failAllocation = (what & 0xE0) == 0xE0;
      if ((what & 0x18) == 0x18) fakes::FailConverterCreationAfter(static_cast<int>(in.Between(0, 2)));
      // Unlike the converter switch, this one is not put back after the call; it is only changed
      // when a later byte selects it again.
      if ((what & 0x18) == 0x10) fakes::FailDeinterlacerCreation(in.Coin());
      // Has to come before each call, or an old error code would excuse a silent failure.
      fakes::ResetSink();
      // The limit of 0 to 60 sets how many allocations go through first, which moves the failure
      // to different depths of the call.
      failAllocationsAfter = failAllocation ? static_cast<long>(in.Between(0, 60)) : -1;
      if (what & 1) {
        WaterMarkCall(s, in);
      } else {
        CompositeCall(s, in);
      }
      failAllocationsAfter = -1;
      fakes::FailConverterCreationAfter(-1);
      CheckModels(s, (what & 1) ? "a watermark call" : "a compositor call");
    }
    // The copy belongs to a processor, so the pointer is dropped before the processors go.
    s.lastCopy = nullptr;
    // Both processors are released while the manager they were created with still exists.
    s.waterMark->Release();
    s.composite->Release();
    s.frames.clear();
  }
  // Released fakes stay in the registry but are not counted as live, so a number above zero means
  // that somebody kept a reference.
  if (fakes::LiveCount() != 0) {
    std::fprintf(stderr, "still alive at the end: %s\n", fakes::LiveObjects().c_str());
    std::abort();
  }
  fakes::ResetHost();
  return 0;
}
