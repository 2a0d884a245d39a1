// UTF-8 to UTF-16 for well-formed text in the Basic Multilingual Plane.
#include "codec/utf8_decode.h"

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#define FENWATCH_HAVE_SSSE3_PATH 1
#endif

#include "codec/packet_format.h"

namespace codec {

namespace {

bool IsContinuation(uint32_t b) { return (b & 0xC0) == 0x80; }

// Converts [bytes, end) into `out` one character at a time; returns the units
// written, or -1 (see Utf8ToUtf16Bmp).
int32_t ConvertScalar(const uint8_t* bytes, const uint8_t* const end, char16_t* out) {
  char16_t* const start = out;
  while (bytes < end) {
    // Runs of three-byte characters (kana and kanji, the bulk of the game's
    // texts), each read as one word while four bytes are there.
    while (end - bytes >= 4) {
      const uint32_t word = ReadBe32(bytes);
      if ((word & 0xF0C0C000u) != 0xE0808000u) break;
      const uint32_t cp = (word >> 12 & 0xF000u) | (word >> 10 & 0x0FC0u) | (word >> 8 & 0x3Fu);
      const uint32_t top = cp & 0xF800u;
      if (top == 0 || top == 0xD800u) return -1;  // over-long, or a surrogate
      *out++ = static_cast<char16_t>(cp);
      bytes += 3;
    }
    if (bytes >= end) break;
    const uint32_t b0 = bytes[0];
    if (b0 < 0x80) {
      *out++ = static_cast<char16_t>(b0);
      bytes += 1;
    } else if ((b0 & 0xF0) == 0xE0) {
      // The last three-byte character, with fewer than four bytes left.
      if (end - bytes < 3) return -1;
      const uint32_t b1 = bytes[1];
      const uint32_t b2 = bytes[2];
      if (!IsContinuation(b1) || !IsContinuation(b2)) return -1;
      const uint32_t cp = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
      if (cp < 0x800 || (cp & 0xF800) == 0xD800) return -1;  // over-long, surrogate
      *out++ = static_cast<char16_t>(cp);
      bytes += 3;
    } else if ((b0 & 0xE0) == 0xC0) {
      if (end - bytes < 2) return -1;
      const uint32_t b1 = bytes[1];
      if (!IsContinuation(b1)) return -1;
      const uint32_t cp = (b0 & 0x1F) << 6 | (b1 & 0x3F);
      if (cp < 0x80) return -1;  // over-long
      *out++ = static_cast<char16_t>(cp);
      bytes += 2;
    } else {
      return -1;  // a four-byte character, or not a lead byte
    }
  }
  return static_cast<int32_t>(out - start);
}

#if defined(FENWATCH_HAVE_SSSE3_PATH)

// Converts the text's leading run of three-byte characters five at a time (15 of
// 16 bytes loaded), while 16 bytes remain, into `out`. Returns the bytes
// converted, a multiple of 15 (each 15 giving 5 units), for the scalar loop to go
// on from; or -1 when a character is over-long or a surrogate (the text is then
// not converted).
//
// `out` has room for `n` units, and a block is converted only while 16 bytes
// remain, so the 8-unit store, of which 5 units count, stays inside it.
[[gnu::target("ssse3")]] int32_t ConvertThreeByteRuns(const uint8_t* const text, int32_t n,
                                                      char16_t* const out) {
  // Byte i of a block of five characters: lead 1110xxxx at 0, 3, 6, 9, 12,
  // continuation 10xxxxxx elsewhere; byte 15 is not looked at.
  const __m128i shapeMask = _mm_setr_epi8(
      '\xF0', '\xC0', '\xC0', '\xF0', '\xC0', '\xC0', '\xF0', '\xC0', '\xC0', '\xF0', '\xC0', '\xC0',
      '\xF0', '\xC0', '\xC0', 0);
  const __m128i shape = _mm_setr_epi8('\xE0', '\x80', '\x80', '\xE0', '\x80', '\x80', '\xE0', '\x80',
                                      '\x80', '\xE0', '\x80', '\x80', '\xE0', '\x80', '\x80', 0);
  // 16-bit lanes: lead << 8 | first continuation, and the second continuation.
  const __m128i leadAndFirst = _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 13, 12, -1, -1, -1, -1, -1, -1);
  const __m128i second = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
  const __m128i leadBits = _mm_set1_epi16(0x0F00);
  const __m128i sixBits = _mm_set1_epi16(0x003F);
  const __m128i topFive = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogates = _mm_set1_epi16(static_cast<short>(0xD800));
  int32_t done = 0;  // bytes converted
  for (; n - done >= 16; done += 15) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + done));
    const __m128i matches = _mm_cmpeq_epi8(_mm_and_si128(block, shapeMask), shape);
    if (_mm_movemask_epi8(matches) != 0xFFFF) break;
    const __m128i high = _mm_shuffle_epi8(block, leadAndFirst);
    const __m128i low = _mm_shuffle_epi8(block, second);
    const __m128i units = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(high, leadBits), 4),
                     _mm_slli_epi16(_mm_and_si128(high, sixBits), 6)),
        _mm_and_si128(low, sixBits));
    // Over-long (below U+0800) or a surrogate: top five bits 00000 or 11011.
    const __m128i top = _mm_and_si128(units, topFive);
    const __m128i bad = _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                                     _mm_cmpeq_epi16(top, surrogates));
    if ((_mm_movemask_epi8(bad) & 0x03FF) != 0) return -1;  // lanes 0 to 4
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done / 3), units);
  }
  return done;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#endif

}  // namespace

int32_t Utf8ToUtf16Bmp(const uint8_t* bytes, int32_t n, char16_t* out) {
#if defined(FENWATCH_HAVE_SSSE3_PATH)
  if (n >= 16 && HasSsse3()) {
    const int32_t done = ConvertThreeByteRuns(bytes, n, out);
    if (done < 0) return -1;
    const int32_t units = done / 3;
    if (n - done == 1 && bytes[done] < 0x80) {
      // One ASCII byte left, most often the text's closing NUL.
      out[units] = bytes[done];
      return units + 1;
    }
    const int32_t rest = ConvertScalar(bytes + done, bytes + n, out + units);
    return rest < 0 ? -1 : units + rest;
  }
#endif
  return ConvertScalar(bytes, bytes + n, out);
}

int32_t Utf8ToUtf16BmpScalar(const uint8_t* bytes, int32_t n, char16_t* out) {
  return ConvertScalar(bytes, bytes + n, out);
}

}  // namespace codec
