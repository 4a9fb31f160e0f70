// Paths that never end or are not files at all (a FIFO without a writer,
// /dev/zero, a folder, a socket, a link to nothing, a job past the size
// limit), given to every way in where it takes a job, a picture or a
// background: the command's render, watermark, preview and serve, the
// GStreamer element, the library's Compositor and the Python module. Each
// is refused at once with the path and what stands there (in a tenth of a
// second or so), leaves nothing running and changes no file. The budget
// tells a refusal from a hang: it is wide, so that a loaded machine or a
// sanitizer build starting GStreamer is never taken for one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "montarix/montarix.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using e2e::TempDir;

constexpr std::chrono::milliseconds kBudget{10000};

struct Outcome {
  bool finished = false;  // by itself, within the budget
  int status = -1;
  std::string err;
  std::chrono::milliseconds took{0};
  bool groupLeft = false;  // a process of its group still running after it ended
};

// Reads fd until it closes or the deadline passes.
void ReadUntil(int fd, Clock::time_point deadline, std::string* into) {
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    into->append(buffer, static_cast<std::size_t>(got));
  }
}

// Waits for pid until the deadline; killed (with its group) when late.
void Finish(pid_t pid, Clock::time_point start, Clock::time_point deadline, Outcome* outcome) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      outcome->finished = true;
      break;
    }
    if (Clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(5000);
  }
  outcome->took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (outcome->finished && WIFEXITED(status)) outcome->status = WEXITSTATUS(status);
  if (kill(-pid, 0) == 0) {
    outcome->groupLeft = true;
    kill(-pid, SIGKILL);
  }
}

// A program in a process group of its own, its standard error kept;
// `during` (may be empty) is called with its first line of output as soon
// as it comes, and its process id.
Outcome Spawn(std::vector<std::string> argv, const std::vector<std::string>& env,
            const std::function<void(const std::string&, pid_t)>& during = {}) {
  int err[2];
  int out[2];
  Outcome outcome;
  if (pipe2(err, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return outcome;
  std::vector<char*> cargv;
  for (std::string& arg : argv) cargv.push_back(arg.data());
  cargv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> cenv;
  for (std::string& e : environment) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const Clock::time_point start = Clock::now();
  const int spawned = posix_spawnp(&pid, cargv[0], &actions, &attributes, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(err[1]);
  close(out[1]);
  if (spawned != 0) {
    close(err[0]);
    close(out[0]);
    outcome.err = "cannot start " + argv[0];
    return outcome;
  }
  const Clock::time_point deadline = start + kBudget;
  if (during) {
    std::string line;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 2000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    during(line, pid);
  }
  ReadUntil(err[0], deadline, &outcome.err);
  close(err[0]);
  close(out[0]);
  Finish(pid, start, deadline, &outcome);
  return outcome;
}

// The library in a child process of this test, so that a call that hangs
// is ended at the deadline: what the body threw, as the outcome's error.
Outcome InChild(const std::function<void()>& body) {
  int err[2];
  Outcome outcome;
  if (pipe(err) != 0) return outcome;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    close(err[0]);
    std::string message = "no error";
    int status = 0;
    try {
      body();
    } catch (const std::exception& e) {
      message = e.what();
      status = 1;
    }
    [[maybe_unused]] const ssize_t wrote = write(err[1], message.data(), message.size());
    _exit(status);
  }
  close(err[1]);
  setpgid(pid, pid);
  ReadUntil(err[0], start + kBudget, &outcome.err);
  close(err[0]);
  Finish(pid, start, start + kBudget, &outcome);
  return outcome;
}

// GET of a path from a server on 127.0.0.1: the whole answer.
std::string Get(int port, const std::string& target) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      ReadUntil(fd, Clock::now() + kBudget, &answer);
    }
  }
  close(fd);
  return answer;
}

// Every regular file under the folder: its size and change time, to see
// that nothing was written, made or removed.
std::map<std::string, std::pair<uintmax_t, int64_t>> Snapshot(const std::string& dir) {
  std::map<std::string, std::pair<uintmax_t, int64_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat info;
    if (lstat(entry.path().c_str(), &info) != 0) continue;
    files[entry.path()] = {static_cast<uintmax_t>(info.st_size),
                           int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
  }
  return files;
}

