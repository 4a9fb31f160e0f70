// Reading the source URLs the manager accepts.
#ifndef QHOST_QUENDRA_SOURCE_URL_H
#define QHOST_QUENDRA_SOURCE_URL_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qhost {

struct SourceRequest {
  bool synthetic = false;
  std::string scheme;  // "color", "text" or "html" when synthetic
  std::string path;    // the file to open, or the synthetic source's body
  // The query's pairs other than the host's own, in order (synthetic sources read them).
  std::vector<std::pair<std::string, std::string>> params;
  bool audioGiven = false;
  int32_t audioStream = -1;  // astreamid
  int32_t videoStream = -1;  // vstreamid; -1: the best video stream
};

// Splits a URL into what the manager opens (URL forms in host_api.h).
// `fileExists` answers whether a whole text names an existing file, which
// then wins over any reading of "?" as a query. False with *error (and
// *code) for an empty or unsupported URL or a bad host parameter.
bool ParseSourceUrl(const std::string& url, bool (*fileExists)(const std::string&), SourceRequest* request,
                    std::string* error, int32_t* code);

}  // namespace qhost

#endif  // QHOST_QUENDRA_SOURCE_URL_H
