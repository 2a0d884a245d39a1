// The capture file: a replay script of the packets the module acted on and of
// what it did because of each, written as it happens and flushed at every line,
// so that the file is whole up to the moment the game stops.
//
//   # fenwatch capture: mod_fenwatch 1.1.0, started 2026/12/13 05:40:00
//   settings CheckTelop=1 ... LightInterval=300 CaptureLimit=16777216
//   # 05:40:01
//   recv raw 0000520C0010F0000000002A...
//   expect inject 000052730001000200030004...
//   expect log "[2026/12/13 05:40:01] (Hero@Ruby) Dragonが現れた！"
//   expect hostlog "mod_fenwatch : ログファイルを開けません。"
//
// Packets are written whole in hex, whatever they hold, so a malformed one plays
// back as it came. Before the first settings packet nothing says whether to
// record, so the packets acted on meanwhile are kept in memory (bounded) and
// written at the head of the first session's capture; they cannot have caused
// anything, as every feature is off until then.
#include "session/capture.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "protocol/notices.h"
#include "session/settings.h"

#ifndef FENWATCH_VERSION
#error "FENWATCH_VERSION (the module's version) must be defined by the build"
#endif

namespace session {

namespace {

struct KeptPacket {
  Direction direction;
  platform::LocalTime time;
  std::vector<uint8_t> bytes;
};

struct CaptureState {
  bool recording = true;      // what CaptureRecording answers
  bool keepingEarly = true;   // no settings packet yet: packets go to `kept`
  bool inStep = false;        // a step of the open capture is in hand
  platform::LogStream* file = nullptr;
  int64_t size = 0;           // bytes in the file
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

// The last line of a capture that reached its limit; the capture closes.
void ReachLimit() {
  char line[96];
  const int n = std::snprintf(line, sizeof line,
                              "# capture limit of %lld bytes reached: nothing more is recorded\n",
                              static_cast<long long>(g_capture.limit));
  if (n > 0 && g_capture.size + n <= g_capture.limit) {
    Put(std::string_view(line, static_cast<size_t>(n)));
    g_capture.size += n;
  }
  platform::FlushLog(g_capture.file);
  CloseFile();
}

// Claims room for `bytes` more in the file. When they would pass the limit less
// the room for the last line, that line is written instead and the capture ends.
bool Reserve(uint64_t bytes) {
  if (g_capture.file == nullptr) return false;
  const int64_t usable = g_capture.limit - kCaptureLimitRoom;
  if (usable <= g_capture.size || bytes > static_cast<uint64_t>(usable - g_capture.size)) {
    ReachLimit();
    return false;
  }
  g_capture.size += static_cast<int64_t>(bytes);
  return true;
}

// Hex of any length through a small buffer: nothing as large as the packet is
// made.
void PutHex(const uint8_t* bytes, int32_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char chunk[512];
  size_t used = 0;
  for (int32_t i = 0; i < length; ++i) {
    chunk[used++] = kDigits[bytes[i] >> 4];
    chunk[used++] = kDigits[bytes[i] & 0x0F];
    if (used == sizeof chunk) {
      Put(std::string_view(chunk, used));
      used = 0;
    }
  }
  Put(std::string_view(chunk, used));
}

uint64_t HexSize(int32_t length) { return 2 * static_cast<uint64_t>(length > 0 ? length : 0); }

// "# hh:mm:ss\nrecv raw HEX\n": the time and the packet, together or not at all.
bool WritePacket(Direction direction, const platform::LocalTime& t, const uint8_t* packet,
                 int32_t length) {
  char time[32];
  const int timeLength =
      std::snprintf(time, sizeof time, protocol::kCaptureTimeLine, t.hour, t.minute, t.second);
  if (timeLength <= 0) return false;
  const std::string_view verb = direction == Direction::kReceived ? "recv raw " : "send raw ";
  if (!Reserve(static_cast<uint64_t>(timeLength) + verb.size() + HexSize(length) + 1)) return false;
  Put(std::string_view(time, static_cast<size_t>(timeLength)));
  Put(verb);
  PutHex(packet, length);
  Put("\n");
  return true;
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

// One whole line, or the limit line.
void WriteLine(const std::string& line) {
  if (!Reserve(line.size())) return;
  Put(line);
  platform::FlushLog(g_capture.file);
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
  line += '\n';
  return line;
}

// A path as the system would compare it, near enough: ASCII case folded, either
// slash, no "." folders and no doubled separators.
std::u16string NormalisedPath(const char16_t* path) {
  std::u16string out;
  for (const char16_t* c = path; *c != 0; ++c) {
    char16_t unit = *c == u'/' ? u'\\' : *c;
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + (u'a' - u'A'));
    if (unit == u'\\' && (out.empty() || out.back() == u'\\')) {
      if (out.empty()) out += unit;  // an absolute path keeps its root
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
  std::string header(first, n > 0 ? static_cast<size_t>(n) : 0);
  header += SettingsLine(values);
  if (g_capture.keepingEarly && g_capture.dropped > 0) {
    header += "# earlier packets not kept: " + std::to_string(g_capture.dropped) + "\n";
  }
  WriteLine(header);
  if (!g_capture.keepingEarly) return;
  for (const KeptPacket& kept : g_capture.kept) {
    if (!WritePacket(kept.direction, kept.time, kept.bytes.data(),
                     static_cast<int32_t>(kept.bytes.size()))) {
      return;
    }
  }
  if (g_capture.file != nullptr) platform::FlushLog(g_capture.file);
}

// Opens the capture that `values` name. False when it cannot be opened or is the
// announcement log.
bool OpenCapture(const Settings& values, platform::LogStream* log, bool pathFillsBuffer) {
  if (pathFillsBuffer) return false;
  // By name first (also when the log could not be opened: the two must not meet
  // in one file), then, both open, by the file itself (another name for it, a
  // link).
  if (values.logFile[0] != 0 && NormalisedPath(values.logFile) == NormalisedPath(values.captureFile)) {
    return false;
  }
  platform::LogStream* stream =
      platform::OpenLogForAppend(values.captureFile, platform::LineEnds::kAsWritten);
  if (stream == nullptr) return false;
  if (log != nullptr && platform::CompareLogFiles(stream, log) == platform::FileIdentity::kSame) {
    platform::CloseLog(stream);
    return false;
  }
  g_capture.file = stream;
  g_capture.limit = values.captureLimit;
  const int64_t size = platform::LogEndOffset(stream);
  // A file whose size is unknown is taken as full.
  g_capture.size = size < 0 ? g_capture.limit : size;
  UpdateRecording();
  if (g_capture.size >= g_capture.limit - kCaptureLimitRoom) {
    CloseFile();  // full from an earlier session: nothing more, not even a line
    return true;
  }
  WriteHeader(values);
  return true;
}

void Keep(Direction direction, const uint8_t* packet, int32_t length) {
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
  kept.push_back(KeptPacket{direction, platform::CurrentLocalTime(),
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

}  // namespace

bool CaptureRecording() { return g_capture.recording; }
bool CaptureStepOpen() { return g_capture.inStep; }

CapturedStep::CapturedStep(Direction direction, const uint8_t* packet, int32_t length) noexcept
    : open_(false) {
  if (packet == nullptr || length < 0) return;
  if (g_capture.keepingEarly) {
    try {
      Keep(direction, packet, length);
    } catch (...) {
      ++g_capture.dropped;  // no memory for the copy
    }
    return;
  }
  if (g_capture.file == nullptr || g_capture.inStep) return;
  if (!WritePacket(direction, platform::CurrentLocalTime(), packet, length)) return;
  platform::FlushLog(g_capture.file);
  open_ = true;
  g_capture.inStep = true;
}

CapturedStep::~CapturedStep() {
  if (open_) g_capture.inStep = false;
}

void RecordInjected(const uint8_t* packet, int32_t length) noexcept {
  if (!g_capture.inStep || packet == nullptr) return;
  static constexpr std::string_view kVerb = "expect inject ";
  if (!Reserve(kVerb.size() + HexSize(length) + 1)) return;
  Put(kVerb);
  PutHex(packet, length);
  Put("\n");
  platform::FlushLog(g_capture.file);
}

void RecordLogLine(std::string_view stamp, std::string_view tag, std::string_view text) noexcept {
  if (!g_capture.inStep) return;
  try {
    std::string ansi;
    ansi.reserve(stamp.size() + tag.size() + 1 + text.size());
    ansi.append(stamp).append(tag).append(" ").append(text);
    std::string line = "expect log ";
    AppendQuotedAnsi(line, ansi);
    line += '\n';
    WriteLine(line);
  } catch (...) {
    // No memory for the line: the step goes without it.
  }
}

void RecordHostLog(const char* text) noexcept {
  if (!g_capture.inStep || text == nullptr) return;
  try {
    std::string_view ansi(text);
    if (!ansi.empty() && ansi.back() == '\n') ansi.remove_suffix(1);
    std::string line = "expect hostlog ";
    AppendQuotedAnsi(line, ansi);
    line += '\n';
    WriteLine(line);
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
