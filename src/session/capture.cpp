// The capture file: a replay script of the packets the module acted on and of
// what it did because of each, written as it happens and flushed at every line,
// so that the file is whole up to the moment the game stops. Lines end in CR LF,
// so that Notepad shows them as lines.
//
//   # fenwatch capture: mod_fenwatch 1.1.0, started 2026/12/13 05:40:00
//   settings CheckTelop=1 ... LightInterval=300 CaptureLimit=16777216
//   # 05:40:01 0x520C 視界に入った
//   recv raw 0000520C0010F0000000002A...
//   expect inject 000052730001000200030004...
//   expect log "[2026/12/13 05:40:01] (Hero@Ruby) Dragonが現れた！"
//   expect hostlog "mod_fenwatch : ログファイルを開けません。"
//
// Packets are written whole in hex, whatever they hold, so a malformed one plays
// back as it came; only a text that nothing depends on (another player's name)
// is written as '*', byte for byte. Before the first settings packet nothing
// says whether to record, so the packets acted on meanwhile are kept in memory
// (bounded) and written at the head of the first session's capture; they cannot
// have caused anything, as every feature is off until then.
//
// A write that fails (a full disk) may leave the file inside a line: the file is
// cut back to the end of its last whole line, the step in hand records nothing
// more, and the next line written is one that says so, which fenwatch-replay
// --check reads as the end of what that step holds. Where the file cannot be cut,
// the next line starts with a line end of its own and the count of bytes is taken
// from the file. A session that starts in a file with earlier sessions starts
// after an empty line, as the last may have ended inside a line.
#include "session/capture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "protocol/notices.h"
#include "session/host_link.h"
#include "session/settings.h"

#ifndef FENWATCH_VERSION
#error "FENWATCH_VERSION (the module's version) must be defined by the build"
#endif

