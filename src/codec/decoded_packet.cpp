// Packet decoder: received bytes into element records, never reading past the
// length the host gave.
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

#include "codec/codec.h"
#include "codec/utf8_decode.h"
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

// String and Bin records own a buffer; one comparison covers both codes.
bool OwnsBuffer(const PacketElement& record) {
  return static_cast<uint8_t>(record.type - static_cast<uint8_t>(ElementType::kString)) < 2;
}

// Payload bytes of the fixed-width types, indexed by type code.
constexpr int32_t kFixedPayload[] = {0, 1, 2, 4, 8, 4};

// A Float's four bytes, unchanged, as the low 32 bits of a value.
uint32_t ReadFloatBits(const uint8_t* payload) {
  uint32_t bits;
  std::memcpy(&bits, payload, sizeof bits);
  return bits;
}

// The value of the fixed-width element with `code` (1 to 5) whose payload starts
// at `payload`, reading exactly the payload's bytes.
[[gnu::always_inline]] inline uint64_t FixedValueExact(uint8_t code, const uint8_t* payload) {
  switch (static_cast<ElementType>(code)) {
    case ElementType::kByte: return payload[0];
    case ElementType::kShort: return ReadBe16(payload);
    case ElementType::kInt: return ReadBe32(payload);
    case ElementType::kLong: return ReadBe64(payload);
    default: return ReadFloatBits(payload);
  }
}

