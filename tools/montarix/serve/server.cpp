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
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/host_objects.h"
#include "common/messages.h"
#include "common/regular_file.h"
#include "input/background.h"
#include "job/job.h"
#include "job/motion.h"
#include "output/output.h"
#include "pipeline/configure.h"
#include "pipeline/render.h"
#include "quendra/host_api.h"
#include "serve/http_server.h"
#include "serve/job_file.h"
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

// The frame the render wrote (a PNG of the tool's own making).
std::string ReadFrameFile(const std::string& path) {
  std::string bytes;
  std::string why;
  if (!ReadRegularFile(path, std::size_t{1} << 30, &bytes, &why)) throw OutputError(Failure("cannot read the frame", why));
  return bytes;
}

class Session {
 public:
  Session(qhost::Manager* manager, std::string jobPath)
      : manager_(manager), jobPath_(std::move(jobPath)) {
    char dir[] = "/tmp/montarix-serve-XXXXXX";
    if (!mkdtemp(dir)) throw OutputError("cannot make a folder for frames in /tmp");
    frameDir_ = dir;
  }

  ~Session() { RemoveFiles(); }

  // Its frames' folder, gone; also when the process ends with a render
  // still running.
  void RemoveFiles() {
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
    std::string png = ReadFrameFile(request.outputPath);
    std::remove(request.outputPath.c_str());
    return png;
  }

  // Writes each layer's new x and y into the job file's text, only those
  // values changed; the result must still be a job the tool reads. The text
  // edited is read here, and the file replaced only while it still holds it
  // (else JobFileChanged, the page's moves kept for another save): an
  // editor's write that comes in between is never undone. `version`, when
  // the page gives it, is the job it showed: a job changed since is not
  // saved over either.
  void Save(const ordered_json& moves, const ordered_json& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    Reload();
    if (!hasJob_ || !error_.empty()) throw JobError("the job file has an error; fix it before saving");
    if (!version.is_null() && !(version.is_number_integer() && version.get<int64_t>() == version_)) {
      throw JobFileChanged();
    }
    if (!moves.is_array() || moves.empty()) throw JobError("nothing to save");
    const JobFileText read = ReadJobFileText(jobPath_);
    Job job;
    try {
      job = ParseJobFile(read.text, jobPath_);
    } catch (const JobError&) {
      loaded_ = false;
      throw JobError("the job file has an error; fix it before saving");
    }
    std::string text = read.text;
    const std::string list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
    for (const ordered_json& move : moves) {
      if (!move.is_object() || !move.contains("index") || !move["index"].is_number_unsigned()) {
        throw JobError("a move needs an \"index\"");
      }
      const std::size_t index = move["index"].get<std::size_t>();
      if (index >= job.layers.size()) throw JobError("no " + list + "[" + std::to_string(index) + "]");
      const std::string why = MotionNote(job.layers[index]);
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
    try {
      ReplaceJobFile(jobPath_, read, text);
    } catch (const JobFileChanged&) {
      loaded_ = false;  // the next answer reads the file as it is now
      throw;
    }
  }

 private:
  static bool RecentlyChanged(const JobFileId& id) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t last = std::max(id.mtime.tv_sec, id.ctime.tv_sec);
    return now.tv_sec - last < 2;
  }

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

