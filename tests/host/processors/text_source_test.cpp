// "text:" and "html:" sources: Pango markup drawn with antialiased, straight
// alpha; a still picture that SetHTMLText replaces; hostile markup drawn
// within limits and never fatal.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_frames.h"
#include "text/markup_renderer.h"
#include "text/synthetic_source.h"

namespace {

using qtest::At;
using qtest::ClearSink;
using qtest::SinkCode;
using qtest::SourcePtr;
using Params = std::vector<std::pair<std::string, std::string>>;

// A copied picture in top-down rows without padding. Two pictures of the same size can therefore
// be compared with == on their bytes, which frames with a pitch would not allow.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
  // The cast makes the whole index size_t, so it is not computed in int.
  const uint8_t* Pixel(int x, int y) const { return &bgra[4 * (static_cast<size_t>(y) * width + x)]; }
  int Alpha(int x, int y) const { return Pixel(x, y)[3]; }
};

// Takes the pixels out of the frame so that they outlive the next read and the source itself. It
// goes row by row through At, because the frame's pitch may exceed the line and its rows may run
// bottom-up.
Picture Copy(Quendra::IVideoFrame* frame) {
  Picture picture;
  EXPECT_EQ(frame->GetFormat(), Quendra::PixelFormat::kBgra32);
  frame->GetSize(&picture.width, &picture.height);
  picture.bgra.resize(4 * static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(&picture.bgra[4 * static_cast<size_t>(y) * picture.width], &At(frame, 0, 0, y, 4),
                4 * static_cast<size_t>(picture.width));
  }
  return picture;
}

// On failure the source's own error text is printed and a null pointer is returned. The check does
// not stop the test, so callers that go on must look at the pointer.
SourcePtr Open(const std::string& body, const Params& params = {}, const char* scheme = "text") {
  std::string error;
  SourcePtr source(qhost::CreateSyntheticSource(scheme, body, params, nullptr, &error));
  EXPECT_TRUE(source) << error;
  return source;
}

// Returns null once the still picture has been read. The two times are dropped. No test releases
// the frame, so it is used only while its source is alive.
Quendra::IVideoFrame* Next(Quendra::IVideoSource* source) {
  int32_t a = 0, b = 0;
  Quendra::IVideoFrame* frame = nullptr;
  if (!source->ReadFrame(&a, &frame, &b, 0)) return nullptr;
  return frame;
}

// The source ends with this function, which is why the result is a copy and not the frame. A
// failed open or read gives an empty 0x0 picture.
Picture Render(const std::string& markup, const Params& params = {}, const char* scheme = "text") {
  SourcePtr source = Open(markup, params, scheme);
  if (!source) return {};
  Quendra::IVideoFrame* frame = Next(source.get());
  EXPECT_NE(frame, nullptr);
  return frame != nullptr ? Copy(frame) : Picture{};
}

// Columns [first, last] holding any ink in rows [top, bottom); -1 when none.
std::pair<int, int> InkColumns(const Picture& p, int top, int bottom) {
  int first = -1, last = -1;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (p.Alpha(x, y) == 0) continue;
      // The smallest column over all rows is wanted, and a lower row may start further left than
      // the first one with ink.
      if (first < 0 || x < first) first = x;
      last = std::max(last, x);
    }
  }
  return {first, last};
}

TEST(TextSource, DrawsAntialiasedStraightAlpha) {
  const Picture p = Render("Hello", {{"size", "40"}});
  ASSERT_GT(p.width, 40);
  ASSERT_GT(p.height, 30);
  // Antialiasing shows as partial alpha at the edges of the letters. All three kinds must occur,
  // or the text was drawn hard-edged, or not at all.
  int clear = 0, solid = 0, partial = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // A premultiplied white pixel with alpha 100 would hold 100 in each colour byte, a straight
      // one holds 255. The limit of 250 leaves room for rounding at low alpha.
      const uint8_t* px = p.Pixel(x, y);
      if (px[3] == 0) {
        ++clear;
        continue;
      }
      (px[3] == 255 ? solid : partial)++;
      // White text: un-premultiplied, every touched pixel is white.
      ASSERT_GE(std::min({px[0], px[1], px[2]}), 250) << x << "," << y << " a=" << int{px[3]};
    }
  }
  EXPECT_GT(clear, 0);
  EXPECT_GT(solid, 0);
  EXPECT_GT(partial, 0);
  // The padding around the text is clear.
  for (int x = 0; x < p.width; ++x) {
    EXPECT_EQ(p.Alpha(x, 0), 0);
    EXPECT_EQ(p.Alpha(x, p.height - 1), 0);
  }
  EXPECT_EQ(p.Alpha(0, p.height / 2), 0);
}