// Writes a number's type and value into a record of the decoded list, whose
// length the list keeps at 0 (RecordList::SizeForDecode). Type and value each in
// one store, so that a handler reading the value back gets it straight from the
// store in flight. (Fewer, overlapping stores make that read wait until they are
// written out, and measured slower.)
void StoreNumber(PacketElement* record, uint8_t code, uint64_t value) {
  record->type = code;
  record->value = value;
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

// Reads one varint of the body header; one-byte varints, by far the most common,
// take no loop.
inline int32_t ReadHeaderVarint(const uint8_t* packet, int32_t pos, int32_t end, uint32_t& value) {
  if (pos < end && packet[pos] < 0x80) {
    value = packet[pos];
    return 1;
  }
  return ReadVarint(packet, pos, end, value);
}

// Decodes the String or Bin whose type byte is at `at` into `record`, when the
// type byte, the 16-bit count and the count's bytes lie before `end`. Returns the
// position after it, or null when it is cut off by the end (record untouched).
// Throws std::bad_alloc when the buffer cannot be allocated.
[[gnu::noinline]] const uint8_t* DecodeBufferElement(const uint8_t* at, const uint8_t* end,
                                                     PacketElement& record) {
  if (end - at < 3) return nullptr;
  const int32_t n = ReadBe16(at + 1);
  if (end - at - 3 < n) return nullptr;
  record = *at == static_cast<uint8_t>(ElementType::kString) ? StringRecord(at + 3, n)
                                                             : BinRecord(at + 3, n);
  return at + 3 + n;
}

// Empties the records [from, to).
void ZeroRecords(PacketElement* from, PacketElement* to) {
  if (from != to) std::memset(static_cast<void*>(from), 0, static_cast<size_t>(to - from) * sizeof *from);
}

// The most bytes a number takes on the wire, type byte included (a Long).
constexpr ptrdiff_t kLargestNumber = 9;

// Decodes the elements from `at` on into the records [r, lastRecord), each one
// only when it lies wholly before `end`. Returns the end of the records to keep:
// lastRecord when all were filled, or the first record whose element does not lie
// inside. An unknown type code empties the records from its own on, as it does
// not move the position. Before each String or Bin buffer is allocated,
// `buffered` is set to its record, so that the caller knows which records hold
// a buffer, also when an allocation fails and the exception passes on.
//
// This loop is most of the cost of a received packet, so it is written for the
// processor. Each type has its own code, which ends by jumping straight to the
// code of the next element's type through a table of label addresses (a GCC and
// Clang extension): one predicted jump per element, where a switch in a loop
// takes two. A packet of a given opcode has the same layout every time, so the
// jumps are predicted, and as each type moves on by a constant, the processor
// runs ahead to the next element without waiting for this one's loads. (Taking
// the size from a table by the type byte makes every element wait for the one
// before; that measured twice as slow on the 19-element appearance packet.)
// While a number's type byte lies more than 9 bytes before the end, the number
// and the next type byte lie inside whatever the type, so one compare covers
// both; nearer the end each element is measured against it.
PacketElement* DecodeRecords(const uint8_t* at, const uint8_t* const end, PacketElement* r,
                             PacketElement* const lastRecord, PacketElement*& buffered) {
  static const void* const kTypeCode[] = {&&unknown, &&byte, &&short_, &&int_,
                                          &&long_,   &&float_, &&buffer, &&buffer};
  // A number whose type byte lies before `roomy` needs no test against the end.
  // Only `roomy` is kept at hand; the rarer paths work out the end from it. (The
  // body starts at least 15 bytes into the packet, so `roomy` points into it.)
  const uint8_t* const roomy = end - kLargestNumber;
  size_t code;  // the type byte, at the width of the table index

// On to the next element, whose type byte is known to lie inside the packet.
#define FENWATCH_NEXT_ELEMENT()                   \
  if (++r == lastRecord) return lastRecord;       \
  code = *at;                                     \
  if (code >= std::size(kTypeCode)) goto unknown; \
  goto* kTypeCode[code]

  if (r == lastRecord) return lastRecord;
  if (at >= end) return r;
  code = *at;
  if (code >= std::size(kTypeCode)) goto unknown;
  goto* kTypeCode[code];

byte:
  if (at >= roomy) goto near_end;
  StoreNumber(r, static_cast<uint8_t>(ElementType::kByte), at[1]);
  at += 2;
  FENWATCH_NEXT_ELEMENT();
short_:
  if (at >= roomy) goto near_end;
  StoreNumber(r, static_cast<uint8_t>(ElementType::kShort), ReadBe16(at + 1));
  at += 3;
  FENWATCH_NEXT_ELEMENT();
int_:
  if (at >= roomy) goto near_end;
  StoreNumber(r, static_cast<uint8_t>(ElementType::kInt), ReadBe32(at + 1));
  at += 5;
  FENWATCH_NEXT_ELEMENT();
long_:
  if (at >= roomy) goto near_end;
  StoreNumber(r, static_cast<uint8_t>(ElementType::kLong), ReadBe64(at + 1));
  at += 9;
  FENWATCH_NEXT_ELEMENT();
float_:
  if (at >= roomy) goto near_end;
  StoreNumber(r, static_cast<uint8_t>(ElementType::kFloat), ReadFloatBits(at + 1));
  at += 5;
  FENWATCH_NEXT_ELEMENT();
near_end: {
  // A number in the packet's last 9 bytes: measured against the end. Its type is
  // read again rather than kept from the jump, which would cost the other paths.
  const uint8_t* const packetEnd = roomy + kLargestNumber;
  const uint8_t number = *at;
  const int32_t size = kFixedPayload[number];
  if (packetEnd - at - 1 < size) return r;  // cut off by the end
  StoreNumber(r, number, FixedValueExact(number, at + 1));
  at += 1 + size;
  if (at >= packetEnd && r + 1 != lastRecord) return r + 1;
  FENWATCH_NEXT_ELEMENT();
}
buffer:
  buffered = r;
  at = DecodeBufferElement(at, roomy + kLargestNumber, *r);
  if (at == nullptr) return r;  // cut off by the end
  if (at >= roomy + kLargestNumber && r + 1 != lastRecord) return r + 1;
  FENWATCH_NEXT_ELEMENT();
unknown:
  // The position does not move, so this record and every later one are empty.
  ZeroRecords(r, lastRecord);
  return lastRecord;
#undef FENWATCH_NEXT_ELEMENT
}

}  // namespace

DecodedPacket::~DecodedPacket() { ClearDecodedPacket(*this); }

