/*
 * Turns the text of an HTTP request head into an HttpRequest, and an HttpResponse back into bytes,
 * without touching a socket. The server asks HeadEnd whether the blank line has come, then gives
 * ParseHead the text up to that offset. ParseHead sends the query through ParseQuery and
 * DecodeQuery and records contentLength, by which the caller cuts the body out of its own buffer.
 * Nothing is kept between calls, so a head may be parsed again as more of the body arrives.
 */
#include "serve/http_message.h"

#include <cctype>
#include <cstring>

namespace mxtool {
namespace {

// Header names pass through here so that Header can compare them exactly. The cast is needed
// because tolower is undefined for the negative values a signed char may hold.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// A header name's characters (RFC 9110 token).
bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Fail(int code, const char* reason, int* status, std::string* why) {
  *status = code;
  *why = reason;
  return false;
}

// Splits on '&' and '=' before decoding, so an escaped %26 or %3D stays inside its name or value.
// "a=1&&b=x=y&c" gives a as "1", b as "x=y" and c as empty; the empty item is dropped.
void ParseQuery(const std::string& query, HttpRequest* request) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      request->params.emplace_back(DecodeQuery(item.substr(0, eq)),
                                   eq == std::string::npos ? std::string() : DecodeQuery(item.substr(eq + 1)));
    }
    start = end + 1;
  }
}

}  // namespace

const std::string* HttpRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

// A missing header and one with an empty value look the same here; Header tells them apart.
std::string HttpRequest::HeaderValue(const std::string& name) const {
  const std::string* value = Header(name);
  return value ? *value : std::string();
}

const std::string* HttpRequest::Param(const std::string& name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::string HttpRequest::ParamValue(const std::string& name) const {
  const std::string* value = Param(name);
  return value ? *value : std::string();
}

// Looks at what follows each LF. In "GET / HTTP/1.1\r\n\r\n" the first LF is at 15 and a CRLF
// comes next, so the result is 15 + 3 = 18. 0 can stand for "not yet" because even the shortest
// match ends at 2.
std::size_t HeadEnd(const std::string& received) {
  // Lines end in CRLF; a bare LF is taken too, as most servers take it.
  for (std::size_t i = received.find('\n'); i != std::string::npos; i = received.find('\n', i + 1)) {
    if (i + 1 < received.size() && received[i + 1] == '\n') return i + 2;
    if (i + 2 < received.size() && received[i + 1] == '\r' && received[i + 2] == '\n') return i + 3;
  }
  return 0;
}

// Needs a fresh HttpRequest: params and headers are appended to, and contentLength keeps its old
// value when no header sets it. After a failure the request may be partly filled.
bool ParseHead(const std::string& head, const HttpLimits& limits, HttpRequest* request, int* status,
               std::string* why) {
  if (head.size() > limits.maxHeadBytes) return Fail(431, "the request's headers are too large", status, why);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) {
      if (lines.empty()) continue;  // blank lines before a request are skipped
      break;
    }
    lines.push_back(std::move(line));
    // The extra one is the request line, kept in lines[0].
    if (lines.size() > limits.maxHeaders + 1) return Fail(431, "the request has too many headers", status, why);
  }
  if (lines.empty()) return Fail(400, "no request line", status, why);

  const std::string& first = lines[0];
  const std::size_t a = first.find(' ');
  const std::size_t b = a == std::string::npos ? std::string::npos : first.find(' ', a + 1);
  if (a == std::string::npos || b == std::string::npos || first.find(' ', b + 1) != std::string::npos) {
    return Fail(400, "the request line is not METHOD TARGET VERSION", status, why);
  }
  request->method = first.substr(0, a);
  const std::string target = first.substr(a + 1, b - a - 1);
  const std::string version = first.substr(b + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return Fail(505, "only HTTP/1.0 and 1.1", status, why);
  if (target.empty() || target[0] != '/') return Fail(400, "the target is not a path", status, why);
  const std::size_t q = target.find('?');
  request->path = target.substr(0, q);
  if (q != std::string::npos) ParseQuery(target.substr(q + 1), request);

  bool closeAsked = false;
  bool keepAliveAsked = false;
  bool lengthSeen = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line[0] == ' ' || line[0] == '\t') return Fail(400, "folded header lines are not taken", status, why);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return Fail(400, "a header line without a name", status, why);
    for (std::size_t c = 0; c < colon; ++c) {
      // A space is no token character, so "Host : x" is refused here.
      if (!IsTokenChar(static_cast<unsigned char>(line[c]))) return Fail(400, "a header name with a bad character", status, why);
    }
    const std::string name = Lower(line.substr(0, colon));
    const std::string value = Trimmed(line.substr(colon + 1));
    // The body's end is found by Content-Length alone; chunked data read that way would put the
    // start of the next request in the wrong place.
    if (name == "transfer-encoding") return Fail(501, "chunked bodies are not taken: send Content-Length", status, why);
    if (name == "content-length") {
      // At most 18 digits stay below 10^18, so stoull cannot overflow 64 bits. A sign or a list
      // such as "5, 5" fails the digit test.
      if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos) {
        return Fail(400, "Content-Length is not a number", status, why);
      }
      const std::size_t length = std::stoull(value);
      // An equal repeat is accepted; differing lengths would leave the body's end ambiguous.
      if (lengthSeen && length != request->contentLength) return Fail(400, "two Content-Lengths", status, why);
      lengthSeen = true;
      request->contentLength = length;
    }
    if (name == "connection") {
      const std::string tokens = Lower(value);
      if (tokens.find("close") != std::string::npos) closeAsked = true;
      if (tokens.find("keep-alive") != std::string::npos) keepAliveAsked = true;
    }
    request->headers.emplace_back(name, value);
  }
  if (request->contentLength > limits.maxBodyBytes) {
    return Fail(413, "the request body is larger than the page ever sends", status, why);
  }
  // A close wins over keep-alive; with neither, 1.1 stays open and 1.0 closes.
  request->keepAlive = !closeAsked && (version == "HTTP/1.1" || keepAliveAsked);
  return true;
}

// Goes through the text once, so decoded characters are not decoded again: "%2541" gives "%41". A
// '%' without two hex digits after it is kept, so "100%" comes out unchanged.
std::string DecodeQuery(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

const char* StatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

std::string FormatResponse(const HttpResponse& response, bool keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) + "\r\n";
  if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
  // Written for an empty body too: on a kept connection the client finds the answer's end by this
  // byte count.
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  // Tells browsers to keep to the declared Content-Type instead of guessing one from the body.
  out += "X-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

}  // namespace mxtool
