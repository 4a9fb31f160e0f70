// What the host agrees to open as media: regular files only, never waiting on
// a FIFO, and no demuxer that reaches other files through a list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "frame_helpers.h"
#include "quendra/host_api.h"
#include "test_media.h"

namespace {

using hosttest::Media;

// The outcome of one attempt to open a URL, copied out so it outlives the manager and the source.
struct SourceError {
  bool opened;
  int32_t code;
  std::string message;
};

// Opens a URL with a manager of its own and reports the result. The error is cleared first, so the
// code and message belong to this attempt. The source is declared after the manager and is
// therefore released before it.
SourceError TryOpen(const std::string& url) {
  qhost::Manager manager;
  GetZelkoException()->Clear();
  hosttest::SourcePtr source(manager.CreateVideoSource(url.c_str(), 0, nullptr, nullptr, nullptr, nullptr));
  return {static_cast<bool>(source), GetZelkoException()->GetCode(), GetZelkoException()->GetMessage()};
}

// A FIFO whose other end a writer thread opens and closes again and again,
// so that a host that (wrongly) opens it to read gets an empty stream instead
// of waiting for ever; at the end the test opens the reading end itself to
// let the writer go.
class Fifo {
 public:
  explicit Fifo(const std::string& path) : path_(path) {
    made_ = ::mkfifo(path.c_str(), 0600) == 0;
    // The thread starts only once the FIFO exists; otherwise the loop would spin on a failing
    // open.
    if (made_) writer_ = std::thread([this] {
      while (!done_) {
        // Opening the FIFO to write blocks until somebody opens it to read, so the writer normally
        // sleeps here.
        const int fd = ::open(path_.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
      }
    });
  }
  // The order matters: done_ is set first, so that the writer woken by the open below leaves its
  // loop. O_NONBLOCK lets that open return even if no writer is there yet. The reading end stays
  // open until after the join, because a writer that had just passed the loop test would otherwise
  // block with no reader.
  ~Fifo() {
    if (!made_) return;
    done_ = true;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (fd >= 0) ::close(fd);
    std::remove(path_.c_str());
  }
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
  std::atomic<bool> done_{false};
  std::thread writer_;
};

TEST(MediaInputTest, FilesThatAreNotRegularAreRefusedAtOnce) {
  const std::string dir = Media().dir;
  const std::string fifo_path = dir + "/clip-fifo.mp4";
  Fifo fifo(fifo_path);
  ASSERT_TRUE(fifo.made());
  const std::string socket_path = dir + "/clip.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array, so the path is written with its size as the bound.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  // bind creates the socket file on disk, which is why it has to be removed at the end.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(listener, 1);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"FIFO", fifo_path},
      {"FIFO as a file URL", "file://" + fifo_path},
      {"socket", socket_path},
      {"character device", "/dev/null"},
      {"directory", dir},
      {"device of endless bytes", "/dev/zero"},
  };
  // All kinds must give the same code and wording. The FIFO is tried both as a path and as a file
  // URL, so both ways in are covered.
  for (const auto& [what, url] : cases) {
    SCOPED_TRACE(what);
    const SourceError result = TryOpen(url);
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(result.code, 10021008);
    EXPECT_NE(result.message.find("is not a regular file"), std::string::npos) << result.message;
  }
  ::close(listener);
  std::remove(socket_path.c_str());
}

TEST(MediaInputTest, StandardInputIsReadOnlyWhenAskedFor) {
  // Without readStdin, "-" is a file of that name like any other.
  AVFormatContext* context = nullptr;
  std::string error;
  EXPECT_LT(qhost::OpenMediaInput("-", false, &context, &error), 0);
  // A failed open leaves the context null, so there is nothing to close.
  EXPECT_EQ(context, nullptr);
  EXPECT_NE(error.find("'-'"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  // With it, a pipe on standard input is read: a clip written into it.
  std::ifstream file(Media().h264Clip, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(ends), 0);
  // Standard input is shared by the whole test program, so the old descriptor is saved and put
  // back at the end.
  const int saved_stdin = ::dup(0);
  ASSERT_GE(::dup2(ends[0], 0), 0);
  ::close(ends[0]);
  // A pipe holds only a limited amount, so a clip written from this thread could block before
  // anything reads it.
  std::thread writer([&] {
    for (size_t done = 0; done < bytes.size();) {
      // write may take fewer bytes than offered, so the loop goes on from where the last call
      // stopped.
      const ssize_t wrote = ::write(ends[1], bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
    ::close(ends[1]);
  });
  const int result = qhost::OpenMediaInput("-", true, &context, &error);
  EXPECT_GE(result, 0) << error;
  if (result >= 0) {
    // Finding a video stream shows that the clip's content came through the pipe, not just that
    // the open succeeded.
    EXPECT_GE(avformat_find_stream_info(context, nullptr), 0);
    EXPECT_GE(av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0), 0);
    avformat_close_input(&context);
  }
  // Whatever the demuxer left unread goes, so the writer can finish.
  char sink[4096];
  // The read returns 0 once the writer has closed its end and the pipe is empty.
  while (::read(0, sink, sizeof sink) > 0) {
  }
  writer.join();
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
}

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the path is returned.
std::string WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return path;
}

TEST(MediaInputTest, ListsAndPlaylistsThatOpenOtherFilesAreRefused) {
  const hosttest::TestMedia& m = Media();
  const std::string ts = m.seekClips.at(0).path;
  // The lists point to clips the tests really have, so a refusal cannot be put down to a missing
  // target. The .txt case shows that the content counts, not the file's extension.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"ffconcat list", WriteText(m.dir + "/list.ffconcat", "ffconcat version 1.0\nfile '" + m.mpeg4Clip + "'\n")},
      {"concat list under another name", WriteText(m.dir + "/list.txt", "ffconcat version 1.0\nfile '" + m.h264Clip + "'\n")},
      {"HLS playlist", WriteText(m.dir + "/play.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n"
                                                       "#EXTINF:3.0,\n" + ts + "\n#EXT-X-ENDLIST\n")},
  };
  for (const auto& [what, file] : cases) {
    SCOPED_TRACE(what);
    const SourceError result = TryOpen(file);
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(result.code, 10021008);
    EXPECT_NE(result.message.find("opens other files (a playlist or a list), which is refused"), std::string::npos)
        << result.message;
    // The message must name the list that was given, so the user knows which input was refused.
    EXPECT_NE(result.message.find(file), std::string::npos) << result.message;
  }
}

TEST(MediaInputTest, StillsAnimationsAndEveryVideoContainerOpen) {
  const hosttest::TestMedia& m = Media();
  // The other side of the refusals above: tightening the rules must not shut out these ordinary
  // files.
  std::vector<std::string> files = {m.png, m.jpeg, m.gif, m.webp, m.mpeg4Clip, m.h264Clip, m.vp9Clip};
  for (const auto& clip : m.seekClips) files.push_back(clip.path);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const SourceError result = TryOpen(file);
    EXPECT_TRUE(result.opened) << result.message;
  }
}

}  // namespace
