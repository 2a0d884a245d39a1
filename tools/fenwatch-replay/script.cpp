#include "script.h"

#include "text.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

namespace replay {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t n = Utf8SequenceLength(p + i, text.size() - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Where a physical line of the script starts in the logical line it is part of.
struct Segment {
  size_t start;  // byte offset in the logical line
  int line;      // line number in the script
};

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

// What the scripts read so far have said, across included files.
struct ScriptFlags {
  bool sawInitialize = false;
  bool sawNoInit = false;
  bool sawTerminate = false;
  bool sawPacket = false;
};

// Scripts may include scripts that include scripts, up to this depth: deep
// enough for any use, and a script that includes itself stops here.
constexpr int kMaxIncludeDepth = 8;

constexpr const char* kFieldHelp =
    "a field: id=N, count=N, size=N, len=N, nobody, or TYPE:VALUE with TYPE one of byte, "
    "short, int, long, float, floatbits, string, rawstring, bin, raw";

// Parses one line. Positions are byte offsets into the line; errors give the
// column in characters.
class LineParser {
 public:
  // `segments` says where in `line` each physical line of the script starts.
  LineParser(std::string_view line, const std::vector<Segment>& segments, const std::string& file,
             ScriptError& error)
      : line_(line), segments_(segments), file_(file), error_(error) {}

  // Where the path of an `include` line starts.
  size_t includeAt = 0;

  // Sets `error` at byte `at` of the line, with `message` as it is.
  bool FailWith(size_t at, const std::string& message) {
    Fail(at, "");
    error_.message = message;
    return false;
  }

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
      return Fail(wordAt, "recv, send, initialize, noinit, terminate, echo or include");
    }
    if (!ExpectEnd()) return false;
    steps.push_back(std::move(step));
    return true;
  }

 private:
  bool Fail(size_t at, const std::string& expected) {
    size_t segment = 0;
    while (segment + 1 < segments_.size() && segments_[segment + 1].start <= at) ++segment;
    error_.line = segments_[segment].line;
    int column = 1;
    for (size_t i = segments_[segment].start; i < at && i < line_.size(); ++i) {
      if ((static_cast<unsigned char>(line_[i]) & 0xC0) != 0x80) ++column;
    }
    error_.column = column;
    error_.file = file_;
    error_.message = "expected " + expected;
    return false;
  }

  void SkipSpace() {
    while (pos_ < line_.size() && IsSpace(line_[pos_])) ++pos_;
  }

  bool AtEnd() const { return pos_ >= line_.size() || line_[pos_] == '#'; }

  bool ExpectEnd() {
    SkipSpace();
    return AtEnd() ? true : Fail(pos_, "the end of the line");
  }

  // A run of characters up to white space or the end.
  std::string_view Word() {
    const size_t start = pos_;
    while (pos_ < line_.size() && !IsSpace(line_[pos_])) ++pos_;
    return line_.substr(start, pos_ - start);
  }

  // Characters up to white space, ':' or '='.
  std::string_view Key() {
    const size_t start = pos_;
    while (pos_ < line_.size() && !IsSpace(line_[pos_]) && line_[pos_] != ':' &&
           line_[pos_] != '=') {
      ++pos_;
    }
    return line_.substr(start, pos_ - start);
  }

