#include "text/markup_renderer.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "quendra/frame.h"

#include "quendra/host_api.h"

namespace qhost {
namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

void FreeContext(PangoContext* context) { g_object_unref(context); }
void FreeLayout(PangoLayout* layout) { g_object_unref(layout); }
void FreeChars(char* text) { g_free(text); }

// The bits of HTML that texts written for web pages carry most: "<br>",
// "<br/>" and "<br />" in any letter case become line breaks, "&nbsp;" a
// no-break space (Pango markup knows neither).
std::string FromHtml(const std::string& text) {
  static const char kNbsp[] = "&nbsp;";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, sizeof kNbsp - 1, kNbsp) == 0) {
      out += "&#160;";
      i += sizeof kNbsp - 1;
      continue;
    }
    if (text[i] == '<' && i + 3 < text.size() && std::tolower(static_cast<unsigned char>(text[i + 1])) == 'b' &&
        std::tolower(static_cast<unsigned char>(text[i + 2])) == 'r') {
      size_t j = i + 3;
      while (j < text.size() && text[j] == ' ') ++j;
      if (j < text.size() && text[j] == '/') ++j;
      if (j < text.size() && text[j] == '>') {
        out += '\n';
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

int ClampInt(int value, int limit) { return std::min(limit, std::max(-limit, value)); }

// The largest size in Pango units: pixels for absolute sizes, points (at the
// 96 dpi of Pango's Cairo font map) otherwise.
int SizeLimit(bool absolute) {
  return absolute ? TextLimits::kMaxFontSize * PANGO_SCALE : TextLimits::kMaxFontSize * PANGO_SCALE * 3 / 4;
}

// Sizes past the limit are lowered to it; a size of 0 or less can only come
// from an overflow of an even larger one in the markup's own arithmetic.
int ClampSize(int size, bool absolute) {
  const int limit = SizeLimit(absolute);
  return size <= 0 ? limit : std::min(size, limit);
}

void ClampFontSize(PangoFontDescription* desc) {
  if ((pango_font_description_get_set_fields(desc) & PANGO_FONT_MASK_SIZE) == 0) return;
  const bool absolute = pango_font_description_get_size_is_absolute(desc);
  const int size = pango_font_description_get_size(desc);
  const int clamped = ClampSize(size, absolute);
  if (clamped == size) return;
  if (absolute) {
    pango_font_description_set_absolute_size(desc, clamped);
  } else {
    pango_font_description_set_size(desc, clamped);
  }
}

// Lowers, in place, every attribute that could make a run absurdly large.
gboolean ClampAttribute(PangoAttribute* attr, gpointer) {
  const int spacing = TextLimits::kMaxSpacing * PANGO_SCALE;
  switch (attr->klass->type) {
    case PANGO_ATTR_SIZE:
    case PANGO_ATTR_ABSOLUTE_SIZE: {
      auto* size = reinterpret_cast<PangoAttrSize*>(attr);
      size->size = ClampSize(size->size, attr->klass->type == PANGO_ATTR_ABSOLUTE_SIZE);
      break;
    }
    case PANGO_ATTR_FONT_DESC:
      ClampFontSize(reinterpret_cast<PangoAttrFontDesc*>(attr)->desc);
      break;
    case PANGO_ATTR_SCALE: {
      auto* scale = reinterpret_cast<PangoAttrFloat*>(attr);
      scale->value = std::min(TextLimits::kMaxScale, std::max(1.0 / 64, scale->value));
      break;
    }
    case PANGO_ATTR_LINE_HEIGHT: {
      auto* height = reinterpret_cast<PangoAttrFloat*>(attr);
      height->value = std::min(8.0, std::max(0.0, height->value));
      break;
    }
    case PANGO_ATTR_LETTER_SPACING:
    case PANGO_ATTR_RISE:
    case PANGO_ATTR_ABSOLUTE_LINE_HEIGHT:
    case PANGO_ATTR_BASELINE_SHIFT: {
      auto* value = reinterpret_cast<PangoAttrInt*>(attr);
      value->value = ClampInt(value->value, spacing);
      break;
    }
    default:
      break;
  }
  return FALSE;  // keep every attribute
}

// Sets the layout's text and attributes from the markup, or the text itself
// when it is not well-formed markup.
void SetMarkup(PangoLayout* layout, const std::string& text) {
  PangoAttrList* attrs = nullptr;
  char* plain = nullptr;
  GError* error = nullptr;
  if (pango_parse_markup(text.c_str(), -1, 0, &attrs, &plain, nullptr, &error)) {
    PangoAttrList* removed = pango_attr_list_filter(attrs, ClampAttribute, nullptr);
    if (removed != nullptr) pango_attr_list_unref(removed);
    pango_layout_set_text(layout, plain, -1);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    g_free(plain);
    return;
  }
  g_clear_error(&error);
  pango_layout_set_text(layout, text.c_str(), -1);
}

// Draws the lines of the layout that reach into rows [0, height) of the
// surface, with the layout's origin at (x0, y0): a text cropped to the
// largest picture may hold far more lines than are seen.
void DrawVisibleLines(cairo_t* cr, PangoLayout* layout, int64_t x0, int64_t y0, int height) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle ink, logical;
    pango_layout_iter_get_line_extents(iter, &ink, &logical);
    const int64_t top = y0 + PANGO_PIXELS_FLOOR(std::min(ink.y, logical.y));
    const int64_t bottom =
        y0 + PANGO_PIXELS_CEIL(std::max(int64_t{ink.y} + ink.height, int64_t{logical.y} + logical.height));
    if (bottom < 0) continue;
    if (top >= height) break;
    const double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    cairo_move_to(cr, static_cast<double>(x0) + static_cast<double>(logical.x) / PANGO_SCALE,
                  static_cast<double>(y0) + baseline);
    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

uint8_t Unpremultiply(uint32_t c, uint32_t a) {
  return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
}

}  // namespace

namespace {

// Cut to the limit (a character cut in two is repaired below), take the
// HTML bits, then make the bytes valid UTF-8, which Pango requires.
std::string PangoText(const std::string& markup) {
  const std::string text = FromHtml(markup.substr(0, TextLimits::kMaxBytes));
  Owned<char, FreeChars> valid(g_utf8_make_valid(text.c_str(), static_cast<gssize>(std::strlen(text.c_str()))));
  return valid.get();
}

}  // namespace

std::size_t MarkupByteLimit() { return TextLimits::kMaxBytes; }

std::string FontFamilyUsed(const std::string& font) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  Owned<PangoContext, FreeContext> context(pango_font_map_create_context(map));
  Owned<PangoFontDescription, pango_font_description_free> wanted(pango_font_description_new());
  pango_font_description_set_family(wanted.get(), font.c_str());
  PangoFont* loaded = pango_font_map_load_font(map, context.get(), wanted.get());
  if (loaded == nullptr) return "";
  Owned<PangoFontDescription, pango_font_description_free> used(pango_font_describe(loaded));
  g_object_unref(loaded);
  const char* family = pango_font_description_get_family(used.get());
  return family != nullptr ? family : "";
}

