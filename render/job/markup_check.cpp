#include "job/markup_check.h"

#include <cctype>
#include <string>

#include "common/messages.h"

#include "quendra/host_api.h"

namespace mxtool {
namespace {

// The markup of a text:/html: URL: its body without the source's query.
std::string UrlMarkup(const std::string& url) {
  std::size_t colon = url.find(':');
  std::string body = url.substr(colon + 1);
  const std::size_t query = body.rfind('?');
  if (query != std::string::npos) {
    // A query is name=value pairs of the text source's parameters.
    bool pairs = true;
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

// The font=F parameter of a text:/html: URL; empty when none is given.
std::string UrlFont(const std::string& url) {
  const std::size_t query = url.rfind('?');
  if (query == std::string::npos) return "";
  for (std::size_t start = query + 1; start < url.size();) {
    std::size_t end = url.find('&', start);
    if (end == std::string::npos) end = url.size();
    if (url.compare(start, 5, "font=") == 0) return url.substr(start + 5, end - start - 5);
    start = end + 1;
  }
  return "";
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Warns when none of the families asked for is on this system, naming the
// one the text is drawn in. The generic names (Sans, Serif, Monospace) are
// always some font.
void CheckFont(const std::string& font, const std::string& label) {
  if (font.empty() || font.find('%') != std::string::npos) return;
  const std::string used = qhost::FontFamilyUsed(font);
  if (used.empty()) return;
  std::size_t start = 0;
  while (start <= font.size()) {
    std::size_t end = font.find(',', start);
    if (end == std::string::npos) end = font.size();
    std::string family = font.substr(start, end - start);
    family.erase(0, family.find_first_not_of(' '));
    family.erase(family.find_last_not_of(' ') + 1);
    const std::string name = Lower(family);
    for (const char* generic : {"sans", "sans-serif", "serif", "monospace", "mono", "cursive", "fantasy", "system-ui"}) {
      if (name == generic) return;
    }
    if (name == Lower(used)) return;
    start = end + 1;
  }
  Warn(label + ".url: no font \"" + Printable(font) + "\" on this system; the text is drawn in " + Printable(used));
}

}  // namespace

std::string MarkupError(const std::string& markup) { return qhost::MarkupParseError(markup); }

void CheckJobMarkup(const Job& job) {
  const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    const LayerSpec& layer = job.layers[i];
    const std::string label = std::string(list) + "[" + std::to_string(i) + "]";
    const bool textUrl = layer.url.rfind("text:", 0) == 0 || layer.url.rfind("html:", 0) == 0;
    if (textUrl) CheckFont(UrlFont(layer.url), label);
    std::string markup;
    std::string key;
    if (!layer.html.empty()) {
      markup = layer.html;
      key = ".html";
    } else if (textUrl) {
      markup = UrlMarkup(layer.url);
      key = ".url";
    } else {
      continue;
    }
    // A text source would draw only the start of longer markup.
    const std::size_t limit = qhost::MarkupByteLimit();
    if (markup.size() > limit) {
      throw JobError(label + key + ": the markup is " + std::to_string(markup.size()) +
                     " bytes long; a text takes at most " + std::to_string(limit));
    }
    const std::string error = MarkupError(markup);
    if (!error.empty()) throw JobError(label + key + ": the markup does not parse: " + error);
  }
}

}  // namespace mxtool
