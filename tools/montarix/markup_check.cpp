/*
 * Checks that the markup in a job's layers parses, so that a mistake is reported with the layer it
 * belongs to. CheckJobMarkup picks each layer's markup, cutting it out of a text: or html: URL
 * where needed, and MarkupError rewrites the HTML forms and hands the result to Pango. The first
 * failure ends the check with a JobError.
 */
#include "markup_check.h"

#include <pango/pango.h>

#include <cctype>
#include <memory>

namespace mxtool {
namespace {

// "<br>", "<br/>", "<br />" in any letter case as line breaks and "&nbsp;"
// as a no-break space, as the text sources read them.
std::string FromHtml(const std::string& text) {
  // Pango markup knows no &nbsp; entity, so it becomes a numeric reference; sizeof minus 1 leaves
  // out the terminator, giving 6.
  static const char kNbsp[] = "&nbsp;";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, sizeof kNbsp - 1, kNbsp) == 0) {
      out += "&#160;";
      i += sizeof kNbsp - 1;
      continue;
    }
    if (text[i] == '<' && i + 3 < text.size() && std::tolower(static_cast<unsigned char>(text[i + 1])) == 'b' &&
        std::tolower(static_cast<unsigned char>(text[i + 2])) == 'r') {
      // In "a<br />b" j goes from 4 past the space and slash to the > at 6, and copying resumes at
      // 7. Something like "<bro>" fails the > test and is copied unchanged.
      std::size_t j = i + 3;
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

// The markup of a text:/html: URL: its body without the source's query.
std::string UrlMarkup(const std::string& url) {
  std::size_t colon = url.find(':');
  std::string body = url.substr(colon + 1);
  const std::size_t query = body.rfind('?');
  if (query != std::string::npos) {
    // A query is name=value pairs of the text source's parameters.
    bool pairs = true;
    // "Hi?size=20" becomes "Hi", but "Why? Because" stays whole, since its tail has no known name
    // before an equals sign. The <= lets an empty last pair be tested, so a bare trailing ? also
    // stays text.
    std::size_t start = query + 1;
    while (start <= body.size() && pairs) {
      std::size_t end = body.find('&', start);
      if (end == std::string::npos) end = body.size();
      const std::string pair = body.substr(start, end - start);
      const std::size_t eq = pair.find('=');
      const std::string name = pair.substr(0, eq);
      pairs = eq != std::string::npos &&
              (name == "size" || name == "font" || name == "width" || name == "align" || name == "color" ||
               name == "duration");
      start = end + 1;
    }
    if (pairs) body.erase(query);
  }
  return body;
}

}  // namespace

// Returns an empty string when the markup parses. Invalid UTF-8 is replaced first and so is not
// reported as an error.
std::string MarkupError(const std::string& markup) {
  std::unique_ptr<char, decltype(&g_free)> valid(g_utf8_make_valid(markup.c_str(), -1), &g_free);
  const std::string text = FromHtml(valid.get());
  GError* error = nullptr;
  if (pango_parse_markup(text.c_str(), -1, 0, nullptr, nullptr, nullptr, &error)) return "";
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

void CheckJobMarkup(const Job& job) {
  const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    const LayerSpec& layer = job.layers[i];
    const std::string label = std::string(list) + "[" + std::to_string(i) + "]";
    const bool textUrl = layer.url.rfind("text:", 0) == 0 || layer.url.rfind("html:", 0) == 0;
    std::string error;
    std::string key;
    // html takes precedence: when it is set, the URL is not checked.
    if (!layer.html.empty()) {
      error = MarkupError(layer.html);
      key = ".html";
    } else if (textUrl) {
      error = MarkupError(UrlMarkup(layer.url));
      key = ".url";
    }
    if (!error.empty()) throw JobError(label + key + ": the markup does not parse: " + error);
  }
}

}  // namespace mxtool
