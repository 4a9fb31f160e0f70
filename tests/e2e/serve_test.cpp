// `montarix serve`: the real server on a free port, asked with the HTTP
// library's own client, on a background and a logo the tests make with the
// ffmpeg program.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"

extern char** environ;

namespace {

using e2e::Ffmpeg;
using e2e::TempDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// `montarix serve JOB --port 0` running in the background; the first line it
// prints gives the port and the token.
class Server {
 public:
  // extra: more arguments; env: more environment ("NAME=value").
  explicit Server(const std::string& job, const std::vector<std::string>& extra = {},
                  const std::vector<std::string>& env = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = {MONTARIX_CLI_PATH, "serve", job, "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, MONTARIX_CLI_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))"))) {
      port_ = std::stoi(m[1]);
      token_ = m[2];
    }
    url_ = line;
  }
  ~Server() { Stop(); }

  // SIGINT, as Ctrl-C sends (or another signal); the exit status.
  int Stop(int signal = SIGINT) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid() const { return pid_; }

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& url() const { return url_; }
  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_read_timeout(30, 0);
    return client;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
  std::string url_;
};

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=160x120:r=25 -t 2 -c:v ffv1 " + dir_.File("bg.mkv")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red@0.8:s=24x16,format=rgba -frames:v 1 " + dir_.File("logo.png")));
    job_ = dir_.Write("job.json",
                      "{\n  \"background\": {\"video\": \"bg.mkv\"},\n"
                      "  \"watermarks\": [\n"
                      "    {\"url\": \"logo.png\", \"x\": 10, \"y\": 20, \"start\": 0}\n"
                      "  ]\n}\n");
  }

  TempDir dir_;
  std::string job_;
};

TEST_F(ServeTest, RefusesWhatIsNotThePageAsked) {
  Server server(job_);
  ASSERT_TRUE(server.ok()) << "first line: " << server.url();
  auto client = server.Client();
  const std::string token = "token=" + server.token();
  const std::string wrong = "token=" + std::string(server.token().size(), '0');
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"/", {}, 403},
      {"/api/state", {}, 403},
      {"/?" + wrong, {}, 403},
      {"/?" + token.substr(0, token.size() - 1), {}, 403},
      {"/api/state?" + token, {{"Host", "attacker.example:" + std::to_string(server.port())}}, 403},
      {"/api/state?" + token, {{"Host", "127.0.0.1.attacker.example"}}, 403},
      {"/../../etc/passwd?" + token, {}, 404},
      {"/%2e%2e/%2e%2e/etc/passwd?" + token, {}, 404},
      {"/..%2f..%2fetc%2fpasswd?" + token, {}, 404},
      {"/job.json?" + token, {}, 404},
      {"/?" + token, {}, 200},
      {"/api/state?" + token, {{"Host", "localhost:" + std::to_string(server.port())}}, 200},
  };
  for (const Case& c : cases) {
    auto res = client->Get(c.path, c.headers);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->body.find("root:"), std::string::npos) << c.path;
    EXPECT_EQ(res->body.find("\"watermarks\""), std::string::npos) << c.path << ": the job's own text served";
  }
  // A request body past the bound is refused before it is read.
  auto big = client->Post("/api/save?" + token, std::string(1 << 20, ' '), "application/json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(server.Stop(), 0) << "Ctrl-C stops the server cleanly";
}

