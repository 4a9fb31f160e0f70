// The page's HTTP server in process: request heads parsed from their text
// (what is taken, and what is refused with which status before a byte more
// is read), and a stop that does not wait on a handler that hangs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "serve/http_message.h"
#include "serve/http_server.h"

namespace {

using mxtool::HttpLimits;
using mxtool::HttpRequest;

// Checks request parsing on plain text and then the shutdown of a live server on the loopback
// interface. The parsing test walks a table of heads and reads one good request back field by
// field. The shutdown test runs the server loop on a thread of its own, sends a request over a
// real socket and keeps the handler blocked on a condition variable. It then stops the loop, sees
// StopWorkers give up, releases the handler and sees StopWorkers succeed.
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
         for (int i = 0; i < 65; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
         return many;
       }() + "\r\n", 431},
      {"a head past 16 KiB", line + "X-Big: " + std::string(16 * 1024, 'a') + "\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(mxtool::HeadEnd(c.head), c.head.size()) << "the blank line ends the head";
    HttpRequest request;
    int status = 0;
    std::string why;
    // The limits are the defaults of HttpLimits, so the rows with 65 headers, 65537 body bytes and
    // 16 KiB of header pin those defaults: changing one there means changing its row here.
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
  EXPECT_EQ(request.ParamValue("token"), "ab c d");
  EXPECT_EQ(request.ParamValue("t"), "5");
  EXPECT_EQ(request.HeaderValue("host"), "a") << "names are matched in lower case";
  EXPECT_FALSE(request.keepAlive);
  EXPECT_EQ(mxtool::HeadEnd("GET / HTTP/1.1\r\nHost: a\r\n"), 0u) << "not yet ended";
}

// A handler stuck on a read that never ends (a file system that stopped
// answering) does not hold the stop: the workers are given up on in time,
// and the server is told so.
TEST(HttpServer, StopDoesNotWaitForAHandlerThatHangs) {
  // Declared before the server, so they are destroyed after it: the handler uses them by reference
  // from a worker thread.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<bool> entered{false};
  mxtool::HttpServer server(mxtool::HttpServerSettings{}, [&](const HttpRequest&) {
    // Set before the wait, so the test knows that a worker is inside the handler and not merely
    // that the request was sent.
    entered = true;
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return release; });
    return mxtool::HttpResponse{200, "text/plain", "late", {}};
  });
  std::string why;
  // Port 0 lets the system pick a free port, which port() then reports for the connect below.
  ASSERT_TRUE(server.Listen(0, &why)) << why;
  std::atomic<bool> stop{false};
  std::thread loop([&] { server.Run([&] { return stop.load(); }); });
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // Polls for at most 200 times 5 ms, one second. Stopping before the handler is entered would
  // find no busy worker and prove nothing.
  for (int i = 0; i < 200 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(entered);

  const auto start = std::chrono::steady_clock::now();
  stop = true;
  loop.join();
  // The wait is given 300 ms and false means that time ran out. The bound of 700 ms below also
  // covers the loop noticing the stop flag and being joined.
  EXPECT_FALSE(server.StopWorkers(std::chrono::milliseconds(300))) << "a worker is still busy";
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(700));
  {
    // The flag is changed under the mutex the handler waits with; otherwise the wake-up could fall
    // between its test of the flag and its sleep and be lost.
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  // StopWorkers can be asked again after it gave up, and true now means that the worker has come
  // back.
  EXPECT_TRUE(server.StopWorkers(std::chrono::milliseconds(2000))) << "and done once the handler returns";
  close(fd);
}

}  // namespace