std::vector<std::string> FontFiles() {
  // Pango's cairo font map draws with fontconfig's fonts.
  pango_cairo_font_map_get_default();
  FcConfig* config = FcConfigGetCurrent();
  std::vector<std::string> files;
  for (const FcSetName set : {FcSetSystem, FcSetApplication}) {
    const FcFontSet* fonts = config != nullptr ? FcConfigGetFonts(config, set) : nullptr;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        files.emplace_back(reinterpret_cast<const char*>(file));
      }
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

std::string MarkupParseError(const std::string& markup) {
  const std::string text = PangoText(markup);
  GError* error = nullptr;
  if (pango_parse_markup(text.c_str(), -1, 0, nullptr, nullptr, nullptr, &error)) return "";
  std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

Frame* RenderMarkup(const std::string& markup, const TextStyle& style, std::string* error) {
  std::string text = PangoText(markup);

  Owned<PangoContext, FreeContext> context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
  Owned<cairo_font_options_t, cairo_font_options_destroy> options(cairo_font_options_create());
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context.get(), options.get());

  Owned<PangoLayout, FreeLayout> layout(pango_layout_new(context.get()));
  Owned<PangoFontDescription, pango_font_description_free> font(pango_font_description_new());
  pango_font_description_set_family(font.get(), style.font.c_str());
  pango_font_description_set_absolute_size(
      font.get(), std::min(TextLimits::kMaxFontSize, std::max(1, style.size)) * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  if (style.wrapWidth > 0) {
    pango_layout_set_width(layout.get(), std::min(style.wrapWidth, TextLimits::kMaxSide) * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    // Lines below the largest picture are not broken one by one (a long
    // paragraph would otherwise be broken to its very end, at great cost):
    // the last line that fits ends the text with an ellipsis.
    pango_layout_set_height(layout.get(), TextLimits::kMaxSide * PANGO_SCALE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  }
  static const PangoAlignment kAlign[] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER, PANGO_ALIGN_RIGHT};
  pango_layout_set_alignment(layout.get(), kAlign[static_cast<int>(style.align)]);
  SetMarkup(layout.get(), text);

  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
  const int64_t left = std::min(ink.x, logical.x);
  const int64_t top = std::min(ink.y, logical.y);
  const int64_t right = std::max(int64_t{ink.x} + ink.width, int64_t{logical.x} + logical.width);
  const int64_t bottom = std::max(int64_t{ink.y} + ink.height, int64_t{logical.y} + logical.height);
  auto side = [](int64_t extent) {
    return static_cast<int>(std::min<int64_t>(TextLimits::kMaxSide,
                                              std::max<int64_t>(1, extent + 2 * TextLimits::kPadding)));
  };
  const int width = side(right - left);
  const int height = side(bottom - top);

  Owned<cairo_surface_t, cairo_surface_destroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *error = "No enough memory for a text picture";
    return nullptr;
  }
  {
    Owned<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
    cairo_set_source_rgba(cr.get(), style.colour.r / 255.0, style.colour.g / 255.0, style.colour.b / 255.0,
                          style.colour.a / 255.0);
    pango_cairo_update_layout(cr.get(), layout.get());
    DrawVisibleLines(cr.get(), layout.get(), TextLimits::kPadding - left, TextLimits::kPadding - top,
                     height);
  }
  cairo_surface_flush(surface.get());

  Frame* frame = Frame::Create(Quendra::PixelFormat::kBgra32, width, height);
  if (frame == nullptr) {
    *error = "No enough memory for a text picture";
    return nullptr;
  }
  int32_t line = 0, pitch = 0, rows = 0;
  uint8_t* plane = frame->GetPlane(0, &line, &pitch, &rows);
  const uint8_t* pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
    uint8_t* dst = plane + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x, dst += 4) {
      // Cairo's ARGB32: native-endian words, colour premultiplied by alpha.
      const uint32_t p = src[x];
      const uint32_t a = p >> 24;
      if (a == 0) {
        std::memset(dst, 0, 4);
        continue;
      }
      dst[0] = Unpremultiply(p & 0xFF, a);
      dst[1] = Unpremultiply((p >> 8) & 0xFF, a);
      dst[2] = Unpremultiply((p >> 16) & 0xFF, a);
      dst[3] = static_cast<uint8_t>(a);
    }
  }
  return frame;
}

}  // namespace qhost
