// What the tool must never destroy: the files a command reads, the file it
// replaces, and the folder it writes in, whatever the progress option,
// signal, file size limit or link in the way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_harness.h"

extern char** environ;

namespace {

using e2e::RunResult;
using e2e::TempDir;

using e2e::Describe;
using e2e::Ffmpeg;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A canvas job that renders for minutes: still running when a test acts.
constexpr char kLongJob[] = R"({"background": {"canvas": {"width": 640, "height": 480, "pattern": "gradient"}},
    "output": {"fps": 25, "duration": 600000}, "clips": []})";

// Starts the tool in the background (standard input and output /dev/null).
pid_t Start(std::vector<std::string> args) {
  args.insert(args.begin(), MONTARIX_CLI_PATH);
  std::vector<char*> cargv;
  for (std::string& arg : args) cargv.push_back(arg.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits until a partial file of `stem` in dir holds some frames.
bool WaitForPartial(const std::string& dir, const std::string& stem, std::uintmax_t bytes = 100000) {
  for (int i = 0; i < 3000; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename();
      if (name.rfind("." + stem + ".partial-", 0) == 0 && entry.file_size() > bytes) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class KeptFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bg_ = dir_.File("bg.mkv");
    logo_ = dir_.File("logo.png");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=0.4 -c:v ffv1 -pix_fmt yuv420p " + bg_));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=64x32 -frames:v 1 " + logo_));
  }
  TempDir dir_;
  std::string bg_;
  std::string logo_;
};

// A --progress file that is something the command reads or writes is
// refused before anything is opened, and a refused or failed render leaves
// an existing progress file as it was.
TEST_F(KeptFilesTest, AProgressFileIsCheckedLikeAnOutputAndOpenedOnlyWhenTheRenderStarts) {
  const std::string job = dir_.Write("job.json", R"({"processor": "VideoWaterMarkEffects", "background": {"video": ")" +
                                                     bg_ + R"("}, "watermarks": [{"url": ")" + logo_ + R"("}]})");
  const std::string other = dir_.Write("other.json", ReadBytes(job));
  const std::string older = dir_.Write("older.y4m", "an older render");
  const std::string log = dir_.Write("log.txt", "last week's progress");
  ASSERT_EQ(link(older.c_str(), dir_.File("older-link.y4m").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string kept;  // must be left as it was
    const char* expected;
  };
  const Case cases[] = {
      {"the background", {"watermark", bg_, "--image", logo_, "-o", dir_.File("o.y4m"), "--progress", bg_}, bg_,
       "is the input"},
      {"the logo", {"watermark", bg_, "--image", logo_, "-o", dir_.File("o.y4m"), "--progress", dir_.path() + "/./logo.png"},
       logo_, "is an input of the job"},
      {"the job file", {"render", job, "-o", dir_.File("o.y4m"), "--progress", job}, job, "is the job file"},
      {"a later job file", {"render", job, other, "-o", dir_.File("{name}.y4m"), "--progress", other}, other,
       "is the job file"},
      {"the output under --no-overwrite", {"render", job, "-o", older, "--no-overwrite", "--progress", older}, older,
       "is the output"},
      {"the output by a hard link", {"render", job, "-o", older, "--progress", dir_.File("older-link.y4m")}, older,
       "is the output"},
      {"a new output spelled two ways", {"render", job, "-o", dir_.File("new.y4m"), "--progress", dir_.path() + "/./new.y4m"},
       "", "is the output"},
      {"a render that fails", {"render", job, "-o", dir_.File("o.mkv"), "--codec", "h265", "--progress", log}, log,
       "unknown codec"},
      {"standard output twice", {"render", job, "-o", "-", "--progress", "-"}, "", "would both write to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = c.kept.empty() ? "" : ReadBytes(c.kept);
    const RunResult r = e2e::RunCli(c.args);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "nothing on standard output";
    if (!c.kept.empty()) {
      EXPECT_EQ(ReadBytes(c.kept), before);
    }
    EXPECT_FALSE(e2e::FileExists(dir_.File("new.y4m")));
  }
  // A progress file that cannot be written to is a warning, once; the
  // render goes on and succeeds.
  const RunResult full = e2e::RunCli({"render", job, "-o", dir_.File("full.y4m"), "--progress", "/dev/full"});
  EXPECT_EQ(full.status, 0) << Describe(full);
  const std::string warning = "warning: cannot write progress to /dev/full";
  EXPECT_NE(full.err.find(warning), std::string::npos) << full.err;
  EXPECT_EQ(full.err.find(warning), full.err.rfind(warning)) << "warned once: " << full.err;
  EXPECT_TRUE(e2e::FileExists(dir_.File("full.y4m")));
}

// Every file in a folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path()] = ReadBytes(entry.path());
  }
  return files;
}

