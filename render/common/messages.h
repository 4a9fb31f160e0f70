// Notes for the person running the tool. Every line the tool prints about a
// job goes through here, so text from outside (file names, markup, the
// host's messages) never reaches the terminal with its control characters.
#ifndef MONTARIX_TOOL_MESSAGES_H
#define MONTARIX_TOOL_MESSAGES_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace mxtool {

// text with every control character (C0, DEL, the C1 range in UTF-8) and
// every byte that is not part of valid UTF-8 written as \xNN or \u00NN;
// printable text, UTF-8 included, stays as it is.
std::string TerminalSafe(const std::string& text);

// Text quoted inside a message (a key, a value, a name): made terminal-safe
// as above and cut to its first 80 bytes (at a character's end) with "...".
std::string Printable(const std::string& text);

// Whether text is valid UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& text);

// text as Pango markup shows it literally: & < > ' " as entities.
std::string MarkupEscaped(const std::string& text);

// The one form of a failure about a file or stream: what was tried, naming
// the file, then the cause ("cannot read clip.mp4: No such file or directory").
std::string Failure(const std::string& what, const std::string& cause);

// "montarix: warning: TEXT" on stderr, unless warnings are silenced.
void Warn(const std::string& text);
// "montarix: error: TEXT" on stderr, always.
void Error(const std::string& text);
// A line of the tool's own report ("wrote X: ...") on `stream`, unless quiet.
void Report(std::FILE* stream, const std::string& text);

// How much the tool says on stderr (--log-level): nothing; errors; also
// warnings, progress and reports (the default); also FFmpeg's notes; also the
// pipeline's choices.
enum class LogLevel { kQuiet, kError, kWarning, kInfo, kDebug };
void SetLogLevel(LogLevel level);
LogLevel CurrentLogLevel();

// "montarix: warning: TEXT" on stderr from level warning on.
void Warn(const std::string& text);
// "montarix: error: TEXT" on stderr from level error on.
void Error(const std::string& text);
// A result line ("wrote ...") on the stream, from level warning on.
void Report(std::FILE* stream, const std::string& text);
// "montarix: debug: TEXT" on stderr at level debug: the pipeline's choices
// (decoder, threads, formats, encoder settings, memory estimate).
void Debug(const std::string& text);
bool IsDebug();

// Quiet: level error (no warnings, progress or reports); else warning.
void SetQuiet(bool quiet);
bool IsQuiet();

}  // namespace mxtool

#endif  // MONTARIX_TOOL_MESSAGES_H
