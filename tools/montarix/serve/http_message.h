// HTTP/1.1 requests as the page's server reads them and the answers it
// writes: the request line and headers parsed from a bounded block of text,
// the query's parameters decoded, an answer formatted with its length.
#ifndef MONTARIX_TOOL_SERVE_HTTP_MESSAGE_H
#define MONTARIX_TOOL_SERVE_HTTP_MESSAGE_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace mxtool {

struct HttpRequest {
  std::string method;  // "GET", "POST", as sent
  std::string path;    // the target before '?', as sent (not decoded)
  std::vector<std::pair<std::string, std::string>> params;   // the query, decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool keepAlive = true;
  std::size_t contentLength = 0;

  // The first header of that name (lower case), or null.
  const std::string* Header(const std::string& name) const;
  std::string HeaderValue(const std::string& name) const;
  // The first parameter of that name, or null.
  const std::string* Param(const std::string& name) const;
  std::string ParamValue(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The limits of a request, all checked before more is kept.
struct HttpLimits {
  std::size_t maxHeadBytes = 16 * 1024;  // the request line and headers together
  std::size_t maxHeaders = 64;
  std::size_t maxBodyBytes = 64 * 1024;
};

// Where a request's head ends in what was read so far: the offset just past
// its blank line, or 0 when it has not come yet.
std::size_t HeadEnd(const std::string& received);

// Parses the head (request line and headers, up to HeadEnd) into *request.
// On a fault, false with the status to answer (400, 413, 431, 501, 505)
// in *status and the reason in *why.
bool ParseHead(const std::string& head, const HttpLimits& limits, HttpRequest* request, int* status,
               std::string* why);

// "a%20b+c" -> "a b c": percent escapes and '+' of a query decoded.
std::string DecodeQuery(const std::string& text);

// The answer as bytes to send, with its length, the connection's fate
// (keep-alive or close) and the headers every answer carries.
std::string FormatResponse(const HttpResponse& response, bool keepAlive);

// "Not Found" for 404, and so on for the statuses the server gives.
const char* StatusText(int status);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SERVE_HTTP_MESSAGE_H
