#include "serve/server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/host_objects.h"
#include "common/messages.h"
#include "input/background.h"
#include "job/job.h"
#include "job/motion.h"
#include "output/output.h"
#include "pipeline/configure.h"
#include "pipeline/render.h"
#include "quendra/host_api.h"
#include "serve/job_text_edit.h"
#include "serve/page.h"

extern char** environ;

namespace mxtool {
namespace {

using nlohmann::ordered_json;

constexpr std::size_t kMaxRequestBytes = 64 * 1024;
constexpr int64_t kDefaultSpan = 10000;

volatile sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

std::string RandomToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("cannot draw a random token: the system has no random source");
    got += static_cast<std::size_t>(n);
  }
  std::string token;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

// Compares without stopping at the first difference, so the time taken
// says nothing of how much of a guess was right.
bool SameToken(const std::string& given, const std::string& token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

// Only names of this machine's loopback: a page of another site that a
// rebinding DNS name points at 127.0.0.1 sends its own name here.
bool LocalHost(const std::string& host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  for (const char* name : {"127.0.0.1", "localhost"}) {
    if (host == name || host == std::string(name) + suffix) return true;
  }
  return false;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct FileId {
  timespec mtime{};
  off_t size = -1;
  ino_t inode = 0;
  bool operator==(const FileId& o) const {
    return mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && size == o.size && inode == o.inode;
  }
};

FileId IdOf(const std::string& path) {
  FileId id;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    id.mtime = info.st_mtim;
    id.size = info.st_size;
    id.inode = info.st_ino;
  }
  return id;
}

class Session {
 public:
  Session(qhost::Manager* manager, std::string jobPath)
      : manager_(manager), jobPath_(std::move(jobPath)) {
    char* real = realpath(jobPath_.c_str(), nullptr);
    if (real) {
      realPath_ = real;
      std::free(real);
    } else {
      realPath_ = jobPath_;
    }
    char dir[] = "/tmp/montarix-serve-XXXXXX";
    if (!mkdtemp(dir)) throw OutputError("cannot make a folder for frames in /tmp");
    frameDir_ = dir;
  }

  ~Session() {
    std::remove((frameDir_ + "/frame.png").c_str());
    rmdir(frameDir_.c_str());
  }

  // The job and its layers as the page shows them; reloads the job file
  // when it changed on disk.
  std::string State() {
    std::lock_guard<std::mutex> lock(mutex_);
    Reload();
    ordered_json state;
    state["version"] = version_;
    state["error"] = error_;
    state["file"] = TerminalSafe(jobPath_);
    state["width"] = width_;
    state["height"] = height_;
    // The frame is stored width x height; shown, each pixel is num/den as wide as tall.
    state["sampleAspect"] = {sampleAspect_.num, sampleAspect_.den};
    // Job x and widths count displayed pixels, or stored ones when false.
    state["squarePixels"] = hasJob_ ? job_.squarePixels : true;
    state["start"] = spanStart_;
    state["end"] = spanEnd_;
    state["layers"] = layers_;
    return state.dump();
  }

  // Each layer's box on the frame at `time`, in stored pixels (null where
  // its size cannot be read), with the moves the page has not saved.
  std::string Boxes(int64_t time, const std::vector<std::array<int64_t, 3>>& moves) {
    std::lock_guard<std::mutex> lock(mutex_);
    Reload();
    ordered_json answer;
    answer["version"] = version_;
    answer["time"] = time;
    ordered_json boxes = ordered_json::array();
    if (hasJob_) {
      Job job = job_;
      ApplyMoves(&job, moves);
      const int64_t shown = ShownTime(job, time);
      answer["shown"] = shown;
      for (const LayerBox& box : LayerBoxes(job, manager_, width_, height_, sampleAspect_, shown)) {
        boxes.push_back(box.known ? ordered_json{box.left, box.top, box.width, box.height} : ordered_json());
      }
    }
    answer["boxes"] = boxes;
    return answer.dump();
  }

  // The frame at `time` as PNG; moves: layer index -> x, y for this frame
  // only. Empty when a newer request took its turn.
  std::string Frame(int64_t time, const std::vector<std::array<int64_t, 3>>& moves, std::string* error) {
    const uint64_t ticket = ++latest_;
    std::lock_guard<std::mutex> render(renderMutex_);
    if (ticket != latest_) return {};
    Job job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Reload();
      if (!hasJob_) {
        *error = error_;
        return {};
      }
      job = job_;
    }
    ApplyMoves(&job, moves);
    RenderRequest request;
    request.singleTime = true;
    request.time = static_cast<int32_t>(std::clamp<int64_t>(time, 0, INT32_MAX));
    request.outputPath = frameDir_ + "/frame.png";
    try {
      Render(job, manager_, request);
    } catch (const std::exception& e) {
      *error = e.what();
      return {};
    }
    std::string png = ReadText(request.outputPath);
    std::remove(request.outputPath.c_str());
    return png;
  }

  // Writes each layer's new x and y into the job file's text, only those
  // values changed; the result must still be a job the tool reads.
  void Save(const ordered_json& moves) {
    std::lock_guard<std::mutex> lock(mutex_);
    Reload();
    if (!hasJob_ || !error_.empty()) throw JobError("the job file has an error; fix it before saving");
    if (!moves.is_array() || moves.empty()) throw JobError("nothing to save");
    std::string text = text_;
    const std::string list = job_.kind == JobKind::kComposite ? "clips" : "watermarks";
    for (const ordered_json& move : moves) {
      if (!move.is_object() || !move.contains("index") || !move["index"].is_number_unsigned()) {
        throw JobError("a move needs an \"index\"");
      }
      const std::size_t index = move["index"].get<std::size_t>();
      if (index >= job_.layers.size()) throw JobError("no " + list + "[" + std::to_string(index) + "]");
      const std::string why = MotionNote(job_.layers[index]);
      if (!why.empty()) throw JobError(list + "[" + std::to_string(index) + "]: " + why);
      for (const char* key : {"x", "y"}) {
        if (!move.contains(key)) continue;
        if (!move[key].is_number_integer()) throw JobError(std::string("\"") + key + "\" must be an integer");
        const int64_t value = move[key].get<int64_t>();
        if (value < -32768 || value > 32767) throw JobError(std::string("\"") + key + "\" is out of range");
        text = SetJsonNumber(text, {list, index, std::string(key)}, value);
      }
    }
    ParseJob(text, BaseDir());  // refused before anything is written
    WriteFileAtomically(realPath_, text);
  }

 private:
  // Why the page does not move a layer by its x and y: its motion places it.
  static std::string MotionNote(const LayerSpec& layer) {
    if (!layer.keyframes.empty()) return "this layer moves: edit its keyframes in the job";
    if (layer.bounce > 0) return "this layer moves: edit its \"bounce\" in the job";
    if (layer.jump > 0) return "this layer moves: edit its \"jump\" in the job";
    return "";
  }

  // The page's unsaved moves, for this frame only; none for a layer that
  // moves by itself, whose x and y its motion overrides.
  static void ApplyMoves(Job* job, const std::vector<std::array<int64_t, 3>>& moves) {
    for (const auto& [index, x, y] : moves) {
      if (index < 0 || static_cast<std::size_t>(index) >= job->layers.size()) continue;
      LayerSpec& layer = job->layers[index];
      if (LayerMoves(layer)) continue;
      layer.layout.placement.x = static_cast<int16_t>(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX));
      layer.layout.placement.y = static_cast<int16_t>(std::clamp<int64_t>(y, INT16_MIN, INT16_MAX));
    }
  }

