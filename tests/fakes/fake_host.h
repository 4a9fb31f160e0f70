// The fake host: include this one header and link montarix_fakes (and
// montarix_failing_alloc for allocation-failure tests).
//
// - Derive fixtures from fakes::HostFixture. SetUp calls fakes::ResetHost(): frees
//   every fake made before, zeroes fakes::Stats(), clears the sink, recordings and
//   switches. TearDown fails when a fake is still alive and names it ("source #3"):
//   release what the test owns (plug-in processors, FramePtr) in your own TearDown
//   before calling HostFixture::TearDown().
// - Fakes are made only by their Create functions and owned by a registry; Release
//   merely marks them. A second Release, a use after Release, or a Release of a frame
//   lent by a source, converter or proc is a test failure that names the object,
//   never a crash. Count with fakes::LiveCount(fakes::Kind::kFrame), CreatedCount,
//   ReleasedCount; fakes::LiveObjects() lists what is alive.
// - Exported host functions are defined here: GetZelkoException() (fakes::Sink(),
//   SinkCode(), SinkMessage(), ResetSink()), CreateImageConverterEx and
//   CreateImageDeinterlace (switches and recordings in host_exports.h).
// - Frames: auto f = fakes::MakeFrame(Quendra::PixelFormat::kYuv420, 64, 32,
//   /*topDown=*/false, /*padding=*/3); f->Paint({16, 128, 128, 0}); pass f.get() to
//   the plug-in; check f->At(plane, byteX, pictureRow) and f->PaddingIntact().
// - Sources and processors come from a fakes::FakeManager (a test member, lent to
//   the plug-in): manager.AddSource("clip.mp4?astreamid=-1",
//   fakes::EvenFrames(3, 40, kYuv420, 16, 16, {200, 128, 128, 0}));
//   manager.AddFakeProc("Fade", ProcessMode::kCopy, [](fakes::FakeProc& p) {
//   p.Declare("duration"); p.SetAction(...); }); then inspect manager.calls(),
//   manager.LastSource(url)->seeks(), manager.LastFakeProc("Fade")->calls().
//   A factory may also return a real plug-in processor: manager.AddProc(
//   "VideoComposite", [&] { return CreateVideoProc(&manager, "VideoComposite"); }).
// - Converters scale by nearest neighbour and convert with the integer formulas
//   of colour.h; grey (Y, 128, 128) <-> (v, v, v) is exact.
#ifndef MONTARIX_TESTS_FAKES_FAKE_HOST_H
#define MONTARIX_TESTS_FAKES_FAKE_HOST_H

#include "alloc_gate.h"
#include "colour.h"
#include "error_sink.h"
#include "fake_converter.h"
#include "fake_deinterlacer.h"
#include "fake_frame.h"
#include "fake_manager.h"
#include "fake_proc.h"
#include "fake_source.h"
#include "frame_layout.h"
#include "host_exports.h"
#include "host_fixture.h"
#include "placement.h"
#include "registry.h"
#include "stats.h"

#endif  // MONTARIX_TESTS_FAKES_FAKE_HOST_H
