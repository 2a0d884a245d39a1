// UTF-8 <-> UTF-16 conversion for platforms without the Win32 converters.
#include "platform/utf_convert.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point starting at src[i]; advances i past what was consumed.
// Follows the well-formed byte sequences of the Unicode standard (table 3-7);
// anything else yields U+FFFD after the longest valid prefix.
char32_t DecodeUtf8(const unsigned char* src, int length, int& i) {
  const unsigned char b0 = src[i++];
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1; cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2; cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3; cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return kReplacement;
  }
  for (int k = 0; k < need; ++k) {
    if (i >= length) return kReplacement;
    const unsigned char b = src[i];
    const unsigned char min = (k == 0) ? lo : 0x80;
    const unsigned char max = (k == 0) ? hi : 0xBF;
    if (b < min || b > max) return kReplacement;  // b is not consumed
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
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

}  // namespace platform
