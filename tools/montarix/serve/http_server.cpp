#include "serve/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace mxtool {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTurn{100};
// After its last answer a connection is read to its end, within bounds,
// before it is closed: closed with unread bytes it would be reset, and a
// client still sending a refused request would lose the answer.
constexpr std::chrono::milliseconds kLingerTime{2000};
constexpr std::size_t kLingerBytes = std::size_t{4} << 20;

// Connections the process can hold: the settings', fewer when the limit on
// open files is lower (a margin left for the render's own files).
std::size_t ConnectionLimit(std::size_t wanted) {
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return wanted;
  const std::size_t margin = 64;
  const std::size_t room = files.rlim_cur > margin * 2 ? files.rlim_cur - margin : margin;
  return std::min(wanted, room);
}

std::string ErrorAnswer(int status, const std::string& message) {
  HttpResponse response;
  response.status = status;
  response.contentType = "application/json";
  response.body = nlohmann::json{{"error", message}}.dump();
  return FormatResponse(response, false);
}

}  // namespace

struct HttpServer::Connection {
  enum class State { kReading, kHandling, kWriting, kLingering };
  uint64_t id = 0;
  int fd = -1;
  State state = State::kReading;
  std::string in;  // bytes of the request being read, and any sent after it
  Clock::time_point since;  // the connection's last answer, or its start
  Clock::time_point firstByte;
  std::string out;
  std::size_t sent = 0;
  bool keepAlive = true;
  Clock::time_point writeStart;
  bool continueSent = false;
  Clock::time_point lingerStart;
  std::size_t drained = 0;
};

HttpServer::HttpServer(HttpServerSettings settings, Handler handler)
    : settings_(std::move(settings)), handler_(std::move(handler)) {
  settings_.maxConnections = ConnectionLimit(settings_.maxConnections);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (int i = 0; i < settings_.workers; ++i) workers_.emplace_back([this] { Work(); });
}

HttpServer::~HttpServer() {
  if (!StopWorkers(std::chrono::milliseconds(0))) {
    // A handler is still running: its thread stays until the process ends.
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.detach();
    }
  }
  for (auto& c : connections_) close(c->fd);
  if (listener_ >= 0) close(listener_);
  if (wake_ >= 0) close(wake_);
}

bool HttpServer::Listen(int port, std::string* why) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // SO_REUSEADDR lets a restarted server take its port back from closed
  // connections' TIME_WAIT; it never shares a port that is listened on.
  const int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, SOMAXCONN) != 0) {
    *why = std::strerror(errno);
    close(listener_);
    listener_ = -1;
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return true;
}

void HttpServer::Work() {
  for (;;) {
    std::pair<uint64_t, HttpRequest> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    HttpResponse response;
    try {
      response = handler_(job.second);
    } catch (const std::exception& e) {
      // The text may be anything; bytes that are not UTF-8 are replaced.
      response = HttpResponse{500, "application/json",
                              nlohmann::json{{"error", e.what()}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                              {}};
    } catch (...) {
      response = HttpResponse{500, "application/json", R"({"error":"the page failed"})", {}};
    }
    const bool keepAlive = job.second.keepAlive;
    std::string bytes = FormatResponse(response, keepAlive);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
      done_.push_back({job.first, std::move(bytes), keepAlive});
    }
    idle_.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t wrote = write(wake_, &one, sizeof one);
  }
}

void HttpServer::Accept() {
  for (;;) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // No descriptor left: the waiting connections stay queued a turn
      // rather than wake the loop at once again.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptAfter_ = Clock::now() + kTurn;
      }
      return;
    }
    if (connections_.size() >= settings_.maxConnections) {
      // Refused at once and in words; what the client sent already is read
      // away so that the close is not a reset before it reads the answer.
      const std::string bytes = ErrorAnswer(503, "too many connections to the page; try again");
      send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      char sink[4096];
      while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
      close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->id = nextId_++;
    c->fd = fd;
    c->since = Clock::now();
    connections_.push_back(std::move(c));
  }
}

void HttpServer::Answer(Connection* c, int status, const std::string& message, bool keepAlive) {
  c->out = ErrorAnswer(status, message);
  c->sent = 0;
  c->keepAlive = keepAlive;
  c->state = Connection::State::kWriting;
  c->writeStart = Clock::now();
}

void HttpServer::Dispatch(Connection* c) {
  const std::size_t headEnd = HeadEnd(c->in);
  if (headEnd == 0) {
    if (c->in.size() > settings_.limits.maxHeadBytes) Answer(c, 431, "the request's headers are too large", false);
    return;
  }
  HttpRequest request;
  int status = 0;
  std::string why;
  if (!ParseHead(c->in.substr(0, headEnd), settings_.limits, &request, &status, &why)) {
    Answer(c, status, why, false);
    return;
  }
  if (c->in.size() - headEnd < request.contentLength) {
    // A client that waits to hear it may send its body.
    if (!c->continueSent && request.HeaderValue("expect") == "100-continue") {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      send(c->fd, kContinue, sizeof kContinue - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      c->continueSent = true;
    }
    return;
  }
  request.body = c->in.substr(headEnd, request.contentLength);
  c->in.erase(0, headEnd + request.contentLength);
  c->continueSent = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() >= settings_.maxQueued) {
      Answer(c, 503, "the page is busy; try again", request.keepAlive);
      return;
    }
    c->state = Connection::State::kHandling;
    queue_.emplace_back(c->id, std::move(request));
  }
  ready_.notify_one();
}

