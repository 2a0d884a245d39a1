// Reading a script: includes, one step per logical line, each packet encoded
// as it is read, and errors that name the file, line and column.
#include "script.h"

#include "common.h"
#include "protocol/notices.h"
#include "protocol/opcodes.h"
#include "script_cursor.h"
#include "script_paths.h"
#include "settings_file.h"
#include "system.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <limits>
#include <optional>

namespace replay {

namespace {

// An element type written in a script: its name, its wire code, and for numbers
// the range a value may have (negative values are stored in two's complement).
struct NumberType {
  const char* name;
  uint8_t code;
  int bytes;
  int64_t min;
  uint64_t max;
};
constexpr NumberType kNumberTypes[] = {
    {"byte", kByte, 1, -128, 0xFF},
    {"short", kShort, 2, -32768, 0xFFFF},
    {"int", kInt, 4, std::numeric_limits<int32_t>::min(), 0xFFFFFFFFu},
    {"long", kLong, 8, std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max()},
};

// What the scripts read so far have said, across included files, and what
// reading them has cost against the limits of the run.
struct ScriptFlags {
  bool sawInitialize = false;
  bool sawNoInit = false;
  bool sawTerminate = false;
  bool sawPacket = false;
  ScriptSummary summary;
  size_t includes = 0;  // `include` lines followed
  size_t bytes = 0;     // bytes of every file read
  int lastGap = 0;      // the line of the last gap line read (captures only)
  std::set<std::string> logFiles;  // the LogFile names of the settings lines
  size_t settingsPackets = 0;      // received packets of opcode 0x001F
};

// Scripts may include scripts that include scripts, up to this depth: deep
// enough for any use, and a script that includes itself stops here.
constexpr int kMaxIncludeDepth = 8;

constexpr const char* kFieldHelp =
    "a field: id=N, count=N, size=N, len=N, nobody, or TYPE:VALUE with TYPE one of byte, "
    "short, int, long, float, floatbits, string, rawstring, bin, raw";

// Reads the packet of a `recv` or `send` line: an opcode and its fields, or
// `raw` and bytes.
class PacketLineParser : public ScriptCursor {
 public:
  using ScriptCursor::ScriptCursor;

 protected:
  bool ParsePacket(Bytes& packet) {
    SkipSpace();
    if (AtEnd()) return Fail(pos_, "an opcode or `raw`");
    if (line_.compare(pos_, 3, "raw") == 0 &&
        (pos_ + 3 == line_.size() || IsSpace(line_[pos_ + 3]) || line_[pos_ + 3] == '#')) {
      pos_ += 3;
      while (true) {
        SkipSpace();
        if (AtEnd()) return true;
        const size_t at = pos_;
        if (!HexRun(Word(), at, packet, "raw bytes")) return false;
      }
    }

    uint64_t opcode = 0;
    if (!Integer("an opcode", 0, 0xFFFFFFFFu, opcode)) return false;
    PacketDescription packetDescription;
    packetDescription.opcode = static_cast<uint32_t>(opcode);
    std::optional<uint64_t> length;
    size_t lengthAt = 0;
    size_t noBodyAt = 0;
    while (true) {
      SkipSpace();
      if (AtEnd()) break;
      const size_t keyAt = pos_;
      const std::string_view key = Key();
      if (key == "nobody" && (pos_ >= line_.size() || IsSpace(line_[pos_]) || line_[pos_] == '#')) {
        packetDescription.noBody = true;
        noBodyAt = keyAt;
        continue;
      }
      if (pos_ >= line_.size() || (line_[pos_] != '=' && line_[pos_] != ':')) {
        return Fail(keyAt, FieldHelp(key));
      }
      const char separator = line_[pos_++];
      if (separator == '=') {
        uint64_t value = 0;
        if (key == "id") {
          if (!Integer("id", 0, std::numeric_limits<uint64_t>::max(), packetDescription.id)) return false;
        } else if (key == "count" || key == "size") {
          if (!Integer(key == "count" ? "count" : "size", 0, 0xFFFFFFFFu, value)) return false;
          (key == "count" ? packetDescription.count : packetDescription.size) = static_cast<uint32_t>(value);
        } else if (key == "len") {
          lengthAt = pos_;
          if (!Integer("len", 0, 0x7FFFFFFF, value)) return false;
          length = value;
        } else {
          return Fail(keyAt, FieldHelp(key));
        }
        continue;
      }
      ElementDescription element;
      if (!Element(key, keyAt, element)) return false;
      packetDescription.elements.push_back(std::move(element));
    }
    if (packetDescription.noBody && (!packetDescription.elements.empty() || packetDescription.count || packetDescription.size)) {
      return Fail(noBodyAt, "no elements, count= or size= with `nobody`");
    }
    packet = EncodePacket(packetDescription);
    if (length) {
      if (*length > packet.size()) {
        return Fail(lengthAt, "len at most the encoded length " + std::to_string(packet.size()));
      }
      packet.resize(static_cast<size_t>(*length));
    }
    return true;
  }