struct BadPath {
  const char* kind;
  std::string path;
  std::string why;   // what the refusal says stands there
  bool picture;      // also given where a picture goes (a job past the limit is a job only)
};

class BadPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e2e::Ffmpeg("-f lavfi -i color=c=gray:s=64x48:r=25 -t 0.2 -c:v ffv1 " + dir_.File("bg.mkv")));
    ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_.File("folder"));
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir_.File("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listener_ = listener;
    std::filesystem::create_symlink(dir_.File("nowhere.json"), dir_.File("dangling"));
    {
      std::ofstream big(dir_.File("big.json"));
      big << R"({"background": {"video": "bg.mkv"}, "watermarks": [], "seed": 1)";
      big << std::string((std::size_t{17} << 20) - 80, ' ') << "}";
    }
    bad_ = {
        {"FIFO", dir_.File("fifo"), "it is a FIFO, not a regular file", true},
        {"device", "/dev/zero", "it is a character device, not a regular file", true},
        {"folder", dir_.File("folder"), "it is a directory, not a regular file", true},
        {"socket", dir_.File("socket"), "it is a socket, not a regular file", true},
        {"dangling link", dir_.File("dangling"), "it is a symbolic link to a missing file", true},
        {"17 MiB job", dir_.File("big.json"), "it is larger than 16 MiB", false},
    };
    for (const BadPath& bad : bad_) {
      dir_.Write(std::string("picture ") + bad.kind + ".json",
                 R"({"background": {"video": "bg.mkv"}, "watermarks": [{"url": ")" + bad.path + R"("}]})");
    }
  }
  void TearDown() override {
    if (listener_ >= 0) close(listener_);
  }

  // A job whose one watermark is the bad path (made in SetUp).
  std::string PictureJob(const BadPath& bad) const { return dir_.File(std::string("picture ") + bad.kind + ".json"); }

  TempDir dir_;
  int listener_ = -1;
  std::vector<BadPath> bad_;
};

TEST_F(BadPathsTest, EveryWayInRefusesAtOnceByNameAndKind) {
  const std::string cli = MONTARIX_CLI_PATH;
  const std::string out = dir_.File("out.mkv");
  std::vector<std::string> gstEnv;
#ifdef MONTARIX_GST_PLUGIN_DIR
  gstEnv = {"GST_PLUGIN_PATH=" MONTARIX_GST_PLUGIN_DIR, "GST_REGISTRY=" MONTARIX_GST_REGISTRY, "GST_REGISTRY_FORK=no"};
  // The registry made once, before any run is timed.
  e2e::RunProgram({"env", gstEnv[0], gstEnv[1], gstEnv[2], "gst-inspect-1.0", "montarixwatermark"});
  const auto element = [&](const std::string& property) {
    return Spawn({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=2", "!", "video/x-raw,width=64,height=48", "!",
                "montarixwatermark", property, "!", "fakesink"},
               gstEnv);
  };
#endif
#ifdef MONTARIX_PYTHON
  const std::vector<std::string> pyEnv = {"PYTHONPATH=" MONTARIX_PYTHON_DIR, "PYTHONDONTWRITEBYTECODE=1"};
  const auto python = [&](const std::string& call, const std::string& path) {
    const std::string script = "import sys, montarix\ntry:\n    " + call +
                               "\nexcept montarix.Error as e:\n    sys.stderr.write(str(e)); sys.exit(1)\n";
    return Spawn({MONTARIX_PYTHON, "-c", script, path}, pyEnv);
  };
#endif
  // Where a way in takes the path: a job, a picture (a watermark's url),
  // or the background video.
  enum class Slot { kJob, kPicture, kBackground };
  struct Way {
    const char* name;
    Slot slot;
    std::function<Outcome(const BadPath&)> run;
  };
  std::vector<Way> ways = {
      {"render", Slot::kJob, [&](const BadPath& b) { return Spawn({cli, "render", b.path, "-o", out}, {}); }},
      {"render", Slot::kPicture, [&](const BadPath& b) { return Spawn({cli, "render", PictureJob(b), "-o", out}, {}); }},
      {"watermark", Slot::kPicture,
       [&](const BadPath& b) { return Spawn({cli, "watermark", dir_.File("bg.mkv"), "--image", b.path, "-o", out}, {}); }},
      {"watermark", Slot::kBackground,
       [&](const BadPath& b) { return Spawn({cli, "watermark", b.path, "--text", "x", "-o", out}, {}); }},
      {"preview", Slot::kJob,
       [&](const BadPath& b) { return Spawn({cli, "preview", b.path, "-t", "0", "-o", dir_.File("p.png")}, {}); }},
      {"preview", Slot::kPicture,
       [&](const BadPath& b) { return Spawn({cli, "preview", PictureJob(b), "-t", "0", "-o", dir_.File("p.png")}, {}); }},
      {"serve", Slot::kJob, [&](const BadPath& b) { return Spawn({cli, "serve", b.path, "--port", "0"}, {}); }},
      // The page starts (its job reads), and the frame it is asked for
      // says why there is none; Ctrl-C then ends it.
      {"serve", Slot::kPicture,
       [&](const BadPath& b) {
         std::string answer;
         Outcome o = Spawn({cli, "serve", PictureJob(b), "--port", "0"}, {}, [&](const std::string& line, pid_t pid) {
           std::smatch m;
           if (std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))"))) {
             answer = Get(std::stoi(m[1]), "/api/frame?t=0&token=" + m[2].str());
           }
           kill(pid, SIGINT);
         });
         o.err = answer + o.err;
         return o;
       }},
      {"Compositor", Slot::kJob, [&](const BadPath& b) { return InChild([&] { montarix::Job::FromFile(b.path); }); }},
      {"Compositor", Slot::kPicture,
       [&](const BadPath& b) {
         return InChild([&] {
           const montarix::Job job = montarix::Job::FromJson(R"({"background": {"video": "-"}, "watermarks": [{"url": ")" +
                                                             b.path + R"("}]})");
           montarix::Compositor compositor(job, 64, 48, montarix::PixelFormat::kBGRA);
         });
       }},
