// Packet decoder: received bytes into element records, never reading past the
// length the host gave.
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

// Payload bytes of the fixed-width types, indexed by type code.
constexpr int32_t kFixedPayload[] = {0, 1, 2, 4, 8, 4};

}  // namespace

DecodedPacket::~DecodedPacket() { ClearDecodedPacket(*this); }

void ClearDecodedPacket(DecodedPacket& object) {
  for (const PacketElement& record : object.elements) ReleaseBuffer(record);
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
      const uint8_t* payload = packet + pos + 1;
      switch (static_cast<ElementType>(code)) {
        case ElementType::kByte: filled.value = payload[0]; break;
        case ElementType::kShort: filled.value = ReadBe16(payload); break;
        case ElementType::kInt: filled.value = ReadBe32(payload); break;
        case ElementType::kLong: filled.value = ReadBe64(payload); break;
        default: {
          // Float: the four bytes pass unchanged into the low 32 bits of value.
          uint32_t bits;
          std::memcpy(&bits, payload, sizeof bits);
          filled.value = bits;
          break;
        }
      }
      record = filled;
      return size + 1;
    }
    case ElementType::kString: {
      if (available < 2) return -1;
      const int32_t n = ReadBe16(packet + pos + 1);
      if (available - 2 < n) return -1;
      const char* bytes = reinterpret_cast<const char*>(packet + pos + 3);
      int32_t units = n > 0 ? platform::Utf8ToUtf16(bytes, n, nullptr, 0) : 0;
      if (n == 0 || bytes[n - 1] != 0) ++units;  // room for the terminator
      auto* text = new char16_t[static_cast<size_t>(units)];
      if (n > 0) platform::Utf8ToUtf16(bytes, n, text, units);
      text[units - 1] = 0;
      filled.value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text));
      filled.length = static_cast<uint32_t>(units);
      record = filled;
      return n + 3;
    }
    case ElementType::kBin: {
      if (available < 2) return -1;
      const int32_t n = ReadBe16(packet + pos + 1);
      if (available - 2 < n) return -1;
      auto* bytes = new uint8_t[static_cast<size_t>(n)];
      if (n > 0) std::memcpy(bytes, packet + pos + 3, static_cast<size_t>(n));
      filled.value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(bytes));
      filled.length = static_cast<uint32_t>(n);
      record = filled;
      return n + 3;
    }
    default:
      // Not an element type: an empty record that does not move the position.
      record = PacketElement{0, 0, 0};
      return 0;
  }
}

void DecodePacket(DecodedPacket& object, const uint8_t* packet, int32_t length, uint32_t cap) {
  ClearDecodedPacket(object);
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
  const int32_t k1 = ReadVarint(packet, kHeaderSize, length, ignored);
  if (k1 == 0) return;
  uint32_t count = 0;
  const int32_t k2 = ReadVarint(packet, kHeaderSize + k1, length, count);
  if (k2 == 0) return;
  int32_t pos = static_cast<int32_t>(kHeaderSize) + k1 + k2 + 1;
  if (pos >= length) return;

  // Every element needs at least its type byte inside the packet, so the bytes
  // that remain bound the list before it is sized.
  if (count > cap) count = cap;
  const auto room = static_cast<uint32_t>(length - pos);
  if (count > room) count = room;
  object.elements.resize(count, PacketElement{0, 0, 0});

  for (uint32_t i = 0; i < count; ++i) {
    const int32_t advance = DecodeElement(packet, length, pos, object.elements[i]);
    if (advance < 0) {
      // The element runs past the end: the list ends before it. Shrinking does
      // not allocate.
      object.elements.resize(i);
      return;
    }
    pos += advance;
  }
}

const PacketElement& ElementAt(const DecodedPacket& object, uint32_t index) {
  if (index >= object.elements.size()) throw std::out_of_range("invalid vector<T> subscript");
  return object.elements[index];
}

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
