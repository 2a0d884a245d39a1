// Linux stand-in for the Win32 profile service (GetPrivateProfileIntW and
// GetPrivateProfileStringW): the same answers from the same INI file.
//
// The file is read whole on every call and never cached: the module reads a
// handful of keys only when the game asks it to reload its settings.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/utf_convert.h"

namespace platform {

namespace {

using Text = std::u16string_view;

// A settings file is a few hundred bytes. Anything larger than this is not one,
// and is treated as missing instead of being read into memory.
constexpr size_t kMaxProfileBytes = size_t{4} << 20;

// Integers are read through a string buffer of this many units, so a longer
// value is cut before it is parsed.
constexpr uint32_t kIntBufferUnits = 30;

// What a double-byte character that code page 932 does not define becomes.
constexpr char16_t kAnsiDefaultChar = 0x30FB;  // KATAKANA MIDDLE DOT

size_t Length(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// ---- Characters and names ------------------------------------------------------

// The whitespace that is trimmed around section names, keys and values: the
// Unicode space characters, and Ctrl-Z, which old editors leave at the end of
// a text file.
bool IsProfileSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x1A || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

Text TrimStart(Text text) {
  while (!text.empty() && IsProfileSpace(text.front())) text.remove_prefix(1);
  return text;
}

Text TrimEnd(Text text) {
  while (!text.empty() && IsProfileSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Names and values are C strings once parsed: a NUL inside one ends it.
Text CutAtNul(Text text) { return text.substr(0, text.find(u'\0')); }

// Lower case for the comparison of names. Besides ASCII, the two letters whose
// lower case is an ASCII letter are folded, so that no name written in other
// letters can match an ASCII name differently; other letters compare exactly.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + (u'a' - u'A'));
  if (c == 0x0130) return u'i';  // LATIN CAPITAL LETTER I WITH DOT ABOVE
  if (c == 0x212A) return u'k';  // KELVIN SIGN
  return c;
}

bool EqualNoCase(Text a, Text b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

// ---- Reading and decoding the file ---------------------------------------------

// The module names its file with backslashes, relative to the current directory.
bool ToPosixPath(const char16_t* file, std::string& path) {
  const int length = static_cast<int>(std::min<size_t>(Length(file), 4096));
  const int size = ConvertUtf16ToUtf8(file, length, nullptr, 0);
  if (size <= 0) return false;
  path.assign(static_cast<size_t>(size), '\0');
  ConvertUtf16ToUtf8(file, length, path.data(), size);
  std::replace(path.begin(), path.end(), '\\', '/');
  return true;
}

// The whole file; false when it is missing, not a regular file, unreadable or
// larger than kMaxProfileBytes.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uint64_t>(info.st_size) <= kMaxProfileBytes;
  if (ok) {
    // Read until the end rather than trusting st_size: the file may be
    // growing, and then the cap still holds.
    bytes.resize(kMaxProfileBytes + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = ok && got <= kMaxProfileBytes;
    bytes.resize(ok ? got : 0);
  }
  close(fd);
  return ok;
}

bool IsAnsiLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Code page 932 the way the Windows converter reads it. iconv knows every
// defined character; for the rest the Windows table has fixed answers: single
// bytes 0x80, 0xA0 and 0xFD to 0xFF map to U+0080 and private-use characters,
// and an undefined double-byte pair becomes the code page's default character.
bool DecodeAnsi(const std::string& bytes, std::u16string& text) {
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  text.reserve(bytes.size());
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char out[4096];
    char* outPtr = out;
    size_t outLeft = sizeof out;
    const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    for (const char* p = out; p + 1 < outPtr; p += 2) {
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                           (static_cast<unsigned char>(p[1]) << 8)));
    }
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ or EINVAL: `in` is at a character iconv cannot convert.
    const unsigned char lead = static_cast<unsigned char>(*in);
    size_t used = 1;
    char16_t unit;
    if (IsAnsiLeadByte(lead)) {
      unit = kAnsiDefaultChar;
      if (inLeft >= 2) used = 2;
    } else if (lead == 0x80) {
      unit = 0x0080;
    } else if (lead == 0xA0) {
      unit = 0xF8F0;
    } else if (lead >= 0xFD) {
      unit = static_cast<char16_t>(0xF8F1 + (lead - 0xFD));
    } else {
      unit = kAnsiDefaultChar;
    }
    text.push_back(unit);
    in += used;
    inLeft -= used;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return true;
}

void DecodeUtf16(const std::string& bytes, bool bigEndian, std::u16string& text) {
  // A trailing odd byte is no unit and is dropped.
  text.reserve(bytes.size() / 2);
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
}

// The file as UTF-16. A byte-order mark picks UTF-8, UTF-16LE or UTF-16BE;
// without one the file is ANSI (code page 932). UTF-16 without a mark is not
// recognised, as on Windows.
bool DecodeProfileText(const std::string& bytes, std::u16string& text) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    const int length = static_cast<int>(bytes.size() - 3);
    const int units = ConvertUtf8ToUtf16(bytes.data() + 3, length, nullptr, 0);
    text.resize(static_cast<size_t>(units));
    if (units > 0) ConvertUtf8ToUtf16(bytes.data() + 3, length, text.data(), units);
    return true;
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    DecodeUtf16(bytes, false, text);
    return true;
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    DecodeUtf16(bytes, true, text);
    return true;
  }
  return DecodeAnsi(bytes, text);
}

// ---- Finding a key -------------------------------------------------------------

enum class Lookup : uint8_t {
  kNoFile,     // the file is missing, too large or unreadable
  kNoKey,      // the file has no such section, or the section no such key
  kNoValue,    // the key is there on a line without '='
  kValue,      // the key is there with a value (possibly empty)
};

// Searches `text` line by line. Only the first section of the name counts, and
// in it only the first line of the key. Lines are separated by CR, LF or any
// run of them; surrounding spaces are trimmed. A line "[name]" starts a section
// (the name runs to the last ']', and the rest of the line is ignored); every
// other non-empty line is a key, "key = value" or just "key". Comments need no
// rule of their own: ";Mark=1" is the key ";Mark", which nobody asks for.
Lookup FindValue(Text text, Text section, Text key, Text& value) {
  // Lines above the first header form a section with an empty name.
  bool inSection = section.empty();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    const Text line = TrimEnd(TrimStart(text.substr(pos, end - pos)));
    pos = end;
    while (pos < text.size() && (text[pos] == u'\n' || text[pos] == u'\r')) ++pos;
    if (line.empty()) continue;

    if (line.front() == u'[') {
      const size_t close = line.rfind(u']');
      if (close != Text::npos && close > 0) {
        if (inSection) return Lookup::kNoKey;
        inSection = EqualNoCase(CutAtNul(line.substr(1, close - 1)), section);
        continue;
      }
      // Without a closing bracket the line is an ordinary key line.
    }
    if (!inSection) continue;

    const size_t equals = line.find(u'=');
    const Text name = equals == Text::npos ? line : TrimEnd(line.substr(0, equals));
    if (!EqualNoCase(CutAtNul(name), key)) continue;
    if (equals == Text::npos) return Lookup::kNoValue;
    value = CutAtNul(TrimStart(line.substr(equals + 1)));
    return Lookup::kValue;
  }
  return Lookup::kNoKey;
}