 private:
  static std::string FieldHelp(std::string_view found) {
    return std::string(kFieldHelp) + "; found \"" + std::string(found) + "\"";
  }


  bool StringElement(bool addNul, ElementDescription& element) {
    const size_t at = pos_;
    std::string text;
    if (!Quoted(text)) return false;
    if (addNul) text += '\0';
    if (text.size() > 0xFFFF) return Fail(at, "a text of at most 65535 bytes");
    element = ElementDescription{kString, 0, text};
    return true;
  }

  bool FloatElement(ElementDescription& element) {
    const size_t at = pos_;
    const std::string_view token = Word();
    float value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (token.empty() || result.ec != std::errc() || result.ptr != token.data() + token.size()) {
      return Fail(at, "a decimal number for float (or floatbits:0xHHHHHHHH)");
    }
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    element = ElementDescription{kFloat, bits, {}};
    return true;
  }

  // One TYPE:VALUE element.
  bool Element(std::string_view type, size_t typeAt, ElementDescription& element) {
    for (const NumberType& t : kNumberTypes) {
      if (type == t.name) {
        uint64_t bits = 0;
        if (!Integer(t.name, t.min, t.max, bits)) return false;
        element = ElementDescription{t.code, bits, {}};
        return true;
      }
    }
    if (type == "float") return FloatElement(element);
    if (type == "floatbits") {
      uint64_t bits = 0;
      if (!Integer("floatbits", 0, 0xFFFFFFFFu, bits)) return false;
      element = ElementDescription{kFloat, bits, {}};
      return true;
    }
    if (type == "string") return StringElement(true, element);
    if (type == "rawstring") return StringElement(false, element);
    if (type == "bin" || type == "raw") {
      const size_t at = pos_;
      const std::string_view token = Word();
      Bytes bytes;
      if (!HexRun(token, at, bytes, type == "bin" ? "bin" : "raw")) return false;
      if (type == "bin" && bytes.size() > 0xFFFF) return Fail(at, "at most 65535 bytes");
      element = ElementDescription{static_cast<uint8_t>(type == "bin" ? uint8_t{kBin} : kRawBytes), 0,
                            std::string(bytes.begin(), bytes.end())};
      return true;
    }
    return Fail(typeAt, FieldHelp(type));
  }
};

// Parses one line. Positions are byte offsets into the line; errors give the
// column in characters.
class LineParser : public PacketLineParser {
 public:
  using PacketLineParser::PacketLineParser;

  // Where the path of an `include` line starts.
  size_t includeAt = 0;

