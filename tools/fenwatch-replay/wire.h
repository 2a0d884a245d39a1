// The game's packet layout as fenwatch-replay sees it, written independently of
// the module's codec: an encoder for script packets and a reader for the packets
// the module injects.
//
//   offset size  field
//   0      4     opcode, big-endian
//   4      8     header id, big-endian
//   12     1-5   varint: bytes of all elements
//   ..     1-5   varint: element count
//   ..     1     reserved (0)
//   ..     ..    elements: type byte + payload
//
// Types: 1 Byte (1), 2 Short (2, BE), 3 Int (4, BE), 4 Long (8, BE), 5 Float
// (4, little-endian), 6 String (BE16 count + UTF-8 bytes), 7 Bin (BE16 count +
// bytes). A packet of exactly 12 bytes has no body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace replay {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kHeaderBytes = 12;

enum WireType : uint8_t {
  kByte = 1,
  kShort = 2,
  kInt = 3,
  kLong = 4,
  kFloat = 5,
  kString = 6,
  kBin = 7,
};

// Not a wire type: bytes put into the body as they are, counted as one element.
inline constexpr uint8_t kRawBytes = 0;

// One element of a packet as a script describes it.
struct ElementDescription {
  uint8_t type = kByte;  // kByte to kBin, or kRawBytes
  uint64_t number = 0;   // Byte to Long: the value (two's complement); Float: its 32 bits
  std::string bytes;     // String (closing NUL included when wanted), Bin, raw bytes
};

// A packet as a script describes it: the encoder fills in what is not given.
struct PacketDescription {
  uint32_t opcode = 0;
  uint64_t id = 0;
  std::vector<ElementDescription> elements;
  std::optional<uint32_t> count;  // instead of the number of elements
  std::optional<uint32_t> size;   // instead of the bytes the elements take
  bool noBody = false;            // the 12-byte header only
};

// The packet's bytes. Without elements a packet has the empty body 00 00 00.
Bytes EncodePacket(const PacketDescription& packetDescription);

// One element read back from an injected packet.
struct WireElement {
  uint8_t type;      // 1 to 7
  uint64_t number;   // Byte to Long as read; Float: its 32 bits
  size_t payload;    // offset in the packet of the String/Bin bytes
  std::string data;  // String/Bin bytes
};

struct WirePacket {
  bool hasHeader = false;  // at least 12 bytes
  uint32_t opcode = 0;
  uint64_t id = 0;
  bool hasBody = false;
  uint32_t declaredSize = 0;
  uint32_t declaredCount = 0;
  uint8_t reserved = 0;
  std::vector<WireElement> elements;
  std::vector<std::string> problems;  // ways in which the packet is not well formed
};

// Reads a packet; never reads outside `size` bytes. Anything malformed ends the
// reading and is named in `problems`.
WirePacket ReadWire(const uint8_t* bytes, size_t size);

// Element `i` of a packet, when it is there with type `type`; else null or
// false. Texts without their closing NUL.
const WireElement* ElementAt(const WirePacket& packet, size_t i, uint8_t type);
bool IntAt(const WirePacket& packet, size_t i, int32_t& value);
bool LongAt(const WirePacket& packet, size_t i, uint64_t& value);
bool ByteIs(const WirePacket& packet, size_t i, uint64_t value);
bool FloatAt(const WirePacket& packet, size_t i, float& value);
bool TextAt(const WirePacket& packet, size_t i, std::string& text);

// One line: "0xABCD id=0x... [2] string:\"<SYSTEM>\\0\" ..." plus any problems.
std::string DescribeWire(const WirePacket& packet);

}  // namespace replay