Lookup FindInFile(const char16_t* file, const char16_t* section, const char16_t* key, Text& value,
                  std::u16string& text) {
  std::string path;
  std::string bytes;
  if (!ToPosixPath(file, path) || !ReadWholeFile(path, bytes) || !DecodeProfileText(bytes, text)) {
    return Lookup::kNoFile;
  }
  // The caller's names are trimmed like the file's.
  return FindValue(text, TrimEnd(TrimStart(Text(section, Length(section)))),
                   TrimEnd(TrimStart(Text(key, Length(key)))), value);
}

// ---- Handing out the answer ----------------------------------------------------

// At most capacity - 1 units and a terminator (capacity > 0).
uint32_t CopyCut(Text source, char16_t* buffer, uint32_t capacity) {
  const size_t count = std::min<size_t>(source.size(), capacity - 1);
  std::copy_n(source.data(), count, buffer);
  buffer[count] = 0;
  return static_cast<uint32_t>(count);
}

// A value, or a fallback used in its place, loses a pair of matching quotes
// ("..." or '...') around it. The closing quote is removed by dropping the last
// unit copied, and only when the buffer has room for the value without its
// opening quote: so a value exactly one unit too long for the buffer loses its
// last character as well, and a longer one keeps the quote's absence to chance
// of the cut. Windows does the same, and the module must read what it reads.
uint32_t CopyEntry(Text value, char16_t* buffer, uint32_t capacity) {
  const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                      value.back() == value.front();
  if (quoted) value.remove_prefix(1);
  uint32_t count = CopyCut(value, buffer, capacity);
  if (quoted && capacity >= value.size() && count > 0) buffer[--count] = 0;
  return count;
}