  // Parses the line into `steps`. An `include` line gives its path in
  // `includePath` and its position in `includeAt`, and adds no step.
  bool Parse(std::vector<Step>& steps, ScriptFlags& flags, std::string& includePath) {
    bool& sawInitialize = flags.sawInitialize;
    bool& sawNoInit = flags.sawNoInit;
    bool& sawTerminate = flags.sawTerminate;
    bool& sawPacket = flags.sawPacket;
    if (!IsValidUtf8(line_)) {
      return Fail(0, "valid UTF-8 (save the script as UTF-8; write other bytes as \\xNN)");
    }
    SkipSpace();
    if (AtEnd()) return true;
    const size_t wordAt = pos_;
    const std::string_view word = Word();
    Step step;
    step.line = segments_.front().line;
    step.file = file_;
    if (word == "recv" || word == "send") {
      step.kind = StepKind::kPacket;
      step.send = word == "send";
      if (!ParsePacket(step.bytes)) return false;
      sawPacket = true;
      ++flags.summary.packets;
      // A settings packet makes the module and this tool read the settings
      // file: the most costly step there is, so a run has at most so many.
      uint32_t opcode = 0;
      if (!step.send && OpcodeOf(step.bytes, opcode) && opcode == protocol::kSettingsReload &&
          ++flags.settingsPackets > kMostSettingsPackets) {
        return FailWith(wordAt, "more than " + std::to_string(kMostSettingsPackets) +
                                    " settings packets (0x001F) in one run: each makes the "
                                    "module read its settings file");
      }
    } else if (word == "initialize") {
      if (sawNoInit) return Fail(wordAt, "no `initialize` in a script that says `noinit`");
      step.kind = StepKind::kInitialize;
      SkipSpace();
      if (!AtEnd()) {
        const size_t at = pos_;
        if (Word() != "noinject") return Fail(at, "`noinject` or the end of the line");
        step.nullInject = true;
      }
      sawInitialize = true;
    } else if (word == "noinit") {
      if (sawInitialize) return Fail(wordAt, "no `noinit` in a script that says `initialize`");
      if (sawPacket) return Fail(wordAt, "`noinit` before the first packet");
      sawNoInit = true;
      return ExpectEnd();
    } else if (word == "terminate") {
      step.kind = StepKind::kTerminate;
      sawTerminate = true;
    } else if (word == "echo") {
      step.kind = StepKind::kEcho;
      SkipSpace();
      step.text = std::string(line_.substr(pos_));
      while (!step.text.empty() && IsSpace(step.text.back())) step.text.pop_back();
      steps.push_back(std::move(step));
      return true;
    } else if (word == "settings") {
      step.kind = StepKind::kSettings;
      std::string moved;
      std::string logFile;
      if (!ParseSettings(step.settingsFile, step.logFolder, moved, logFile, step.soundFiles)) {
        return false;
      }
      ++flags.summary.settings;
      // Each log is a file the run makes: a run makes at most so many.
      flags.logFiles.insert(logFile);
      if (flags.logFiles.size() > kMostLogFiles) {
        return FailWith(wordAt, "more than " + std::to_string(kMostLogFiles) +
                                    " different LogFile names in one run: each is a file the "
                                    "replay would make");
      }
      if (!moved.empty()) {
        // Said once, right after the settings it concerns.
        Step said;
        said.kind = StepKind::kEcho;
        said.line = step.line;
        said.file = step.file;
        said.text = std::move(moved);
        said.toolNote = true;
        steps.push_back(std::move(step));
        steps.push_back(std::move(said));
        return true;
      }
    } else if (word == "expect") {
      if (!ParseExpect(wordAt, steps)) return false;
      ++flags.summary.expectations;
      return true;
    } else if (word == "include") {
      SkipSpace();
      if (AtEnd()) return Fail(pos_, "the path of a script to include");
      const size_t pathAt = pos_;
      if (line_[pos_] == '"') {
        if (!Quoted(includePath)) return false;
      } else {
        includePath = std::string(Word());
      }
      if (includePath.empty()) return Fail(pathAt, "the path of a script to include");
      includeAt = pathAt;
      return ExpectEnd();
    } else {
      return Fail(wordAt, "recv, send, initialize, noinit, terminate, echo, include, settings or "
                          "expect");
    }
    if (!ExpectEnd()) return false;
    steps.push_back(std::move(step));
    return true;
  }

