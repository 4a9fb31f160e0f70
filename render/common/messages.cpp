/*
 * Holds the process-wide log level and prints messages that pass it, each cleaned by TerminalSafe
 * in PrintLine. Utf8Length is the shared base of the text checks: IsUtf8 rejects text at the first
 * bad sequence, while TerminalSafe escapes the bad byte and goes on. The level functions compare
 * LogLevel values by order, so the enum must stay sorted from quietest to most talkative.
 */
#include "common/messages.h"

#include <atomic>

namespace mxtool {
namespace {

// Set by a program's thread while renders on others read it.
std::atomic<LogLevel> level{LogLevel::kWarning};

// Length of the valid UTF-8 sequence at text[i] (2 to 4 bytes), or 0.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  // Unsigned, because a plain char may be negative from 0x80 up and would fail the range tests
  // below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned int min = 0;
  unsigned int code = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms; leads above 0xF4
  // would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this also keeps the loop below within
  // bounds.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // min catches overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and values past
  // U+10FFFF are refused too.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

namespace {

void PrintLine(std::FILE* stream, const std::string& prefix, const std::string& text) {
  // Only text is escaped, so the prefix must be plain. The line is built whole and written in one
  // call, so its parts are not printed separately.
  const std::string line = prefix + TerminalSafe(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string MarkupEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string TerminalSafe(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char escaped[8];
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Control characters and DEL, newline and tab included, so one message stays on one line.
    if (c < 0x80) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(text, i);
    // Only this one byte is escaped; the scan resumes at the next, which may start a valid
    // character.
    if (length == 0) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
      ++i;
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080-U+009F: C1 controls (CSI among them) to a UTF-8 terminal.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      out += escaped;
      i += 2;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string Failure(const std::string& what, const std::string& cause) { return what + ": " + cause; }

std::string Printable(const std::string& text) {
  constexpr std::size_t kShown = 80;
  if (text.size() <= kShown) return TerminalSafe(text);
  // Back off to the start of a UTF-8 sequence, so no character is split.
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && kShown - cut < 3) --cut;
  // The cut comes before escaping, so the result can be longer than 80 bytes. A three-byte
  // character starting at byte 79 is dropped whole, leaving 79 bytes.
  return TerminalSafe(text.substr(0, cut)) + "...";
}

void SetLogLevel(LogLevel value) { level = value; }
LogLevel CurrentLogLevel() { return level; }

// Replaces any level set before: SetQuiet(false) after kDebug leaves kWarning.
void SetQuiet(bool quiet) { level = quiet ? LogLevel::kError : LogLevel::kWarning; }
bool IsQuiet() { return level < LogLevel::kWarning; }
bool IsDebug() { return level >= LogLevel::kDebug; }

void Warn(const std::string& text) {
  if (level >= LogLevel::kWarning) PrintLine(stderr, "montarix: warning: ", text);
}

void Debug(const std::string& text) {
  if (IsDebug()) PrintLine(stderr, "montarix: debug: ", text);
}

void Error(const std::string& text) {
  if (level >= LogLevel::kError) PrintLine(stderr, "montarix: error: ", text);
}

void Report(std::FILE* stream, const std::string& text) {
  if (!IsQuiet()) PrintLine(stream, "", text);
}

}  // namespace mxtool
