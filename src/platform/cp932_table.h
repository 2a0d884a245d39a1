// Code page 932 as the Windows converters read and write it, as data: the
// single bytes, the double-byte map and the UTF-16 units whose bytes the maps
// do not give (best fit, and duplicates written with an earlier pair). The data
// (cp932_table.cpp) is written by scripts/cp932-table from what Windows answers;
// the converters that use it are in utf_convert.h. Data only: the replay tool
// reads it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::cp932 {

// What a lead byte becomes when no valid pair follows it, and what an
// undefined pair becomes: KATAKANA MIDDLE DOT, which is also the pair 81 45.
inline constexpr char16_t kDefaultUnit = 0x30FB;
inline constexpr uint16_t kDefaultUnitPair = 0x8145;
// What a UTF-16 unit without bytes of its own becomes.
inline constexpr char kDefaultByte = '?';

// Lead bytes: 81 to 9F and E0 to FC. A pair's second byte runs from 40 to FC.
inline constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline constexpr int kLeadByteCount = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
inline constexpr unsigned char kFirstTrail = 0x40;
inline constexpr unsigned char kLastTrail = 0xFC;
inline constexpr int kTrailCount = kLastTrail - kFirstTrail + 1;

// Row of a lead byte in kDoubleBytes.
inline constexpr int LeadRow(unsigned char lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 0x1F; }

// Each single byte alone; a lead byte alone is kDefaultUnit.
extern const char16_t kSingleBytes[256];
// Each lead byte with each byte from kFirstTrail to kLastTrail after it;
// undefined pairs are kDefaultUnit.
extern const char16_t kDoubleBytes[kLeadByteCount][kTrailCount];

// A unit and its bytes: below 0x100 one byte, else lead << 8 | trail.
struct EncodeException {
  char16_t unit;
  uint16_t bytes;
};
// In the order of the units.
extern const EncodeException kEncodeExceptions[];
extern const size_t kEncodeExceptionCount;

// The UTF-16 unit of the pair `lead`, `trail`; kDefaultUnit when undefined.
// `lead` is a lead byte.
inline char16_t PairUnit(unsigned char lead, unsigned char trail) {
  if (trail < kFirstTrail || trail > kLastTrail) return kDefaultUnit;
  return kDoubleBytes[LeadRow(lead)][trail - kFirstTrail];
}

// Whether the pair is a character of the code page (undefined pairs read as
// kDefaultUnit too, but are none).
inline bool IsDefinedPair(unsigned char lead, unsigned char trail) {
  return PairUnit(lead, trail) != kDefaultUnit || ((lead << 8) | trail) == kDefaultUnitPair;
}

}  // namespace platform::cp932