namespace session {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kCutLine = protocol::kCaptureCutLine;

struct KeptPacket {
  Direction direction;
  platform::LocalTime time;
  const char* about;
  MaskedBytes masked;
  std::vector<uint8_t> bytes;
};

// Written by the capture's functions below, on the host's thread only.
struct CaptureState {
  bool recording = true;      // what CaptureRecording answers
  bool keepingEarly = true;   // no settings packet yet: packets go to `kept`
  bool inStep = false;        // a step of the open capture is in hand
  bool lineEndOwed = false;   // the file may end inside a line
  bool cutOwed = false;       // a write failed: the next line is kCutLine
  platform::LogStream* file = nullptr;
  int64_t size = 0;           // bytes in the file
  int64_t wholeSize = 0;      // bytes in the file up to its last line known whole
  int64_t stepStart = 0;      // bytes in the file before the step in hand
  int64_t limit = 0;          // CaptureLimit of the session
  std::vector<KeptPacket> kept;
  size_t keptBytes = 0;
  uint64_t dropped = 0;       // packets not kept for want of room
};
CaptureState g_capture;

// A host that unloads the library without calling Terminate leaves no open file.
struct CloseCaptureAtUnload {
  ~CloseCaptureAtUnload() { CloseCapture(); }
} g_closeCaptureAtUnload;

void UpdateRecording() {
  g_capture.recording = g_capture.keepingEarly || g_capture.file != nullptr;
}

void CloseFile() {
  if (g_capture.file != nullptr) platform::CloseLog(g_capture.file);
  g_capture.file = nullptr;
  g_capture.inStep = false;
  UpdateRecording();
}

void Put(std::string_view text) { platform::WriteLogText(g_capture.file, text.data(), text.size()); }

// Hands the lines just written to the system. When a write failed, the file is
// cut back to where the step in hand began, or to its last whole line outside a
// step (when it cannot be cut, the next line starts after a line end of its own
// and the count is taken from the file); the step records nothing more, and the
// next line written is kCutLine. A step is kept whole or not at all, so a capture
// on a disk that stays full still ends with steps that replay as captured.
// False then.
bool SettleLines() {
  platform::FlushLog(g_capture.file);
  if (!platform::TakeWriteFailure(g_capture.file)) {
    g_capture.wholeSize = g_capture.size;
    return true;
  }
  const int64_t keep = g_capture.inStep ? g_capture.stepStart : g_capture.wholeSize;
  if (platform::TruncateLog(g_capture.file, keep)) {
    g_capture.size = keep;
    g_capture.wholeSize = keep;
  } else {
    const int64_t end = platform::LogEndOffset(g_capture.file);
    if (end >= 0) g_capture.size = end;
    g_capture.lineEndOwed = true;
  }
  g_capture.cutOwed = true;
  g_capture.inStep = false;
  return false;
}

// What a line written now must start with: a line end the file owes, the line
// that says something is missing. Its bytes, then writing it.
uint64_t OwedBytes() {
  return (g_capture.lineEndOwed ? kLineEnd.size() : 0) +
         (g_capture.cutOwed ? kCutLine.size() + kLineEnd.size() : 0);
}
void PutOwed() {
  if (g_capture.lineEndOwed) Put(kLineEnd);
  if (g_capture.cutOwed) {
    Put(kCutLine);
    Put(kLineEnd);
  }
  g_capture.lineEndOwed = false;
  g_capture.cutOwed = false;
}

// Claims room for a line of `bytes` (its line end included) below the limit less
// the room for the last line, and starts it with what it owes. False, with
// nothing written, when it does not fit.
bool StartLine(uint64_t bytes) {
  if (g_capture.file == nullptr) return false;
  bytes += OwedBytes();
  const int64_t usable = g_capture.limit - kCaptureLimitRoom;
  if (usable < g_capture.size || bytes > static_cast<uint64_t>(usable - g_capture.size)) {
    return false;
  }
  PutOwed();
  g_capture.size += static_cast<int64_t>(bytes);
  return true;
}

// The last line of a session that reached its limit; the capture closes, and the
// player hears of it once through the host's logger.
void ReachLimit() {
  if (g_capture.file == nullptr) return;
  char line[128];
  const int n = std::snprintf(line, sizeof line, protocol::kCaptureLimitLine,
                              static_cast<long long>(g_capture.limit));
  const bool whole = n > 0 && static_cast<size_t>(n) < sizeof line;
  if (whole && g_capture.size + static_cast<int64_t>(OwedBytes() + kLineEnd.size()) + n <=
                   g_capture.limit) {
    PutOwed();
    Put(std::string_view(line, static_cast<size_t>(n)));
    Put(kLineEnd);
  }
  platform::FlushLog(g_capture.file);
  CloseFile();
  WriteHostLog(protocol::kCaptureLimitReached);
}

// Hex of any length through a small buffer: nothing as large as the packet is
// made. The bytes of `masked` that are not 0 are written as '*'.
void PutHex(const uint8_t* bytes, int32_t length, MaskedBytes masked) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char chunk[512];
  size_t used = 0;
  for (int32_t i = 0; i < length; ++i) {
    uint8_t b = bytes[i];
    if (static_cast<uint32_t>(i - masked.offset) < static_cast<uint32_t>(masked.size) && b != 0) {
      b = '*';
    }
    chunk[used++] = kDigits[b >> 4];
    chunk[used++] = kDigits[b & 0x0F];
    if (used == sizeof chunk) {
      Put(std::string_view(chunk, used));
      used = 0;
    }
  }
  Put(std::string_view(chunk, used));
}

uint64_t HexSize(int32_t length) { return 2 * static_cast<uint64_t>(length > 0 ? length : 0); }

// "# hh:mm:ss" and, when known, the packet's opcode and what it is about, into
// `out` (no allocation: this is paid for every recorded packet). Returns its
// length; a long `about` is cut.
size_t PacketComment(char (&out)[192], const platform::LocalTime& t, const uint8_t* packet,
                     int32_t length, const char* about) {
  int n = std::snprintf(out, sizeof out, protocol::kCaptureTimeLine, t.hour, t.minute, t.second);
  if (n < 0) return 0;
  if (about != nullptr && length >= 4) {
    const uint32_t opcode = (uint32_t{packet[0]} << 24) | (uint32_t{packet[1]} << 16) |
                            (uint32_t{packet[2]} << 8) | packet[3];
    const size_t used = std::min(static_cast<size_t>(n), sizeof out - 1);
    const int more = std::snprintf(out + used, sizeof out - used, " 0x%04X %s",
                                   static_cast<unsigned>(opcode), about);
    if (more > 0) n += more;
  }
  return std::min(static_cast<size_t>(n), sizeof out - 1);
}