  // Reads the job file when it is not the one last read: its text once,
  // and everything the page shows from that text alone.
  void Reload() {
    const JobFileId id = IdOfPath(jobPath_);
    // A file written again within the clock's step may keep its size and
    // times: while its last change is that recent, its text is compared.
    if (loaded_ && id == fileId_ && !RecentlyChanged(id)) return;
    JobFileText read;
    try {
      read = ReadJobFileText(jobPath_);
    } catch (const std::exception& e) {
      const std::string error = TerminalSafe(e.what());
      if (!loaded_ || !(id == fileId_) || error != error_) ++version_;
      loaded_ = true;
      fileId_ = id;
      text_.clear();
      error_ = error;  // the last good job stays, and its frames with it
      return;
    }
    if (loaded_ && read.id.SameFile(fileId_) && read.text == text_) {
      fileId_ = read.id;
      return;
    }
    loaded_ = true;
    fileId_ = read.id;
    text_ = read.text;
    ++version_;
    try {
      Job job = ParseJobFile(read.text, jobPath_);
      int32_t width = 0;
      int32_t height = 0;
      VideoSize(job, manager_, &width, &height);
      if (width <= 0 || height <= 0) throw JobError(jobPath_ + ": the background's size cannot be read");
      const Rational sampleAspect = SampleAspectOf(job);
      const std::vector<LayerBox> boxes = LayerBoxes(job, manager_, width, height, sampleAspect, job.output.start);
      const ordered_json parsed = ordered_json::parse(read.text);
      const char* list = job.kind == JobKind::kComposite ? "clips" : "watermarks";
      const bool listed = parsed.contains(list) && parsed[list].is_array();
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
        entry["properties"] = listed && i < parsed[list].size() ? parsed[list][i] : ordered_json::object();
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
  std::string frameDir_;
  std::mutex mutex_;
  std::mutex renderMutex_;
  std::atomic<uint64_t> latest_{0};
  bool loaded_ = false;
  JobFileId fileId_;
  std::string text_;  // of the last read
  int64_t version_ = 0;
  bool hasJob_ = false;
  Job job_;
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

// A page that sends the browser on to the address, in a file of this user's
// alone: the browser is started with the file's name, so the token is on
// no command line (which every user of the machine can read).
class OpenPage {
 public:
  explicit OpenPage(const std::string& url) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    const std::string base = runtime && *runtime == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)
                                 ? std::string(runtime)
                                 : std::string("/tmp");
    std::string dir = base + "/montarix-open-XXXXXX";
    if (!mkdtemp(dir.data())) return;  // mode 0700
    const std::string file = dir + "/open.html";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      rmdir(dir.c_str());
      return;
    }
    const std::string page = "<!doctype html><meta charset=\"utf-8\"><title>montarix serve</title>"
                             "<meta http-equiv=\"refresh\" content=\"0; url=" + url + "\"><a href=\"" + url +
                             "\">open the page</a>\n";
    const bool wrote = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    close(fd);
    dir_ = dir;
    file_ = file;
    if (!wrote) Remove();
  }
  ~OpenPage() { Remove(); }

  const std::string& file() const { return file_; }
  // Gone once the browser read it (the page was asked for) or after a minute.
  void RemoveWhenDone(bool pageAsked) {
    if (!file_.empty() && (pageAsked || std::chrono::steady_clock::now() - made_ > std::chrono::minutes(1))) Remove();
  }
  void Remove() {
    if (file_.empty()) return;
    unlink(file_.c_str());
    rmdir(dir_.c_str());
    file_.clear();
  }

 private:
  std::string dir_;
  std::string file_;
  std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
};

