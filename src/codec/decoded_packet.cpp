// Packet decoder: received bytes into element records, never reading past the
// length the host gave.
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

#include "codec/codec.h"
#include "platform/platform.h"

namespace codec {

namespace {

// Reads a varint at packet[pos, end) as a 32-bit number. Groups beyond the 32nd
// bit are dropped. Returns the bytes it spans, or 0 when it runs past `end`.
int32_t ReadVarint(const uint8_t* packet, int32_t pos, int32_t end, uint32_t& value) {
  uint64_t v = 0;
  int shift = 0;
  for (int32_t p = pos; p < end; ++p) {
    const uint8_t b = packet[p];
    if (shift < 32) v |= uint64_t{b & 0x7Fu} << shift;
    shift += 7;
    if ((b & 0x80) == 0) {
      value = static_cast<uint32_t>(v);
      return p - pos + 1;
    }
  }
  return 0;
}

void ReleaseBuffer(const PacketElement& record) {
  switch (TypeOf(record)) {
    case ElementType::kString:
      delete[] reinterpret_cast<char16_t*>(static_cast<uintptr_t>(record.value));
      break;
    case ElementType::kBin:
      delete[] reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(record.value));
      break;
    default:
      break;
  }
}

// String and Bin records own a buffer; one test covers both codes.
bool OwnsBuffer(const PacketElement& record) {
  return static_cast<uint8_t>(record.type - static_cast<uint8_t>(ElementType::kString)) < 2;
}

// Payload bytes of the fixed-width types, indexed by type code.
constexpr int32_t kFixedPayload[] = {0, 1, 2, 4, 8, 4};

// The value of the fixed-width element with `code` (1 to 5) whose payload starts
// at `payload`, reading exactly the payload's bytes.
uint64_t FixedValueExact(uint8_t code, const uint8_t* payload) {
  switch (static_cast<ElementType>(code)) {
    case ElementType::kByte: return payload[0];
    case ElementType::kShort: return ReadBe16(payload);
    case ElementType::kInt: return ReadBe32(payload);
    case ElementType::kLong: return ReadBe64(payload);
    default: {
      // Float: the four bytes pass unchanged into the low 32 bits of value.
      uint32_t bits;
      std::memcpy(&bits, payload, sizeof bits);
      return bits;
    }
  }
}

// Writes a number's record: type, value and length each in one store, so that a
// handler reading the value back gets it straight from the store in flight.
// (Fewer, overlapping stores make that read wait until they are written out.)
void StoreNumber(PacketElement* record, uint8_t code, uint64_t value) {
  *record = PacketElement{code, value, 0};
}

// Decodes numbers from `at` on into `record` and the records after it, while
// records remain and each number lies wholly before `end`. Stops at anything
// else: a String, a Bin, an unknown code, a number cut off by the end, or the end
// itself. Returns where it stopped; `record` is the next record to fill.
//
// One branch per type, each moving on by a constant: the processor predicts the
// types (a packet of a given opcode has the same layout every time) and runs
// ahead to the next element at once. Taking the size from a table by the type
// byte instead makes every element wait for the load of the one before; that
// measured twice as slow on the 19-element appearance packet.
const uint8_t* DecodeNumbers(const uint8_t* at, const uint8_t* end, PacketElement*& record,
                             PacketElement* lastRecord) {
  PacketElement* r = record;
  for (; r != lastRecord && at < end; ++r) {
    const uint8_t code = *at;
    const ptrdiff_t left = end - at;  // bytes from the type byte to the end
    switch (static_cast<ElementType>(code)) {
      case ElementType::kByte:
        if (left < 2) goto stop;
        StoreNumber(r, code, at[1]);
        at += 2;
        break;
      case ElementType::kShort:
        if (left < 3) goto stop;
        StoreNumber(r, code, ReadBe16(at + 1));
        at += 3;
        break;
      case ElementType::kInt:
        if (left < 5) goto stop;
        StoreNumber(r, code, ReadBe32(at + 1));
        at += 5;
        break;
      case ElementType::kLong:
        if (left < 9) goto stop;
        StoreNumber(r, code, ReadBe64(at + 1));
        at += 9;
        break;
      case ElementType::kFloat: {
        if (left < 5) goto stop;
        // The four bytes pass unchanged into the low 32 bits of value.
        uint32_t bits;
        std::memcpy(&bits, at + 1, sizeof bits);
        StoreNumber(r, code, bits);
        at += 5;
        break;
      }
      default:
        goto stop;
    }
  }
stop:
  record = r;
  return at;
}

bool IsContinuation(uint32_t b) { return (b & 0xC0) == 0x80; }

// Converts `n` bytes of UTF-8 into `out` (room for `n` units) when every character
// is well formed and in the Basic Multilingual Plane, and returns the units
// written. Returns -1 for anything else (a malformed sequence, or a character
// beyond U+FFFF), which the platform's converter then handles with its own rules.
// For well-formed text both give the same units, so the result does not depend on
// the path taken.
int32_t Utf8ToUtf16Bmp(const uint8_t* bytes, int32_t n, char16_t* out) {
  char16_t* const start = out;
  const uint8_t* const end = bytes + n;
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

// The record of a String of `n` UTF-8 bytes at `bytes`: one buffer of UTF-16 units
// ending in one 0 unit. A text that ends in a NUL byte keeps that as its
// terminator; any other gets one added.
PacketElement StringRecord(const uint8_t* bytes, int32_t n) {
  // UTF-8 never gives more UTF-16 units than it has bytes (malformed bytes
  // included: each becomes at most one U+FFFD), so n + 1 units always suffice and
  // the text is converted once, straight into its buffer.
  auto* text = new char16_t[static_cast<size_t>(n) + 1];
  int32_t units = 0;
  if (n > 0) {
    units = Utf8ToUtf16Bmp(bytes, n, text);
    if (units < 0) {
      units = platform::Utf8ToUtf16(reinterpret_cast<const char*>(bytes), n, text, n);
    }
  }
  if (n == 0 || bytes[n - 1] != 0) ++units;  // room for the terminator
  text[units - 1] = 0;
  return PacketElement{static_cast<uint8_t>(ElementType::kString),
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)),
                       static_cast<uint32_t>(units)};
}

