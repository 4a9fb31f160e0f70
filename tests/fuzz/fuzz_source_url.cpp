// Any text is a source URL: parsing, forcing the audio parameter and composing
// never fail, and what reaches the host always carries astreamid=-1.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "composite/source_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Quendra::SourceUrl url = Quendra::SourceUrl::Parse(text.c_str());
  if (url.names.size() != url.values.size()) std::abort();
  url.SetParameter("astreamid", "-1");
  std::string composed = url.Compose();
  size_t query = composed.find('?', url.scheme.size() + (url.scheme.empty() ? 0 : 3) + url.body.size());
  if (query == std::string::npos || composed.find("astreamid=-1", query) == std::string::npos) std::abort();
  return 0;
}