  // Where the display of the frame a preview at `time` shows starts: motion
  // is worked out for that time, as the render works it out for the frame.
  static int64_t ShownTime(const Job& job, int64_t time) {
    const int32_t at = static_cast<int32_t>(std::clamp<int64_t>(time, 0, INT32_MAX));
    if (job.background.isVideo && job.background.video == "-") return at;
    FrameSelection selection;
    selection.onePicture = true;
    selection.atTime = true;
    selection.time = at;
    std::unique_ptr<Background> background = OpenBackground(job, selection);
    StageItem item;
    while (background->Next(&item)) {
      if (item.frame) return item.clock.shownMs;
    }
    return at;
  }

  // The background's pixel shape, as the render reads it ({0, 1}: unknown).
  static Rational SampleAspectOf(const Job& job) {
    if (!job.background.isVideo || job.background.video == "-") return Rational{0, 1};
    FrameSelection selection;
    selection.onePicture = true;
    selection.atTime = true;
    selection.time = job.output.start;
    const AVRational sar = OpenBackground(job, selection)->plan().video.sampleAspect;
    return Rational{sar.num, sar.den};
  }

  std::string BaseDir() const {
    const std::size_t slash = jobPath_.rfind('/');
    return slash == std::string::npos ? std::string() : jobPath_.substr(0, slash == 0 ? 1 : slash);
  }