PacketElement BinRecord(const uint8_t* bytes, int32_t n) {
  auto* copy = new uint8_t[static_cast<size_t>(n)];
  if (n > 0) std::memcpy(copy, bytes, static_cast<size_t>(n));
  return PacketElement{static_cast<uint8_t>(ElementType::kBin),
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(copy)),
                       static_cast<uint32_t>(n)};
}

// Up to this many records, the empty list is sized by copying empty records from
// a constant block rather than by resize(): libstdc++'s resize writes the first new
// record field by field and then copies it into the others, and reading back
// what was just written in pieces stalls the processor (about 10 ns for 19
// records, 2.5 ns this way). Same result, same capacity: one sizing per packet,
// no allocation once the list has its capacity.
constexpr uint32_t kEmptyBlockRecords = 64;
constexpr PacketElement kEmptyRecords[kEmptyBlockRecords] = {};

void SizeRecordList(std::vector<PacketElement>& list, uint32_t count) {
  if (count <= kEmptyBlockRecords) {
    list.insert(list.end(), kEmptyRecords, kEmptyRecords + count);
  } else {
    list.resize(count);
  }
}

// Reads one varint of the body header; one-byte varints, by far the most common,
// take no loop.
inline int32_t ReadHeaderVarint(const uint8_t* packet, int32_t pos, int32_t end, uint32_t& value) {
  if (pos < end && packet[pos] < 0x80) {
    value = packet[pos];
    return 1;
  }
  return ReadVarint(packet, pos, end, value);
}

}  // namespace

DecodedPacket::~DecodedPacket() { ClearDecodedPacket(*this); }

void ClearDecodedPacket(DecodedPacket& object) {
  const PacketElement* record = object.elements.data();
  const PacketElement* const end = record + object.elements.size();
  // Only Strings and Bins own a buffer. Four records are tested at a time, as
  // most packets have none: the buffers are still released in list order.
  for (; end - record >= 4; record += 4) {
    // Bitwise on purpose: one branch for the four tests.
    if ((int{OwnsBuffer(record[0])} | int{OwnsBuffer(record[1])} | int{OwnsBuffer(record[2])} |
         int{OwnsBuffer(record[3])}) != 0) {
      for (int k = 0; k < 4; ++k) {
        if (OwnsBuffer(record[k])) ReleaseBuffer(record[k]);
      }
    }
  }
  for (; record != end; ++record) {
    if (OwnsBuffer(*record)) ReleaseBuffer(*record);
  }
  object.elements.clear();  // keeps the capacity for the next packet
}