#ifdef MONTARIX_GST_PLUGIN_DIR
      {"element", Slot::kJob, [&](const BadPath& b) { return element("job=" + b.path); }},
      {"element", Slot::kPicture, [&](const BadPath& b) { return element("image=" + b.path); }},
#endif
#ifdef MONTARIX_PYTHON
      {"Python", Slot::kJob, [&](const BadPath& b) { return python("montarix.render(sys.argv[1], null=True)", b.path); }},
      {"Python", Slot::kPicture,
       [&](const BadPath& b) {
         return python("montarix.Compositor({'watermarks': [{'url': sys.argv[1]}]}, 64, 48)", b.path);
       }},
#endif
  };
  const auto before = Snapshot(dir_.path());
  for (const Way& way : ways) {
    for (const BadPath& bad : bad_) {
      if (way.slot != Slot::kJob && !bad.picture) continue;
      const char* slot = way.slot == Slot::kJob ? "job" : way.slot == Slot::kPicture ? "picture" : "background";
      SCOPED_TRACE(std::string(way.name) + ", " + bad.kind + " as the " + slot);
      const std::string expected = way.slot == Slot::kJob       ? "cannot read job file " + bad.path + ": " + bad.why
                                   : way.slot == Slot::kPicture ? "watermarks[0]: cannot read " + bad.path + ": " + bad.why
                                                                : "cannot open background video " + bad.path + ": " + bad.why;
      const Outcome o = way.run(bad);
      EXPECT_TRUE(o.finished) << "still running after " << kBudget.count() << " ms: " << o.err;
      EXPECT_LT(o.took, kBudget);
      EXPECT_FALSE(o.groupLeft) << "a process of it is left running";
      EXPECT_NE(o.err.find(expected), std::string::npos) << "expected: " << expected << "\ngot: " << o.err;
      // The page that refused a frame is ended by Ctrl-C, cleanly.
      const bool page = way.slot == Slot::kPicture && std::string(way.name) == "serve";
      EXPECT_EQ(o.status, page ? 0 : 1) << o.err;
    }
  }
  EXPECT_EQ(Snapshot(dir_.path()), before) << "a file was written, made or removed";
}

}  // namespace