// The comment line above a packet, then the packet, together or not at all. A
// packet too large for the room left is one comment line instead, saying so, and
// recording goes on; when not even that fits, the limit is reached.
bool WritePacket(Direction direction, const platform::LocalTime& t, const uint8_t* packet,
                 int32_t length, const char* about, MaskedBytes masked) {
  char comment[192];
  const size_t commentLength = PacketComment(comment, t, packet, length, about);
  const std::string_view verb = direction == Direction::kReceived ? "recv raw " : "send raw ";
  const uint64_t bytes =
      commentLength + kLineEnd.size() + verb.size() + HexSize(length) + kLineEnd.size();
  if (!StartLine(bytes)) {
    char note[96];
    const int n = std::snprintf(note, sizeof note,
                                " (%s, %d bytes): not recorded, more than the room left\r\n",
                                direction == Direction::kReceived ? "recv" : "send",
                                static_cast<int>(length));
    const size_t noteLength = n > 0 ? static_cast<size_t>(n) : 0;
    if (!StartLine(commentLength + noteLength)) {
      ReachLimit();
      return false;
    }
    Put(std::string_view(comment, commentLength));
    Put(std::string_view(note, noteLength));
    SettleLines();
    return false;
  }
  Put(std::string_view(comment, commentLength));
  Put(kLineEnd);
  Put(verb);
  PutHex(packet, length, masked);
  Put(kLineEnd);
  return SettleLines();
}

// A run of UTF-16 units in UTF-8, through the module's own converter (a lone
// surrogate, which no UTF-8 can carry, becomes U+FFFD).
void AppendUtf8(std::string& out, std::u16string_view run) {
  if (run.empty()) return;
  const int units = static_cast<int>(run.size());
  const int size = platform::Utf16ToUtf8(run.data(), units, nullptr, 0);
  if (size <= 0) return;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(size));
  platform::Utf16ToUtf8(run.data(), units, out.data() + at, size);
}

// A text as a script string: UTF-8 in quotes, with the script's escapes for the
// quote, the backslash and every control character, so that one line stays one
// line. The characters between escapes go to UTF-8 a run at a time.
void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char* named = nullptr;
    switch (c) {
      case u'\\': named = "\\\\"; break;
      case u'"': named = "\\\""; break;
      case u'\n': named = "\\n"; break;
      case u'\r': named = "\\r"; break;
      case u'\t': named = "\\t"; break;
      case 0: named = "\\0"; break;
      default: break;
    }
    const bool control = c < 0x20 || c == 0x7F;
    const bool c1 = c >= 0x80 && c <= 0x9F;
    if (named == nullptr && !control && !c1) continue;
    AppendUtf8(out, text.substr(runStart, i - runStart));
    runStart = i + 1;
    char escape[16];
    if (named != nullptr) {
      out += named;
    } else {
      if (control) {
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
      } else {
        std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
      }
      out += escape;
    }
  }
  AppendUtf8(out, text.substr(runStart));
  out += '"';
}

void AppendQuotedAnsi(std::string& out, std::string_view ansi) {
  const int size = static_cast<int>(ansi.size());
  const int units = platform::AnsiToUtf16(ansi.data(), size, nullptr, 0);
  std::u16string text;
  if (units > 0) {
    text.resize(static_cast<size_t>(units));
    platform::AnsiToUtf16(ansi.data(), size, text.data(), units);
  }
  AppendQuoted(out, text);
}

// One whole line, ending in its line end, or the limit line.
void WriteLine(const std::string& line) {
  if (!StartLine(line.size())) {
    ReachLimit();
    return;
  }
  Put(line);
  SettleLines();
}

std::string SettingsLine(const Settings& values) {
  std::string line = "settings";
  for (const SettingKey& key : kSettingKeys) {
    if (key.path == &Settings::captureFile) continue;  // the replay records nothing
    // An empty list is left out: it is the default, and the line stays as it was
    // before the lists existed.
    if (key.races != nullptr && (values.*key.races).count == 0) continue;
    if (key.names != nullptr && (values.*key.names).count == 0) continue;
    line += ' ';
    for (const char16_t* c = key.name; *c != 0; ++c) line += static_cast<char>(*c);
    line += '=';
    if (key.number != nullptr) {
      line += std::to_string(values.*key.number);
    } else if (key.path != nullptr) {
      const char16_t* path = values.*key.path;
      AppendQuoted(line, std::u16string_view(path));
    } else {
      // A list as the module took it: what it skipped is missing here.
      AppendQuoted(line, key.races != nullptr ? FormatBossRaces(values.*key.races)
                                              : FormatBossNames(values.*key.names));
    }
  }
  line += kLineEnd;
  return line;
}

