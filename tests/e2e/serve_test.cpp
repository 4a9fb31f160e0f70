// `montarix serve`: the real server on a free port, asked with the HTTP
// library's own client, on a background and a logo the tests make with the
// ffmpeg program.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
// after a numeric array, after an escaped quote in markup, and in the file
// a symbolic link names (the link stays a link).
TEST_F(ServeTest, SaveFindsTheValueWhateverStandsBeforeIt) {
  const struct {
    const char* name;
    const char* watermark;  // the layer's keys before "x": 10
    bool linked;
  } cases[] = {
      {"array", R"("url": "logo.png", "tile": {"spacing": [200, 150]}, )", false},
      {"escaped quote", R"("url": "text:", "html": "<span font=\"Sans 9\">a \"b\"</span>", )", false},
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
