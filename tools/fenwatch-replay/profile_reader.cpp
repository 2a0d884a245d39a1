// Reading the settings file as the module's reader does; see profile_reader.h
// for the rules.
#include "profile_reader.h"

#include <algorithm>
#include <string_view>

#include "system.h"
#include "text.h"

namespace replay {

namespace {

using Text = std::u16string_view;

// A settings file is a few hundred bytes; anything larger is no settings file.
constexpr size_t kMaxFileBytes = size_t{4} << 20;
// Integers are read through a string buffer of this many units.
constexpr uint32_t kIntBufferUnits = 30;
// What code page 932 turns a double-byte character it does not define into.
constexpr char16_t kAnsiDefaultChar = 0x30FB;
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// One character of UTF-8 at bytes[i], as the Windows converter reads it: a
// byte that starts no sequence is one U+FFFD; a lead byte with fewer bytes
// left than it needs makes the rest one U+FFFD; a byte that is no continuation
// ends the sequence (U+FFFD) and is read afresh; a first continuation byte out
// of the lead's range (overlong, surrogate, beyond U+10FFFF) is taken into
// the U+FFFD.
char32_t NextUtf8(std::string_view bytes, size_t& i) {
  const auto lead = static_cast<unsigned char>(bytes[i++]);
  if (lead < 0x80) return lead;
  size_t need = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  if (bytes.size() - i < need) {
    i = bytes.size();
    return kReplacement;
  }
  for (size_t k = 0; k < need; ++k) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if (next < 0x80 || next > 0xBF) return kReplacement;
    ++i;
    if (k == 0 && (next < low || next > high)) return kReplacement;
    cp = (cp << 6) | (next & 0x3F);
  }
  return cp;
}

std::u16string FromUtf8(std::string_view bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) AppendUtf16(out, NextUtf8(bytes, i));
  return out;
}

std::u16string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {  // an odd last byte is no unit
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    out += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  return out;
}

bool IsCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Code page 932 as the Windows converter reads it: the defined characters
// through the system's table, fixed answers for the bytes it leaves undefined
// (0x80, 0xA0, 0xFD to 0xFF), and an undefined pair as the default character
// with its trail byte (a NUL trail byte and the end of the file stay).
std::u16string FromCp932(std::string_view bytes) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = p[i];
    std::string utf8;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
    } else if (IsCp932Lead(b)) {
      const bool pair = i + 1 < bytes.size() && p[i + 1] != 0;
      if (pair && Cp932CharToUtf8(p + i, 2, utf8)) {
        out += FromUtf8(utf8);
      } else {
        out += kAnsiDefaultChar;
      }
      i += pair ? 2 : 1;
    } else {
      if (b == 0x80) {
        out += char16_t{0x0080};
      } else if (b == 0xA0) {
        out += char16_t{0xF8F0};
      } else if (b >= 0xFD) {
        out += static_cast<char16_t>(0xF8F1 + (b - 0xFD));
      } else if (Cp932CharToUtf8(p + i, 1, utf8)) {
        out += FromUtf8(utf8);
      } else {
        out += kAnsiDefaultChar;
      }
      ++i;
    }
  }
  return out;
}

std::u16string Decode(const std::string& bytes) {
  const std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") return FromUtf8(view.substr(3));
  if (view.substr(0, 2) == "\xFF\xFE") return FromUtf16(view.substr(2), false);
  if (view.substr(0, 2) == "\xFE\xFF") return FromUtf16(view.substr(2), true);
  return FromCp932(view);
}

bool IsSpace(char16_t c) { return c == u'\t' || c == u'\v' || c == u'\f' || c == u' ' || c == 0x1A; }

Text TrimStart(Text t) {
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  return t;
}
Text TrimEnd(Text t) {
  while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
  return t;
}
Text Trim(Text t) { return TrimEnd(TrimStart(t)); }
Text UpToNul(Text t) { return t.substr(0, t.find(u'\0')); }

