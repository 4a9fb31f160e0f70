// Checks of the fake host parts whose faults would mislead the plug-in's tests.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "failing_alloc.h"
#include "fake_host.h"

namespace fakes {
namespace {

namespace PF = Quendra::PixelFormat;

// The messages of the test failures that f adds, which are kept from the test.
template <typename F>
std::vector<std::string> FailuresOf(F&& f) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Failures raised by f on this thread land in results instead of failing the test. The
    // reporter puts the former one back when the block ends, so later assertions count again.
    f();
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i) messages.push_back(results.GetTestPartResult(i).message());
  return messages;
}

// Looks for a part of a message, so a test can name the words that matter and leave the rest of
// the text free to change.
bool Mentions(const std::vector<std::string>& messages, const std::string& text) {
  for (const std::string& m : messages) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

// The planes a frame of this format and size must have. Odd sizes round up: 5 x 3 in kYuv420 has
// chroma lines of (5 + 1) / 2 = 3 bytes and (3 + 1) / 2 = 2 rows. An empty list expects a frame
// without planes.
struct LayoutCase {
  int32_t format;
  int32_t width, height;
  std::vector<std::pair<int32_t, int32_t>> planes;  // line bytes, rows
};

class FrameLayoutTest : public HostFixture, public ::testing::WithParamInterface<LayoutCase> {};

// Runs each format through both row orders, with and without row padding, and checks the reported
// geometry against real writes into the rows.
TEST_P(FrameLayoutTest, PlanesPitchesAndPadding) {
  const LayoutCase& c = GetParam();
  for (bool topDown : {true, false}) {
    for (int32_t padding : {0, 3}) {
      FramePtr frame = MakeFrame(c.format, c.width, c.height, topDown, padding);
      ASSERT_NE(frame, nullptr);
      ASSERT_EQ(frame->PlaneCount(), static_cast<int32_t>(c.planes.size()));
      // Goes on to plane 3 for every format, so that asking for a plane past the count is tested
      // too.
      for (int32_t k = 0; k < 4; ++k) {
        // Starting from -1 shows that GetPlane really writes the three values, also when there is
        // no such plane.
        int32_t line = -1, pitch = -1, rows = -1;
        uint8_t* base = frame->GetPlane(k, &line, &pitch, &rows);
        if (k >= frame->PlaneCount()) {
          EXPECT_EQ(base, nullptr);
          // The bitwise or is 0 only when all three values are 0.
          EXPECT_EQ(line | pitch | rows, 0);
          continue;
        }
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(line, c.planes[k].first) << "plane " << k;
        EXPECT_EQ(rows, c.planes[k].second) << "plane " << k;
        EXPECT_EQ(pitch, line + padding);
        // Picture row 0 is memory row 0 top-down, the last memory row bottom-up.
        EXPECT_EQ(frame->Row(k, 0), base + (topDown ? 0 : (rows - 1) * pitch));
        // Writes exactly the picture bytes of each row. If a line were reported too long, this
        // would run into the padding and PaddingIntact below would fail.
        for (int32_t r = 0; r < rows; ++r) std::memset(frame->Row(k, r), 0xFF, line);
      }
      EXPECT_TRUE(frame->PaddingIntact());
      // The format without planes has no row to damage, and with padding 0 there is no byte to
      // spoil.
      if (padding > 0 && frame->PlaneCount() > 0) {
        frame->Row(0, 0)[frame->LineBytes(0)] = 0;  // first padding byte
        EXPECT_FALSE(frame->PaddingIntact());
      }
    }
  }
}

// Sizes are mostly odd so that a missing round-up shows. With 9 x 5, kYuv410 quarters both ways (3
// bytes, 2 rows) while kYuv411 quarters the width only (3 bytes, 5 rows). kYuyv422 stores pixels
// in pairs of 4 bytes, so 5 pixels need 3 pairs, 12 bytes. Format 99 must still give a frame, but
// one with no planes.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, FrameLayoutTest,
    ::testing::Values(LayoutCase{PF::kYuv420, 5, 3, {{5, 3}, {3, 2}, {3, 2}}},
                      LayoutCase{PF::kYvu420, 4, 4, {{4, 4}, {2, 2}, {2, 2}}},
                      LayoutCase{PF::kYuva420, 5, 3, {{5, 3}, {3, 2}, {3, 2}, {5, 3}}},
                      LayoutCase{PF::kYuv422, 5, 3, {{5, 3}, {3, 3}, {3, 3}}},
                      LayoutCase{PF::kYvu422, 5, 3, {{5, 3}, {3, 3}, {3, 3}}},
                      LayoutCase{PF::kYuv444, 5, 3, {{5, 3}, {5, 3}, {5, 3}}},
                      LayoutCase{PF::kYuv410, 9, 5, {{9, 5}, {3, 2}, {3, 2}}},
                      LayoutCase{PF::kYuv411, 9, 5, {{9, 5}, {3, 5}, {3, 5}}},
                      LayoutCase{PF::kYuva444, 5, 3, {{5, 3}, {5, 3}, {5, 3}, {5, 3}}},
                      LayoutCase{PF::kBgra32, 5, 3, {{20, 3}}}, LayoutCase{PF::kBgr0, 5, 3, {{20, 3}}},
                      LayoutCase{PF::kRgba32, 5, 3, {{20, 3}}}, LayoutCase{PF::kArgb32, 5, 3, {{20, 3}}},
                      LayoutCase{PF::kAbgr32, 5, 3, {{20, 3}}}, LayoutCase{PF::kRgb0, 5, 3, {{20, 3}}},
                      LayoutCase{PF::kBgr24, 5, 3, {{15, 3}}}, LayoutCase{PF::kRgb24, 5, 3, {{15, 3}}},
                      LayoutCase{PF::kYuyv422, 5, 3, {{12, 3}}}, LayoutCase{PF::kRgb565, 5, 3, {{10, 3}}},
                      LayoutCase{PF::kRgb555, 5, 3, {{10, 3}}}, LayoutCase{PF::kRgb48, 5, 3, {{30, 3}}},
                      LayoutCase{PF::kBgr48, 5, 3, {{30, 3}}}, LayoutCase{PF::kRgba64, 5, 3, {{40, 3}}},
                      LayoutCase{PF::kBgra64, 5, 3, {{40, 3}}}, LayoutCase{99, 5, 3, {}}));