 private:
  // A file the run writes (the log, a sound's stand-in) must be a name inside the
  // game folder. One outside it (absolute, or climbing out), as the player may
  // set it, is replayed by its file name inside the replay's folder, said in
  // `moved` ("KEY "VALUE" is outside the game folder (why): <movedAs> "NAME" in
  // the replay's folder"); what else would leave the folder is refused.
  bool NameInsideGameFolder(size_t index, const char* movedAs, size_t valueAt,
                            std::string& value, std::string& moved) {
    const std::string outside = LogFileProblem(value);
    const std::string inside = LogFileInside(value);
    if (!outside.empty() && !inside.empty()) {
      if (!moved.empty()) moved += "; ";
      moved += std::string(kSettingNames[index].name) + " \"" + DisplayUtf8(value) +
               "\" is outside the game folder (" + outside + "): " + movedAs + " \"" +
               DisplayUtf8(inside) + "\" in the replay's folder";
      value = inside;
    }
    const std::string problem = LogFileProblem(value);
    if (!problem.empty()) {
      return FailWith(valueAt, std::string(kSettingNames[index].name) + " \"" +
                                   DisplayUtf8(value) +
                                   "\" is no name inside the game folder: " + problem);
    }
    return true;
  }

  // `settings KEY=VALUE ...`: the file that the step writes, and the folder
  // its log needs. Each key at most once; numbers as integers, LogFile quoted
  // or as one word, and only a name inside the game folder; no CaptureFile.
  bool ParseSettings(std::string& file, std::string& logFolder, std::string& moved,
                     std::string& logFile, std::vector<SoundFile>& soundFiles) {
    std::vector<std::optional<std::string>> values(std::size(kSettingNames));
    while (true) {
      SkipSpace();
      if (AtEnd()) break;
      const size_t keyAt = pos_;
      const std::string_view key = Key();
      const size_t index = SettingIndex(key);
      if (index == values.size() || pos_ >= line_.size() || line_[pos_] != '=') {
        return Fail(keyAt, SettingHelp(key));
      }
      if (values[index]) {
        return FailWith(keyAt, std::string("setting ") + kSettingNames[index].name +
                                   " given twice on one line");
      }
      // A replay never records a capture: a capture does not hold this key,
      // and a path of a stranger's choosing would be written to.
      if (index == protocol::kCaptureFile) {
        return FailWith(keyAt, kSettingNames[index].name +
                                   " in a settings line: a replay records no capture (a capture "
                                   "never holds this key)");
      }
      ++pos_;
      const size_t valueAt = pos_;
      std::string value;
      if (kSettingNames[index].isPath) {
        if (pos_ < line_.size() && line_[pos_] == '"') {
          if (!Quoted(value)) return false;
        } else {
          value = std::string(Word());
        }
        if (!IsValidUtf8(value)) return Fail(valueAt, "a value of UTF-8 text");
        // The module reads no more than this of a value; a longer one only
        // makes every settings step slower.
        if (value.size() > kMostValueBytes) {
          return FailWith(valueAt, std::string(kSettingNames[index].name) + " of " +
                                       std::to_string(value.size()) + " bytes: at most " +
                                       std::to_string(kMostValueBytes) + " are read");
        }
        // Control characters are refused in every text value, so no character
        // of a value can end its line in the settings file. A list is no path.
        if (IsSoundFile(index, value)) {
          // A sound file, which the run makes as a silent stand-in: like the
          // log, a name inside the game folder, and one outside it by its
          // file name.
          if (!NameInsideGameFolder(index, "the file is", valueAt, value, moved)) return false;
          soundFiles.push_back(SoundFile{kSettingNames[index].name, value});
        } else if (index != protocol::kLogFile) {
          const std::string problem = ControlCharacterProblem(value);
          if (!problem.empty()) {
            return FailWith(valueAt, std::string(kSettingNames[index].name) + " \"" +
                                         DisplayUtf8(value) + "\": " + problem);
          }
        } else {
          if (!NameInsideGameFolder(index, "the log is written as", valueAt, value, moved)) {
            return false;
          }
          logFolder = LogFolderOf(value);
          logFile = value;
        }
      } else {
        uint64_t bits = 0;
        const std::string what = std::string(kSettingNames[index].name);
        if (!Integer(what.c_str(), std::numeric_limits<int32_t>::min(), 0xFFFFFFFFu, bits)) {
          return false;
        }
        // Above 0xFFFFFFFF only a negative number's two's complement.
        value = bits > 0xFFFFFFFFu ? std::to_string(static_cast<int64_t>(bits))
                                   : std::to_string(bits);
      }
      values[index] = std::move(value);
    }
    file = SettingsFileBytes(values);
    return true;
  }