void OpenBrowser(const std::string& target) {
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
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

HttpResponse Json(const std::string& body) { return HttpResponse{200, "application/json", body, {{"Cache-Control", "no-store"}}}; }

HttpResponse ErrorResponse(int status, const std::string& message) {
  return HttpResponse{status, "application/json", ordered_json{{"error", message}}.dump(), {{"Cache-Control", "no-store"}}};
}

// The media type of a Content-Type value, in lower case, without parameters.
std::string MediaType(const std::string& value) {
  std::string type = value.substr(0, value.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

// The answers of the page, each request checked first: a loopback Host, the
// token, and for the API the page's own origin (a page of another site can
// make the browser send the token it learnt, but not the page's Origin) and
// a JSON body, which a form or a no-cors fetch of another page cannot send.
class Routes {
 public:
  Routes(Session* session, std::string token, int port) : session_(session), token_(std::move(token)), port_(port) {}

  bool pageAsked() const { return pageAsked_; }

  HttpResponse operator()(const HttpRequest& req) {
    const std::string host = req.HeaderValue("host");
    if (!LocalHost(host, port_)) return ErrorResponse(403, "this page answers to 127.0.0.1 and localhost only");
    const std::string* given = req.Param("token");
    if (!SameToken(given ? *given : req.HeaderValue("x-montarix-token"), token_)) {
      return ErrorResponse(403, "the address needs the token that montarix serve printed");
    }
    if (req.path.compare(0, 5, "/api/") == 0) {
      const std::string* origin = req.Header("origin");
      const std::string* site = req.Header("sec-fetch-site");
      if ((origin && *origin != "http://" + host) || (site && *site != "same-origin")) {
        return ErrorResponse(403, "the page answers its own requests only, not another page's");
      }
    }
    const bool get = req.method == "GET";
    if (req.path == "/" && get) {
      pageAsked_ = true;
      HttpResponse page{200, "text/html; charset=utf-8", kServePage, {}};
      page.headers = {{"Content-Security-Policy", "default-src 'self'; img-src 'self' blob:; style-src 'unsafe-inline'; "
                                                  "script-src 'unsafe-inline'; frame-ancestors 'none'"},
                      {"Referrer-Policy", "same-origin"},
                      {"Cache-Control", "no-store"}};
      return page;
    }
    if (req.path == "/api/state" && get) return Json(session_->State());
    if (req.path == "/api/boxes" && get) {
      try {
        return Json(session_->Boxes(ParseTime(req.ParamValue("t")), ParseMoves(req.ParamValue("m"))));
      } catch (const std::exception& e) {
        return ErrorResponse(422, TerminalSafe(e.what()));
      }
    }
    if (req.path == "/api/frame" && get) {
      std::string error;
      const std::string png = session_->Frame(ParseTime(req.ParamValue("t")), ParseMoves(req.ParamValue("m")), &error);
      if (!png.empty()) return HttpResponse{200, "image/png", png, {{"Cache-Control", "no-store"}}};
      if (!error.empty()) return ErrorResponse(422, TerminalSafe(error));
      return ErrorResponse(409, "a newer frame was asked for");
    }
    if (req.path == "/api/save" && req.method == "POST") {
      if (MediaType(req.HeaderValue("content-type")) != "application/json") {
        return ErrorResponse(415, "the page sends its saves as application/json");
      }
      try {
        const ordered_json body = ordered_json::parse(req.body);
        if (!body.is_object()) return ErrorResponse(400, "the request is not the JSON the page sends");
        session_->Save(body.contains("moves") ? body["moves"] : ordered_json(),
                       body.contains("version") ? body["version"] : ordered_json());
        return Json(session_->State());
      } catch (const ordered_json::exception&) {
        return ErrorResponse(400, "the request is not the JSON the page sends");
      } catch (const JobFileChanged& e) {
        return ErrorResponse(409, e.what());
      } catch (const std::exception& e) {
        return ErrorResponse(422, TerminalSafe(e.what()));
      }
    }
    for (const char* known : {"/", "/api/state", "/api/boxes", "/api/frame", "/api/save"}) {
      if (req.path == known) return ErrorResponse(405, "not with " + TerminalSafe(req.method));
    }
    return ErrorResponse(404, "no such page");
  }

 private:
  Session* session_;
  std::string token_;
  int port_;
  std::atomic<bool> pageAsked_{false};
};

}  // namespace

int Serve(qhost::Manager* manager, const ServeRequest& request) {
  if (request.jobPath == "-") throw JobError("the page saves into its job file: give the file, not -");
  // A job that cannot be read at all (a FIFO, a device, a folder) is refused
  // here; one with an error in it is shown on the page until it is fixed.
  ReadJobFile(request.jobPath);
  Session session(manager, request.jobPath);
  const std::string token = RandomToken();
  HttpServerSettings settings;
  settings.limits.maxBodyBytes = kMaxRequestBytes;
  std::unique_ptr<Routes> routes;
  HttpServer server(settings, [&](const HttpRequest& req) { return (*routes)(req); });
  std::string why;
  if (!server.Listen(request.port, &why)) {
    if (request.port == 0) throw OutputError("cannot listen on 127.0.0.1: " + why);
    throw OutputError("cannot listen on 127.0.0.1:" + std::to_string(request.port) +
                      " (in use? --port 0 picks a free one): " + why);
  }
  const int port = server.port();
  routes = std::make_unique<Routes>(&session, token, port);

  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
  std::printf("%s\n", url.c_str());
  std::fflush(stdout);
  std::unique_ptr<OpenPage> opener;
  if (request.open) {
    opener = std::make_unique<OpenPage>(url);
    if (opener->file().empty()) {
      Warn("cannot write the page that opens the address: open the address above by hand");
    } else {
      OpenBrowser(opener->file());
    }
  }
  server.Run([] { return stopRequested != 0; },
             [&] {
               if (opener) opener->RemoveWhenDone(routes->pageAsked());
             });
  if (opener) opener->Remove();
  // A render that does not give up in time (a file system that stopped
  // answering) does not keep the process: Ctrl-C ends it within a second.
  if (!server.StopWorkers(std::chrono::milliseconds(700))) {
    session.RemoveFiles();
    Report(stderr, "stopped");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  Report(stderr, "stopped");
  return 0;
}

}  // namespace mxtool
