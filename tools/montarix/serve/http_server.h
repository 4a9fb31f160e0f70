// The page's HTTP server: one thread watches every connection (poll), reads
// each request within its limits and its time, and hands whole requests to
// a few workers; idle and slow connections cost a descriptor, never a
// worker, and the excess past the connection limit is answered 503 at once.
#ifndef MONTARIX_TOOL_SERVE_HTTP_SERVER_H
#define MONTARIX_TOOL_SERVE_HTTP_SERVER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve/http_message.h"

namespace mxtool {

struct HttpServerSettings {
  HttpLimits limits;
  std::chrono::milliseconds idleTime{5000};     // an open connection waiting for its next request
  std::chrono::milliseconds requestTime{10000};  // from a request's first byte to its last
  std::chrono::milliseconds writeTime{10000};    // to send one answer
  std::size_t maxConnections = 512;              // fewer when the process may open fewer files
  int workers = 6;
  std::size_t maxQueued = 128;                   // whole requests waiting for a worker
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  HttpServer(HttpServerSettings settings, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port for this process alone (no SO_REUSEPORT: a second
  // server on a port in use fails here); port 0 takes a free one. False
  // with the system's reason in *why.
  bool Listen(int port, std::string* why);
  int port() const { return port_; }

  // Serves until stop() says so (asked at least every 100 ms), then closes
  // every connection. `tick` (may be empty) runs on the same turns.
  void Run(const std::function<bool()>& stop, const std::function<void()>& tick = {});

  // Lets the workers finish the requests they hold; false when one is still
  // busy after `within` (its thread is then left to the process's end).
  bool StopWorkers(std::chrono::milliseconds within);

 private:
  struct Connection;
  struct Done {
    uint64_t id;
    std::string bytes;
    bool keepAlive;
  };

  void Work();
  void Accept();
  void ReadFrom(Connection* c);
  void WriteTo(Connection* c);
  void Drain(Connection* c);
  void Answer(Connection* c, int status, const std::string& message, bool keepAlive);
  void Dispatch(Connection* c);
  void TakeDone();
  void Close(uint64_t id);

  HttpServerSettings settings_;
  Handler handler_;
  int listener_ = -1;
  int wake_ = -1;  // eventfd: a worker finished
  int port_ = 0;
  uint64_t nextId_ = 1;
  std::chrono::steady_clock::time_point acceptAfter_{};
  std::vector<std::unique_ptr<Connection>> connections_;

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<std::pair<uint64_t, HttpRequest>> queue_;
  std::vector<Done> done_;
  int busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace mxtool

#endif  // MONTARIX_TOOL_SERVE_HTTP_SERVER_H