  // An integer, decimal (negative allowed when min < 0) or 0x hex, in [min, max];
  // `bits` gets its two's complement form.
  bool Integer(const char* what, int64_t min, uint64_t max, uint64_t& bits) {
    const size_t start = pos_;
    const std::string_view token = Word();
    std::string expected = std::string(what) + " as a decimal or 0x hex number";
    if (token.empty()) return Fail(start, expected);
    bool negative = false;
    std::string_view digits = token;
    if (digits.front() == '-') {
      negative = true;
      digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (digits.empty() || result.ec == std::errc::invalid_argument ||
        result.ptr != digits.data() + digits.size()) {
      return Fail(start, expected);
    }
    const std::string range =
        std::string(what) + " from " + std::to_string(min) + " to " + std::to_string(max);
    if (result.ec == std::errc::result_out_of_range) return Fail(start, range);
    if (negative) {
      const uint64_t limit = min < 0 ? uint64_t{0} - static_cast<uint64_t>(min) : 0;
      if (magnitude > limit || (base == 16)) {
        return Fail(start, base == 16 ? expected : range);
      }
      bits = uint64_t{0} - magnitude;
    } else {
      if (magnitude > max) return Fail(start, range);
      bits = magnitude;
    }
    return true;
  }

  // What a field may be, and what the script has instead.
  static std::string FieldHelp(std::string_view found) {
    return std::string(kFieldHelp) + "; found \"" + std::string(found) + "\"";
  }

  // Hex digits, an even number of them, into `out`.
  bool HexRun(std::string_view token, size_t at, Bytes& out, const char* what) {
    if (token.size() % 2 != 0) return Fail(at, std::string(what) + ": an even number of hex digits");
    for (size_t i = 0; i < token.size(); ++i) {
      if (!IsHexDigit(token[i])) return Fail(at + i, std::string(what) + ": hex digits");
    }
    for (size_t i = 0; i < token.size(); i += 2) {
      out.push_back(static_cast<uint8_t>(HexValue(token[i]) * 16 + HexValue(token[i + 1])));
    }
    return true;
  }

  // "text" with escapes \\ \" \n \r \t \0 \xNN \u{HEX}.
  bool Quoted(std::string& out) {
    if (pos_ >= line_.size() || line_[pos_] != '"') return Fail(pos_, "a text in double quotes");
    ++pos_;
    while (true) {
      if (pos_ >= line_.size()) return Fail(pos_, "the closing \"");
      const char c = line_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      const size_t escapeAt = pos_;
      ++pos_;
      if (pos_ >= line_.size()) return Fail(escapeAt, "an escape: \\\\ \\\" \\n \\r \\t \\0 \\xNN \\u{HEX}");
      const char e = line_[pos_++];
      switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case 'x': {
          if (pos_ + 2 > line_.size() || !IsHexDigit(line_[pos_]) || !IsHexDigit(line_[pos_ + 1])) {
            return Fail(escapeAt, "\\x and two hex digits");
          }
          out += static_cast<char>(HexValue(line_[pos_]) * 16 + HexValue(line_[pos_ + 1]));
          pos_ += 2;
          break;
        }
        case 'u': {
          if (pos_ >= line_.size() || line_[pos_] != '{') return Fail(escapeAt, "\\u{HEX}");
          ++pos_;
          uint32_t cp = 0;
          size_t digits = 0;
          while (pos_ < line_.size() && IsHexDigit(line_[pos_]) && digits < 6) {
            cp = cp * 16 + static_cast<uint32_t>(HexValue(line_[pos_++]));
            ++digits;
          }
          if (digits == 0 || pos_ >= line_.size() || line_[pos_] != '}') {
            return Fail(escapeAt, "\\u{HEX} with 1 to 6 hex digits");
          }
          ++pos_;
          if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return Fail(escapeAt, "a Unicode scalar value in \\u{} (use \\xNN for other bytes)");
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          return Fail(escapeAt, "an escape: \\\\ \\\" \\n \\r \\t \\0 \\xNN \\u{HEX}");
      }
    }
  }

  bool StringElement(bool addNul, Bytes& element) {
    const size_t at = pos_;
    std::string text;
    if (!Quoted(text)) return false;
    if (addNul) text += '\0';
    if (text.size() > 0xFFFF) return Fail(at, "a text of at most 65535 bytes");
    element.push_back(kString);
    PutBe(element, text.size(), 2);
    element.insert(element.end(), text.begin(), text.end());
    return true;
  }

  bool FloatElement(Bytes& element) {
    const size_t at = pos_;
    const std::string_view token = Word();
    float value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (token.empty() || result.ec != std::errc() || result.ptr != token.data() + token.size()) {
      return Fail(at, "a decimal number for float (or floatbits:0xHHHHHHHH)");
    }
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    element.push_back(kFloat);
    for (int i = 0; i < 4; ++i) element.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return true;
  }

  // One TYPE:VALUE element, encoded with its type byte.
  bool Element(std::string_view type, size_t typeAt, Bytes& element) {
    for (const NumberType& t : kNumberTypes) {
      if (type == t.name) {
        uint64_t bits = 0;
        if (!Integer(t.name, t.min, t.max, bits)) return false;
        element.push_back(t.code);
        PutBe(element, bits, t.bytes);
        return true;
      }
    }
    if (type == "float") return FloatElement(element);
    if (type == "floatbits") {
      uint64_t bits = 0;
      if (!Integer("floatbits", 0, 0xFFFFFFFFu, bits)) return false;
      element.push_back(kFloat);
      for (int i = 0; i < 4; ++i) element.push_back(static_cast<uint8_t>(bits >> (8 * i)));
      return true;
    }
    if (type == "string") return StringElement(true, element);
    if (type == "rawstring") return StringElement(false, element);
    if (type == "bin" || type == "raw") {
      const size_t at = pos_;
      const std::string_view token = Word();
      Bytes bytes;
      if (!HexRun(token, at, bytes, type == "bin" ? "bin" : "raw")) return false;
      if (type == "bin") {
        if (bytes.size() > 0xFFFF) return Fail(at, "at most 65535 bytes");
        element.push_back(kBin);
        PutBe(element, bytes.size(), 2);
      }
      element.insert(element.end(), bytes.begin(), bytes.end());
      return true;
    }
    return Fail(typeAt, FieldHelp(type));
  }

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
    uint64_t id = 0;
    std::optional<uint64_t> count, size, length;
    size_t lengthAt = 0;
    bool noBody = false;
    size_t noBodyAt = 0;
    std::vector<Bytes> elements;
    while (true) {
      SkipSpace();
      if (AtEnd()) break;
      const size_t keyAt = pos_;
      const std::string_view key = Key();
      if (key == "nobody" && (pos_ >= line_.size() || IsSpace(line_[pos_]) || line_[pos_] == '#')) {
        noBody = true;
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
          if (!Integer("id", 0, std::numeric_limits<uint64_t>::max(), id)) return false;
        } else if (key == "count" || key == "size") {
          if (!Integer(key == "count" ? "count" : "size", 0, 0xFFFFFFFFu, value)) return false;
          (key == "count" ? count : size) = value;
        } else if (key == "len") {
          lengthAt = pos_;
          if (!Integer("len", 0, 0x7FFFFFFF, value)) return false;
          length = value;
        } else {
          return Fail(keyAt, FieldHelp(key));
        }
        continue;
      }
      Bytes element;
      if (!Element(key, keyAt, element)) return false;
      elements.push_back(std::move(element));
    }

