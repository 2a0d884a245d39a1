// The game's packet layout: header, body header, element types and the 13-byte
// element record in which decoded elements live and builder input is described.
//
// Packet on the wire (numbers big-endian except Float):
//
//   offset size  field
//   0      4     Opcode, unsigned 32-bit
//   4      4     EntityId, high half
//   8      4     EntityId, low half
//   12     1-5   varint: bytes that all elements occupy (readers skip it)
//   ..     1-5   varint: element count
//   ..     1     reserved, written 0, skipped by readers
//   ..     ..    elements, back to back, no padding
//
// A packet of exactly 12 bytes has no body. A varint holds 7 bits a byte, least
// significant group first, 0x80 set on every byte but the last (300 = AC 02).
//
// Element = type byte + payload:
//
//   code type    payload                                    bytes with type
//   1    Byte    1 byte                                     2
//   2    Short   16-bit big-endian                          3
//   3    Int     32-bit big-endian                          5
//   4    Long    64-bit big-endian, high half first         9
//   5    Float   IEEE single, 4 bytes little-endian         5
//   6    String  16-bit big-endian count n, n bytes UTF-8   3 + n
//   7    Bin     16-bit big-endian count n, n bytes         3 + n
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/elements.h"

namespace codec {

inline constexpr size_t kHeaderSize = 12;

// The EntityId of server-wide announcements and of injected light columns.
inline constexpr uint64_t kBroadcastId = protocol::kBroadcastId;

// Type codes 1 Byte to 7 Bin, and 0 for the empty record of an unknown code.
using ElementType = protocol::ElementType;

// One element in memory. Exactly 13 bytes, packed: arrays of records are laid out
// 13 bytes apart, and builder callers fill such arrays directly.
//
//   offset size field
//   0      1    type   ElementType code
//   1      8    value  the number in machine byte order, or a buffer address
//   9      4    length units of a String (its 0 terminator counted) or bytes of a Bin
//
// Byte, Short, Int and Float use only the low bits of value that their width needs.
// A String's value is the address of UTF-16 units ending in one 0 unit; a Bin's
// the address of its bytes. A DecodedPacket owns the buffers of its records; in an
// array given to the builder they stay the caller's.
#pragma pack(push, 1)
struct PacketElement {
  uint8_t type;
  uint64_t value;
  uint32_t length;
};
#pragma pack(pop)

static_assert(sizeof(PacketElement) == 13, "element record is 13 bytes");
static_assert(offsetof(PacketElement, type) == 0);
static_assert(offsetof(PacketElement, value) == 1);
static_assert(offsetof(PacketElement, length) == 9);
static_assert(alignof(PacketElement) == 1);

// ---- Big-endian reads and writes of fixed widths -------------------------------

inline uint16_t ReadBe16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint64_t ReadBe64(const uint8_t* p) {
  return (uint64_t{ReadBe32(p)} << 32) | ReadBe32(p + 4);
}

inline void WriteBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void WriteBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline void WriteBe64(uint8_t* p, uint64_t v) {
  WriteBe32(p, static_cast<uint32_t>(v >> 32));
  WriteBe32(p + 4, static_cast<uint32_t>(v));
}

// Bytes of a number element of `type`, its type byte included; 0 for a String,
// a Bin or no type, whose size is not fixed.
constexpr size_t NumberElementBytes(ElementType type) {
  switch (type) {
    case ElementType::kByte: return 2;
    case ElementType::kShort: return 3;
    case ElementType::kInt: return 5;
    case ElementType::kLong: return 9;
    case ElementType::kFloat: return 5;
    default: return 0;
  }
}

// Bytes of a packet whose elements are numbers of the types of `layout`, with a
// body of fewer than 128 bytes (its body header is then 3 bytes).
template <size_t N>
constexpr size_t NumbersPacketBytes(const ElementType (&layout)[N]) {
  size_t body = 0;
  for (ElementType type : layout) body += NumberElementBytes(type);
  return kHeaderSize + 3 + body;
}

// The header's Opcode; the caller guarantees 4 readable bytes.
inline uint32_t PacketOpcode(const uint8_t* packet) { return ReadBe32(packet); }

// The header's EntityId: the word at offset 4 is the high half, the one at 8 the
// low half. The caller guarantees 12 readable bytes.
inline uint64_t PacketEntityId(const uint8_t* packet) { return ReadBe64(packet + 4); }

inline uint32_t HighHalf(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
inline uint32_t LowHalf(uint64_t id) { return static_cast<uint32_t>(id); }

// ---- Reading and filling records -----------------------------------------------

inline ElementType TypeOf(const PacketElement& e) { return static_cast<ElementType>(e.type); }

// A record that holds a number: Byte, Short, Int, Long or Float. A String or Bin
// record holds a buffer's address, which differs from run to run and between
// builds, and an empty record (an element the decoder could not read) holds
// nothing: neither is ever a number. Handlers read numbers only through this
// test (ScopedDecode::NumberAt), so no output can depend on an address.
inline bool HoldsNumber(const PacketElement& e) {
  return static_cast<uint8_t>(e.type - 1u) < 5u;  // codes 1 to 5
}

// Numbers by width, taken from the low bits of value: a Byte where an Int
// belongs reads as that byte. Callers first make sure the record HoldsNumber.
inline uint8_t ByteValue(const PacketElement& e) { return static_cast<uint8_t>(e.value); }
inline uint16_t ShortValue(const PacketElement& e) { return static_cast<uint16_t>(e.value); }
inline uint32_t IntValue(const PacketElement& e) { return static_cast<uint32_t>(e.value); }
inline int32_t SignedIntValue(const PacketElement& e) {
  return static_cast<int32_t>(static_cast<uint32_t>(e.value));
}
inline uint64_t LongValue(const PacketElement& e) { return e.value; }
inline float FloatValue(const PacketElement& e) {
  const uint32_t bits = static_cast<uint32_t>(e.value);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A String record's text: units including the 0 terminator.
struct TextRef {
  const char16_t* text;
  uint32_t length;  // units, terminator counted
};

// Units of `text` before its first 0 unit, looking at no more than `most` units:
// the length of a text that need not end within its buffer.
inline uint32_t TextUnits(const char16_t* text, uint32_t most) {
  uint32_t units = 0;
  while (units < most && text[units] != 0) ++units;
  return units;
}

// The text of a String record, or false when the record is not a String: a number
// is never taken for a text address.
inline bool StringValue(const PacketElement& e, TextRef& out) {
  if (TypeOf(e) != ElementType::kString) return false;
  out.text = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(e.value));
  out.length = e.length;
  return out.text != nullptr && out.length > 0;
}

inline PacketElement MakeNumber(ElementType type, uint64_t value) {
  return PacketElement{static_cast<uint8_t>(type), value, 0};
}
inline PacketElement MakeByte(uint8_t v) { return MakeNumber(ElementType::kByte, v); }
inline PacketElement MakeInt(int32_t v) {
  return MakeNumber(ElementType::kInt, static_cast<uint32_t>(v));
}
inline PacketElement MakeLong(uint64_t v) { return MakeNumber(ElementType::kLong, v); }
inline PacketElement MakeFloat(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return MakeNumber(ElementType::kFloat, bits);
}
// `length` counts the terminator when the text has one within it.
inline PacketElement MakeString(const char16_t* text, uint32_t length) {
  return PacketElement{static_cast<uint8_t>(ElementType::kString),
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)), length};
}

}  // namespace codec