// A path as the system would compare it, near enough: ASCII case folded, either
// slash, no "." folders and no doubled separators.
std::u16string NormalisedPath(std::u16string_view path) {
  std::u16string out;
  for (size_t i = 0; i < path.size(); ++i) {
    char16_t unit = path[i] == u'/' ? u'\\' : path[i];
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + (u'a' - u'A'));
    if (unit == u'\\' && (out.empty() || out.back() == u'\\')) {
      // An absolute path keeps its root; ".//x" is "x", not a path from the root.
      if (i == 0) out += unit;
      continue;
    }
    out += unit;
    // "." as a whole folder name: dropped with its separator.
    if (unit == u'\\' && out.size() >= 2 && out[out.size() - 2] == u'.' &&
        (out.size() == 2 || out[out.size() - 3] == u'\\')) {
      out.erase(out.size() - 2);
    }
  }
  return out;
}

void WriteHeader(const Settings& values) {
  const platform::LocalTime t = platform::CurrentLocalTime();
  char first[128];
  const int n = std::snprintf(first, sizeof first, protocol::kCaptureFirstLine, FENWATCH_VERSION,
                              t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::string header(first, n > 0 ? std::min(static_cast<size_t>(n), sizeof first - 1) : 0);
  header += kLineEnd;
  header += SettingsLine(values);
  if (g_capture.keepingEarly && g_capture.dropped > 0) {
    header += "# earlier packets not kept: " + std::to_string(g_capture.dropped);
    header += kLineEnd;
  }
  WriteLine(header);
  if (!g_capture.keepingEarly) return;
  for (const KeptPacket& kept : g_capture.kept) {
    if (g_capture.file == nullptr) return;
    WritePacket(kept.direction, kept.time, kept.bytes.data(),
                static_cast<int32_t>(kept.bytes.size()), kept.about, kept.masked);
  }
}

// The files a capture must never write: the announcement log (also when it could
// not be opened: the two must not meet in one file) and the settings file, each
// by name. Its earlier sessions must not be moved onto the log either.
bool NamesAForbiddenFile(const Settings& values, const std::u16string& name,
                         const std::u16string& oldName) {
  if (values.logFile[0] != 0) {
    const std::u16string log = NormalisedPath(values.logFile);
    if (log == name || log == oldName) return true;
  }
  return name == NormalisedPath(kSettingsFile);
}

// The same by the files themselves (another name for them, a link).
bool IsAForbiddenFile(platform::LogStream* stream, platform::LogStream* log) {
  using platform::FileIdentity;
  if (log != nullptr && platform::CompareLogFiles(stream, log) == FileIdentity::kSame) return true;
  return platform::CompareLogFileWithPath(stream, kSettingsFile) == FileIdentity::kSame;
}

// Opens `path` for the capture unless it is a file the capture must not write;
// `size` is the bytes it holds. Null when it cannot be opened or is refused.
platform::LogStream* OpenCaptureFile(const char16_t* path, platform::LogStream* log,
                                     int64_t& size) {
  platform::LogStream* stream = platform::OpenLogForAppend(path, platform::LineEnds::kAsWritten);
  if (stream == nullptr) return nullptr;
  if (IsAForbiddenFile(stream, log)) {
    platform::CloseLog(stream);
    return nullptr;
  }
  size = platform::LogEndOffset(stream);
  return stream;
}

// Opens the capture that `values` name. False when it cannot be opened or is a
// file the capture must not write.
bool OpenCapture(const Settings& values, platform::LogStream* log, bool pathFillsBuffer) {
  if (pathFillsBuffer) return false;
  const char16_t* path = values.captureFile;
  const std::u16string oldPath = std::u16string(path) + u".old";
  if (NamesAForbiddenFile(values, NormalisedPath(path), NormalisedPath(oldPath))) return false;
  if (log != nullptr &&
      platform::CompareLogFileWithPath(log, oldPath.c_str()) == platform::FileIdentity::kSame) {
    return false;
  }
  const int64_t limit = values.captureLimit;
  int64_t size = 0;
  platform::LogStream* stream = OpenCaptureFile(path, log, size);
  if (stream == nullptr) return false;
  // The newest session always has room: a file past half its limit (or of a size
  // the system cannot tell) is kept once as <name>.old, and the session starts a
  // new one.
  if (size < 0 || size > limit / 2) {
    platform::CloseLog(stream);
    if (!platform::MoveFileReplacing(path, oldPath.c_str())) return false;
    stream = OpenCaptureFile(path, log, size);
    if (stream == nullptr) return false;
    if (size < 0 || size > limit / 2) {
      platform::CloseLog(stream);
      return false;
    }
  }
  g_capture.file = stream;
  g_capture.limit = limit;
  g_capture.size = size;
  g_capture.wholeSize = size;
  // An earlier session may have ended inside a line.
  g_capture.lineEndOwed = size > 0;
  UpdateRecording();
  WriteHeader(values);
  return true;
}

void Keep(Direction direction, const uint8_t* packet, int32_t length, const char* about,
          MaskedBytes masked) {
  const auto size = static_cast<size_t>(length);
  if (size > static_cast<size_t>(kEarlyBytesKept)) {
    ++g_capture.dropped;
    return;
  }
  std::vector<KeptPacket>& kept = g_capture.kept;
  while (!kept.empty() && (kept.size() >= static_cast<size_t>(kEarlyPacketsKept) ||
                           g_capture.keptBytes + size > static_cast<size_t>(kEarlyBytesKept))) {
    g_capture.keptBytes -= kept.front().bytes.size();
    kept.erase(kept.begin());
    ++g_capture.dropped;
  }
  kept.reserve(kEarlyPacketsKept);
  kept.push_back(KeptPacket{direction, platform::CurrentLocalTime(), about, masked,
                            std::vector<uint8_t>(packet, packet + size)});
  g_capture.keptBytes += size;
}

void ForgetKept() {
  std::vector<KeptPacket>().swap(g_capture.kept);
  g_capture.keptBytes = 0;
  g_capture.dropped = 0;
  g_capture.keepingEarly = false;
  UpdateRecording();
}

// A text for the host's logger or the log, as a script string on an `expect`
// line.
void WriteExpectedText(std::string_view verb, std::string_view ansi) {
  std::string line(verb);
  AppendQuotedAnsi(line, ansi);
  line += kLineEnd;
  WriteLine(line);
}

}  // namespace