// A full block fills its line's logical extents (at the bottom but for a
// row of rounding), so the clear margins show the padding: on every side,
// exactly the padding where the ink meets the extents. Its pixels of the
// colour's own alpha are un-premultiplied back to the exact grey.
TEST(TextSource, PaddingOnEverySideAndExactLevelsUnderPartialAlpha) {
  constexpr int kPad = qhost::TextLimits::kPadding;
  for (const char* font : {"Monospace", "Sans"}) {
    // The colour text ends in its alpha: 80808040 is grey 0x80 with alpha 0x40, or 64. In 8 bits
    // that grey is stored premultiplied as 32, and 32 * 255 / 64 is 127.5, so the way back has to
    // round up to reach 128.
    for (const auto& [colour, alpha] : {std::pair<const char*, int>{"80808080", 128}, {"80808040", 64}}) {
      SCOPED_TRACE(std::string(font) + " #" + colour);
      const Picture p = Render("\u2588", {{"size", "40"}, {"font", font}, {"color", colour}});
      // The bounds start inside out, so the first pixel with ink sets all four.
      int left = p.width, right = -1, top = p.height, bottom = -1, solid = 0;
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          if (p.Alpha(x, y) == 0) continue;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
          // Pixels on the block's edge may be only partly covered. Their colour is not held to the
          // exact grey, but they still count for the bounds above.
          if (p.Alpha(x, y) != alpha) continue;
          ++solid;
          const uint8_t* px = p.Pixel(x, y);
          ASSERT_TRUE(px[0] == 0x80 && px[1] == 0x80 && px[2] == 0x80)
              << x << "," << y << ": " << int{px[0]} << " " << int{px[1]} << " " << int{px[2]};
        }
      }
      // Without this count the colour check could pass by never having met a pixel of full
      // coverage.
      EXPECT_GT(solid, 500);
      EXPECT_EQ(left, kPad);
      // The last column is width - 1, so this is the number of clear columns on the right: width
      // 30 with ink up to 25 leaves 4.
      EXPECT_EQ(p.width - 1 - right, kPad);
      EXPECT_EQ(top, kPad);
      EXPECT_GE(p.height - 1 - bottom, kPad);
      EXPECT_LE(p.height - 1 - bottom, kPad + 1);
    }
  }
}

TEST(TextSource, MarkupChangesTheShapeAndColour) {
  const Picture plain = Render("Hello world");
  const Picture bold = Render("<b>Hello world</b>");
  EXPECT_GT(bold.width, plain.width);
  const Picture italic = Render("<i>Hello world</i>");
  // Slanted text need not differ in width, so the pixels are compared.
  EXPECT_NE(italic.bgra, plain.bgra);
  const Picture big = Render("Hello <span size='xx-large'>world</span>");
  EXPECT_GT(big.height, plain.height);

  const Picture red = Render("<span foreground='#ff0000'>MMMM</span>");
  int solid = 0;
  for (int y = 0; y < red.height; ++y) {
    for (int x = 0; x < red.width; ++x) {
      const uint8_t* px = red.Pixel(x, y);
      if (px[3] == 0) continue;
      // Counts every pixel with any ink, including the half-covered edges, since straight alpha
      // must keep the red pure there too.
      ++solid;
      ASSERT_EQ(px[2], 255) << x << "," << y;  // R
      ASSERT_LE(std::max(px[0], px[1]), 5) << x << "," << y;
    }
  }
  EXPECT_GT(solid, 50);
}