TEST_F(ServeTest, FrameIsThePreviewFrame) {
  Server server(job_);
  ASSERT_TRUE(server.ok()) << server.url();
  auto client = server.Client();
  for (const char* time : {"0", "1240"}) {
    auto res = client->Get("/api/frame?t=" + std::string(time) + "&token=" + server.token());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    const std::string served = dir_.File("served.png");
    WriteFile(served, res->body);
    const std::string preview = dir_.File("preview.png");
    const e2e::RunResult r = e2e::RunCli({"preview", job_, "--time", time, "-o", preview});
    ASSERT_EQ(r.status, 0) << r.err;
    e2e::Png a;
    e2e::Png b;
    std::string error;
    ASSERT_TRUE(e2e::ReadPng(served, &a, &error)) << error;
    ASSERT_TRUE(e2e::ReadPng(preview, &b, &error)) << error;
    EXPECT_EQ(a.width, 160);
    EXPECT_EQ(a.height, 120);
    EXPECT_TRUE(a.width == b.width && a.height == b.height && a.channels == b.channels && a.pixels == b.pixels)
        << "the page's frame at " << time << " ms differs from the preview";
  }
  // A frame with the logo dragged shows it at the new place, without
  // changing the job file.
  const std::string before = ReadFile(job_);
  auto moved = client->Get("/api/frame?t=0&m=0:100:60&token=" + server.token());
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->status, 200);
  WriteFile(dir_.File("moved.png"), moved->body);
  e2e::Png m;
  std::string error;
  ASSERT_TRUE(e2e::ReadPng(dir_.File("moved.png"), &m, &error)) << error;
  const auto at = m.At(110, 66);
  EXPECT_GT(at[0], 180) << "red logo at its dragged place";
  EXPECT_LT(at[1], 90);
  EXPECT_EQ(ReadFile(job_), before);
}

TEST_F(ServeTest, SaveEditsOnlyThePositionAndErrorsReachThePage) {
  Server server(job_);
  ASSERT_TRUE(server.ok()) << server.url();
  auto client = server.Client();
  const std::string q = "?token=" + server.token();
  const std::string before = ReadFile(job_);

  auto saved = client->Post("/api/save" + q, R"({"moves": [{"index": 0, "x": 57}]})", "application/json");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  std::string expected = before;
  expected.replace(expected.find("\"x\": 10"), 7, "\"x\": 57");
  EXPECT_EQ(ReadFile(job_), expected) << "only the value of x changed";

  // Refused saves leave the file as it was.
  for (const char* body : {R"({"moves": [{"index": 3, "x": 1}]})", R"({"moves": [{"index": 0, "x": "a"}]})",
                           R"(not json)", R"({"moves": []})"}) {
    auto res = client->Post("/api/save" + q, body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_GE(res->status, 400) << body;
    EXPECT_EQ(ReadFile(job_), expected) << body;
  }

  // The job saved from an editor with an error: the page hears the tool's
  // message, and the frame asked for says it too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile(job_, "{\"background\": {\"video\": \"bg.mkv\"}, \"watermarks\": [{\"url\": \"logo.png\", \"x\": \"left\"}]}");
  auto state = client->Get("/api/state" + q);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->status, 200);
  EXPECT_NE(state->body.find("watermarks[0].x"), std::string::npos) << state->body;
  const e2e::RunResult cli = e2e::RunCli({"preview", job_, "--time", "0", "-o", dir_.File("p.png")});
  EXPECT_NE(cli.status, 0);
  EXPECT_NE(cli.err.find("watermarks[0].x"), std::string::npos) << cli.err;

  // Fixed again: the page follows.
  WriteFile(job_, expected);
  state = client->Get("/api/state" + q);
  ASSERT_TRUE(state);
  EXPECT_NE(state->body.find("\"error\":\"\""), std::string::npos) << state->body;
}

// A save finds its keys as the job reader read them: after a byte-order
// mark, and through escapes ("\u0078" is x), never adding a second key.
TEST_F(ServeTest, SaveFindsKeysAsTheReaderReadsThem) {
  Server server(job_);
  ASSERT_TRUE(server.ok()) << server.url();
  auto client = server.Client();
  const std::string q = "?token=" + server.token();
  const std::string bg = R"("background": {"video": "bg.mkv"}, )";
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"a byte-order mark", "\xEF\xBB\xBF{" + bg + R"("watermarks": [{"url": "logo.png", "x": 10}]})",
       "\xEF\xBB\xBF{" + bg + R"("watermarks": [{"url": "logo.png", "x": 57}]})"},
      {"an escaped key", "{" + bg + R"("watermarks": [{"url": "logo.png", "\u0078": 10}]})",
       "{" + bg + R"("watermarks": [{"url": "logo.png", "\u0078": 57}]})"},
      {"an escaped list and escapes in a value before the key", "{" + bg + R"("w\u0061termarks": [{"url": "lo\u0067o.png", "y": 1}]})",
       "{" + bg + R"("w\u0061termarks": [{"url": "lo\u0067o.png", "y": 1, "x": 57}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteFile(job_, c.before);
    auto saved = client->Post("/api/save" + q, R"({"moves": [{"index": 0, "x": 57}]})", "application/json");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(ReadFile(job_), c.after);
  }
}

