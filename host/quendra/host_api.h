// The reference host's C++ API for host programs (the command-line tool,
// end-to-end tests): a manager that opens sources by URL, loads the plug-in
// and makes processors by name. Exported by libquendra.
#ifndef QHOST_QUENDRA_HOST_API_H
#define QHOST_QUENDRA_HOST_API_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quendra/host_export.h"
#include "quendra/media.h"

struct AVFormatContext;
struct AVFrame;
struct SwsContext;

namespace qhost {

struct ColourSettings;

// The colours of one job, which a manager carries to every source it opens
// and through them to every picture converted for the job (see Manager).
//   matrix: the YUV matrix of the frames composed onto and of the YUV
//     pictures sources deliver, an FFmpeg AVColorSpace value
//     (AVCOL_SPC_BT709, AVCOL_SPC_BT470BG, AVCOL_SPC_BT2020_NCL, ...);
//     unspecified (the default) means BT.601.
//   fullRange: YUV samples span 0-255 (else 16-235, chroma 16-240). File
//     sources deliver YUV in this range (full-range input read with its
//     stream's matrix); YUV pictures of another matrix are not converted.
//   transfer, graphicsWhite: for a PQ or HLG video (an
//     AVColorTransferCharacteristic), RGB pictures (graphics: logos, text,
//     meant for an SDR display) turned into YUV are re-encoded from sRGB in
//     BT.709 primaries to the HDR signal in BT.2020 primaries, their white at
//     graphicsWhite cd/m^2 (ITU-R BT.2408's reference white is 203); any
//     other transfer, or graphicsWhite 0: as they are.
//   chromaLog2W, chromaLog2H: the chroma subsampling (log2 of each side's
//     factor, 0 to 2) of the frames composed onto (0 and 0 for 4:4:4 or
//     RGB). Converters to 4:4:4 with alpha, the form pictures are composed
//     in, low-pass the picture's chroma for such a target (alpha-weighted,
//     centred on each sample), luma and alpha untouched.
//   rgbaFrames: the frames composed onto are R G B A bytes lent as format 30
//     (B G R A): converters to format 30 write R G B A bytes and mark their
//     output so (Frame::RedBlueSwapped), which later converters and the
//     effects read, so pictures blend onto such frames with their channels
//     in place and the frames are never swapped.
struct JobColour {
  int matrix = 2;  // AVCOL_SPC_UNSPECIFIED
  bool fullRange = false;
  int transfer = 2;  // AVCOL_TRC_UNSPECIFIED
  double graphicsWhite = 0;
  int chromaLog2W = 0;
  int chromaLog2H = 0;
  bool rgbaFrames = false;
};

// Source URLs:
//   /path/file.mp4, relative/path.png, file:///path/file.mp4 (percent-escapes
//   decoded; file://localhost/... accepted): anything FFmpeg demuxes and
//   decodes, read through FFmpeg's file protocol only (no network, no other
//   protocol, no image-sequence patterns in names).
//   color:..., text:..., html:...: synthetic sources (colour, Pango markup),
//   which get the query's name=value pairs other than the host's.
// The host's own query parameters (astreamid, vstreamid) are taken off the
// end of a file URL before the file is opened. A text that names an existing
// file is opened as it stands; otherwise "?" starts a query only when
// everything after it is name=value pairs joined by "&" and at least one name
// is the host's, and any other "?" belongs to the file name. Other pairs in
// such a query are ignored.
//   astreamid=N: the audio stream wanted (-1: none); reported back, never decoded
//   vstreamid=N: the video stream to decode (default: FFmpeg's best one)
//
// File sources: times in milliseconds from the stream's start; a frame's
// duration runs to the next frame's time, the last one's to the file's length
// (where the file gives one; else from its packet or the frame rate). ReadFrame lends one frame (writable) until the next
// ReadFrame. Seek(t): the next ReadFrame delivers the frame shown at t (the
// last one starting at or before t); past the last frame's end the source is
// at its end. A file of one picture delivers it once and is then at its end;
// Seek to any time delivers it again. Decoded pictures come in the host code
// of their FFmpeg format, else (and for YUV of the other range than the
// manager's, see JobColour) converted: YUV to the code of the same
// chroma layout in the host's range (35 or 60 with alpha), RGB, palette and
// grey pictures to 30. WebM VP8/VP9 with alpha (alpha_mode 1) is decoded by
// libvpx with its alpha (35). Each source's decoder runs on two threads (a
// still's on one). Files are opened by OpenMediaInput's rules (regular files
// only, no lists or playlists).
//
// Errors written to the calling thread's sink (GetZelkoException):
//   10021003 "Bad pointer"  a null URL, name or frame place
//   10021005  an unknown processor name
//   10021007 "No enough memory"
//   10021008  a file that is missing or cannot be opened, read or decoded (the
//             message names the file and gives FFmpeg's reason), a synthetic
//             source refused (its own message), a plug-in that cannot be
//             loaded (the path and the loader's reason)
//   10021009  a URL scheme other than file, no video stream (or vstreamid
//             not a video stream), no decoder for the video
//   10021010  astreamid / vstreamid not a whole number >= -1, a picture
//             larger than 16384 on a side or larger in all than FFmpeg's
//             frames hold (such as 16384x16384)
//
// Colour: a manager holds one JobColour, fixed when it is made; the sources
// it opens (and so the processors made with it) convert by it, whatever other
// managers in the process hold. Image converters take the colour from each
// frame they convert (frames of this host's sources carry their manager's);
// a frame from elsewhere is converted as a JobColour left as it is.
// Threads: a manager may be shared by threads (making sources and processors
// concurrently), each object it makes is driven by one thread at a time.
class QHOST_API Manager final : public Quendra::IAVManager {
 public:
  Manager();
  explicit Manager(const JobColour& colour);
  // A manager for one job: `loaded`'s plug-in (when it has one, loaded
  // again, which the loader counts) with a colour of its own.
  Manager(const Manager& loaded, const JobColour& colour);
  // Unloads the plug-in: release every processor made through the manager first.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Loads the plug-in with dlopen and resolves its CreateVideoProc. With a
  // null or empty path: the file the environment variable MONTARIX_PLUGIN
  // names, else libmontarix.so in the folder MONTARIX_PLUGIN_DIR names (either
  // one is then the only candidate); else libmontarix.so in the directory of
  // libquendra.so (where the install puts it), then in each absolute
  // directory the loader searches for libquendra's own dependencies
  // (LD_LIBRARY_PATH, its run path, the system's); never the current
  // directory. True when loaded (also when already loaded); false with
  // 10021008 and the reason.
  bool LoadPlugin(const char* path = nullptr);
  bool HasPlugin() const { return plugin_ != nullptr; }
  // The file the plug-in was loaded from; empty when none is loaded.
  const std::string& PluginPath() const { return pluginPath_; }
  const JobColour& Colour() const { return colour_; }