// Every way found to make an output or the progress file be a file the
// command reads, across a whole batch: refused before the first byte is
// written, status 1, every file left byte for byte as it was.
TEST_F(KeptFilesTest, NoOutputOrProgressFileIsAFileAnyJobOfTheCommandReads) {
  const std::string bg2 = dir_.File("bg2.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=0.2 -c:v ffv1 -pix_fmt yuv420p " + bg2));
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=0.2 -c:v ffv1 -pix_fmt yuv420p " + dir_.File("wm_bg.mkv")));
  const auto job = [&](const std::string& name, const std::string& background, const std::string& output,
                       const std::string& mark) {
    return dir_.Write(name, R"({"processor": "VideoWaterMarkEffects", "background": {"video": ")" + background +
                                R"("}, "watermarks": [{"url": ")" + mark + R"("}])" +
                                (output.empty() ? "" : R"(, "output": {"file": ")" + output + R"("})") + "}");
  };
  // j1 writes what j2 reads: its background, or its logo through a hard link.
  const std::string j1 = job("j1.json", bg_, "bg2.mkv", logo_);
  const std::string j2 = job("j2.json", bg2, "", logo_);
  const std::string j3 = job("j3.json", bg_, "logo-link.png", logo_);
  ASSERT_EQ(link(logo_.c_str(), dir_.File("logo-link.png").c_str()), 0);
  // A name that leads to a later input.
  ASSERT_EQ(symlink(bg2.c_str(), dir_.File("bg_out.mkv").c_str()), 0);
  const std::string text = job("text.json", bg_, "", "text:montarix");
  // The only font the text can be drawn with (its cache apart: fontconfig
  // writes it), and a copy of the plug-in to load.
  const TempDir fonts;
  const std::string font = dir_.File("Sans.ttf");
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font);
  const std::string config = fonts.Write("fonts.conf", "<?xml version=\"1.0\"?><fontconfig><dir>" + dir_.path() +
                                                          "</dir><cachedir>" + fonts.path() + "</cachedir></fontconfig>");
  const std::string plugin = dir_.File("libmontarix.so");
  std::filesystem::copy_file(MONTARIX_PLUGIN_PATH, plugin);
  const std::string out = dir_.File("out_{name}.y4m");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* expected;
    std::string stdinPath = "/dev/null";
  };
  const Case cases[] = {
      {"a pattern run again over its own outputs", {"watermark", bg_, dir_.File("wm_bg.mkv"), "--image", logo_, "-o",
       dir_.File("wm_{name}.mkv"), "--codec", "ffv1"}, "is the input"},
      {"an earlier job's output is a later one's background", {"render", j1, j2}, "is an input of the job"},
      {"an output is a hard link to another job's logo", {"render", j2, j3}, "is an input of the job"},
      {"an output is a link to a later input", {"watermark", bg_, bg2, "--image", logo_, "-o", dir_.File("{name}_out.mkv")},
       "is the input"},
      {"a preview's picture is the job's logo", {"preview", j2, "--time", "0", "-o", logo_}, "is an input of the job"},
      {"the progress file is a later job's background", {"render", j2, text, "-o", out, "--progress", bg2},
       "is an input of the job"},
      {"the progress file is the job read from standard input", {"render", "-", "-o", dir_.File("o.y4m"), "--progress", j2},
       "the job read from standard input", j2},
      {"the progress file is standard input by its number", {"render", "-", "-o", dir_.File("o.y4m"), "--progress",
       "/proc/self/fd/0"}, "the job read from standard input", j2},
      {"the progress file is /dev/stdout while the video goes there", {"render", j2, "-o", "-", "--progress", "/dev/stdout"},
       "would both write to standard output"},
      {"the progress file is /proc/self/fd/1 while the video goes there", {"render", j2, "-o", "-", "--progress",
       "/proc/self/fd/1"}, "would both write to standard output"},
      {"the progress file is a font the text is drawn with", {"render", text, "-o", dir_.File("o.y4m"), "--progress", font},
       "is the font"},
      {"the progress file is the plug-in", {"--plugin", plugin, "render", j2, "-o", dir_.File("o.y4m"), "--progress", plugin},
       "is the library"},
  };
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> before = Contents(dir_.path());
    const RunResult r = e2e::RunCli(c.args, c.stdinPath);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "nothing on standard output";
    EXPECT_TRUE(Contents(dir_.path()) == before) << "every file as it was, and no new one";
  }
  unsetenv("FONTCONFIG_FILE");
}