uint32_t ReadString(const char16_t* section, const char16_t* key, const char16_t* fallback,
                    char16_t* buffer, uint32_t capacity, const char16_t* file) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = 0;
  // A fallback loses its trailing spaces (not other whitespace), all but one.
  Text fallbackText = fallback != nullptr ? Text(fallback, Length(fallback)) : Text();
  while (fallbackText.size() > 1 && fallbackText.back() == u' ') fallbackText.remove_suffix(1);
  if (section == nullptr || key == nullptr || file == nullptr) {
    return CopyCut(fallbackText, buffer, capacity);
  }
  Text value;
  std::u16string text;
  switch (FindInFile(file, section, key, value, text)) {
    case Lookup::kNoFile:
      return CopyEntry(fallbackText, buffer, capacity);
    case Lookup::kNoKey:
    case Lookup::kNoValue:
      return CopyEntry(fallbackText, buffer, capacity);
    case Lookup::kValue:
      return CopyEntry(value, buffer, capacity);
  }
  return 0;
}

// Optional blanks and sign, then digits until the first that does not belong.
// A "0x", "0o" or "0b" prefix (lower case only) picks base 16, 8 or 2. The
// value wraps around in 32 bits instead of saturating.
int32_t ParseProfileInt(Text text) {
  size_t i = 0;
  while (i < text.size() && text[i] <= u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  uint32_t base = 10;
  if (text.size() - i >= 2 && text[i] == u'0') {
    if (text[i + 1] == u'x') base = 16;
    if (text[i + 1] == u'o') base = 8;
    if (text[i + 1] == u'b') base = 2;
    if (base != 10) i += 2;
  }
  uint32_t total = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    uint32_t digit = 99;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (c >= u'a' && c <= u'z') digit = c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') digit = c - u'A' + 10;
    if (digit >= base) break;
    total = total * base + digit;
  }
  return static_cast<int32_t>(negative ? 0u - total : total);
}

}  // namespace

int32_t ReadProfileInt(const char16_t* section, const char16_t* key, int32_t fallback,
                       const char16_t* file) {
  try {
    // An empty value reads as missing, not as 0.
    char16_t buffer[kIntBufferUnits];
    const uint32_t length = ReadString(section, key, u"", buffer, kIntBufferUnits, file);
    if (length == 0) return fallback;
    return ParseProfileInt(Text(buffer, length));
  } catch (...) {
    return fallback;  // out of memory: as if the file were missing
  }
}

uint32_t ReadProfileString(const char16_t* section, const char16_t* key,
                           const char16_t* fallback, char16_t* buffer, uint32_t capacity,
                           const char16_t* file) {
  try {
    return ReadString(section, key, fallback, buffer, capacity, file);
  } catch (...) {
    // Out of memory: as if the file were missing.
    if (buffer == nullptr || capacity == 0) return 0;
    const Text text = fallback != nullptr ? Text(fallback, Length(fallback)) : Text();
    return CopyCut(text, buffer, capacity);
  }
}

}  // namespace platform