  void Reload() {
    const FileId id = IdOf(jobPath_);
    if (loaded_ && id == fileId_) return;
    loaded_ = true;
    fileId_ = id;
    ++version_;
    try {
      const std::string text = ReadText(jobPath_);
      Job job = LoadJob(jobPath_);
      int32_t width = 0;
      int32_t height = 0;
      VideoSize(job, manager_, &width, &height);
      if (width <= 0 || height <= 0) throw JobError(jobPath_ + ": the background's size cannot be read");
      const Rational sampleAspect = SampleAspectOf(job);
      const std::vector<LayerBox> boxes = LayerBoxes(job, manager_, width, height, sampleAspect, job.output.start);
      const ordered_json parsed = ordered_json::parse(text);
      const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
      ordered_json layers = ordered_json::array();
      for (std::size_t i = 0; i < job.layers.size(); ++i) {
        const LayerSpec& layer = job.layers[i];
        ordered_json entry;
        entry["name"] = std::string(list) + "[" + std::to_string(i) + "]";
        entry["source"] = TerminalSafe(layer.html.empty() ? layer.url : layer.html);
        entry["start"] = layer.layout.start;
        entry["duration"] = layer.layout.duration;
        entry["x"] = layer.layout.placement.x;
        entry["y"] = layer.layout.placement.y;
        entry["known"] = boxes[i].known;
        entry["moves"] = MotionNote(layer);
        entry["box"] = {boxes[i].left, boxes[i].top, boxes[i].width, boxes[i].height};
        entry["properties"] = parsed.contains(list) ? parsed[list][i] : ordered_json::object();
        layers.push_back(entry);
      }
      int64_t end = job.output.duration >= 0 ? int64_t{job.output.start} + job.output.duration : -1;
      if (end < 0 && job.background.isVideo) {
        ClearSink();
        SourcePtr source(manager_->CreateVideoSource(job.background.video.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
        if (source && source->GetDuration() > 0) end = source->GetDuration();
      }
      if (end < 0) end = job.output.start + kDefaultSpan;
      job_ = std::move(job);
      text_ = text;
      hasJob_ = true;
      error_.clear();
      width_ = width;
      height_ = height;
      sampleAspect_ = sampleAspect;
      spanStart_ = job_.output.start;
      spanEnd_ = end;
      layers_ = std::move(layers);
    } catch (const std::exception& e) {
      // The last good job stays, and its frames with it.
      error_ = TerminalSafe(e.what());
    }
  }

  qhost::Manager* manager_;
  std::string jobPath_;
  std::string realPath_;
  std::string frameDir_;
  std::mutex mutex_;
  std::mutex renderMutex_;
  std::atomic<uint64_t> latest_{0};
  bool loaded_ = false;
  FileId fileId_;
  int64_t version_ = 0;
  bool hasJob_ = false;
  Job job_;
  std::string text_;
  std::string error_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  Rational sampleAspect_{0, 1};
  int64_t spanStart_ = 0;
  int64_t spanEnd_ = 0;
  ordered_json layers_ = ordered_json::array();
};

// "i:x:y,i:x:y" -> moves; malformed entries are left out.
std::vector<std::array<int64_t, 3>> ParseMoves(const std::string& text) {
  std::vector<std::array<int64_t, 3>> moves;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',') && moves.size() < 256) {
    std::array<int64_t, 3> move{};
    char a = 0, b = 0;
    std::stringstream parts(item);
    if (parts >> move[0] >> a >> move[1] >> b >> move[2] && a == ':' && b == ':') moves.push_back(move);
  }
  return moves;
}