  // Every name CreateVideoProc can make: the plug-in's ("VideoComposite",
  // "VideoWaterMarkEffects", when loaded) then the built-in processors.
  std::vector<std::string> ProcessorNames() const;

  // Opens a source (URL forms above); flags and reserved are not used.
  // Written when not null: *videoStream the video stream number (-1 when
  // the file has none, and then no source is returned); *audioStream the
  // first audio stream or -1 (with astreamid=N: N when stream N is audio,
  // else -1); *subtitleStream the first subtitle stream or -1. Synthetic
  // sources write -1, 0, -1. Null on failure, with an error in the sink.
  Quendra::IVideoSource* CreateVideoSource(const char* url, int32_t flags, int32_t* audioStream,
                                           int32_t* videoStream, int32_t* subtitleStream,
                                           void* reserved) override;

  // A new processor owned by the caller: the plug-in's two through its
  // CreateVideoProc (with this manager), then the built-ins. Null with an
  // error in the sink for an unknown name.
  Quendra::IVideoProc* CreateVideoProc(const char* name) override;

 private:
  using PluginFactory = Quendra::IVideoProc* (*)(Quendra::IAVManager*, const char*);
  bool TryLoad(const std::string& path, std::string* reason);

  void* plugin_ = nullptr;
  PluginFactory pluginFactory_ = nullptr;
  std::string pluginPath_;
  JobColour colour_;
  std::shared_ptr<const ColourSettings> settings_;
};

// The processor names the plug-in offers.
QHOST_API const std::vector<std::string>& PluginProcessorNames();

// The file that CreateVideoSource would open for url, read by the same rules
// (file:// decoded, the host's query taken off); empty for the synthetic
// sources and for a URL it would refuse. Host programs use it to tell which
// files a job reads.
QHOST_API std::string SourceFile(const std::string& url);

// Opens a media file for demuxing by the rules the host's file sources
// follow (the caller then owns *context and closes it with
// avformat_close_input): FFmpeg's file protocol only, no image-sequence
// patterns in names, regular files only (a FIFO, socket, device or
// directory is refused at once, never waited on: "... is not a regular
// file ..."), and no demuxer that opens other files (concat lists, HLS or
// DASH playlists, references to other files: "... opens other files (a
// playlist or a list), which is refused"). With readStdin, "-" reads
// standard input (a pipe, on purpose: only the host program's own main input
// does so). Returns a negative FFmpeg error with *error set (naming the file
// and the reason) on failure; *context stays null. The context's opaque
// field is the host's.
QHOST_API int OpenMediaInput(const std::string& file, bool readStdin, AVFormatContext** context,
                             std::string* error);

// Whether a context opened by OpenMediaInput has refused to open another
// file since (a demuxer that names other files only while reading): a
// read error on it is then that refusal. Files opened through the lists of
// a nested demuxer are refused all the same but not marked here.
QHOST_API bool RefusedOtherFile(const AVFormatContext* context);

// The message for that refusal, naming the file.
QHOST_API std::string OtherFileRefusedMessage(const std::string& file);

// Empty when a text source reads `markup` as well-formed Pango markup (after
// its HTML line breaks and no-break spaces); else the parser's message. A
// text source draws markup that does not parse as plain text.
QHOST_API std::string MarkupParseError(const std::string& markup);

// The longest markup a text source takes, in bytes; it draws no more.
QHOST_API std::size_t MarkupByteLimit();

// The family of the font a text source draws with when asked for `font`
// (a family or a comma-separated list of them): the system's substitute
// when it has none of them.
QHOST_API std::string FontFamilyUsed(const std::string& font);

// Every font file a text source may draw with (the fonts fontconfig
// offers), each once: files a host program must not write to while it
// draws text.
QHOST_API std::vector<std::string> FontFiles();

// The swscale slice threads worth giving one pass between pictures of these
// many pixels (its "threads" option, set before the context is initialised):
// 1 below 1280x720 on both sides, else up to 4. Bands of rows give the same
// pixels as one pass.
QHOST_API int ScaleThreads(int64_t inPixels, int64_t outPixels);

// One swscale pass from `src` into `dst` through swscale's frame interface,
// which runs a context's slice threads (sws_scale does not). Frames without
// buffers of their own (views of another's planes) are lent as they are,
// never copied. False when swscale fails.
QHOST_API bool ScalePicture(SwsContext* context, const AVFrame* src, AVFrame* dst);

}  // namespace qhost

#endif  // QHOST_QUENDRA_HOST_API_H
