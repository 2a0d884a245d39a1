// Packets in the game's wire format, written byte by byte for the tests, the
// benchmarks and the fuzz targets. Independent of the module's codec, so a fault
// in the module's builder cannot hide the same fault in its reader, and free of
// module headers, so the Windows timing host (which only loads the DLL) uses it too.
//
//   offset  size  field
//   0       4     opcode, big-endian
//   4       8     entity id, big-endian
//   12      1-5   varint (7 bits a byte, low group first): bytes of all elements
//   ..      1-5   varint: element count
//   ..      1     reserved, 0
//   ..            elements: a type code, then the value
// A packet without elements may stop after the id.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace fenwatch_wire {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Be(uint64_t value, int bytes);  // big-endian, the low `bytes` bytes
Bytes Varint(uint32_t value);

// Elements, each its type code and value. Numbers are big-endian except Float,
// whose 4 bytes are little-endian (as the client keeps it in memory).
Bytes B(uint8_t v);   // Byte
Bytes S(uint16_t v);  // Short
Bytes I(int64_t v);   // Int: the low 32 bits, so 0xFFFFFFFF and -1 are the same
Bytes L(uint64_t v);  // Long
Bytes F(float v);     // Float
// A String of these UTF-8 bytes, with a closing NUL unless `nul` is false.
Bytes T(const std::string& utf8, bool nul = true);
// UTF-8 of UTF-16 units taken one by one (no surrogate pairs: the texts of the
// tests and benchmarks are of the Basic Multilingual Plane), for T().
std::string Utf8Of(std::u16string_view text);
Bytes X(const Bytes& raw);  // Bin

// Opcode and id alone: a packet without elements, as the client gets 0x001F.
Bytes Header(uint32_t opcode, uint64_t id);

// A whole packet; `count` overrides the element count in the body header.
Bytes Packet(uint32_t opcode, uint64_t id, const std::vector<Bytes>& elements, int64_t count = -1);

// The packets that start a session: 0x001F (settings are read), then 0x0030 (own
// character `ownId`, named Hero on server Fen) and 0x4E23 (confirmed), after
// which appearances are watched.
Bytes SettingsPacket();
Bytes CharacterInfoPacket(uint64_t ownId);
Bytes CharacterConfirmPacket(uint64_t ownId);

}  // namespace fenwatch_wire
