// UTF-8 <-> UTF-16 and code page 932 <-> UTF-16 conversion for platforms
// without the Win32 converters.
#include "platform/utf_convert.h"

#include <algorithm>
#include <array>

#include "platform/cp932_table.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads the character that starts at src[i] and advances i past the bytes it
// takes. Well-formed UTF-8 (the byte sequences of the Unicode standard, table
// 3-7) gives its code point. Anything else gives U+FFFD, taking bytes as the
// Windows converter (MultiByteToWideChar, code page 65001) takes them, so that
// a malformed text converts to the same units on both builds:
//   - a byte that starts no sequence (a continuation byte, C0, C1, F5 to FF) is
//     one U+FFFD;
//   - a lead byte with fewer bytes after it than its sequence needs turns all
//     that is left of the text into one U+FFFD, whatever those bytes are;
//   - a byte that is no continuation byte ends the sequence before it and is
//     read afresh;
//   - a first continuation byte out of the lead byte's range (an overlong form,
//     a surrogate, a value beyond U+10FFFF) is taken into the lead byte's U+FFFD.
char32_t DecodeUtf8(const unsigned char* src, int length, int& i) {
  const unsigned char lead = src[i++];
  if (lead < 0x80) return lead;
  int need;
  char32_t point;
  unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1; point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2; point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3; point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return kReplacement;
  }
  if (length - i < need) {
    i = length;
    return kReplacement;
  }
  for (int k = 0; k < need; ++k) {
    const unsigned char next = src[i];
    if (next < 0x80 || next > 0xBF) return kReplacement;  // next is not consumed
    ++i;
    if (k == 0 && (next < low || next > high)) return kReplacement;
    point = (point << 6) | (next & 0x3F);
  }
  return point;
}

}  // namespace

int ConvertUtf8ToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
  if (src == nullptr || srcLength <= 0 || dstCapacity < 0) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(src);
  int written = 0;
  for (int i = 0; i < srcLength;) {
    const char32_t cp = DecodeUtf8(bytes, srcLength, i);
    const int units = cp >= 0x10000 ? 2 : 1;
    if (dstCapacity > 0) {
      if (written + units > dstCapacity) return 0;
      if (units == 1) {
        dst[written] = static_cast<char16_t>(cp);
      } else {
        const char32_t v = cp - 0x10000;
        dst[written] = static_cast<char16_t>(0xD800 + (v >> 10));
        dst[written + 1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      }
    }
    written += units;
  }
  return written;
}

int ConvertUtf16ToUtf8(const char16_t* src, int srcLength, char* dst, int dstCapacity) {
  if (src == nullptr || srcLength <= 0 || dstCapacity < 0) return 0;
  int written = 0;
  for (int i = 0; i < srcLength; ++i) {
    char32_t cp = src[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < srcLength && src[i + 1] >= 0xDC00 &&
        src[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    unsigned char out[4];
    int n;
    if (cp < 0x80) {
      out[0] = static_cast<unsigned char>(cp); n = 1;
    } else if (cp < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F)); n = 2;
    } else if (cp < 0x10000) {
      out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F)); n = 3;
    } else {
      out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F)); n = 4;
    }
    if (dstCapacity > 0) {
      if (written + n > dstCapacity) return 0;
      for (int k = 0; k < n; ++k) dst[written + k] = static_cast<char>(out[k]);
    }
    written += n;
  }
  return written;
}

namespace {

// The bytes of every UTF-16 unit (below 0x100 one byte, else lead << 8 |
// trail), made from the table once: a single byte that reads as the unit, else
// the last pair in byte order that does, else "?"; then the exceptions, which
// the table keeps for every unit where Windows writes something else.
class Cp932EncodingMap {
 public:
  Cp932EncodingMap() {
    bytes_.fill(static_cast<uint16_t>(cp932::kDefaultByte));
    for (int lead = 0; lead < 256; ++lead) {
      if (!cp932::IsLeadByte(static_cast<unsigned char>(lead))) continue;
      for (int trail = cp932::kFirstTrail; trail <= cp932::kLastTrail; ++trail) {
        const char16_t unit = cp932::PairUnit(static_cast<unsigned char>(lead),
                                              static_cast<unsigned char>(trail));
        if (unit != cp932::kDefaultUnit) bytes_[unit] = static_cast<uint16_t>((lead << 8) | trail);
      }
    }
    for (int b = 0; b < 256; ++b) {
      if (!cp932::IsLeadByte(static_cast<unsigned char>(b))) bytes_[cp932::kSingleBytes[b]] = static_cast<uint16_t>(b);
    }
    for (size_t i = 0; i < cp932::kEncodeExceptionCount; ++i) {
      bytes_[cp932::kEncodeExceptions[i].unit] = cp932::kEncodeExceptions[i].bytes;
    }
  }
  uint16_t operator[](char16_t unit) const { return bytes_[unit]; }

 private:
  std::array<uint16_t, 0x10000> bytes_;
};

const Cp932EncodingMap& EncodingMap() {
  static const Cp932EncodingMap map;
  return map;
}

}  // namespace

int ConvertUtf16ToCp932(const char16_t* src, int srcLength, char* dst, int dstCapacity) {
  if (src == nullptr || srcLength <= 0 || dstCapacity < 0) return 0;
  const Cp932EncodingMap& map = EncodingMap();
  int written = 0;
  for (int i = 0; i < srcLength; ++i) {
    const uint16_t bytes = map[src[i]];
    const int n = bytes < 0x100 ? 1 : 2;
    if (dstCapacity > 0) {
      if (written + n > dstCapacity) return 0;
      if (n == 2) dst[written] = static_cast<char>(bytes >> 8);
      dst[written + n - 1] = static_cast<char>(bytes & 0xFF);
    }
    written += n;
  }
  return written;
}

int ConvertCp932ToUtf16(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
  if (src == nullptr || srcLength <= 0 || dstCapacity < 0) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(src);
  int written = 0;
  for (int i = 0; i < srcLength;) {
    const unsigned char b = bytes[i++];
    char16_t unit = cp932::kSingleBytes[b];
    if (cp932::IsLeadByte(b) && i < srcLength && bytes[i] != 0) {
      unit = cp932::PairUnit(b, bytes[i++]);
    }
    if (dstCapacity > 0) {
      if (written >= dstCapacity) return 0;
      dst[written] = unit;
    }
    ++written;
  }
  return written;
}

std::string Utf16ToUtf8String(const char16_t* text) {
  const int length = static_cast<int>(std::char_traits<char16_t>::length(text));
  std::string out(static_cast<size_t>(ConvertUtf16ToUtf8(text, length, nullptr, 0)), '\0');
  if (!out.empty()) ConvertUtf16ToUtf8(text, length, out.data(), static_cast<int>(out.size()));
  return out;
}

std::string ToPosixPath(const char16_t* name) {
  std::string path = Utf16ToUtf8String(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace platform
