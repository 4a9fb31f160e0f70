/*
 * Runs command-line programs as child processes with captured output, and gives end-to-end tests
 * the means to make and inspect media files. RunCli goes through RunProgram, which sends stdout
 * and stderr to files in a temporary directory and reads them back once the child has ended. The
 * Y4M and PNG readers load a whole file into raw pixels, or return false with a message. Test
 * video comes either from libavcodec, as MPEG-1 whose picture size changes midway, or from ffmpeg
 * commands built with single-thread options.
 */
#include "cli_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

extern char** environ;

namespace e2e {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file; ReadY4m and
// ReadPng both turn that into an error.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

RunResult RunCli(const std::vector<std::string>& args, const std::string& stdinPath) {
  std::vector<std::string> argv{MONTARIX_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, stdinPath);
}

// Needs at least the program name in argv. The strings are taken by value because the spawn call
// wants mutable pointers into them, so argv must not change once cargv is filled.
RunResult RunProgram(std::vector<std::string> argv, const std::string& stdinPath) {
  // Deleted with its files on return, so both outputs must be read before then. Capturing to files
  // also means a child with a lot of output cannot block on a full pipe.
  TempDir capture;
  const std::string outPath = capture.File("stdout");
  const std::string errPath = capture.File("stderr");
  std::vector<char*> cargv;
  for (std::string& arg : argv) cargv.push_back(arg.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  RunResult result;
  // Returns an error number instead of setting errno. A name without a slash is looked up in PATH.
  const int spawned = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = "cannot start " + argv[0];
    return result;
  }
  int status = 0;
  // Retries when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child killed by a signal has no exit code, so status then keeps its RunResult default.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  return result;
}

TempDir::TempDir() {
  // Must be a writable array, since mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/montarix-e2e-XXXXXX";
  const char* dir = mkdtemp(pattern);
  path_ = dir ? dir : "";
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
  const std::string path = File(name);
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Frames are appended and absent header tags leave their fields untouched, so pass a fresh Y4m.
bool ReadY4m(const std::string& path, Y4m* out, std::string* error) {
  const std::string data = ReadWhole(path);
  const std::size_t headerEnd = data.find('\n');
  if (data.compare(0, 10, "YUV4MPEG2 ") != 0 || headerEnd == std::string::npos) {
    *error = "no YUV4MPEG2 header in " + path;
    return false;
  }
  std::istringstream header(data.substr(10, headerEnd - 10));
  std::string token;
  while (header >> token) {
    if (token[0] == 'W') out->width = std::atoi(token.c_str() + 1);
    if (token[0] == 'H') out->height = std::atoi(token.c_str() + 1);
    if (token[0] == 'F') std::sscanf(token.c_str() + 1, "%d:%d", &out->fpsNum, &out->fpsDen);
    // Only the prefix is compared, so C420jpeg passes, as does a header with no C tag.
    if (token[0] == 'C' && token.compare(0, 4, "C420") != 0) {
      *error = "not 4:2:0: " + token;
      return false;
    }
  }
  if (out->width <= 0 || out->height <= 0) {
    *error = "bad size in the header";
    return false;
  }
  // Chroma sizes round up for odd dimensions: 5x3 needs 15 luma bytes plus two 3x2 planes, 27 in
  // all.
  const std::size_t frameBytes =
      static_cast<std::size_t>(out->width) * out->height + 2 * static_cast<std::size_t>((out->width + 1) / 2) * ((out->height + 1) / 2);
  std::size_t pos = headerEnd + 1;
  while (pos < data.size()) {
    if (data.compare(pos, 6, "FRAME\n") != 0) {
      *error = "no FRAME marker at byte " + std::to_string(pos);
      return false;
    }
    pos += 6;
    // The marker matched, so pos is at most data.size() and the subtraction cannot wrap.
    if (data.size() - pos < frameBytes) {
      *error = "truncated frame";
      return false;
    }
    out->frames.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos),
                             data.begin() + static_cast<std::ptrdiff_t>(pos + frameBytes));
    pos += frameBytes;
  }
  return true;
}

// Coordinates are not checked. Rows are packed without padding: with width 10 and 3 channels, (2,
// 1) starts at byte 36. Images without alpha report 255.
std::array<int, 4> Png::At(int x, int y) const {
  const uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
  return {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
}

bool ReadPng(const std::string& path, Png* out, std::string* error) {
  const std::string data = ReadWhole(path);
  if (data.empty()) {
    *error = "no file " + path;
    return false;
  }
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_PNG);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Short-circuiting keeps later calls from running on a failed allocation. av_new_packet also
  // adds the padding decoders require after the data.
  bool ok = codec && packet && frame && avcodec_open2(codec, decoder, nullptr) >= 0 &&
            av_new_packet(packet, static_cast<int>(data.size())) >= 0;
  if (ok) {
    std::copy(data.begin(), data.end(), packet->data);
    ok = avcodec_send_packet(codec, packet) >= 0 && avcodec_receive_frame(codec, frame) >= 0;
  }
  if (ok && frame->format != AV_PIX_FMT_RGB24 && frame->format != AV_PIX_FMT_RGBA) {
    *error = "unexpected PNG pixel format " + std::to_string(frame->format);
    ok = false;
  } else if (!ok) {
    *error = "cannot decode " + path;
  }
  if (ok) {
    out->width = frame->width;
    out->height = frame->height;
    out->channels = frame->format == AV_PIX_FMT_RGBA ? 4 : 3;
    out->pixels.resize(static_cast<std::size_t>(out->width) * out->height * out->channels);
    // Copied row by row because linesize may exceed the visible row length.
    for (int y = 0; y < out->height; ++y) {
      std::copy(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0] + out->width * out->channels,
                out->pixels.begin() + static_cast<std::ptrdiff_t>(y) * out->width * out->channels);
    }
  }
  // These calls accept null pointers, so success and every decoding failure share this cleanup.
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  return ok;
}

