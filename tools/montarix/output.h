// Where rendered frames go: a small table of backends chosen by the output
// file's extension.
#ifndef MONTARIX_TOOL_OUTPUT_H
#define MONTARIX_TOOL_OUTPUT_H

#include <memory>
#include <stdexcept>
#include <string>

#include "job.h"
#include "quendra/media.h"

namespace mxtool {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OutputParams {
  Rational fps;
  std::string codec;  // empty: the backend's default
};

class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  // Appends one frame (any host format; the writer converts it). The first
  // frame fixes the size. Throws OutputError.
  virtual void Write(Quendra::IVideoFrame* frame) = 0;
  // Completes the file. Throws OutputError. A writer destroyed without
  // Finish leaves no file behind.
  virtual void Finish() = 0;
};

struct OutputBackend {
  const char* name;
  const char* extensions[3];  // lower case, with the dot; unused entries null
  bool singleFrame;           // takes one picture, not a sequence
  const char* description;
  std::unique_ptr<OutputWriter> (*open)(const std::string& path, const OutputParams& params);
};

// The backend for a file name by its extension (case-insensitive), or null.
const OutputBackend* FindOutputBackend(const std::string& path);

// Every backend, for help texts; ends with an entry whose name is null.
const OutputBackend* OutputBackends();

// The backends' openers (output_*.cpp).
std::unique_ptr<OutputWriter> OpenVideoOutput(const std::string& path, const OutputParams& params);
std::unique_ptr<OutputWriter> OpenY4mOutput(const std::string& path, const OutputParams& params);
std::unique_ptr<OutputWriter> OpenPngOutput(const std::string& path, const OutputParams& params);

}  // namespace mxtool

#endif  // MONTARIX_TOOL_OUTPUT_H
