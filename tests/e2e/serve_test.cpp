// `montarix serve`: the real server on a free port, asked with the HTTP
// library's own client, on a background and a logo the tests make with the
// ffmpeg program.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"

extern char** environ;

namespace {

using e2e::TempDir;

bool Ffmpeg(const std::string& args) {
  return std::system(("ffmpeg -nostdin -v error -y " + args).c_str()) == 0;
}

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
  explicit Server(const std::string& job) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = {MONTARIX_CLI_PATH, "serve", job, "--port", "0"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, MONTARIX_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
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

  // SIGINT, as Ctrl-C sends; the exit status.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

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

}  // namespace