// A signal that ends the tool leaves no hidden partial file: the interrupts
// exit with 128 + the signal, the others end it by the signal as before.
TEST(Signals, EveryFatalSignalRemovesThePartialFile) {
  const struct {
    int signal;
    bool exits;  // exit(128 + signal) rather than ended by the signal
  } cases[] = {{SIGHUP, true}, {SIGUSR1, false}, {SIGALRM, false}, {SIGXCPU, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    TempDir dir;
    const pid_t pid = Start({"render", dir.Write("long.json", kLongJob), "-o", dir.File("out.mkv"), "--codec", "ffv1", "-q"});
    ASSERT_GT(pid, 0);
    const bool writing = WaitForPartial(dir.path(), "out");
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(writing) << "the render never wrote frames";
    if (c.exits) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"long.json"});
  }
}

// The file size limit and a reader that goes away are write errors like
// any other: status 1, the reason said, no partial file.
TEST(Signals, TheFileSizeLimitAndAClosedPipeAreReportedErrors) {
  TempDir dir;
  const std::string job = dir.Write("long.json", kLongJob);
  const std::string tool = MONTARIX_CLI_PATH;
  const std::string err = dir.File("err.txt");
  const std::string limited = "ulimit -f 2000; exec " + tool + " render " + job + " -o " + dir.File("out.mkv") +
                              " --codec ffv1 -q 2>" + err;
  const int status = std::system(("sh -c '" + limited + "'").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by SIGXFSZ";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadBytes(err).find("cannot write to " + dir.File("out.mkv") + ": file size limit reached"),
            std::string::npos)
      << ReadBytes(err);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"long.json", "err.txt"}));

  const std::string rc = dir.File("rc.txt");
  const std::string piped = "(" + tool + " render " + job + " -o - --format nut --codec ffv1 -q 2>" + err +
                            "; echo $? >" + rc + ") | head -c 100000 >/dev/null";
  ASSERT_EQ(std::system(("sh -c '" + piped + "'").c_str()), 0);
  EXPECT_EQ(ReadBytes(rc), "1\n");
  EXPECT_NE(ReadBytes(err).find("cannot write to standard output: the reader closed the pipe"), std::string::npos)
      << ReadBytes(err);
}