void HttpServer::ReadFrom(Connection* c) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = recv(c->fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {
      Close(c->id);
      return;
    }
    if (c->in.empty()) c->firstByte = Clock::now();
    c->in.append(buffer, static_cast<std::size_t>(got));
    // Never more kept than one whole request may hold.
    if (c->in.size() > settings_.limits.maxHeadBytes + settings_.limits.maxBodyBytes) break;
  }
  Dispatch(c);
}

void HttpServer::WriteTo(Connection* c) {
  while (c->sent < c->out.size()) {
    const ssize_t wrote = send(c->fd, c->out.data() + c->sent, c->out.size() - c->sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (wrote <= 0) {
      Close(c->id);
      return;
    }
    c->sent += static_cast<std::size_t>(wrote);
  }
  if (!c->keepAlive) {
    shutdown(c->fd, SHUT_WR);
    c->state = Connection::State::kLingering;
    c->lingerStart = Clock::now();
    c->in.clear();
    return;
  }
  c->out.clear();
  c->sent = 0;
  c->state = Connection::State::kReading;
  c->since = Clock::now();
  // A request sent right behind the last one.
  if (!c->in.empty()) {
    c->firstByte = c->since;
    Dispatch(c);
  }
}

void HttpServer::Drain(Connection* c) {
  char sink[16384];
  for (;;) {
    const ssize_t got = recv(c->fd, sink, sizeof sink, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    c->drained += got > 0 ? static_cast<std::size_t>(got) : 0;
    if (got <= 0 || c->drained > kLingerBytes) {
      Close(c->id);
      return;
    }
  }
}

void HttpServer::TakeDone() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
  std::vector<Done> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done.swap(done_);
  }
  for (Done& d : done) {
    for (auto& c : connections_) {
      if (c->id != d.id) continue;
      c->out = std::move(d.bytes);
      c->sent = 0;
      c->keepAlive = d.keepAlive;
      c->state = Connection::State::kWriting;
      c->writeStart = Clock::now();
      WriteTo(c.get());
      break;
    }
  }
}

void HttpServer::Close(uint64_t id) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if ((*it)->id == id) {
      close((*it)->fd);
      connections_.erase(it);
      return;
    }
  }
}

void HttpServer::Run(const std::function<bool()>& stop, const std::function<void()>& tick) {
  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;
  while (!stop()) {
    if (tick) tick();
    const Clock::time_point now = Clock::now();
    // Connections past their time: idle ones closed, slow requests answered
    // 408, slow readers of an answer dropped.
    std::vector<uint64_t> expired;
    for (auto& c : connections_) {
      if (c->state == Connection::State::kReading) {
        if (c->in.empty() && now - c->since > settings_.idleTime) expired.push_back(c->id);
        if (!c->in.empty() && now - c->firstByte > settings_.requestTime) {
          Answer(c.get(), 408, "the request took too long to arrive", false);
        }
      } else if (c->state == Connection::State::kWriting && now - c->writeStart > settings_.writeTime) {
        expired.push_back(c->id);
      } else if (c->state == Connection::State::kLingering && now - c->lingerStart > kLingerTime) {
        expired.push_back(c->id);
      }
    }
    for (uint64_t id : expired) Close(id);

    fds.clear();
    ids.clear();
    fds.push_back({listener_, static_cast<short>(now >= acceptAfter_ ? POLLIN : 0), 0});
    fds.push_back({wake_, POLLIN, 0});
    for (auto& c : connections_) {
      // A connection whose request a worker holds is not watched: its
      // hang-up would wake the loop on every turn.
      if (c->state == Connection::State::kHandling) continue;
      fds.push_back({c->fd, static_cast<short>(c->state == Connection::State::kWriting ? POLLOUT : POLLIN), 0});
      ids.push_back(c->id);
    }
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(kTurn.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (fds[1].revents & POLLIN) TakeDone();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Connection* c = nullptr;
      for (auto& each : connections_) {
        if (each->id == ids[i - 2]) c = each.get();
      }
      if (c == nullptr) continue;  // closed on this turn
      if (c->state == Connection::State::kReading) {
        ReadFrom(c);
      } else if (c->state == Connection::State::kWriting) {
        WriteTo(c);
      } else if (c->state == Connection::State::kLingering) {
        Drain(c);
      }
    }
    if (fds[0].revents & POLLIN) Accept();
  }
  for (auto& c : connections_) close(c->fd);
  connections_.clear();
}

bool HttpServer::StopWorkers(std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  queue_.clear();
  ready_.notify_all();
  if (!idle_.wait_for(lock, within, [&] { return busy_ == 0; })) return false;
  lock.unlock();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  return true;
}

}  // namespace mxtool
