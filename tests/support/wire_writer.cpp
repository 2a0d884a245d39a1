// The element and packet writers; see wire_writer.h for the layout.
#include "wire_writer.h"

#include <cstring>

namespace fenwatch_wire {

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Be(uint64_t value, int bytes) {
  Bytes out;
  // The most significant of the low `bytes` bytes comes first; Be(0x1234, 4) gives 00 00 12 34,
  // and higher bytes are dropped.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

Bytes Varint(uint32_t value) {
  Bytes out;
  // Low seven bits first, with the high bit marking that more follow. For example, 300 (0x12C)
  // gives 0xAC then 0x02, and 0 to 127 take one byte.
  for (; value > 127; value >>= 7) out.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
  out.push_back(static_cast<uint8_t>(value));
  return out;
}

Bytes B(uint8_t v) { return {1, v}; }
Bytes S(uint16_t v) { return Cat({{2}, Be(v, 2)}); }
// Casting to uint32_t keeps the low 32 bits, so I(-1) and I(0xFFFFFFFF) both give 03 FF FF FF FF.
Bytes I(int64_t v) { return Cat({{3}, Be(static_cast<uint32_t>(v), 4)}); }
Bytes L(uint64_t v) { return Cat({{4}, Be(v, 8)}); }
Bytes F(float v) {
  uint32_t bits;
  // memcpy takes the float's bit pattern. The shifts below then emit it low byte first, whatever
  // the host's byte order.
  std::memcpy(&bits, &v, 4);
  return {5, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
          static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
}
Bytes T(const std::string& utf8, bool nul) {
  Bytes raw(utf8.begin(), utf8.end());
  if (nul) raw.push_back(0);
  // The length counts the NUL: T("Hero") gives 06 00 05, then 'H' 'e' 'r' 'o' 00.
  return Cat({{6}, Be(raw.size(), 2), raw});
}
Bytes X(const Bytes& raw) { return Cat({{7}, Be(raw.size(), 2), raw}); }

Bytes Header(uint32_t opcode, uint64_t id) { return Cat({Be(opcode, 4), Be(id, 8)}); }

Bytes Packet(uint32_t opcode, uint64_t id, const std::vector<Bytes>& elements, int64_t count) {
  Bytes body;
  for (const Bytes& e : elements) body.insert(body.end(), e.begin(), e.end());
  // A negative count means the number of elements written. Any other count is written as given, so
  // a packet can claim more or fewer elements than it holds.
  const auto n = static_cast<uint32_t>(count < 0 ? static_cast<int64_t>(elements.size()) : count);
  // The body-length varint counts only the element bytes, not the count varint or the reserved 0.
  return Cat({Header(opcode, id), Varint(static_cast<uint32_t>(body.size())), Varint(n), {0}, body});
}

Bytes SettingsPacket() { return Header(0x001F, 0); }

Bytes CharacterInfoPacket(uint64_t ownId) {
  // I(0) pads indexes 3 to 8, so the own id is always the tenth element.
  std::vector<Bytes> e = {B(1), T("Hero"), T("Fen")};
  while (e.size() < 9) e.push_back(I(0));
  e.push_back(L(ownId));
  return Packet(0x0030, ownId, e);
}

Bytes CharacterConfirmPacket(uint64_t ownId) { return Packet(0x4E23, ownId, {B(1), L(ownId)}); }

// Each UTF-16 unit is encoded on its own in one to three bytes. A surrogate unit therefore becomes
// three bytes of its own rather than a four-byte pair.
std::string Utf8Of(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    const uint32_t c = unit;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace fenwatch_wire