TEST(TextSource, ParametersSetColourSizeFontWrapAndAlignment) {
  const Picture blue = Render("MM", {{"color", "0000ff80"}});
  // Coverage can only lower the alpha, so the highest one found is the colour's own: 0x80, or 128,
  // within one step of rounding.
  int max_alpha = 0;
  for (int y = 0; y < blue.height; ++y) {
    for (int x = 0; x < blue.width; ++x) {
      max_alpha = std::max(max_alpha, blue.Alpha(x, y));
      if (blue.Alpha(x, y) > 0) {
        ASSERT_GE(blue.Pixel(x, y)[0], 250);  // B
      }
    }
  }
  EXPECT_NEAR(max_alpha, 128, 1);

  // Four times the size is only asked to give more than twice the height, because the fixed
  // padding is part of both pictures.
  EXPECT_GT(Render("Hg", {{"size", "64"}}).height, 2 * Render("Hg", {{"size", "16"}}).height);
  // The letter "i" is narrow in a proportional font but takes a full cell in a monospaced one, so
  // the width shows that the font was used.
  EXPECT_GT(Render("iiiiii", {{"font", "Monospace"}}).width, Render("iiiiii", {{"font", "Serif"}}).width);

  std::string words;
  for (int i = 0; i < 30; ++i) words += "word ";
  const Picture line = Render(words);
  const Picture wrapped = Render(words, {{"width", "120"}});
  // The width parameter limits the text alone; the padding is added on both sides of it.
  EXPECT_LE(wrapped.width, 120 + 2 * qhost::TextLimits::kPadding);
  EXPECT_GT(wrapped.height, 4 * line.height);

  // The short first line sits at the left, in the middle or at the right.
  const std::string two = "ab\nlonger second line";
  const Picture left = Render(two, {{"align", "left"}});
  const Picture centre = Render(two, {{"align", "center"}});
  const Picture right = Render(two, {{"align", "right"}});
  // The upper half of the picture holds the short first line and keeps the long second one out of
  // the measurement.
  const int band = left.height / 2;
  const auto l = InkColumns(left, 0, band), c = InkColumns(centre, 0, band), r = InkColumns(right, 0, band);
  EXPECT_LT(l.first, 8);
  EXPECT_GT(c.first, l.first + 20);
  EXPECT_GT(r.first, c.first + 20);
  EXPECT_GT(r.second, right.width - 8);
}

TEST(TextSource, HtmlLineBreaksAndTheHtmlScheme) {
  const Picture one = Render("one two", {}, "html");
  const Picture two = Render("one<br>two", {}, "html");
  // This one uses the "text" scheme, so line breaks work in both schemes, in capitals and with or
  // without the slash.
  const Picture three = Render("one<BR/>two<br />three");
  EXPECT_GT(two.height, one.height * 3 / 2);
  EXPECT_GT(three.height, two.height * 5 / 4);
  // Had the tag been drawn as letters, the picture would have become wider, not narrower.
  EXPECT_LT(two.width, one.width);
  // &nbsp; is a space of the text, not a reason to drop the markup.
  const Picture spaced = Render("<b>one&nbsp;two</b>", {}, "html");
  // The named entity has to give the same pixels as its numeric form, which plain markup already
  // understands.
  EXPECT_EQ(spaced.bgra, Render("<b>one&#160;two</b>").bgra);
  EXPECT_GT(spaced.width, Render("one two").width);
}

TEST(TextSource, IsAStillPictureThatSetHtmlTextReplaces) {
  SourcePtr source = Open("first");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->GetDuration(), 1000);
  EXPECT_FALSE(source->IsEnd());
  Quendra::IVideoFrame* frame = Next(source.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetTime(), 0);
  EXPECT_EQ(frame->GetDuration(), 1000);
  const Picture first = Copy(frame);
  // The source has a single picture, so one read brings it to its end. The next read gives nothing
  // until Seek rewinds it.
  EXPECT_TRUE(source->IsEnd());
  EXPECT_EQ(Next(source.get()), nullptr);
  source->Seek(0);
  EXPECT_FALSE(source->IsEnd());
  frame = Next(source.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Copy(frame).bgra, first.bgra);

  // The pointer arrives untyped and is cast back without an adjustment. It is not released here
  // and is used only while the source lives.
  auto* render = static_cast<Quendra::ISimpleHTMLRender*>(source->GetInterface("ISimpleHTMLRender"));
  ASSERT_NE(render, nullptr);
  EXPECT_TRUE(render->SetHTMLText("<b>a much longer second text</b>"));
  // The source stood at its end after the last read. New text rewinds it by itself, with no Seek.
  EXPECT_FALSE(source->IsEnd());
  frame = Next(source.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_GT(Copy(frame).width, first.width * 3);

  ClearSink();
  EXPECT_FALSE(render->SetHTMLText(nullptr));
  EXPECT_EQ(SinkCode(), 10021003);
  ClearSink();
  EXPECT_EQ(source->GetInterface("IVideoProc"), nullptr);
  EXPECT_EQ(SinkCode(), 10021009);

  // The duration parameter has to reach both the source and the frame it hands out.
  SourcePtr timed = Open("x", {{"duration", "40"}});
  EXPECT_EQ(timed->GetDuration(), 40);
  EXPECT_EQ(Next(timed.get())->GetDuration(), 40);
}