  // `expect inject HEX`, `expect log "TEXT"`, `expect hostlog "TEXT"`,
  // `expect sound "NAME"`: added
  // to the step of the line before.
  bool ParseExpect(size_t wordAt, std::vector<Step>& steps) {
    if (steps.empty() || steps.back().file != file_ ||
        !(steps.back().kind == StepKind::kPacket || steps.back().kind == StepKind::kInitialize ||
          steps.back().kind == StepKind::kTerminate)) {
      return Fail(wordAt, "`expect` lines right after the recv, send, initialize or terminate "
                          "line they belong to");
    }
    SkipSpace();
    const size_t kindAt = pos_;
    const std::string_view kind = Word();
    Expectation expectation;
    expectation.line = segments_.front().line;
    expectation.file = file_;
    if (kind == "inject") {
      expectation.kind = EffectKind::kInject;
      Bytes packet;
      while (true) {
        SkipSpace();
        if (AtEnd()) break;
        const size_t at = pos_;
        if (!HexRun(Word(), at, packet, "injected bytes")) return false;
      }
      expectation.bytes.assign(packet.begin(), packet.end());
    } else if (kind == "log" || kind == "hostlog" || kind == "sound") {
      expectation.kind = kind == "log"       ? EffectKind::kLog
                         : kind == "sound" ? EffectKind::kSound
                                           : EffectKind::kHostLog;
      SkipSpace();
      if (!Quoted(expectation.bytes)) return false;
      if (!ExpectEnd()) return false;
    } else {
      return Fail(kindAt, "inject, log, hostlog or sound after `expect`");
    }
    steps.back().expected.push_back(std::move(expectation));
    return true;
  }

  // A BossSound or NewsSound value that names a file (not empty, not "1").
  static bool IsSoundFile(size_t index, const std::string& value) {
    return (index == protocol::kBossSound || index == protocol::kNewsSound) && !value.empty() &&
           value != "1";
  }