using FrameTest = HostFixture;

TEST_F(FrameTest, DuplicateIsDeepAndCounted) {
  // Bottom-up order and padding are chosen so that the copy has something other than the defaults
  // to carry over.
  FramePtr frame = MakeFrame(PF::kYuv420, 6, 4, false, 1);
  frame->SetTime(40);
  frame->SetDuration(20);
  frame->SetPixel(5, 3, {1, 2, 3, 0});
  FramePtr copy(AsFake(frame->Duplicate()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Stats().duplicates, 1);
  EXPECT_TRUE(copy->SamePixels(*frame));
  EXPECT_FALSE(copy->IsTopDown());
  EXPECT_EQ(copy->GetTime(), 40);
  EXPECT_EQ(copy->GetDuration(), 20);
  // Plane 1 at (2, 1) is the U sample that pixel (5, 3) reads, since 4:2:0 halves both
  // coordinates. If the copy shared memory with the original, the original's 2 would turn into 9.
  copy->At(1, 2, 1) = 9;
  EXPECT_EQ(frame->Pixel(5, 3), (Sample4{1, 2, 3, 0}));
  EXPECT_FALSE(copy->SamePixels(*frame));
}


// --- error sink -------------------------------------------------------------

using SinkTest = HostFixture;

TEST_F(SinkTest, BehavesAsTheExceptionClassAndIsPerThread) {
  IZelkoException* sink = GetZelkoException();
  ASSERT_EQ(sink, GetZelkoException());
  EXPECT_EQ(sink->GetCode(), 0);
  sink->SetError(10021005, "missing", 42, "file.cpp");
  // Copying the sink onto itself must keep its contents; the code and message are read back next.
  sink->CopyFrom(sink);
  EXPECT_EQ(SinkCode(), 10021005);
  EXPECT_EQ(SinkMessage(), "missing");
  sink->Clear();
  EXPECT_EQ(SinkCode(), 0);
  EXPECT_EQ(SinkMessage(), "");
  // Clear resets the code and the message but leaves the line and file of the last error standing.
  EXPECT_EQ(SinkLine(), 42);
  EXPECT_EQ(SinkFile(), "file.cpp");

  IZelkoException* other = nullptr;
  int32_t otherCode = -1;
  // A new thread must get a sink of its own. join() comes before the captured variables are read,
  // so the thread's writes are complete by then, and the ended thread's sink is compared by
  // address only.
  std::thread([&] {
    other = GetZelkoException();
    otherCode = other->GetCode();
  }).join();
  EXPECT_NE(other, sink);
  EXPECT_EQ(otherCode, 0);
}

// --- registry -----------------------------------------------------------------

using RegistryTest = HostFixture;

// Four kinds of counted object are released once, then again, and one is used after release. The
// test relies on a released fake still answering calls, so that the misuse becomes a message
// instead of undefined behaviour.
TEST_F(RegistryTest, SecondReleaseAndUseAfterReleaseAreFailuresNotCrashes) {
  FakeFrame* frame = FakeFrame::Create(PF::kYuv420, 4, 4);
  FakeSource* source = FakeSource::Create();
  Quendra::IImageConverter* converter = CreateImageConverterEx(PF::kBgra32, 2, 2, 0);
  Quendra::IImageDeinterlace* deinterlacer = CreateImageDeinterlace();
  // One each of frame, source, converter and deinterlacer.
  EXPECT_EQ(LiveCount(), 4u);
  frame->Release();
  source->Release();
  converter->Release();
  deinterlacer->Destroy();
  EXPECT_EQ(LiveCount(), 0u);
  EXPECT_EQ(ReleasedCount(Kind::kFrame), 1u);

  auto twice = FailuresOf([&] {
    frame->Release();
    source->Release();
    converter->Release();
    deinterlacer->Destroy();
  });
  // Exactly one failure for each object, so a wrong call is neither missed nor reported twice.
  ASSERT_EQ(twice.size(), 4u);
  // Objects are numbered, and the first frame made in this test is #1.
  EXPECT_TRUE(Mentions(twice, "second Release of frame #1"));
  EXPECT_TRUE(Mentions(twice, "second Release of source"));
  EXPECT_TRUE(Mentions(twice, "second Release of converter"));
  // The deinterlacer is ended by Destroy, not Release, and the message names the method that was
  // called.
  EXPECT_TRUE(Mentions(twice, "second Destroy of deinterlacer"));

  auto used = FailuresOf([&] { EXPECT_EQ(frame->GetPlane(0, nullptr, nullptr, nullptr), nullptr); });
  EXPECT_TRUE(Mentions(used, "GetPlane called on frame #1 after its release"));
}

// Runs the fixture's leak check by hand inside a running test, once with a source alive and once
// after its release.
TEST_F(RegistryTest, TearDownNamesWhatIsStillAlive) {
  // A gtest fixture is abstract until TestBody is defined, and the using line makes TearDown
  // callable from outside. SetUp is not called on the probe, so the objects made by the enclosing
  // test stay registered for it to find.
  struct Probe : HostFixture {
    void TestBody() override {}
    using HostFixture::TearDown;
  } probe;
  FakeSource* source = FakeSource::Create();
  auto failures = FailuresOf([&] { probe.TearDown(); });
  EXPECT_TRUE(Mentions(failures, "source #1"));
  // Releasing here also matters for the enclosing fixture, whose own TearDown would otherwise
  // report the source.
  source->Release();
  EXPECT_TRUE(FailuresOf([&] { probe.TearDown(); }).empty());
}

// --- converter ----------------------------------------------------------------

struct ConvertCase {
  int32_t format;
  // Components are in the format's own plane or byte order: for kYvu420, {90, 200, 60, 0} means Y
  // 90, V 200, U 60, and the expected yuva is {90, 60, 200, 255}.
  Sample4 fill;
  Sample4 yuva;  // expected format-60 pixel
  Sample4 bgra;  // expected format-30 pixel
};

class ConverterColourTest : public HostFixture, public ::testing::WithParamInterface<ConvertCase> {};

// Paints one flat colour, converts it into each working format and compares a single pixel with
// the values of the table.
TEST_P(ConverterColourTest, ConvertsIntoBothWorkingFormats) {
  const ConvertCase& c = GetParam();
  // Bottom-up with padding, so a converter that ignored the pitch or the row order would be
  // working on the wrong bytes.
  FramePtr source = MakeFrame(c.format, 6, 4, false, 1);
  source->Paint(c.fill);
  for (int32_t target : {PF::kYuva444, PF::kBgra32}) {
    // Width and height 0 ask for the size of the source, which is why 6 x 4 is expected below.
    Quendra::IImageConverter* converter = CreateImageConverterEx(target, 0, 0, 0);
    FakeFrame* out = AsFake(converter->Convert(source.get()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format(), target);
    EXPECT_EQ(out->width(), 6);
    EXPECT_EQ(out->height(), 4);
    // (5, 3) is the last pixel, so the conversion must have reached the far corner.
    EXPECT_EQ(out->Pixel(5, 3), target == PF::kYuva444 ? c.yuva : c.bgra) << "into " << target;
    // The output belongs to the converter: the test does not release it, and reads it before this
    // call.
    converter->Release();
  }
}

// Grey survives every path; the chroma order of 12 and 13 is V, U; alpha comes
// from 35, 60 and 30, 255 otherwise. Colours worked out by hand from colour.h:
// (Y 90, U 60, V 200) is R 190, G 62, B 0 (clamped from -31), stored B G R A;
// R 30, G 20, B 10 is Y 21 (5600 / 256), U 121 (floor(-1710 / 256) + 128), V 133.
INSTANTIATE_TEST_SUITE_P(
    Formats, ConverterColourTest,
    ::testing::Values(ConvertCase{PF::kYuv420, {90, 128, 128, 0}, {90, 128, 128, 255}, {90, 90, 90, 255}},
                      ConvertCase{PF::kYuv420, {90, 60, 200, 0}, {90, 60, 200, 255}, {0, 62, 190, 255}},
                      ConvertCase{PF::kYvu420, {90, 200, 60, 0}, {90, 60, 200, 255}, {0, 62, 190, 255}},
                      ConvertCase{PF::kYvu422, {90, 200, 60, 0}, {90, 60, 200, 255}, {0, 62, 190, 255}},
                      ConvertCase{PF::kYuv422, {90, 60, 200, 0}, {90, 60, 200, 255}, {0, 62, 190, 255}},
                      ConvertCase{PF::kYuv444, {90, 128, 128, 0}, {90, 128, 128, 255}, {90, 90, 90, 255}},
                      ConvertCase{PF::kYuv410, {90, 128, 128, 0}, {90, 128, 128, 255}, {90, 90, 90, 255}},
                      ConvertCase{PF::kYuv411, {90, 128, 128, 0}, {90, 128, 128, 255}, {90, 90, 90, 255}},
                      ConvertCase{PF::kYuva420, {90, 128, 128, 7}, {90, 128, 128, 7}, {90, 90, 90, 7}},
                      ConvertCase{PF::kYuva444, {90, 128, 128, 7}, {90, 128, 128, 7}, {90, 90, 90, 7}},
                      ConvertCase{PF::kBgra32, {90, 90, 90, 7}, {90, 128, 128, 7}, {90, 90, 90, 7}},
                      ConvertCase{PF::kBgr24, {10, 20, 30, 0}, {21, 121, 133, 255}, {10, 20, 30, 255}},
                      ConvertCase{PF::kRgb24, {30, 20, 10, 0}, {21, 121, 133, 255}, {10, 20, 30, 255}}));

using ConverterTest = HostFixture;

TEST_F(ConverterTest, ScalesNearestNeighbourInPictureOrder) {
  // 4 x 2 bottom-up source, each pixel's luma = 10 * (row * 4 + column).
  FramePtr source = MakeFrame(PF::kYuv444, 4, 2, false, 3);
  // Luma is 0, 10, 20, 30 in picture row 0 and 40, 50, 60, 70 in row 1, so each value names its
  // pixel. The frame is bottom-up: walking rows in memory order would swap the two sets.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) source->SetPixel(x, y, {uint8_t(10 * (y * 4 + x)), 128, 128, 0});
  Quendra::IImageConverter* up = CreateImageConverterEx(PF::kYuva444, 8, 3, 0);
  Quendra::IImageConverter* down = CreateImageConverterEx(PF::kYuva444, 2, 1, 0);
  FakeFrame* big = AsFake(up->Convert(source.get()));
  FakeFrame* small = AsFake(down->Convert(source.get()));
  // The source column is x * 4 / 8 and the source row y * 2 / 3, both rounded down. Column 5 reads
  // column 2, and rows 0, 1, 2 read rows 0, 0, 1, so the first row appears twice.
  const uint8_t bigRows[3][8] = {{0, 0, 10, 10, 20, 20, 30, 30},
                                 {0, 0, 10, 10, 20, 20, 30, 30},
                                 {40, 40, 50, 50, 60, 60, 70, 70}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(big->At(0, x, y), bigRows[y][x]) << x << "," << y;
  EXPECT_EQ(small->At(0, 0, 0), 0);
  // Scaling down to 2 x 1 takes column 1 * 4 / 2 = 2 of row 0, which holds 20; there is no
  // averaging.
  EXPECT_EQ(small->At(0, 1, 0), 20);
  // kYuv444 has no alpha plane, so the alpha of the result is filled with 255.
  EXPECT_EQ(small->At(3, 1, 0), 255);
  up->Release();
  down->Release();
}

// Follows output frames through their life: reused between calls, lent to the caller, and given up
// when the converter is released.
TEST_F(ConverterTest, OwnsAndReusesItsOutput) {
  FramePtr source = MakeFrame(PF::kYuv420, 4, 4);
  source->Paint({100, 128, 128, 0});
  source->SetTime(80);
  source->SetDuration(40);
  Quendra::IImageConverter* toRgb = CreateImageConverterEx(PF::kBgra32, 4, 4, 0);
  Quendra::IImageConverter* toYuv = CreateImageConverterEx(PF::kYuva444, 0, 0, 0);
  Quendra::IVideoFrame* first = toRgb->Convert(source.get());
  // A second conversion to the same size and format must hand back the same frame, so a caller may
  // not treat the earlier result as a separate picture.
  EXPECT_EQ(toRgb->Convert(source.get()), first);
  EXPECT_EQ(first->GetTime(), 80);
  EXPECT_EQ(first->GetDuration(), 40);
  // Converting another converter's output (30 back into 60) and its own output.
  FakeFrame* back = AsFake(toYuv->Convert(first));
  ASSERT_NE(back, nullptr);
  // Grey 100 survives the way to RGB and back without change; the missing alpha of kYuv420 became
  // 255 on the first step.
  EXPECT_EQ(back->Pixel(0, 0), (Sample4{100, 128, 128, 255}));
  // Here the input is the converter's own last output. It must answer with a different frame, as
  // it cannot write into the one it is reading.
  EXPECT_NE(toYuv->Convert(back), back);
  // Two conversions by each of the two converters.
  EXPECT_EQ(Stats().converts, 4);
  EXPECT_EQ(AsFake(first)->lent(), true);
  // The borrower's Release is reported as a failure that names the lender. The converter still
  // owns the frame and gives it up in its own Release below.
  auto failures = FailuresOf([&] { first->Release(); });
  EXPECT_TRUE(Mentions(failures, "which is lent by converter"));
  toRgb->Release();
  toYuv->Release();
  EXPECT_EQ(LiveCount(Kind::kFrame), 1u);  // only the test's own source
  std::vector<ConverterRequest> requests = ConverterRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].format, PF::kBgra32);
  // The request is logged as it was asked for: 0, not the 4 taken from the source later.
  EXPECT_EQ(requests[1].width, 0);
}

TEST_F(ConverterTest, CreationCanBeMadeToFail) {
  // The argument counts the creations that still succeed: the first works and the second gives
  // null.
  FailConverterCreationAfter(1);
  Quendra::IImageConverter* made = CreateImageConverterEx(PF::kYuva444, 2, 2, 0);
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(CreateImageConverterEx(PF::kBgra32, 2, 2, 0), nullptr);
  FailDeinterlacerCreation(true);
  EXPECT_EQ(CreateImageDeinterlace(), nullptr);
  // A refused creation counts as a request as well.
  EXPECT_EQ(DeinterlacerRequests(), 1);
  made->Release();
}

// --- source ---------------------------------------------------------------------

using SourceTest = HostFixture;

TEST_F(SourceTest, SeekReadAndEnd) {
  FakeSource* source = FakeSource::Create(EvenFrames(3, 40, PF::kYuv420, 4, 2, {50, 60, 70, 0}));
  // The frames start at 0, 40 and 80 and last 40 each, so the last one ends at 120.
  EXPECT_EQ(source->GetDuration(), 120);
  Quendra::IVideoFrame* frame = nullptr;
  ASSERT_TRUE(source->ReadFrame(nullptr, &frame, nullptr, 0));
  EXPECT_EQ(frame->GetTime(), 0);
  EXPECT_EQ(AsFake(frame)->Pixel(3, 1), (Sample4{50, 60, 70, 0}));
  source->Seek(41);  // first frame at or after 41: the one at 80
  // ReadFrame overwrites frame, so the old pointer is kept here to check that its loan has ended.
  FakeFrame* previous = AsFake(frame);
  ASSERT_TRUE(source->ReadFrame(nullptr, &frame, nullptr, 0));
  EXPECT_EQ(frame->GetTime(), 80);
  EXPECT_TRUE(previous->released());  // lent only until the next read
  // Entry 2 of 3 was the last, so the cursor now stands at the end although the frame just read is
  // still lent.
  EXPECT_TRUE(source->IsEnd());
  EXPECT_FALSE(source->ReadFrame(nullptr, &frame, nullptr, 0));
  // A read past the end also clears the caller's pointer, so no stale frame is left in it.
  EXPECT_EQ(frame, nullptr);
  source->Seek(0);
  // The two misses return true without a frame, a case that a caller testing only the result would
  // take for success.
  source->FailNextReads(2, FakeSource::Miss::kTrueWithoutFrame);
  EXPECT_TRUE(source->ReadFrame(nullptr, &frame, nullptr, 0));
  EXPECT_EQ(frame, nullptr);
  EXPECT_TRUE(source->ReadFrame(nullptr, &frame, nullptr, 0));
  // Misses leave the cursor at entry 0, so the source is not at its end and the next read gives
  // time 0.
  EXPECT_FALSE(source->IsEnd());
  ASSERT_TRUE(source->ReadFrame(nullptr, &frame, nullptr, 0));
  EXPECT_EQ(frame->GetTime(), 0);
  EXPECT_EQ(source->seeks(), (std::vector<int32_t>{41, 0}));
  // The seek to 41 skipped entry 1 and the seek to 0 brought entry 0 back; misses and the read
  // past the end add nothing.
  EXPECT_EQ(source->delivered(), (std::vector<std::size_t>{0, 2, 0}));
  // Three frames, one read past the end and two misses.
  EXPECT_EQ(source->reads(), 6);
  source->SetDuration(7);
  EXPECT_EQ(source->GetDuration(), 7);
  source->Release();
  // Release also gives up the frame still on loan, so nothing at all is left alive.
  EXPECT_EQ(LiveCount(), 0u);
}

TEST_F(SourceTest, HtmlRenderOnlyWhenEnabled) {
  FakeSource* source = FakeSource::Create();
  EXPECT_EQ(source->GetInterface("ISimpleHTMLRender"), nullptr);
  source->EnableHtmlRender();
  // The pointer comes back as void, so it must be cast to the very interface that was asked for; a
  // cast to FakeSource could give a wrong address.
  auto* render = static_cast<Quendra::ISimpleHTMLRender*>(source->GetInterface("ISimpleHTMLRender"));
  ASSERT_NE(render, nullptr);
  render->SetHTMLText("<b>hi</b>");
  EXPECT_EQ(source->htmlTexts(), std::vector<std::string>{"<b>hi</b>"});
  // Names are compared with their case, even when the interface is enabled.
  EXPECT_EQ(source->GetInterface("isimplehtmlrender"), nullptr);
  source->Release();
}

// --- manager and processors --------------------------------------------------------

using ManagerTest = HostFixture;

// Drives one manager through an added, a failing, a video-less and an unknown source, then an
// unknown and a known processor, and checks the log at the end.
TEST_F(ManagerTest, OpensFailsAndRecordsInOrder) {
  FakeManager manager;
  // The whole text is the key, query part included; nothing is parsed out of it.
  manager.AddSource("a.mp4?astreamid=-1", EvenFrames(1, 40, PF::kBgra32, 2, 2));
  manager.FailSource("bad", true);
  manager.NoVideoSource("silent");
  manager.AddFakeProc("Fade", Quendra::ProcessMode::kCopy, [](FakeProc& p) { p.Declare("duration"); });
  // 5 is a value the manager does not write, so a changed number proves that the place was filled.
  int32_t audio = 5, video = 5, subtitle = 5;
  Quendra::IVideoSource* a =
      manager.CreateVideoSource("a.mp4?astreamid=-1", 0, &audio, &video, &subtitle, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(video, 0);
  EXPECT_EQ(manager.LastSource("a.mp4?astreamid=-1"), a);
  EXPECT_EQ(manager.CreateVideoSource("bad", 0, &audio, &video, &subtitle, nullptr), nullptr);
  EXPECT_EQ(SinkCode(), kSourceErrorCode);
  EXPECT_EQ(SinkLine(), kManagerErrorLine);
  EXPECT_EQ(SinkFile(), kManagerErrorFile);
  // No source was added under this URL, so the manager makes an empty one and still reports that
  // there is no video stream.
  Quendra::IVideoSource* silent = manager.CreateVideoSource("silent", 0, &audio, &video, &subtitle, nullptr);
  EXPECT_EQ(video, -1);
  // The error from "bad" would otherwise still be in the sink and spoil the check for code 0
  // below.
  ResetSink();
  // Differs from the added URL only in the case of its first letter and must not be found; "fade"
  // below does the same for processors.
  EXPECT_EQ(manager.CreateVideoSource("A.mp4?astreamid=-1", 0, &audio, &video, &subtitle, nullptr), nullptr);
  EXPECT_EQ(manager.CreateVideoProc("fade"), nullptr);
  EXPECT_EQ(SinkCode(), 0);
  Quendra::IVideoProc* fade = manager.CreateVideoProc("Fade");
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(manager.LastFakeProc("Fade"), fade);
  EXPECT_EQ(manager.SourceUrls(),
            (std::vector<std::string>{"a.mp4?astreamid=-1", "bad", "silent", "A.mp4?astreamid=-1"}));
  EXPECT_EQ(manager.ProcNames(), (std::vector<std::string>{"fade", "Fade"}));
  // Indexes 0 to 3 are the four source requests, so 4 is the refused "fade" and 5 the "Fade" that
  // was made.
  EXPECT_EQ(manager.calls()[4].kind, FakeManager::Call::kProc);
  EXPECT_FALSE(manager.calls()[4].made);
  EXPECT_TRUE(manager.calls()[5].made);
  // The manager keeps plain pointers and releases nothing, so the test must release what it
  // opened.
  a->Release();
  silent->Release();
  fade->Release();
}

using ProcTest = HostFixture;

TEST_F(ProcTest, PropertiesCallsAndOwnedCopies) {
  FakeProc* proc = FakeProc::Create("Blur", Quendra::ProcessMode::kCopyFirst);
  proc->Declare("duration", "0");
  EXPECT_TRUE(proc->SetProperty("duration", "40"));
  EXPECT_FALSE(proc->SetProperty("radius", "3"));
  EXPECT_EQ(SinkCode(), ZelkoError::kNotFound);
  EXPECT_EQ(SinkMessage(), "Property with name(radius) does not exist");
  EXPECT_EQ(proc->Property("duration"), "40");
  EXPECT_EQ(proc->GetInterface("IVideoProc"), static_cast<Quendra::IVideoProc*>(proc));
  // Only the exact name "IVideoProc" is offered, not that of the base interface.
  EXPECT_EQ(proc->GetInterface("IAVProc"), nullptr);

  proc->SetAction([](Quendra::IVideoFrame* f) { AsFake(f)->Fill(0, 99); });
  FramePtr frame = MakeFrame(PF::kYuv420, 4, 4);
  // The six numbers all differ, so a field that was swapped or dropped in the log would show in
  // the comparison below.
  const Quendra::FramePlacement where = Placement(-3, 7, 1, 4, 320, 240);
  Quendra::IVideoFrame* copy = proc->ProcessCopy(where, 12, frame.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(AsFake(copy)->At(0, 0, 0), 99);
  // The action painted the copy only; luma in the caller's frame is still 0.
  EXPECT_EQ(frame->At(0, 0, 0), 0);
  FakeFrame* firstCopy = AsFake(copy);
  // The second copy replaces the first one, which is released although the test never asked for
  // it.
  proc->ProcessCopy(where, 13, frame.get());
  EXPECT_TRUE(firstCopy->released());
  proc->ProcessInPlace(where, 14, frame.get());
  EXPECT_EQ(frame->At(0, 3, 3), 99);
  bool composed = false;
  // The flag becomes true only when the callback gets both the placement and the time unchanged.
  proc->SetCompose([&](const Quendra::FramePlacement& p, int32_t t, Quendra::IVideoFrame*,
                       Quendra::IVideoFrame*) { composed = p == where && t == 15; });
  proc->ComposeOnto(where, 15, frame.get(), frame.get());
  EXPECT_TRUE(composed);
  std::vector<ProcCall> copies = proc->CallsOf(ProcCall::kProcessCopy);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].placement, where);
  EXPECT_EQ(copies[1].time, 13);
  EXPECT_EQ(copies[1].frame, frame.get());
  // The rejected "radius" counts too, because a call is logged before its name is looked up.
  EXPECT_EQ(proc->CountOf(ProcCall::kSetProperty), 2u);
  proc->Release();
  // The first copy went with the second ProcessCopy and the second with Release, so only the
  // test's own frame remains.
  EXPECT_EQ(LiveCount(Kind::kFrame), 1u);
}

// --- deinterlacer ----------------------------------------------------------------

using DeinterlacerTest = HostFixture;

TEST_F(DeinterlacerTest, OddRowsBecomeTheAverageOfTheirNeighbours) {
  FramePtr frame = MakeFrame(PF::kYuv420, 2, 5, false, 2);
  // Even rows hold 1, 21 and 41, odd rows hold 0. An odd row that was skipped, or that took part
  // in an average itself, would give a wrong value. Five rows let row 3 have a neighbour below it.
  for (int r = 0; r < 5; ++r) std::memset(frame->Row(0, r), r % 2 ? 0 : 10 * r + 1, 2);
  Quendra::IImageDeinterlace* deinterlacer = CreateImageDeinterlace();
  deinterlacer->Deinterlace(frame.get());
  EXPECT_EQ(frame->At(0, 1, 1), 11);  // (1 + 21 + 1) / 2
  EXPECT_EQ(frame->At(0, 0, 3), 31);  // (21 + 41 + 1) / 2
  // Even rows, the last one among them, must keep their values.
  EXPECT_EQ(frame->At(0, 0, 4), 41);
  EXPECT_TRUE(frame->PaddingIntact());
  EXPECT_EQ(DeinterlacersMade().at(0), deinterlacer);
  deinterlacer->Destroy();
}

// --- failing allocator --------------------------------------------------------------

TEST(FailingAllocTest, FailsAfterTheGivenCountInEveryForm) {
  // Two allocations may succeed; later ones fail until the stop. The operators are called
  // directly, because a compiler may leave out the allocation of an unused new expression.
  FailAllocationsAfter(2);
  void* a = ::operator new(8);
  void* b = ::operator new[](8);
  bool threw = false;
  try {
    ::operator delete(::operator new(8));
  } catch (const std::bad_alloc&) {
    // The throwing form must report failure by std::bad_alloc. The delete around the allocation
    // runs only if it unexpectedly succeeds, so nothing leaks in that case.
    threw = true;
  }
  void* nothrow = ::operator new(8, std::nothrow);
  void* aligned = ::operator new(64, std::align_val_t{64}, std::nothrow);
  void* host = nullptr;
  {
    // Allocations in the scope belong to the host: they succeed in the middle of the failing
    // stretch and are not counted as failed.
    HostAllocScope scope;
    host = ::operator new(8);
  }
  // The count is saved and failing is stopped before any check, since an assertion may allocate
  // memory itself.
  long failed = FailedAllocations();
  StopFailingAllocations();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_TRUE(threw);
  EXPECT_EQ(nothrow, nullptr);
  EXPECT_EQ(aligned, nullptr);
  EXPECT_NE(host, nullptr);
  // The throwing, the nothrow and the aligned form, one each.
  EXPECT_EQ(failed, 3);
  // Shows that the stop took effect and that the replaced aligned form honours its alignment.
  void* later = ::operator new(64, std::align_val_t{64});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(later) % 64, 0u);
  ::operator delete(later, std::align_val_t{64});
  ::operator delete(a);
  ::operator delete[](b);
  ::operator delete(host);
}

TEST(FailingAllocTest, OnlyOneFailsWhenAskedSo) {
  // The argument is the number of allocations to let pass first, so 1 makes the second one fail,
  // and the third works again.
  FailOnlyAllocation(1);
  void* first = ::operator new(8, std::nothrow);
  void* second = ::operator new(8, std::nothrow);
  void* third = ::operator new(8, std::nothrow);
  long failed = FailedAllocations();
  StopFailingAllocations();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(failed, 1);
  ::operator delete(first);
  ::operator delete(third);
}

}  // namespace
}  // namespace fakes