// A save changes the dragged value wherever it stands in the file's text:
// after a numeric array, after an escaped quote in markup or a string that
// ends in an escaped backslash, and in the file a symbolic link names (the
// link stays a link).
TEST_F(ServeTest, SaveFindsTheValueWhateverStandsBeforeIt) {
  const struct {
    const char* name;
    const char* watermark;  // the layer's keys before "x": 10
    bool linked;
  } cases[] = {
      {"array", R"("url": "logo.png", "tile": {"spacing": [200, 150]}, )", false},
      {"escaped quote", R"("url": "text:", "html": "<span font=\"Sans 9\">a \"b\"</span>", )", false},
      // The closing quote follows a backslash that is itself escaped.
      {"escaped backslash", R"("url": "text:", "html": "a\\", )", false},
      {"symbolic link", R"("url": "logo.png", )", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("{\n  \"background\": {\"video\": \"bg.mkv\"},\n  \"watermarks\": [\n    {") +
                             c.watermark + "\"x\": 10, \"y\": 20, \"start\": 0}\n  ]\n}\n";
    const std::string target = dir_.Write("target.json", text);
    std::string job = target;
    if (c.linked) {
      job = dir_.File("link.json");
      std::filesystem::remove(job);
      std::filesystem::create_symlink("target.json", job);
    }
    Server server(job);
    ASSERT_TRUE(server.ok()) << server.url();
    auto client = server.Client();
    auto saved = client->Post("/api/save?token=" + server.token(), R"({"moves": [{"index": 0, "x": 57}]})",
                              "application/json");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    std::string expected = text;
    expected.replace(expected.find("\"x\": 10"), 7, "\"x\": 57");
    EXPECT_EQ(ReadFile(target), expected);
    EXPECT_EQ(std::filesystem::is_symlink(job), c.linked);
  }
}

bool IsRed(const std::array<int, 4>& p) { return p[0] > 180 && p[1] < 90 && p[2] < 90; }

// The page's outlines are where `montarix preview` draws the layer at that
// time: a keyed logo's box follows its keys, and an anamorphic background's
// boxes are in its stored pixels, placed and sized as displayed unless the
// job says "squarePixels": false.
TEST_F(ServeTest, BoxesAreWhereThePreviewDrawsTheLayer) {
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=gray:s=160x120:r=25 -t 2 -c:v ffv1 " + dir_.File("gray.mkv")));
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=gray:s=180x144:r=25,setsar=64/45 -t 1 -c:v ffv1 " + dir_.File("wide.mkv")));
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=red:s=32x16,format=rgba -frames:v 1 " + dir_.File("wide_logo.png")));
  const std::string keyed = R"({"background": {"video": "gray.mkv"}, "watermarks": [{"url": "logo.png", "x": 10, "y": 20,
      "keyframes": [{"time": 0}, {"time": 1000, "x": 110, "y": 80}]}]})";
  const std::string wide = R"({"background": {"video": "wide.mkv"}, "watermarks": [{"url": "wide_logo.png", "x": 64, "y": 40}]})";
  std::string stored = wide;
  stored.insert(1, R"("squarePixels": false, )");
  struct Case {
    const char* name;
    std::string job;
    const char* time;
    std::array<int, 4> box;  // left, top, width, height in stored pixels
  } cases[] = {
      {"keyed, first key", keyed, "0", {10, 20, 24, 16}},
      {"keyed, between keys", keyed, "520", {62, 51, 24, 16}},
      // At 25 frames a second the frame shown at 500 ms is the one of 480 ms.
      {"keyed, between frames", keyed, "500", {58, 49, 24, 16}},
      {"keyed, past the last key", keyed, "1600", {110, 80, 24, 16}},
      // 64 displayed pixels are 45 stored ones at 64:45; 32 across are 22.5.
      {"anamorphic, as displayed", wide, "0", {45, 40, 23, 16}},
      {"anamorphic, stored pixels", stored, "0", {64, 40, 32, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = dir_.Write("boxes.json", c.job);
    Server server(job);
    ASSERT_TRUE(server.ok()) << server.url();
    auto client = server.Client();
    auto res = client->Get("/api/boxes?t=" + std::string(c.time) + "&token=" + server.token());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const nlohmann::json answer = nlohmann::json::parse(res->body);
    ASSERT_EQ(answer["boxes"].size(), 1u) << res->body;
    EXPECT_EQ((answer["boxes"][0].get<std::array<int, 4>>()), c.box) << res->body;

    const std::string preview = dir_.File("boxes.png");
    const e2e::RunResult r = e2e::RunCli({"preview", job, "--time", c.time, "-o", preview});
    ASSERT_EQ(r.status, 0) << r.err;
    e2e::Png png;
    std::string error;
    ASSERT_TRUE(e2e::ReadPng(preview, &png, &error)) << error;
    const auto [left, top, width, height] = c.box;
    // Edges aside, where scaling and chroma blend the logo with the video.
    EXPECT_TRUE(IsRed(png.At(left + 2, top + 2)) && IsRed(png.At(left + width - 3, top + height - 3)))
        << "the logo fills its box";
    EXPECT_FALSE(IsRed(png.At(left - 3, top + height / 2)) || IsRed(png.At(left + width + 2, top + height / 2)))
        << "and no more across";
  }
}

// A keyed layer is placed by its keys: the page's moves leave it where
// they put it and saving its x or y is refused, the file untouched.
TEST_F(ServeTest, LayerThatMovesIsNotDragged) {
  const std::string job = dir_.Write("keyed.json", R"({"background": {"video": "bg.mkv"}, "watermarks": [
      {"url": "logo.png", "x": 10, "y": 20, "keyframes": [{"time": 0}, {"time": 1000, "x": 110}]}]})");
  const std::string before = ReadFile(job);
  Server server(job);
  ASSERT_TRUE(server.ok()) << server.url();
  auto client = server.Client();
  const std::string q = "&token=" + server.token();
  auto boxes = client->Get("/api/boxes?t=0&m=0:100:60" + q);
  ASSERT_TRUE(boxes);
  EXPECT_EQ(nlohmann::json::parse(boxes->body)["boxes"][0][0], 10) << boxes->body;
  auto state = client->Get("/api/state?" + q.substr(1));
  ASSERT_TRUE(state);
  EXPECT_NE(state->body.find("edit its keyframes in the job"), std::string::npos) << state->body;
  auto saved = client->Post("/api/save?" + q.substr(1), R"({"moves": [{"index": 0, "x": 57}]})", "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 422);
  EXPECT_NE(saved->body.find("watermarks[0]: this layer moves"), std::string::npos) << saved->body;
  EXPECT_EQ(ReadFile(job), before);
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

// A plain TCP connection to the server, for what its HTTP client will not
// send: nothing at all, half a request, too many headers.
class Raw {
 public:
  explicit Raw(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Raw() { close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return connected_; }
  // False once the server stopped taking it.
  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // What came within `wait` (until the server closed the connection).
  std::string Read(std::chrono::milliseconds wait) {
    std::string got;
    const Clock::time_point end = Clock::now() + wait;
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) break;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Enough descriptors for hundreds of connections, here and in the server
// this process starts.
void RaiseFileLimit() {
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(files.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &files);
}

int64_t Millis(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// The page keeps answering while hundreds of connections sit idle or send
// their request a piece at a time, and refuses connections past its limit
// at once with a 503 rather than leaving them waiting.
TEST_F(ServeTest, IdleAndSlowConnectionsDoNotStallThePage) {
  RaiseFileLimit();
  Server server(job_);
  ASSERT_TRUE(server.ok()) << server.url();
  const std::string state = "/api/state?token=" + server.token();
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 200; ++i) held.push_back(std::make_unique<Raw>(server.port()));
  for (int i = 0; i < 20; ++i) {
    auto slow = std::make_unique<Raw>(server.port());
    ASSERT_TRUE(slow->Send("GET " + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    held.push_back(std::move(slow));
  }
  for (const auto& c : held) ASSERT_TRUE(c->connected());
  auto client = server.Client();
  const Clock::time_point start = Clock::now();
  auto res = client->Get(state);
  const int64_t took = Millis(Clock::now() - start);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_LT(took, 1000) << "answered in " << took << " ms beside 200 idle and 20 slow connections";

  // Past the limit (512 connections): refused in words, at once. (The
  // last ones made are the refused ones; the others stay open, silent.)
  int refused = 0;
  std::vector<std::unique_ptr<Raw>> more;
  for (int i = 0; i < 400; ++i) more.push_back(std::make_unique<Raw>(server.port()));
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1500);
  for (auto c = more.rbegin(); c != more.rend(); ++c) {
    const std::string answer =
        (*c)->Read(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    if (answer.rfind("HTTP/1.1 503 ", 0) == 0) ++refused;
    EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 503 ", 0) == 0) << answer;
  }
  EXPECT_GE(refused, 400 + 220 - 512 - 10) << "connections past the limit answered 503";
  more.clear();
  held.clear();
  res = client->Get(state);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << "the page answers again once they are gone";
}

// The request's head is bounded before the token is looked at: too large
// or too many headers are answered 431 and the connection closed, with the
// server's memory what it was.
TEST_F(ServeTest, RequestHeadersAreBoundedBeforeTheTokenIsChecked) {
  Server server(job_);
  ASSERT_TRUE(server.ok()) << server.url();
  const auto peak = [&] {
    std::ifstream status("/proc/" + std::to_string(server.pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0L;
  };
  const long before = peak();
  struct Case {
    const char* name;
    std::string header;  // one line, repeated
    int count;
  } cases[] = {
      {"8 MiB of headers", "X-Filler: " + std::string(1000, 'a') + "\r\n", 8 * 1024},
      {"one huge header", "X-Huge: " + std::string(1 << 20, 'b') + "\r\n", 1},
      {"too many short headers", "X-N: 1\r\n", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raw raw(server.port());
    ASSERT_TRUE(raw.Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    bool sent = true;
    for (int i = 0; i < c.count && sent; ++i) sent = raw.Send(c.header);
    if (sent) raw.Send("\r\n");
    const std::string answer = raw.Read(std::chrono::milliseconds(2000));
    EXPECT_EQ(answer.rfind("HTTP/1.1 431 ", 0), 0u) << answer.substr(0, 200);
  }
  EXPECT_LT(peak() - before, 8 * 1024) << "kB more at the peak";
  auto res = server.Client()->Get("/api/state?token=" + server.token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The port is this server's alone: a second one on it fails at once with
// the words the README gives, and the first goes on answering.
TEST_F(ServeTest, SecondServerOnATakenPortFails) {
  Server first(job_);
  ASSERT_TRUE(first.ok()) << first.url();
  const e2e::RunResult second = e2e::RunCli({"serve", job_, "--port", std::to_string(first.port())});
  EXPECT_EQ(second.status, 1) << e2e::Describe(second);
  EXPECT_NE(second.err.find("montarix: error: cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                            " (in use? --port 0 picks a free one)"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.out, "") << "no address printed for a server that is not there";
  auto res = first.Client()->Get("/api/state?token=" + first.token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// Ctrl-C (and SIGTERM) end the page within a second, also while it waits on
// a connection's half-sent request and renders a frame.
TEST_F(ServeTest, SignalsEndThePageWithinASecond) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    Server server(job_);
    ASSERT_TRUE(server.ok()) << server.url();
    Raw half(server.port());
    ASSERT_TRUE(half.Send("GET /api/frame?t=0&token=" + server.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    Raw frame(server.port());
    ASSERT_TRUE(frame.Send("GET /api/frame?t=400&token=" + server.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(server.Stop(signal), 0);
    EXPECT_LT(Millis(Clock::now() - start), 1000);
  }
}

// The job's link is followed at every save: repointed, the save writes the
// file it names now, and the link stays a link.
TEST_F(ServeTest, SaveWritesWhereTheLinkPointsNow) {
  const std::string text = ReadFile(job_);
  const std::string a = dir_.Write("a.json", text);
  const std::string b = dir_.Write("b.json", std::string(text).replace(text.find("\"y\": 20"), 7, "\"y\": 33"));
  const std::string link = dir_.File("link.json");
  std::filesystem::create_symlink("a.json", link);
  Server server(link);
  ASSERT_TRUE(server.ok()) << server.url();
  auto client = server.Client();
  const std::string q = "?token=" + server.token();
  auto state = client->Get("/api/state" + q);
  ASSERT_TRUE(state);
  EXPECT_EQ(nlohmann::json::parse(state->body)["layers"][0]["y"], 20);

  // Repointed as a careful tool does it: a new link renamed over the old.
  std::filesystem::create_symlink("b.json", dir_.File("link.new"));
  std::filesystem::rename(dir_.File("link.new"), link);
  auto saved = client->Post("/api/save" + q, R"({"moves": [{"index": 0, "x": 57}]})", "application/json");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(ReadFile(a), text) << "the file the link named before is left alone";
  EXPECT_NE(ReadFile(b).find("\"x\": 57, \"y\": 33"), std::string::npos) << ReadFile(b);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "b.json");
  EXPECT_EQ(nlohmann::json::parse(saved->body)["layers"][0]["x"], 57) << "the page shows what was saved";
}

// A save never undoes an editor's write: an editor writes the job over and
// over (a new file renamed over it, as editors save) while the page saves a
// move; every editor write is still there when the editor next looks, and
// saves that met a changed file were refused with 409.
TEST_F(ServeTest, SaveRacingAnEditorLosesNoWrite) {
  const auto jobWith = [](int counter, int x) {
    return "{\n  \"seed\": " + std::to_string(counter) +
           ",\n  \"background\": {\"video\": \"bg.mkv\"},\n  \"watermarks\": [\n"
           "    {\"url\": \"logo.png\", \"x\": " + std::to_string(x) + ", \"y\": 20, \"start\": 0}\n  ]\n}\n";
  };
  WriteFile(job_, jobWith(0, 10));
  Server server(job_);
  ASSERT_TRUE(server.ok()) << server.url();
  std::atomic<bool> editing{true};
  int saved = 0;
  int refused = 0;
  int other = 0;
  std::thread saver([&] {
    auto client = server.Client();
    const std::string q = "/api/save?token=" + server.token();
    for (int x = 100; editing; ++x) {
      auto res = client->Post(q, "{\"moves\": [{\"index\": 0, \"x\": " + std::to_string(x % 30000) + "}]}",
                              "application/json");
      if (res && res->status == 200) {
        ++saved;
      } else if (res && res->status == 409) {
        ++refused;
      } else {
        ++other;
      }
    }
  });
  const std::regex seed(R"("seed": (\d+))");
  int lost = 0;
  const int writes = 300;
  for (int k = 1; k <= writes; ++k) {
    const std::string now = ReadFile(job_);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(now, m, seed)) << now;
    if (std::stoi(m[1]) != k - 1) ++lost;
    const std::string temp = dir_.File(".job.json.editor");
    WriteFile(temp, jobWith(k, 10));
    std::filesystem::rename(temp, job_);
    std::this_thread::sleep_for(std::chrono::milliseconds(k % 3 == 0 ? 15 : 2));
  }
  editing = false;
  saver.join();
  std::smatch m;
  const std::string last = ReadFile(job_);
  ASSERT_TRUE(std::regex_search(last, m, seed));
  if (std::stoi(m[1]) != writes) ++lost;
  EXPECT_EQ(lost, 0) << "editor writes undone by a save, of " << writes;
  EXPECT_GT(saved, 0) << "saves that landed between the editor's writes";
  EXPECT_EQ(other, 0) << "answers that were neither saved nor 409";
  RecordProperty("saved", saved);
  RecordProperty("refused", refused);
}

// A page of another origin cannot use the token it learnt: its Origin (or
// the browser's Sec-Fetch-Site) and any body but application/json are
// refused, and the job file is left as it was.
TEST_F(ServeTest, RequestsOfAnotherOriginAreRefused) {
  Server server(job_);
  ASSERT_TRUE(server.ok()) << server.url();
  auto client = server.Client();
  const std::string q = "?token=" + server.token();
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string before = ReadFile(job_);
  const std::string body = R"({"moves": [{"index": 0, "x": 57}]})";
  struct Case {
    const char* name;
    httplib::Headers headers;
    const char* type;
    int status;
  } cases[] = {
      {"another origin", {{"Origin", "http://attacker.example"}}, "application/json", 403},
      {"the page's name on another port", {{"Origin", "http://127.0.0.1:1"}}, "application/json", 403},
      {"an opaque origin", {{"Origin", "null"}}, "application/json", 403},
      {"a cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, "application/json", 403},
      {"a same-site fetch", {{"Sec-Fetch-Site", "same-site"}}, "application/json", 403},
      {"a no-cors text body", {{"Origin", own}}, "text/plain", 415},
      {"a form", {}, "application/x-www-form-urlencoded", 415},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client->Post("/api/save" + q, c.headers, body, c.type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_EQ(ReadFile(job_), before);
  }
  auto foreignGet = client->Get("/api/frame?t=0&token=" + server.token(), {{"Sec-Fetch-Site", "cross-site"}});
  ASSERT_TRUE(foreignGet);
  EXPECT_EQ(foreignGet->status, 403) << "a picture of another page showing the frame";
  // The page's own request, as the browser sends it.
  auto own_save = client->Post("/api/save" + q, {{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, body,
                               "application/json; charset=utf-8");
  ASSERT_TRUE(own_save);
  EXPECT_EQ(own_save->status, 200) << own_save->body;
  EXPECT_NE(ReadFile(job_).find("\"x\": 57"), std::string::npos);
}

// --open starts the browser on a file of this user's alone that sends it
// on to the address: the token is on no command line (which any user can
// read), and the file is gone once the page was asked for.
TEST_F(ServeTest, OpenKeepsTheTokenOffTheCommandLine) {
  const std::string bin = dir_.File("bin");
  std::filesystem::create_directory(bin);
  const std::string log = dir_.File("opened.txt");
  dir_.Write("bin/xdg-open", "#!/bin/sh\n{ echo \"$*\"; stat -c %a \"$1\" \"$(dirname \"$1\")\"; cat \"$1\"; } > " + log +
                                 ".part && mv " + log + ".part " + log + "\n");
  std::filesystem::permissions(dir_.File("bin/xdg-open"), std::filesystem::perms::owner_all);
  Server server(job_, {"--open"}, {"PATH=" + bin + ":" + std::string(std::getenv("PATH"))});
  ASSERT_TRUE(server.ok()) << server.url();
  for (int i = 0; i < 200 && !e2e::FileExists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::istringstream opened(ReadFile(log));
  std::string args, fileMode, dirMode, page;
  std::getline(opened, args);
  std::getline(opened, fileMode);
  std::getline(opened, dirMode);
  std::getline(opened, page, '\0');
  EXPECT_EQ(args.find(server.token()), std::string::npos) << "the browser's command line: " << args;
  EXPECT_EQ(fileMode, "600");
  EXPECT_EQ(dirMode, "700");
  EXPECT_NE(page.find(server.url()), std::string::npos) << page;
  ASSERT_TRUE(e2e::FileExists(args)) << args;
  auto res = server.Client()->Get("/?token=" + server.token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  for (int i = 0; i < 100 && e2e::FileExists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(e2e::FileExists(args)) << "the file that held the token is gone once the page was asked for";
}

// The page under an editor that saves the job over and over, its number of
// watermarks changing each time: every answer of state, boxes and frames
// is whole and describes one version of the job (its layers and their
// properties from one read of the file).
TEST_F(ServeTest, AnswersStayWholeWhileTheJobChangesUnderThePage) {
  const auto jobWith = [](int marks, int k) {
    std::string list;
    for (int i = 0; i < marks; ++i) {
      list += std::string(i ? ",\n" : "") + "    {\"url\": \"logo.png\", \"x\": " + std::to_string(10 + i * 30) +
              ", \"y\": " + std::to_string(k % 50) + "}";
    }
    return "{\n  \"background\": {\"video\": \"bg.mkv\"},\n  \"watermarks\": [\n" + list + "\n  ]\n}\n";
  };
  Server server(job_);
  ASSERT_TRUE(server.ok()) << server.url();
  std::atomic<bool> editing{true};
  std::atomic<int> answers{0};
  std::vector<std::string> faults;
  std::mutex faultsMutex;
  const auto fault = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(faultsMutex);
    if (faults.size() < 5) faults.push_back(what);
  };
  const auto asker = [&](const std::string& route) {
    auto client = server.Client();
    while (editing) {
      auto res = client->Get(route + (route.find('?') == std::string::npos ? "?" : "&") + "token=" + server.token());
      if (!res) {
        fault(route + ": no answer");
        continue;
      }
      ++answers;
      if (res->status == 200 && route == "/api/frame?t=0") {
        if (res->body.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) fault(route + ": not a PNG");
        continue;
      }
      nlohmann::json body = nlohmann::json::parse(res->body, nullptr, false);
      if (body.is_discarded()) {
        fault(route + ": not JSON: " + res->body.substr(0, 80));
      } else if (res->status == 200 && route == "/api/state") {
        const auto& layers = body["layers"];
        if (layers.size() != 1 && layers.size() != 3) fault("state with " + std::to_string(layers.size()) + " layers");
        for (const auto& layer : layers) {
          if (!layer["properties"].is_object() || layer["properties"]["x"] != layer["x"]) {
            fault("a layer whose properties are not its own: " + layer.dump());
          }
        }
      } else if (res->status != 200 && !(res->status == 409 || res->status == 422)) {
        fault(route + ": status " + std::to_string(res->status));
      }
    }
  };
  std::vector<std::thread> askers;
  for (const char* route : {"/api/state", "/api/state", "/api/boxes?t=0", "/api/frame?t=0"}) {
    askers.emplace_back(asker, route);
  }
  const std::string temp = dir_.File(".job.json.editor");
  // At least 1500 saves, and on until the page has answered a few dozen
  // times while they go on (a loaded machine answers slower), within 30 s.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int k = 0; k < 1500 || (answers <= 40 && std::chrono::steady_clock::now() < until); ++k) {
    WriteFile(temp, jobWith(k % 2 ? 3 : 1, k));
    std::filesystem::rename(temp, job_);
    if (k % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  editing = false;
  for (std::thread& t : askers) t.join();
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults[0];
  EXPECT_GT(answers, 20);
  EXPECT_EQ(server.Stop(), 0) << "the server is still there, and stops cleanly";
}

// The page says which version of the job its moves were made on: a job
// changed on disk since then is not saved over (409, the editor's text
// kept), and a save on the version the page now shows lands.
TEST_F(ServeTest, SaveOfAnOlderVersionIsRefused) {
  Server server(job_);
  ASSERT_TRUE(server.ok()) << server.url();
  auto client = server.Client();
  const std::string q = "?token=" + server.token();
  auto state = client->Get("/api/state" + q);
  ASSERT_TRUE(state);
  const int64_t shown = nlohmann::json::parse(state->body)["version"];
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string edited = ReadFile(job_);
  edited.replace(edited.find("\"y\": 20"), 7, "\"y\": 44");
  WriteFile(job_, edited);
  const auto save = [&](int64_t version) {
    return client->Post("/api/save" + q,
                        R"({"moves": [{"index": 0, "x": 57}], "version": )" + std::to_string(version) + "}",
                        "application/json");
  };
  auto refused = save(shown);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_NE(refused->body.find("the job changed on disk; the page now shows it"), std::string::npos) << refused->body;
  EXPECT_EQ(ReadFile(job_), edited) << "the editor's text kept";
  state = client->Get("/api/state" + q);
  ASSERT_TRUE(state);
  const nlohmann::json now = nlohmann::json::parse(state->body);
  EXPECT_NE(now["version"], shown);
  EXPECT_EQ(now["layers"][0]["y"], 44) << "the page shows the file as it is";
  auto saved = save(now["version"].get<int64_t>());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  EXPECT_NE(ReadFile(job_).find("\"x\": 57, \"y\": 44"), std::string::npos) << ReadFile(job_);
}

}  // namespace