void ClearDecodedPacket(DecodedPacket& object) {
  // Only records below the list's buffer reach can own a buffer; most packets
  // have none, or one near the front.
  const RecordList& list = object.elements;
  const PacketElement* const records = list.data();
  const size_t reach = list.BufferReach();
  for (size_t i = 0; i < reach; ++i) {
    if (OwnsBuffer(records[i])) ReleaseBuffer(records[i]);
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
  // Sized once, to the count. The new records are not zeroed here: each one is
  // written below, or zeroed where decoding stops early, or cut off the list.
  RecordList& list = object.elements;
  PacketElement* const first = list.SizeForDecode(count);
  PacketElement* const last = first + count;
  PacketElement* buffered = nullptr;  // the latest record given a buffer
  PacketElement* kept;
  try {
    kept = DecodeRecords(packet + pos, packet + length, first, last, buffered);
  } catch (...) {
    // No buffer for `buffered`: the records before it keep theirs, it and the
    // rest are empty, so that the next clear releases exactly what was allocated.
    ZeroRecords(buffered, last);
    if (buffered != first) list.NoteBuffer(static_cast<size_t>(buffered - first - 1));
    throw;
  }
  if (buffered != nullptr) list.NoteBuffer(static_cast<size_t>(buffered - first));
  // The list ends before the first element that is not wholly inside the packet.
  // Shrinking does not allocate.
  if (kept != last) list.resize(static_cast<size_t>(kept - first));
}

bool FindElementBytes(const uint8_t* packet, int32_t length, uint32_t index, ElementBytes& out) {
  if (packet == nullptr || length <= static_cast<int32_t>(kHeaderSize)) return false;
  uint32_t ignored = 0;
  const int32_t k1 = ReadHeaderVarint(packet, kHeaderSize, length, ignored);
  if (k1 == 0) return false;
  const int32_t k2 = ReadHeaderVarint(packet, kHeaderSize + k1, length, ignored);
  if (k2 == 0) return false;
  int32_t pos = static_cast<int32_t>(kHeaderSize) + k1 + k2 + 1;
  for (uint32_t i = 0;; ++i) {
    if (pos >= length) return false;
    const uint8_t code = packet[pos];
    int32_t header = 1;
    int32_t size = 0;
    if (code >= static_cast<uint8_t>(ElementType::kByte) &&
        code <= static_cast<uint8_t>(ElementType::kFloat)) {
      size = kFixedPayload[code];
    } else if (code == static_cast<uint8_t>(ElementType::kString) ||
               code == static_cast<uint8_t>(ElementType::kBin)) {
      if (length - pos < 3) return false;
      header = 3;
      size = ReadBe16(packet + pos + 1);
    } else {
      return false;
    }
    if (length - pos - header < size) return false;
    if (i == index) {
      out = ElementBytes{static_cast<ElementType>(code), pos + header, size};
      return true;
    }
    pos += header + size;
  }
}

namespace {
ElementFault g_lastFault{};
}  // namespace

void ThrowElementOutOfRange(uint32_t index, uint32_t count, bool notNumber) {
  g_lastFault = ElementFault{index, count, notNumber};
  throw std::out_of_range("invalid vector<T> subscript");
}

const ElementFault& LastElementFault() { return g_lastFault; }

namespace {
DecodedPacket g_sharedPacket;  // used by one handler at a time, on the host's thread
// Records the shared packet keeps room for between packets: 104 KiB, room for
// any packet up to 8 KiB whatever its element count says, and far more than the
// packets the module handles have elements. Only a larger packet's list is
// given back, and made anew for the next such packet.
constexpr size_t kKeptRecords = 8192;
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
  // The list keeps its storage for the next packet, unless an exceptional packet
  // made it large: a 32-bit game has no memory to spare for what one packet once
  // needed.
  packet_.elements.ReleaseStorageAbove(kKeptRecords);
  packet_.opcode = 0;
  packet_.id = 0;
}

}  // namespace codec
