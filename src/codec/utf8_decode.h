// The decoder's own UTF-8 to UTF-16 conversion for the common case: text whose
// characters are all well formed and in the Basic Multilingual Plane. Anything
// else is left to the platform's converter.
#pragma once

#include <cstdint>

namespace codec {

// Converts `n` bytes of UTF-8 into `out` (room for `n` units) when every character
// is well formed and in the Basic Multilingual Plane, and returns the units
// written. Returns -1 for anything else (a malformed sequence, or a character
// beyond U+FFFF); `out` may then hold anything. For well-formed text the
// platform's converter gives the same units, so the result does not depend on
// which converter runs.
//
// Runs of three-byte characters (kana and kanji, the bulk of the game's texts)
// go five at a time through vector instructions where the processor has SSSE3.
int32_t Utf8ToUtf16Bmp(const uint8_t* bytes, int32_t n, char16_t* out);

// The same without vector instructions, whatever the processor: for tests that
// hold both paths to the same results.
int32_t Utf8ToUtf16BmpScalar(const uint8_t* bytes, int32_t n, char16_t* out);

}  // namespace codec
