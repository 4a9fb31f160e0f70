// Any text is a URL for the host's manager: it is read into a request or
// refused with a message and a code, and what it reads keeps the URL forms'
// rules: synthetic sources by their scheme, file names without a zero byte,
// no host parameter left among the others, a taken-off query after a '?'.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "quendra/source_url.h"

namespace {

// Which names "exist": decided by the name itself, so that a run repeats.
bool Exists(const std::string& name) {
  uint32_t hash = 0;
  for (char c : name) hash = hash * 31 + static_cast<unsigned char>(c);
  return hash % 3 == 0;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  qhost::SourceRequest request;
  std::string error;
  int32_t code = 0;
  if (!qhost::ParseSourceUrl(url, Exists, &request, &error, &code)) {
    Check(!error.empty() && code != 0);
    return 0;
  }
  Check(error.empty());
  for (const auto& param : request.params) Check(param.first != "astreamid" && param.first != "vstreamid");
  Check(request.audioStream >= -1 && request.videoStream >= -1);
  Check(request.audioGiven || request.audioStream == -1);
  if (request.synthetic) {
    Check(request.scheme == "color" || request.scheme == "text" || request.scheme == "html");
    Check(url.compare(0, request.scheme.size() + 1, request.scheme + ":") == 0);
    return 0;
  }
  Check(!request.path.empty() && request.path.find('\0') == std::string::npos);
  if (url.compare(0, 7, "file://") == 0) return 0;
  // A plain name is the URL itself, or the URL up to a query of the host's.
  Check(url.compare(0, request.path.size(), request.path) == 0);
  if (request.path.size() < url.size()) {
    Check(url[request.path.size()] == '?');
    Check(url.find("streamid=", request.path.size()) != std::string::npos);
  } else {
    Check(request.params.empty() && !request.audioGiven && request.videoStream == -1);
  }
  return 0;
}