// A render killed outright leaves its partial file; the next render to the
// same output removes it, and only files of the tool's own pattern whose
// writer is gone.
TEST_F(KeptFilesTest, TheNextRenderRemovesPartialFilesOfAKilledOne) {
  const std::string out = dir_.File("out.y4m");
  const pid_t pid = Start({"render", dir_.Write("long.json", kLongJob), "-o", out, "-q"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForPartial(dir_.path(), "out"));
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::set<std::string> left = Names(dir_.path());
  ASSERT_EQ(left.size(), 4u) << "the killed render's partial file";

  // Look-alikes that are not a dead writer's partial file of out.y4m.
  const std::string locked = dir_.Write(".out.partial-Locked.y4m", "a live writer's");
  const int held = open(locked.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::vector<std::string> others = {".out.partial-short.y4m", ".outer.partial-abcdef.y4m",
                                           "out.partial-abcdef.y4m", ".out.partial-abcdef.mkv"};
  for (const std::string& name : others) dir_.Write(name, "someone else's");
  for (const std::string& name : Names(dir_.path())) {
    // All made an hour ago, so age alone would not protect them.
    const timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimes(dir_.File(name).c_str(), old);
  }
  const RunResult r = e2e::RunCli({"watermark", bg_, "--image", logo_, "-o", out});
  ASSERT_EQ(r.status, 0) << Describe(r);
  close(held);
  std::set<std::string> expected{"bg.mkv", "logo.png", "long.json", "out.y4m", ".out.partial-Locked.y4m"};
  expected.insert(others.begin(), others.end());
  EXPECT_EQ(Names(dir_.path()), expected);
}

// An output that is a symbolic link: the file it leads to is replaced and
// the link stays. A replaced output keeps its permissions.
TEST_F(KeptFilesTest, ALinkedOutputReplacesItsTargetAndKeepsItsMode) {
  std::filesystem::create_directory(dir_.File("real"));
  const std::string target = dir_.Write("real/t.y4m", "old");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(symlink("real/t.y4m", dir_.File("hop.y4m").c_str()), 0);  // relative to its own folder
  ASSERT_EQ(symlink(dir_.File("hop.y4m").c_str(), dir_.File("link.y4m").c_str()), 0);
  const std::string plain = dir_.Write("plain.y4m", "old");
  ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
  struct Case {
    std::string output;
    std::string replaced;
    mode_t mode;
  };
  const Case cases[] = {{dir_.File("link.y4m"), target, 0600}, {plain, plain, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const RunResult r = e2e::RunCli({"watermark", bg_, "--image", logo_, "-o", c.output, "-q"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(ReadBytes(c.replaced).rfind("YUV4MPEG2", 0), 0u);
    struct stat info;
    ASSERT_EQ(stat(c.replaced.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode);
  }
  struct stat link;
  ASSERT_EQ(lstat(dir_.File("link.y4m").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(lstat(dir_.File("hop.y4m").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(Names(dir_.File("real")), std::set<std::string>{"t.y4m"});
}

// An endless video on a pipe: the first Ctrl-C ends the input and the
// output is finished with what was read; a second one aborts. A file keeps
// the abort; --on-interrupt chooses either way for both.
TEST(Signals, CtrlCFinishesALiveInputAndASecondAborts) {
  TempDir dir;
  const std::string clip = dir.File("clip.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=60 -c:v ffv1 " + clip));
  const std::string logo = dir.File("logo.png");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=32x16 -frames:v 1 " + logo));
  struct Case {
    const char* name;
    bool pipe;
    std::vector<std::string> options;
    int interrupts;
    int status;  // 0: finished with the frames read
  };
  const Case cases[] = {
      {"a pipe, once", true, {}, 1, 0},
      {"a pipe, twice", true, {}, 2, 130},
      {"a pipe with discard", true, {"--on-interrupt", "discard"}, 1, 130},
      {"a file", false, {}, 1, 130},
      {"a file with keep", false, {"--on-interrupt", "keep"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File("out.mkv");
    const std::string err = dir.File("err.txt");
    int fds[2] = {-1, -1};
    pid_t feeder = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (c.pipe) {
      // Played at ten times its pace: it does not end while the test acts.
      ASSERT_EQ(pipe(fds), 0);
      std::vector<std::string> feed{"/usr/bin/env", "ffmpeg", "-nostdin", "-v", "error", "-readrate", "10", "-i", clip,
                                    "-c", "copy", "-f", "nut", "-"};
      std::vector<char*> fargv;
      for (std::string& arg : feed) fargv.push_back(arg.data());
      fargv.push_back(nullptr);
      posix_spawn_file_actions_t feedActions;
      posix_spawn_file_actions_init(&feedActions);
      posix_spawn_file_actions_adddup2(&feedActions, fds[1], 1);
      posix_spawn_file_actions_addclose(&feedActions, fds[0]);
      ASSERT_EQ(posix_spawn(&feeder, fargv[0], &feedActions, nullptr, fargv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&feedActions);
      close(fds[1]);
      posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args{MONTARIX_CLI_PATH, "watermark", c.pipe ? "-" : clip, "--image", logo, "-o", out,
                                  "--codec", "ffv1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::vector<char*> cargv;
    for (std::string& arg : args) cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (c.pipe) close(fds[0]);
    EXPECT_TRUE(WaitForPartial(dir.path(), "out", 3000));
    if (c.interrupts > 1) {
      // The feed stalls and the pipe runs dry, so the render is still
      // waiting for the input's end when the second Ctrl-C comes.
      kill(feeder, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (int i = 0; i < c.interrupts; ++i) {
      kill(pid, SIGINT);
      for (int wait = 0; i + 1 < c.interrupts && wait < 500 &&
                         ReadBytes(err).find("Ctrl-C again to abort") == std::string::npos;
           ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (feeder > 0) {
      kill(feeder, SIGKILL);
      waitpid(feeder, nullptr, 0);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << ReadBytes(err);
    if (c.status == 0) {
      EXPECT_NE(ReadBytes(err).find("finishing the output with what was read; Ctrl-C again to abort"),
                std::string::npos) << ReadBytes(err);
      EXPECT_NE(ReadBytes(err).find("(the input ended by Ctrl-C)"), std::string::npos) << ReadBytes(err);
      const std::string probe = dir.File("probe.txt");
      ASSERT_EQ(std::system(("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + out +
                             " > " + probe).c_str()),
                0);
      EXPECT_GT(std::atoi(ReadBytes(probe).c_str()), 0) << "a finished, readable output";
      std::filesystem::remove(probe);
    }
    std::filesystem::remove(err);
    std::set<std::string> expected{"clip.mkv", "logo.png"};
    if (c.status == 0) expected.insert("out.mkv");
    EXPECT_EQ(Names(dir.path()), expected);
    std::filesystem::remove(out);
  }
}

// `q` on the terminal the tool runs in does what the first Ctrl-C does, and
// the terminal gets its mode back however the tool ends. The tool runs in
// a session of its own on a pseudo-terminal; its input is a pipe.
TEST(Signals, QOnTheTerminalFinishesALiveInputAndTheTerminalIsGivenBack) {
  TempDir dir;
  const std::string clip = dir.File("clip.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=160x120:r=25:d=60 -c:v ffv1 " + clip));
  const std::string logo = dir.File("logo.png");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=red:s=32x16 -frames:v 1 " + logo));
  struct Case {
    const char* name;
    bool background;  // in a process group the terminal does not read for
    const char* keys;
    bool ctrlC;  // a Ctrl-C typed after the keys
    int status;
  };
  const Case cases[] = {
      {"q", false, "q", false, 0},
      {"Q, then Ctrl-C", false, "Q", true, 130},
      {"q in the background", true, "q", false, 0},
  };
  constexpr tcflag_t kModes = ICANON | ECHO | ISIG;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slaveName = ptsname(master);
    // Held open so the terminal outlives the tool and its mode can be read.
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_EQ(before.c_lflag & kModes, kModes);

    // What the tool writes on the terminal.
    std::string shown;
    std::mutex shownLock;
    std::atomic<bool> done{false};
    std::thread drain([&] {
      char buffer[4096];
      for (;;) {
        struct pollfd one = {master, POLLIN, 0};
        if (poll(&one, 1, 50) <= 0) {
          if (done) break;  // and nothing more to read
          continue;
        }
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(shownLock);
        shown.append(buffer, static_cast<std::size_t>(n));
      }
    });
    auto Shown = [&] {
      std::lock_guard<std::mutex> hold(shownLock);
      return shown;
    };

    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::string> feed{"/usr/bin/env", "ffmpeg", "-nostdin", "-v", "error", "-readrate", "10", "-i", clip,
                                  "-c", "copy", "-f", "nut", "-"};
    std::vector<char*> fargv;
    for (std::string& arg : feed) fargv.push_back(arg.data());
    fargv.push_back(nullptr);
    posix_spawn_file_actions_t feedActions;
    posix_spawn_file_actions_init(&feedActions);
    posix_spawn_file_actions_adddup2(&feedActions, fds[1], 1);
    pid_t feeder = -1;
    ASSERT_EQ(posix_spawn(&feeder, fargv[0], &feedActions, nullptr, fargv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&feedActions);
    close(fds[1]);

    const std::string out = dir.File("out.mkv");
    std::vector<std::string> args{MONTARIX_CLI_PATH, "watermark", "-", "--image", logo, "-o", out, "--codec", "ffv1"};
    std::vector<char*> cargv;
    for (std::string& arg : args) cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    int ready[2] = {-1, -1};
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    // Only async-signal-safe calls between fork and exec.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();
      const int tty = open(slaveName.c_str(), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(120);
      pid_t tool = 0;
      if (c.background) {
        // As a shell starts a job in the background: the tool in a process
        // group of its own, this process holding the terminal and waiting.
        tool = fork();
        if (tool < 0) _exit(121);
        if (tool > 0) {
          setpgid(tool, tool);
          if (write(ready[1], &tool, sizeof tool) != sizeof tool) _exit(122);
          int toolStatus = 0;
          if (waitpid(tool, &toolStatus, WUNTRACED) != tool) _exit(123);
          if (WIFSTOPPED(toolStatus)) {
            kill(tool, SIGKILL);
            _exit(124);  // stopped for touching the terminal from the background
          }
          _exit(WIFEXITED(toolStatus) ? WEXITSTATUS(toolStatus) : 125);
        }
        setpgid(0, 0);
      }
      dup2(fds[0], 0);
      dup2(tty, 1);
      dup2(tty, 2);
      execve(cargv[0], cargv.data(), environ);
      _exit(127);
    }
    close(fds[0]);
    close(ready[1]);
    pid_t tool = pid;
    const ssize_t told = c.background ? read(ready[0], &tool, sizeof tool) : 0;
    close(ready[0]);
    if (c.background) {
      ASSERT_EQ(told, static_cast<ssize_t>(sizeof tool));
    }

    EXPECT_TRUE(WaitForPartial(dir.path(), "out", 3000)) << Shown();
    struct termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    if (c.background) {
      EXPECT_EQ(during.c_lflag & kModes, kModes) << "a job in the background leaves the terminal alone";
    } else {
      EXPECT_EQ(during.c_lflag & kModes, ISIG) << "keys one by one, not shown; Ctrl-C still a signal";
    }
    if (c.ctrlC) {
      // The feed stalls, so the render still waits for its input's end
      // when the Ctrl-C comes.
      kill(feeder, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_EQ(write(master, c.keys, std::strlen(c.keys)), static_cast<ssize_t>(std::strlen(c.keys)));
    const std::string kNote = "finishing the output with what was read; Ctrl-C again to abort";
    for (int wait = 0; wait < (c.background ? 50 : 300) && Shown().find(kNote) == std::string::npos; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (c.background) {
      EXPECT_EQ(Shown().find(kNote), std::string::npos) << "keys are read only in the foreground";
      kill(tool, SIGINT);
    } else {
      EXPECT_NE(Shown().find(kNote), std::string::npos) << Shown();
    }
    if (c.ctrlC) {
      ASSERT_EQ(write(master, "\x03", 1), 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    kill(feeder, SIGKILL);
    waitpid(feeder, nullptr, 0);
    done = true;
    drain.join();
    ASSERT_TRUE(WIFEXITED(status)) << Shown();
    EXPECT_EQ(WEXITSTATUS(status), c.status) << Shown();
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's mode given back";
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    if (c.status == 0) {
      EXPECT_NE(Shown().find(c.background ? "(the input ended by Ctrl-C)" : "(the input ended by q)"),
                std::string::npos)
          << Shown();
      const std::string probe = dir.File("probe.txt");
      ASSERT_EQ(std::system(("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + out +
                             " > " + probe).c_str()),
                0);
      EXPECT_GT(std::atoi(ReadBytes(probe).c_str()), 0) << "a finished, readable output";
      std::filesystem::remove(probe);
    }
    std::set<std::string> expected{"clip.mkv", "logo.png"};
    if (c.status == 0) expected.insert("out.mkv");
    EXPECT_EQ(Names(dir.path()), expected);
    std::filesystem::remove(out);
    close(slave);
    close(master);
  }
}

// An output that is a FIFO or a character device is written into, never
// replaced by a plain file (renaming a finished file over /dev/null would
// leave the machine without one).
TEST_F(KeptFilesTest, FifosAndDevicesAreWrittenInPlace) {
  const std::string fifo = dir_.File("pipe.y4m");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Read without blocking, so a tool that never opens the FIFO ends the
  // test instead of hanging it.
  std::string read;
  std::atomic<bool> done{false};
  const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(in, 0);
  std::thread reader([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n > 0) {
        read.append(buffer, static_cast<std::size_t>(n));
      } else if (done) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  const RunResult r = e2e::RunCli({"watermark", bg_, "--image", logo_, "-o", fifo, "-q"});
  done = true;
  reader.join();
  close(in);
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(read.rfind("YUV4MPEG2", 0), 0u) << "the reader got the video";
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "still a FIFO";

  // A device node of our own (root only: mknod), null's numbers.
  const std::string device = dir_.File("null.y4m");
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return;
  for (const char* overwrite : {"", "--no-overwrite"}) {
    std::vector<std::string> args = {"watermark", bg_, "--image", logo_, "-o", device, "-q"};
    if (*overwrite) args.push_back(overwrite);
    const RunResult d = e2e::RunCli(args);
    EXPECT_EQ(d.status, *overwrite ? 1 : 0) << Describe(d);
    ASSERT_EQ(lstat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "still a device " << overwrite;
  }
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"bg.mkv", "logo.png", "pipe.y4m", "null.y4m"}))
      << "no partial file left";
}

}  // namespace