bool CaptureRecording() { return g_capture.recording; }
bool CaptureStepOpen() { return g_capture.inStep; }

CapturedStep::CapturedStep(Direction direction, const uint8_t* packet, int32_t length,
                           const char* about, MaskedBytes masked) noexcept
    : open_(false) {
  if (packet == nullptr || length < 0) return;
  if (g_capture.keepingEarly) {
    try {
      Keep(direction, packet, length, about, masked);
    } catch (...) {
      ++g_capture.dropped;  // no memory for the copy
    }
    return;
  }
  if (g_capture.file == nullptr || g_capture.inStep) return;
  g_capture.stepStart = g_capture.size;
  try {
    if (!WritePacket(direction, platform::CurrentLocalTime(), packet, length, about, masked)) {
      return;
    }
  } catch (...) {
    return;  // no memory for the comment line: the packet goes unrecorded
  }
  open_ = true;
  g_capture.inStep = true;
}

CapturedStep::~CapturedStep() {
  if (open_) g_capture.inStep = false;
}

void RecordInjected(const uint8_t* packet, int32_t length) noexcept {
  if (!g_capture.inStep || packet == nullptr) return;
  static constexpr std::string_view kVerb = "expect inject ";
  if (!StartLine(kVerb.size() + HexSize(length) + kLineEnd.size())) {
    ReachLimit();
    return;
  }
  Put(kVerb);
  PutHex(packet, length, MaskedBytes{});
  Put(kLineEnd);
  SettleLines();
}

void RecordLogLine(std::string_view stamp, std::string_view tag, std::string_view text) noexcept {
  if (!g_capture.inStep) return;
  try {
    std::string ansi;
    ansi.reserve(stamp.size() + tag.size() + 1 + text.size());
    ansi.append(stamp).append(tag).append(" ").append(text);
    WriteExpectedText("expect log ", ansi);
  } catch (...) {
    // No memory for the line: the step goes without it.
  }
}

void RecordHostLog(const char* text) noexcept {
  if (!g_capture.inStep || text == nullptr) return;
  try {
    std::string_view ansi(text);
    if (!ansi.empty() && ansi.back() == '\n') ansi.remove_suffix(1);
    WriteExpectedText("expect hostlog ", ansi);
  } catch (...) {
    // As above.
  }
}

bool StartCaptureSession(const Settings& values, platform::LogStream* log, bool pathFillsBuffer) {
  CloseFile();
  bool opened = true;
  if (values.captureFile[0] != 0) {
    try {
      opened = OpenCapture(values, log, pathFillsBuffer);
    } catch (...) {
      CloseFile();  // no memory for the header: as a file that cannot be opened
      opened = false;
    }
  }
  ForgetKept();
  return opened;
}

void CloseCapture() { CloseFile(); }

void ResetCapture() {
  CloseFile();
  std::vector<KeptPacket>().swap(g_capture.kept);
  g_capture = CaptureState{};
}

}  // namespace session
