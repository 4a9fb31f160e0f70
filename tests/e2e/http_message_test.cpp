// The page's request heads, parsed from their text: what is taken, and what
// is refused with which status before a byte more is read.
#include <gtest/gtest.h>

#include <string>

#include "serve/http_message.h"

namespace {

using mxtool::HttpLimits;
using mxtool::HttpRequest;

// Runs request heads written out as text through HeadEnd and ParseHead. A table of heads comes
// first, with the status expected for a refusal or 0 for a head that is taken; then one good head
// is parsed and its path, decoded parameters, header and keep-alive flag are read back. HeadEnd is
// checked before ParseHead in the loop, so a refusal is about a complete head and not about one
// still arriving.
TEST(HttpHead, TakesWhatBrowsersSendAndRefusesTheRest) {
  const std::string line = "GET /api/state?token=ab%20c+d&t=5 HTTP/1.1\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;  // 0: taken
  } cases[] = {
      {"a browser's request", line + "Host: 127.0.0.1:8765\r\nOrigin: http://127.0.0.1:8765\r\n\r\n", 0},
      {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", 0},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0},
      {"no request line", "\r\n\r\n", 400},
      {"a request line of two parts", "GET /\r\n\r\n", 400},
      {"a target that is no path", "GET http://evil/ HTTP/1.1\r\n\r\n", 400},
      {"another protocol", "GET / HTTP/2.0\r\n\r\n", 505},
      {"a folded header", line + "X-A: 1\r\n  more\r\n\r\n", 400},
      {"a header without a name", line + ": 1\r\n\r\n", 400},
      {"a space in a header's name", line + "X A: 1\r\n\r\n", 400},
      {"a chunked body", "POST /api/save HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"a length that is no number", "POST /api/save HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400},
      {"two lengths", "POST /api/save HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
      {"a body past the limit", "POST /api/save HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", 413},
      {"a length past any number", "POST /api/save HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"65 headers", line + [] {
         std::string many;
         // The names X-0 to X-64 all differ, so the count is what gets refused and not a repeated
         // name. The whole head is about 620 bytes, far from the 16 KiB limit that shares the
         // status 431.
         for (int i = 0; i < 65; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
         return many;
       }() + "\r\n", 431},
      {"a head past 16 KiB", line + "X-Big: " + std::string(16 * 1024, 'a') + "\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // HeadEnd gives the length up to and including the blank line, which for these texts is their
    // full size.
    ASSERT_EQ(mxtool::HeadEnd(c.head), c.head.size()) << "the blank line ends the head";
    HttpRequest request;
    int status = 0;
    std::string why;
    const bool taken = mxtool::ParseHead(c.head, HttpLimits{}, &request, &status, &why);
    EXPECT_EQ(taken, c.status == 0) << why;
    if (!taken) {
      EXPECT_EQ(status, c.status) << why;
    }
  }
  HttpRequest request;
  int status = 0;
  std::string why;
  ASSERT_TRUE(mxtool::ParseHead(line + "HOST: a\r\nConnection: close\r\n\r\n", HttpLimits{}, &request, &status, &why));
  EXPECT_EQ(request.path, "/api/state");
  // Both ways of writing a space are decoded: %20 and the plus sign in "ab%20c+d".
  EXPECT_EQ(request.ParamValue("token"), "ab c d");
  EXPECT_EQ(request.ParamValue("t"), "5");
  EXPECT_EQ(request.HeaderValue("host"), "a") << "names are matched in lower case";
  EXPECT_FALSE(request.keepAlive);
  EXPECT_EQ(mxtool::HeadEnd("GET / HTTP/1.1\r\nHost: a\r\n"), 0u) << "not yet ended";
}

}  // namespace