    PutBe(packet, opcode, 4);
    PutBe(packet, id, 8);
    if (noBody) {
      if (!elements.empty() || count || size) {
        return Fail(noBodyAt, "no elements, count= or size= with `nobody`");
      }
    } else {
      Bytes body;
      for (const Bytes& e : elements) body.insert(body.end(), e.begin(), e.end());
      PutVarint(packet, static_cast<uint32_t>(size ? *size : body.size()));
      PutVarint(packet, static_cast<uint32_t>(count ? *count : elements.size()));
      packet.push_back(0);
      packet.insert(packet.end(), body.begin(), body.end());
    }
    if (length) {
      if (*length > packet.size()) {
        return Fail(lengthAt, "len at most the encoded length " + std::to_string(packet.size()));
      }
      packet.resize(static_cast<size_t>(*length));
    }
    return true;
  }

  std::string_view line_;
  const std::vector<Segment>& segments_;
  const std::string& file_;
  ScriptError& error_;
  size_t pos_ = 0;
};

// The UTF-8 path as a filesystem path, whatever the system's narrow encoding.
std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Parses the script `text` read from `file`, appending its steps; includes are
// read relative to `file`'s folder.
bool ParseText(std::string_view text, const std::string& file, int depth, ScriptFlags& flags,
               std::vector<Step>& steps, ScriptError& error) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
  int lineNumber = 0;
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
    std::string includePath;
    if (!parser.Parse(steps, flags, includePath)) return false;
    if (!includePath.empty()) {
      if (depth >= kMaxIncludeDepth) {
        return parser.FailWith(parser.includeAt,
                               "scripts included " + std::to_string(kMaxIncludeDepth) +
                                   " deep: does a script include itself?");
      }
      const std::string included =
          Utf8FromPath((PathFromUtf8(file).parent_path() / PathFromUtf8(includePath))
                           .lexically_normal());
      std::string includedText, reason;
      if (!ReadWholeFile(included, includedText, reason)) {
        return parser.FailWith(parser.includeAt, "cannot read " + included + ": " + reason);
      }
      if (!ParseText(includedText, included, depth + 1, flags, steps, error)) return false;
    }
    logical.clear();
    segments.clear();
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out, std::string& reason) {
  std::error_code ec;
  const std::filesystem::path fsPath = PathFromUtf8(path);
  if (std::filesystem::is_directory(fsPath, ec)) {
    reason = "it is a folder";
    return false;
  }
  errno = 0;
  std::ifstream in(fsPath, std::ios::binary);
  if (!in) {
    reason = errno != 0 ? std::strerror(errno) : "cannot open it";
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    reason = "read error";
    return false;
  }
  return true;
}

bool LoadScript(const std::string& path, std::vector<Step>& steps, ScriptError& error) {
  steps.clear();
  std::string text, reason;
  if (!ReadWholeFile(path, text, reason)) {
    error.file = path;
    error.line = 0;
    error.column = 0;
    error.message = "cannot read script " + path + ": " + reason;
    return false;
  }
  ScriptFlags flags;
  if (!ParseText(text, path, 0, flags, steps, error)) return false;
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
