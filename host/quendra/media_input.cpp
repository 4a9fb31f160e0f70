// Opening media files for demuxing, by one set of rules for every reader.
extern "C" {
#include <libavformat/avformat.h>
}

#include "quendra/host_api.h"
#include "quendra/host_error.h"

namespace qhost {

int OpenMediaInput(const std::string& file, bool readStdin, AVFormatContext** context, std::string* error) {
  *context = nullptr;
  const bool stdinPipe = readStdin && file == "-";
  // Only the file protocol: a name must never reach the network or another
  // protocol, whatever it looks like; nested references stay on files too.
  const std::string url = stdinPipe ? "pipe:0" : "file:" + file;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", stdinPipe ? "pipe" : "file", 0);
  // A name is a name: no image-sequence patterns ("%d", globs) in file names.
  av_dict_set(&options, "pattern_type", "none", 0);
  const int result = avformat_open_input(context, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) {
    *error = "Can't open '" + file + "': " + AvErrorText(result);
    *context = nullptr;
  }
  return result;
}

}  // namespace qhost
