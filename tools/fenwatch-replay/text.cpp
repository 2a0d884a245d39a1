// Hex dumps and escaped texts (UTF-8, code page 932, JSON) for the outputs.
#include "text.h"

#include <cstdio>

#include "system.h"

namespace replay {

namespace {

// Indexed by a nibble: for byte 0x3F, kDigits[0x3] is '3' and kDigits[0xF] is 'F'.
constexpr char kDigits[] = "0123456789ABCDEF";

// Always four characters with upper-case hex, e.g. 0x07 becomes "\x07" and 0xFF becomes "\xFF".
void AppendByteEscape(std::string& out, unsigned char b) {
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

// How a text is written out.
enum class Form {
  kQuoted,   // inside "...": every byte exact, one line
  kDisplay,  // for a terminal: quotes as they are, controls escaped
  kClean,    // characters as they are, stray bytes as U+FFFD
};

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// A byte that starts no valid character becomes U+FFFD in the clean form and \xNN in the quoted
// and display forms.
void AppendStray(std::string& out, unsigned char b, Form form) {
  if (form == Form::kClean) {
    out += kReplacement;
  } else {
    AppendByteEscape(out, b);
  }
}

// An ASCII byte, escaped where it would break the quoted one-line form.
void AppendAscii(std::string& out, unsigned char b, Form form) {
  // The clean form passes every ASCII byte through, control bytes included; JsonString escapes
  // those afterwards.
  if (form == Form::kClean) {
    out += static_cast<char>(b);
    return;
  }
  switch (b) {
    case '"':
      // Only the quoted form escapes the quote and the backslash; the display form leaves them as
      // they are.
      out += form == Form::kQuoted ? "\\\"" : "\"";
      return;
    case '\\':
      out += form == Form::kQuoted ? "\\\\" : "\\";
      return;
    // NUL, LF, CR and tab get short escapes in both the quoted and the display form; the other
    // bytes below 0x20 and DEL become \xNN in the default branch.
    case 0: out += "\\0"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      if (b < 0x20 || b == 0x7F) {
        AppendByteEscape(out, b);
      } else {
        out += static_cast<char>(b);
      }
  }
}

// A character of two or more UTF-8 bytes; on a terminal the C1 controls
// (C2 80 to C2 9F) are escaped.
void AppendWide(std::string& out, const char* bytes, size_t n, Form form) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  if (form == Form::kDisplay && n == 2 && p[0] == 0xC2 && p[1] < 0xA0) {
    out += "\\u{";
    out += kDigits[p[1] >> 4];
    out += kDigits[p[1] & 15];
    out += '}';
    return;
  }
  out.append(bytes, n);
}

// Lead bytes of a two-byte character are 81 to 9F and E0 to FC; a trail byte is 40 to FC except
// 7F, so a trail can be an ASCII byte such as '@'.
bool IsCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsCp932Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

}  // namespace

// Returns 0 for ASCII, continuation bytes, C0, C1 and F5 or above. lo and hi narrow only the
// second byte: after E0 it must be at least A0 and after F0 at least 90 (no overlong forms), after
// ED at most 9F (no surrogates), and after F4 at most 8F (nothing past U+10FFFF). E3 83 89 gives
// 3.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  const unsigned char b0 = p[0];
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input returns 0, so the caller treats only its first byte
  // as stray and looks at the next byte on its own.
  if (left < need + 1) return 0;
  for (size_t k = 1; k <= need; ++k) {
    const unsigned char b = p[k];
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return need + 1;
}


std::string Hex(const uint8_t* bytes, size_t size, const std::vector<bool>* masked) {
  std::string out;
  // Two digits and a space for each byte; masked bytes are written as ".." so every column stays
  // two characters wide.
  out.reserve(size * 3);
  for (size_t i = 0; i < size; ++i) {
    if (i > 0) out += ' ';
    // A masked vector shorter than the bytes masks only the positions it covers.
    if (masked != nullptr && i < masked->size() && (*masked)[i]) {
      out += "..";
    } else {
      out += kDigits[bytes[i] >> 4];
      out += kDigits[bytes[i] & 15];
    }
  }
  return out;
}

namespace {

std::string FromUtf8(std::string_view bytes, Form form) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    if (p[i] < 0x80) {
      AppendAscii(out, p[i], form);
      ++i;
      continue;
    }
    // After an invalid sequence only the one byte is consumed, so a valid character starting at
    // the next byte is still found.
    const size_t n = Utf8SequenceLength(p + i, bytes.size() - i);
    if (n == 0) {
      AppendStray(out, p[i], form);
      ++i;
    } else {
      AppendWide(out, bytes.data() + i, n, form);
      i += n;
    }
  }
  return out;
}

std::string FromCp932(std::string_view bytes, Form form) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // Only ASCII, half-width katakana and lead/trail pairs go to the converter; the
  // few single bytes that each system maps its own way are shown as escapes, so
  // both builds print the same.
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      AppendAscii(out, b, form);
      ++i;
      continue;
    }
    std::string utf8;
    // Single bytes A1 to DF go to the converter alone; 80, A0 and FD to FF are neither these nor
    // lead bytes, so they always end up as stray bytes.
    if (b >= 0xA1 && b <= 0xDF && Cp932CharToUtf8(p + i, 1, utf8)) {
      AppendWide(out, utf8.data(), utf8.size(), form);
      ++i;
    } else if (IsCp932Lead(b) && i + 1 < bytes.size() && IsCp932Trail(p[i + 1]) &&
               Cp932CharToUtf8(p + i, 2, utf8)) {
      AppendWide(out, utf8.data(), utf8.size(), form);
      i += 2;
    } else {
      AppendStray(out, b, form);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string QuoteUtf8(std::string_view bytes) { return FromUtf8(bytes, Form::kQuoted); }
std::string QuoteCp932(std::string_view bytes) { return FromCp932(bytes, Form::kQuoted); }
std::string DisplayUtf8(std::string_view bytes) { return FromUtf8(bytes, Form::kDisplay); }
std::string DisplayCp932(std::string_view bytes) { return FromCp932(bytes, Form::kDisplay); }
std::string CleanUtf8(std::string_view bytes) { return FromUtf8(bytes, Form::kClean); }
std::string CleanCp932(std::string_view bytes) { return FromCp932(bytes, Form::kClean); }

std::string JsonString(std::string_view raw) {
  // Cleaning first makes the text valid UTF-8, so bytes of 0x80 and above in it are parts of
  // characters and are copied unchanged by the default branch.
  const std::string text = CleanUtf8(raw);
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", b);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The length follows from the code point's range: U+30C9 is below 0x10000 and gives E3, then 0x80
// | 0x03 = 83, then 0x80 | 0x09 = 89.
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

}  // namespace replay