int32_t DecodeElement(const uint8_t* packet, int32_t length, int32_t pos, PacketElement& record) {
  if (pos < 0 || pos >= length) return -1;
  const uint8_t code = packet[pos];
  const int32_t available = length - pos - 1;  // payload bytes inside the packet
  PacketElement filled{code, 0, 0};

  switch (static_cast<ElementType>(code)) {
    case ElementType::kByte:
    case ElementType::kShort:
    case ElementType::kInt:
    case ElementType::kLong:
    case ElementType::kFloat: {
      const int32_t size = kFixedPayload[code];
      if (available < size) return -1;
      filled.value = FixedValueExact(code, packet + pos + 1);
      record = filled;
      return size + 1;
    }
    case ElementType::kString:
    case ElementType::kBin: {
      if (available < 2) return -1;
      const int32_t n = ReadBe16(packet + pos + 1);
      if (available - 2 < n) return -1;
      const uint8_t* bytes = packet + pos + 3;
      record = code == static_cast<uint8_t>(ElementType::kString) ? StringRecord(bytes, n)
                                                                  : BinRecord(bytes, n);
      return n + 3;
    }
    default:
      // Not an element type: an empty record that does not move the position.
      record = PacketElement{0, 0, 0};
      return 0;
  }
}

void DecodePacket(DecodedPacket& object, const uint8_t* packet, int32_t length, uint32_t cap) {
  if (!object.elements.empty()) ClearDecodedPacket(object);
  if (packet == nullptr || length < static_cast<int32_t>(kHeaderSize)) {
    // Too short for a header: carries nothing.
    object.opcode = 0;
    object.id = 0;
    return;
  }
  object.opcode = PacketOpcode(packet);
  object.id = PacketEntityId(packet);
  if (length == static_cast<int32_t>(kHeaderSize)) return;

  // Body header: element bytes length (skipped), element count, reserved byte.
  uint32_t ignored = 0;
  const int32_t k1 = ReadHeaderVarint(packet, kHeaderSize, length, ignored);
  if (k1 == 0) return;
  uint32_t count = 0;
  const int32_t k2 = ReadHeaderVarint(packet, kHeaderSize + k1, length, count);
  if (k2 == 0) return;
  int32_t pos = static_cast<int32_t>(kHeaderSize) + k1 + k2 + 1;
  if (pos >= length) return;

  // Every element needs at least its type byte inside the packet, so the bytes
  // that remain bound the list before it is sized.
  if (count > cap) count = cap;
  const auto room = static_cast<uint32_t>(length - pos);
  if (count > room) count = room;
  SizeRecordList(object.elements, count);  // every record starts empty (type 0)

  PacketElement* const first = object.elements.data();
  PacketElement* record = first;
  PacketElement* const lastRecord = first + count;
  const uint8_t* at = packet + pos;
  const uint8_t* const end = packet + length;
  for (;;) {
    at = DecodeNumbers(at, end, record, lastRecord);
    if (record == lastRecord) return;
    if (at >= end) break;  // no byte left for another element
    const uint8_t code = *at;
    if (code == static_cast<uint8_t>(ElementType::kString) ||
        code == static_cast<uint8_t>(ElementType::kBin)) {
      // Type byte, 16-bit count, then the count's bytes, all inside the packet.
      if (end - at < 3) break;
      const int32_t n = ReadBe16(at + 1);
      if (end - at - 3 < n) break;
      *record = code == static_cast<uint8_t>(ElementType::kString) ? StringRecord(at + 3, n)
                                                                   : BinRecord(at + 3, n);
      at += n + 3;
      ++record;
    } else if (static_cast<uint8_t>(code - 1) < 5) {
      break;  // a number cut off by the end
    } else {
      // An unknown type code does not move the position, so every record from
      // here on would be empty: they already are.
      return;
    }
  }
  // The list ends before the first element that is not wholly inside the packet.
  // Shrinking does not allocate.
  object.elements.resize(static_cast<size_t>(record - first));
}

void ThrowElementOutOfRange() { throw std::out_of_range("invalid vector<T> subscript"); }

namespace {
DecodedPacket g_sharedPacket;  // used by one handler at a time, on the host's thread
}  // namespace

DecodedPacket& SharedDecodedPacket() { return g_sharedPacket; }

ScopedDecode::ScopedDecode(const uint8_t* packet, int32_t length, uint32_t cap)
    : packet_(g_sharedPacket) {
  if (length == 0) return;
  try {
    DecodePacket(packet_, packet, length, cap);
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    ClearDecodedPacket(packet_);
    packet_.opcode = 0;
    packet_.id = 0;
    throw;
  }
}

ScopedDecode::~ScopedDecode() {
  ClearDecodedPacket(packet_);
  packet_.opcode = 0;
  packet_.id = 0;
}

}  // namespace codec
