// The fake host: include this one header and link montarix_fakes.
//
// - Derive test fixtures from fakes::HostFixture. SetUp resets the host (frees every
//   fake made earlier, zeroes fakes::Stats(), clears the sink and all switches);
//   TearDown fails when a fake is still alive. Release what the test owns first.
// - Fakes are made only through their Create functions (FakeFrame::Create,
//   fakes::MakeFrame for a self-releasing FramePtr) and are owned by a registry:
//   Release only marks them, so a second Release or a use after Release is a test
//   failure, never a crash. fakes::LiveCount(fakes::Kind::kFrame) and friends count.
// - The host functions GetZelkoException, CreateImageConverterEx and
//   CreateImageDeinterlace are defined here; fakes::Sink() is the thread's sink.
// - FakeFrame rows have padding filled with FakeFrame::kGuardByte; check
//   frame->PaddingIntact() after drawing. Row(plane, r) is picture row r.
#ifndef MONTARIX_TESTS_FAKES_FAKE_HOST_H
#define MONTARIX_TESTS_FAKES_FAKE_HOST_H

#include "alloc_gate.h"
#include "error_sink.h"
#include "fake_frame.h"
#include "colour.h"
#include "fake_converter.h"
#include "fake_deinterlacer.h"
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