bool SameName(Text a, Text b) {
  const auto fold = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The value of `key` in the first section named `section`; lines above the
// first section header belong to a section with an empty name.
bool Find(Text text, Text section, Text key, Text& value) {
  bool inSection = section.empty();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    const Text line = Trim(text.substr(at, end - at));
    at = end;
    while (at < text.size() && (text[at] == u'\r' || text[at] == u'\n')) ++at;
    if (line.empty()) continue;
    if (line.front() == u'[') {
      const size_t close = line.rfind(u']');
      if (close != Text::npos && close > 0) {
        if (inSection) return false;  // the section ended
        inSection = SameName(UpToNul(Trim(line.substr(1, close - 1))), section);
        continue;
      }
    }
    if (!inSection) continue;
    const size_t equals = line.find(u'=');
    const Text name = equals == Text::npos ? line : TrimEnd(line.substr(0, equals));
    if (!SameName(UpToNul(name), key)) continue;
    if (equals == Text::npos) return false;
    value = UpToNul(TrimStart(line.substr(equals + 1)));
    return true;
  }
  return false;
}

std::string PathOf(const char16_t* file) {
  std::u16string name(file);
  std::replace(name.begin(), name.end(), u'\\', u'/');
  return Utf8FromUtf16(name);
}

bool ReadFile(const char16_t* file, std::string& bytes) {
  std::string reason;
  return file != nullptr && ReadRegularFile(PathOf(file), kMaxFileBytes, bytes, reason);
}

// A value (or the fallback) into the buffer: at most capacity - 1 units and a
// terminator, one pair of matching quotes taken off. The closing quote goes by
// dropping the last unit copied, and only when the buffer has room for the
// value after its opening quote, as the system's reader does.
uint32_t Copy(Text value, char16_t* buffer, uint32_t capacity) {
  const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                      value.back() == value.front();
  if (quoted) value.remove_prefix(1);
  uint32_t count = static_cast<uint32_t>(std::min<size_t>(value.size(), capacity - 1));
  std::copy_n(value.data(), count, buffer);
  buffer[count] = 0;
  if (quoted && capacity >= value.size() && count > 0) buffer[--count] = 0;
  return count;
}

int32_t ParseInt(Text text) {
  size_t i = 0;
  while (i < text.size() && text[i] <= u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  uint32_t base = 10;
  if (text.size() - i >= 2 && text[i] == u'0') {
    if (text[i + 1] == u'x') base = 16;
    if (text[i + 1] == u'o') base = 8;
    if (text[i + 1] == u'b') base = 2;
    if (base != 10) i += 2;
  }
  uint32_t n = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    uint32_t digit = 99;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (c >= u'a' && c <= u'z') digit = c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') digit = c - u'A' + 10;
    if (digit >= base) break;
    n = n * base + digit;
  }
  return static_cast<int32_t>(negative ? 0u - n : n);
}

}  // namespace

uint32_t ReadProfileString(const char16_t* section, const char16_t* key, const char16_t* fallback,
                           char16_t* buffer, uint32_t capacity, const char16_t* file) {
  if (buffer == nullptr || capacity == 0) return 0;
  Text chosen = fallback != nullptr ? Text(fallback) : Text();
  while (chosen.size() > 1 && chosen.back() == u' ') chosen.remove_suffix(1);
  std::string bytes;
  std::u16string text;
  Text value;
  if (section != nullptr && key != nullptr && ReadFile(file, bytes)) {
    text = Decode(bytes);
    if (Find(text, Trim(Text(section)), Trim(Text(key)), value)) chosen = value;
  }
  return Copy(chosen, buffer, capacity);
}

int32_t ReadProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                       const char16_t* file) {
  char16_t buffer[kIntBufferUnits];
  const uint32_t length = ReadProfileString(section, key, u"", buffer, kIntBufferUnits, file);
  return length == 0 ? fallback : ParseInt(Text(buffer, length));
}

std::u16string Utf16FromUtf8(std::string_view bytes) { return FromUtf8(bytes); }

bool ProfileFileReadable(const char16_t* file) {
  std::string bytes;
  return ReadFile(file, bytes);
}

std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace replay
