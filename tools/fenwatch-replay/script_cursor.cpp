// The script's tokens: words, keys, numbers in range, hex runs, quoted texts
// with their escapes, and the error that points at the bad token.
#include "script_cursor.h"

#include <charconv>

#include "text.h"

namespace replay {

namespace {


bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Callers test with IsHexDigit first, so anything that is not 0-9 or a-f falls through to the
// uppercase branch.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// Only space and tab separate tokens, so any other control byte stays part of a word.
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// ASCII bytes pass one at a time. At any other byte, Utf8SequenceLength measures the sequence
// against the bytes left, and 0 rejects the whole text. Empty text is valid.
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

// Always returns false, so callers can write `return Fail(...)`. The error's line is that of the
// last segment starting at or before `at`.
bool ScriptCursor::Fail(size_t at, const std::string& expected) {
  size_t segment = 0;
  while (segment + 1 < segments_.size() && segments_[segment + 1].start <= at) ++segment;
  error_.line = segments_[segment].line;
  // Columns count characters, not bytes: only bytes that are not UTF-8 continuation bytes
  // (10xxxxxx) advance. In "aé b", offset 3 is column 3, because é (C3 A9) counts once.
  int column = 1;
  for (size_t i = segments_[segment].start; i < at && i < line_.size(); ++i) {
    if ((static_cast<unsigned char>(line_[i]) & 0xC0) != 0x80) ++column;
  }
  error_.column = column;
  error_.file = file_;
  error_.message = "expected " + expected;
  return false;
}

void ScriptCursor::SkipSpace() {
  while (pos_ < line_.size() && IsSpace(line_[pos_])) ++pos_;
}

// A '#' outside a quoted text starts a comment, so the rest of the line is treated as its end.
bool ScriptCursor::AtEnd() const { return pos_ >= line_.size() || line_[pos_] == '#'; }

bool ScriptCursor::ExpectEnd() {
  SkipSpace();
  return AtEnd() ? true : Fail(pos_, "the end of the line");
}

// A run of characters up to white space or the end.
std::string_view ScriptCursor::Word() {
  const size_t start = pos_;
  while (pos_ < line_.size() && !IsSpace(line_[pos_])) ++pos_;
  return line_.substr(start, pos_ - start);
}

// Characters up to white space, ':' or '='.
std::string_view ScriptCursor::Key() {
  const size_t start = pos_;
  while (pos_ < line_.size() && !IsSpace(line_[pos_]) && line_[pos_] != ':' &&
         line_[pos_] != '=') {
    ++pos_;
  }
  return line_.substr(start, pos_ - start);
}

// An integer, decimal (negative allowed when min < 0) or 0x hex, in [min, max];
// `bits` gets its two's complement form.
bool ScriptCursor::Integer(const char* what, int64_t min, uint64_t max, uint64_t& bits) {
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
  // The size test keeps a bare "0x" decimal, where it fails at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  const auto result =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // Empty digits catches a lone "-" or "-0x". A run longer than 64 bits gets the range message
  // below instead.
  if (digits.empty() || result.ec == std::errc::invalid_argument ||
      result.ptr != digits.data() + digits.size()) {
    return Fail(start, expected);
  }
  const std::string range =
      std::string(what) + " from " + std::to_string(min) + " to " + std::to_string(max);
  if (result.ec == std::errc::result_out_of_range) return Fail(start, range);
  if (negative) {
    // This is the magnitude a negative may reach. With min = -128 it is 128; with min = INT64_MIN
    // it is 2^63. When min >= 0 it is 0, so "-0" still passes as 0.
    const uint64_t limit = min < 0 ? uint64_t{0} - static_cast<uint64_t>(min) : 0;
    // Negative hex like "-0x10" is refused with the format message rather than the range message.
    if (magnitude > limit || (base == 16)) {
      return Fail(start, base == 16 ? expected : range);
    }
    // For example, "-1" gives bits 0xFFFFFFFFFFFFFFFF.
    bits = uint64_t{0} - magnitude;
  } else {
    if (magnitude > max) return Fail(start, range);
    bits = magnitude;
  }
  return true;
}

// What a field may be, and what the script has instead.
// Hex digits, an even number of them, into `out`.
bool ScriptCursor::HexRun(std::string_view token, size_t at, Bytes& out, const char* what) {
  // Every digit is checked before any byte is appended, so `out` is untouched on failure. The
  // error points at the first bad digit.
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
bool ScriptCursor::Quoted(std::string& out) {
  // The cursor must already sit on the quote; no space is skipped. Unescaped bytes, '#' included,
  // are copied as they are.
  if (pos_ >= line_.size() || line_[pos_] != '"') return Fail(pos_, "a text in double quotes");
  ++pos_;
  while (true) {
    // A missing closing quote is reported at the end of the line.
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
        // \xNN may add any byte, even one that leaves the text invalid UTF-8.
        out += static_cast<char>(HexValue(line_[pos_]) * 16 + HexValue(line_[pos_ + 1]));
        pos_ += 2;
        break;
      }
      case 'u': {
        if (pos_ >= line_.size() || line_[pos_] != '{') return Fail(escapeAt, "\\u{HEX}");
        ++pos_;
        uint32_t cp = 0;
        size_t digits = 0;
        // At most six digits are read. A seventh leaves the cursor short of '}', so the check
        // below fails.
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

}  // namespace replay