  static std::string SettingHelp(std::string_view found) {
    std::string help = "a setting KEY=VALUE with KEY one of";
    for (const SettingName& s : kSettingNames) help += std::string(" ") + s.name;
    return help + "; found \"" + std::string(found) + "\"";
  }

};

// Reads `line` by `format`, the printf format the module writes such a line
// with: its other characters must be there as they are, "%0Nd" is N digits and
// "%s" a text of at most kMostFieldBytes up to the format's next character (a
// space at the end of the format); the format ends at its "\n". After it the
// line may go on after a space (a comment, as a newer module writes). The
// digits and texts go into `fields`, in order. False when the line is not of
// that form, or the format has a conversion this reader does not know.
constexpr size_t kMostFieldBytes = 64;
bool ReadByFormat(std::string_view format, std::string_view line,
                  std::vector<std::string_view>& fields) {
  fields.clear();
  size_t f = 0, l = 0;
  while (f < format.size() && format[f] != '\n') {
    if (format[f] != '%') {
      if (l >= line.size() || line[l] != format[f]) return false;
      ++f;
      ++l;
      continue;
    }
    ++f;
    size_t end = l;
    if (f < format.size() && format[f] == 's') {
      ++f;
      const char next = f < format.size() && format[f] != '\n' ? format[f] : ' ';
      end = std::min(line.find(next, l), line.size());
      if (end == l || end - l > kMostFieldBytes) return false;
    } else if (f + 2 < format.size() && format[f] == '0' && format[f + 1] >= '1' &&
               format[f + 1] <= '9' && format[f + 2] == 'd') {
      const size_t digits = static_cast<size_t>(format[f + 1] - '0');
      f += 3;
      if (line.size() - l < digits) return false;
      for (end = l; end < l + digits; ++end) {
        if (line[end] < '0' || line[end] > '9') return false;
      }
    } else {
      return false;
    }
    fields.push_back(line.substr(l, end - l));
    l = end;
  }
  return l == line.size() || IsSpace(line[l]);
}

int TwoDigits(std::string_view digits) { return (digits[0] - '0') * 10 + (digits[1] - '0'); }

// A comment line the module writes into a capture: the first line of a
// session, which names the module's version (kept in `summary`), or the time
// line before each packet ("hh:mm:ss" into `time`). Other lines are left alone.
void ReadCaptureComment(std::string_view line, std::string& time, ScriptSummary& summary) {
  if (line.empty() || line[0] != '#') return;
  std::vector<std::string_view> fields;
  if (ReadByFormat(protocol::kCaptureTimeLine, line, fields) && fields.size() == 3) {
    if (TwoDigits(fields[0]) < 24 && TwoDigits(fields[1]) < 60 && TwoDigits(fields[2]) < 61) {
      time = std::string(fields[0]) + ":" + std::string(fields[1]) + ":" + std::string(fields[2]);
    }
    return;
  }
  if (ReadByFormat(protocol::kCaptureFirstLine, line, fields) && !fields.empty()) {
    const std::string version(fields[0]);
    std::vector<std::string>& versions = summary.captureVersions;
    if (std::find(versions.begin(), versions.end(), version) != versions.end()) return;
    if (versions.size() < kMostVersionsKept) {
      versions.push_back(version);
    } else {
      summary.moreVersions = true;
    }
  }
}

// A line that says packets are missing from a capture: every later step may
// differ because of it. A step cut short right before it (a failed write, a
// session that ended inside its last line) is one the gap may reach too.
void MarkGaps(std::string_view logical, int lineNumber, ScriptFlags& flags,
              std::vector<Step>& steps) {
  const size_t at = logical.find_first_not_of(" \t");
  if (at == std::string_view::npos) return;
  const std::string_view line = logical.substr(at);
  const bool cut = line.rfind(kCaptureCutLine, 0) == 0 || line.rfind(kCaptureSessionCutLine, 0) == 0 ||
                   (line.rfind(kCaptureGapLine, 0) == 0 &&
                    line.find(protocol::kCaptureGapWriteFailed) != std::string_view::npos);
  const bool gap = cut || line.rfind(kCaptureGapLine, 0) == 0 ||
                   line.rfind(kCaptureOldNotKept, 0) == 0 ||
                   (line[0] == '#' && line.find(kCaptureOldTooLarge) != std::string_view::npos);
  if (!gap) return;
  flags.lastGap = lineNumber;
  if (cut && !steps.empty() && steps.back().kind == StepKind::kPacket) {
    steps.back().cutShort = true;
    if (steps.back().gapLine == 0) steps.back().gapLine = lineNumber;
  }
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// `text` with the line before each session cut line emptied.
std::string BlankLinesBeforeSessionCuts(std::string_view text) {
  std::string out(text);
  size_t from = 0;
  while (true) {
    const size_t at = out.find(kCaptureSessionCutLine, from);
    if (at == std::string::npos) break;
    from = at + kCaptureSessionCutLine.size();
    if (at < 1 || out[at - 1] != '\n') continue;
    const size_t end = at - 1;
    const size_t prev = out.rfind('\n', end == 0 ? 0 : end - 1);
    const size_t start = prev == std::string::npos || end == 0 ? 0 : prev + 1;
    for (size_t i = start; i < end; ++i) {
      if (out[i] != '\r') out[i] = ' ';
    }
  }
  return out;
}

// Reads `path` for the loader, counting its bytes against the run's limits.
bool ReadScriptFile(const std::string& path, const LoadOptions& options, ScriptFlags& flags,
                    std::string& text, std::string& reason) {
  const size_t left = options.limits.totalBytes - std::min(flags.bytes, options.limits.totalBytes);
  const size_t most = std::min(options.limits.fileBytes, left);
  const ReadFileFn read = options.read != nullptr ? options.read : &ReadRegularFile;
  if (!read(path, most, text, reason)) {
    if (most < options.limits.fileBytes) {
      reason += " (the scripts of one run hold at most " +
                std::to_string(options.limits.totalBytes) + " bytes in all)";
    }
    return false;
  }
  flags.bytes += text.size();
  return true;
}

// Parses the script `text` read from `file`, appending its steps; includes are
// read relative to `file`'s folder.
bool ParseText(std::string_view text, const std::string& file, int depth,
               const LoadOptions& options, ScriptFlags& flags, std::vector<Step>& steps,
               ScriptError& error) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
  // A capture written until the game stopped may end inside a line (inside a
  // UTF-8 sequence or a hex pair, too): that line is left out, whatever it
  // holds, since a cut line can read as a shorter but valid one.
  if (depth == 0 && options.cutLastLine && !text.empty() && text.back() != '\n') {
    const size_t lastEnd = text.rfind('\n');
    const size_t cutAt = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    if (!IsBlank(text.substr(cutAt))) {
      flags.summary.cutLine =
          1 + static_cast<int>(std::count(text.begin(), text.begin() + cutAt, '\n'));
    }
    text = text.substr(0, cutAt);
  }
  // A line right before a session cut line was cut short the same way: it is
  // left out (its line kept, empty, for the numbering).
  std::string uncut;
  if (depth == 0 && options.cutLastLine &&
      text.find(kCaptureSessionCutLine) != std::string_view::npos) {
    uncut = BlankLinesBeforeSessionCuts(text);
    text = uncut;
  }
  int lineNumber = 0;
  std::string timeBefore;  // the time line just read, for a packet on the next line
  std::string logical;
  std::vector<Segment> segments;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    segments.push_back(Segment{logical.size(), lineNumber});
    // A line that ends in " \" goes on on the next line; the backslash counts
    // as a space.
    std::string_view trimmed = line;
    while (!trimmed.empty() && IsSpace(trimmed.back())) trimmed.remove_suffix(1);
    if (!trimmed.empty() && trimmed.back() == '\\' &&
        (trimmed.size() == 1 || IsSpace(trimmed[trimmed.size() - 2])) && !text.empty()) {
      logical.append(trimmed.substr(0, trimmed.size() - 1));
      logical += ' ';
      continue;
    }
    logical.append(line);
    LineParser parser(logical, segments, file, error);
    // The line with which a capture that reached its size limit ends: the step
    // before it may have done more than the capture could hold. Anywhere but
    // at the very end it would let a capture pass with effects left out.
    const size_t limitAt = logical.find_first_not_of(" \t");
    if (limitAt != std::string::npos &&
        std::string_view(logical).substr(limitAt).rfind(kCaptureLimitLine, 0) == 0) {
      if (depth != 0 || !IsBlank(text)) {
        return parser.FailWith(limitAt, "a capture limit line ends a capture: it must be the "
                                        "last line of the script, with nothing after it");
      }
      if (!steps.empty()) steps.back().cutShort = true;
    }
    // The line the module writes where a write of the capture failed (a full
    // disk): the step before it is in the capture only in part, and the capture
    // goes on after it.
    if (limitAt != std::string::npos &&
        std::string_view(logical).substr(limitAt).rfind(kCaptureCutLine, 0) == 0 && !steps.empty()) {
      steps.back().cutShort = true;
    }
    MarkGaps(logical, lineNumber, flags, steps);
    const std::string capturedTime = std::move(timeBefore);
    timeBefore.clear();
    ReadCaptureComment(logical, timeBefore, flags.summary);
    const size_t stepsBefore = steps.size();
    std::string includePath;
    if (!parser.Parse(steps, flags, includePath)) return false;
    if (steps.size() > stepsBefore && steps.back().kind == StepKind::kPacket) {
      steps.back().capturedTime = capturedTime;
      if (steps.back().gapLine == 0) steps.back().gapLine = flags.lastGap;
    }
    if (steps.size() + flags.summary.expectations > options.limits.items) {
      return parser.FailWith(0, "more than " + std::to_string(options.limits.items) +
                                    " steps and expect lines in one run");
    }
    if (!includePath.empty()) {
      if (depth >= kMaxIncludeDepth) {
        return parser.FailWith(parser.includeAt,
                               "scripts included " + std::to_string(kMaxIncludeDepth) +
                                   " deep: does a script include itself?");
      }
      if (++flags.includes > options.limits.includes) {
        return parser.FailWith(parser.includeAt,
                               "more than " + std::to_string(options.limits.includes) +
                                   " includes in one run: do the scripts include each other "
                                   "over and over?");
      }
      const std::string included =
          Utf8FromPath((PathFromUtf8(file).parent_path() / PathFromUtf8(includePath))
                           .lexically_normal());
      std::string includedText, reason;
      if (!ReadScriptFile(included, options, flags, includedText, reason)) {
        return parser.FailWith(parser.includeAt, "cannot read " + included + ": " + reason);
      }
      if (!ParseText(includedText, included, depth + 1, options, flags, steps, error)) {
        return false;
      }
    }
    logical.clear();
    segments.clear();
  }
  return true;
}

}  // namespace