int64_t ParseTime(const std::string& text) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return end && *end == '\0' && !text.empty() ? value : 0;
}

void OpenBrowser(const std::string& url) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    Warn("cannot open a browser (no xdg-open): open the address above by hand");
  }
  posix_spawn_file_actions_destroy(&actions);
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(ordered_json{{"error", message}}.dump(), "application/json");
}

}  // namespace

int Serve(qhost::Manager* manager, const ServeRequest& request) {
  Session session(manager, request.jobPath);
  const std::string token = RandomToken();
  httplib::Server server;
  server.set_payload_max_length(kMaxRequestBytes);
  int port = request.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) throw OutputError("cannot listen on 127.0.0.1: no free port");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    throw OutputError("cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use? --port 0 picks a free one)");
  }

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (!LocalHost(req.get_header_value("Host"), port)) {
      SendError(res, 403, "this page answers to 127.0.0.1 and localhost only");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string given =
        req.has_param("token") ? req.get_param_value("token") : req.get_header_value("X-Montarix-Token");
    if (!SameToken(given, token)) {
      SendError(res, 403, "the address needs the token that montarix serve printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' blob:; style-src 'unsafe-inline'; "
                                              "script-src 'unsafe-inline'");
    res.set_content(kServePage, "text/html; charset=utf-8");
  });
  server.Get("/api/state", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(session.State(), "application/json");
  });
  server.Get("/api/boxes", [&](const httplib::Request& req, httplib::Response& res) {
    try {
      res.set_content(session.Boxes(ParseTime(req.get_param_value("t")), ParseMoves(req.get_param_value("m"))),
                      "application/json");
    } catch (const std::exception& e) {
      SendError(res, 422, TerminalSafe(e.what()));
    }
  });
  server.Get("/api/frame", [&](const httplib::Request& req, httplib::Response& res) {
    std::string error;
    const std::string png = session.Frame(ParseTime(req.get_param_value("t")), ParseMoves(req.get_param_value("m")), &error);
    if (!png.empty()) {
      res.set_header("Cache-Control", "no-store");
      res.set_content(png, "image/png");
    } else if (!error.empty()) {
      SendError(res, 422, TerminalSafe(error));
    } else {
      SendError(res, 409, "a newer frame was asked for");
    }
  });
  server.Post("/api/save", [&](const httplib::Request& req, httplib::Response& res) {
    try {
      const ordered_json body = ordered_json::parse(req.body);
      session.Save(body.contains("moves") ? body["moves"] : ordered_json());
      res.set_content(session.State(), "application/json");
    } catch (const ordered_json::exception&) {
      SendError(res, 400, "the request is not the JSON the page sends");
    } catch (const std::exception& e) {
      SendError(res, 422, TerminalSafe(e.what()));
    }
  });

  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done && !stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.stop();
  });

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
  std::printf("%s\n", url.c_str());
  std::fflush(stdout);
  if (request.open) OpenBrowser(url);
  const bool ok = server.listen_after_bind();
  done = true;
  watcher.join();
  if (!ok && !stopRequested) {
    Error("the server stopped: cannot accept connections");
    return 1;
  }
  Report(stderr, "stopped");
  return 0;
}

}  // namespace mxtool