namespace {

// Appends `count` flat pictures of one size to `file`, numbered from `first`.
bool AppendMpeg1(std::FILE* file, int width, int height, int count, int first) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
  if (!encoder) return false;
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec(
      avcodec_alloc_context3(encoder), [](AVCodecContext* c) { avcodec_free_context(&c); });
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  if (!codec || !frame || !packet) return false;
  codec->width = width;
  codec->height = height;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  codec->time_base = AVRational{1, 25};
  codec->framerate = AVRational{25, 1};
  codec->gop_size = 5;
  // Without B-frames, packets leave the encoder in display order.
  codec->max_b_frames = 0;
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_YUV420P;
  if (avcodec_open2(codec.get(), encoder, nullptr) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) return false;
  // The extra turn at i == count sends a null frame, which flushes packets the encoder still
  // holds.
  for (int i = 0; i <= count; ++i) {
    if (i < count) {
      // The encoder may still reference the previous picture's buffer, so it must not be
      // overwritten directly.
      if (av_frame_make_writable(frame.get()) < 0) return false;
      // Brightness identifies the picture: number 3 has 75 on the left and 115 on the right. The
      // right half fits a byte only up to number 31.
      const int level = 60 + 5 * (first + i);
      for (int y = 0; y < height; ++y) {
        uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        std::memset(row, level, width / 2);
        std::memset(row + width / 2, level + 40, width - width / 2);
      }
      // Chroma 128 is neutral, leaving the pictures grey.
      for (int p = 1; p < 3; ++p) {
        std::memset(frame->data[p], 128, static_cast<std::size_t>(frame->linesize[p]) * (height / 2));
      }
      frame->pts = first + i;
      if (avcodec_send_frame(codec.get(), frame.get()) < 0) return false;
    } else if (avcodec_send_frame(codec.get(), nullptr) < 0) {
      return false;
    }
    while (avcodec_receive_packet(codec.get(), packet.get()) == 0) {
      const bool written = std::fwrite(packet->data, 1, packet->size, file) == static_cast<std::size_t>(packet->size);
      av_packet_unref(packet.get());
      if (!written) return false;
    }
  }
  return true;
}

}  // namespace

bool WriteSizeChangingMpeg1(const std::string& path, int frames) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // Writes `frames` pictures per size, and the second run continues the numbering: with 5, the
  // levels are 60 to 80, then 85 to 105.
  const bool ok = AppendMpeg1(file, 64, 48, frames, 0) && AppendMpeg1(file, 320, 240, frames, frames);
  // Closing comes first so that it happens even after a failed encode; it also reports buffered
  // writes that fail late.
  return std::fclose(file) == 0 && ok;
}

// Limited-range luma: black gives 16, white 235 and pure red 81.
int Bt601Luma(int r, int g, int b) {
  return static_cast<int>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0));
}

std::string Describe(const RunResult& r) {
  return "status " + std::to_string(r.status) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

namespace {

constexpr const char* kFfmpegQuiet = "ffmpeg -nostdin -v error -y -filter_threads 1 ";

// Where the last shell word of `args` starts (a word in single or double
// quotes, or one of several quoted pieces, counts whole).
std::size_t LastWordStart(const std::string& args) {
  std::size_t start = 0;
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    // Blanks inside quotes do not end a word, and a backslash escapes only within double quotes,
    // as in the shell.
    if (quote) {
      if (c == quote) quote = 0;
      else if (c == '\\' && quote == '"') ++i;
      continue;
    }
    if (c == ' ' || c == '\t') {
      inWord = false;
      continue;
    }
    // Set only when a word begins, so trailing blanks do not move it. For `-i a.mp4 'my out.mp4'`
    // the result is 9.
    if (!inWord) start = i;
    inWord = true;
    if (c == '\'' || c == '"') quote = c;
    else if (c == '\\') ++i;
  }
  return start;
}

}  // namespace

// The last word must be the output file, because ffmpeg applies options to the file that follows
// them: `-i a.mp4 b.mp4` ends as `-i a.mp4 -threads 1 b.mp4`.
std::string FfmpegCommand(const std::string& args) {
  const std::size_t out = LastWordStart(args);
  return kFfmpegQuiet + args.substr(0, out) + "-threads 1 " + args.substr(out);
}

std::vector<std::string> FfmpegArgv(std::vector<std::string> args) {
  // Goes just before the output name; the empty case avoids stepping back past begin().
  args.insert(args.end() - (args.empty() ? 0 : 1), {"-threads", "1"});
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_threads", "1"});
  return args;
}

// Runs through the shell, so quoting in args takes effect; only exit status 0 counts as success.
bool Ffmpeg(const std::string& args) { return std::system(FfmpegCommand(args).c_str()) == 0; }

}  // namespace e2e