// Markup that does not parse is drawn as the text it is.
TEST(TextSource, MalformedMarkupIsDrawnAsPlainText) {
  // Each pair is the broken markup and a valid spelling of the same characters. Equal pixels show
  // that the whole text was drawn, tags included, with no part taken as formatting or lost.
  const struct {
    const char* malformed;
    const char* escaped;
  } cases[] = {
      {"<b>unclosed", "&lt;b&gt;unclosed"},
      {"a < b & c", "a &lt; b &amp; c"},
      {"<span foreground='nocolour'>x</span>", "&lt;span foreground='nocolour'&gt;x&lt;/span&gt;"},
      {"<blink>x</blink>", "&lt;blink&gt;x&lt;/blink&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.malformed);
    const Picture drawn = Render(c.malformed);
    const Picture expected = Render(c.escaped);
    EXPECT_EQ(drawn.width, expected.width);
    EXPECT_EQ(drawn.height, expected.height);
    EXPECT_EQ(drawn.bgra, expected.bgra);
  }
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TextSource, HostileMarkupStaysWithinLimits) {
  const Params wrap = {{"width", "300"}};
  // Each case has its own height limit, while the width is held to kMaxSide for all. The two runs
  // of nested big tags share the limit 32 * 4 * 3 / 2 = 192, so 200 levels may come out no taller
  // than 50 are allowed to. The last rows hold broken bytes, references that name no character,
  // such as the surrogate D800, and empty text.
  const struct {
    std::string markup;
    Params params;
    int maxHeight;
  } cases[] = {
      {"<span size='2000000000'>x</span>", {}, 1200},
      {"<span font='Sans 100000'>x</span>", {}, 1200},
      {"<span font_desc='Sans 999999px'>x</span>", {}, 1200},
      {"<span size='2000000000'><big><big><big>x</big></big></big></span>", {}, 4096},
      {Repeat("<big>", 50) + "x" + Repeat("</big>", 50), {}, 32 * 4 * 3 / 2},  // scale at most 4
      {Repeat("<big>", 200) + "x" + Repeat("</big>", 200), {}, 32 * 4 * 3 / 2},
      {"<span letter_spacing='2000000000'>abc</span>", {}, 4096},
      {"<span rise='-2000000000'>x</span>", {}, 4096},
      {"<span line_height='100000'>a\nb</span>", {}, 4096},
      {Repeat("W", 100000), {}, 4096},
      {Repeat("W", 100000), wrap, 4096},
      {Repeat("word ", 20000), wrap, 4096},
      {"<span size='400000'>" + Repeat("W", 2000) + "</span>", wrap, 4096},
      {Repeat("<b>", 20000) + "deep", {}, 4096},
      {"\xff\xfe bad \xc3 utf8 \xed\xa0\x80 end", {}, 4096},
      {"&#0; &#xD800; &#x110000; &bogus;", {}, 4096},
      {"", {}, 4096},
  };
  for (const auto& c : cases) {
    // Some markup runs to 100000 characters and more, so only its start goes into the failure
    // message.
    SCOPED_TRACE(c.markup.substr(0, 60));
    const Picture p = Render(c.markup, c.params);
    // Even empty text has to give a picture of at least one pixel, not a null frame or a size of
    // zero.
    EXPECT_GE(p.width, 1);
    EXPECT_GE(p.height, 1);
    EXPECT_LE(p.width, qhost::TextLimits::kMaxSide);
    EXPECT_LE(p.height, c.maxHeight);
  }
  // Invalid UTF-8 is repaired, not dropped: the valid words are drawn.
  EXPECT_GT(Render("\xff ok \xfe").width, Render("ok").width);
}

TEST(TextSource, RefusesBadParameters) {
  // The entry at fault stands last in each row. Size 20 and size 30 are each fine alone but are
  // refused as a repeated name, and "wrap" is not a known name at all.
  const Params cases[] = {
      {{"size", "0"}},        {{"size", "513"}},     {{"align", "middle"}},
      {{"color", "white"}},   {{"font", ""}},        {{"width", "-1"}},
      {{"duration", "0"}},    {{"wrap", "100"}},     {{"size", "20"}, {"size", "30"}},
  };
  for (const Params& params : cases) {
    SCOPED_TRACE(params[0].first + "=" + params[0].second);
    // A fresh string for each case, so that a name left from an earlier error cannot satisfy the
    // search below.
    std::string error;
    EXPECT_EQ(qhost::CreateSyntheticSource("text", "x", params, nullptr, &error), nullptr);
    // The message has to name the offending parameter, which is why the order within a row
    // matters.
    EXPECT_NE(error.find(params.back().first), std::string::npos) << error;
  }
}

}  // namespace