bool LoadScript(const std::string& path, std::vector<Step>& steps, ScriptError& error,
                const LoadOptions& options, ScriptSummary* summary) {
  steps.clear();
  std::string text, reason;
  ScriptFlags flags;
  if (!ReadScriptFile(path, options, flags, text, reason)) {
    error.file = path;
    error.line = 0;
    error.column = 0;
    error.message = "cannot read script " + path + ": " + reason;
    return false;
  }
  if (!ParseText(text, path, 0, options, flags, steps, error)) return false;
  text.clear();
  text.shrink_to_fit();
  // The step before a line cut short may lack effects that were not written.
  if (flags.summary.cutLine != 0 && !steps.empty()) steps.back().cutShort = true;
  // A capture copied while the game runs may end between whole lines of its
  // last step: what this build does beyond what that step holds cannot be told
  // from an effect the capture lacks.
  if (options.cutLastLine && !steps.empty() && steps.back().kind == StepKind::kPacket) {
    steps.back().lastOfCapture = true;
  }
  if (summary != nullptr) *summary = flags.summary;
  if (!flags.sawInitialize && !flags.sawNoInit) {
    Step init;
    init.kind = StepKind::kInitialize;
    steps.insert(steps.begin(), std::move(init));
  }
  if (!flags.sawTerminate) {
    Step term;
    term.kind = StepKind::kTerminate;
    steps.push_back(std::move(term));
  }
  return true;
}

}  // namespace replay
