// The tool's own wire format: encoding a script's PacketDescription into bytes,
// and reading the packets the module injects into their elements.
#include "wire.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "common.h"
#include "text.h"

namespace replay {

namespace {

// Reads `bytes` bytes as one big-endian number, most significant byte first; the caller must make
// sure they are in range. For example, 01 02 with bytes=2 gives 0x0102 = 258.
uint64_t GetBe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Reads a varint of at most 5 bytes at `pos`. False when it runs past the end or
// does not fit in 32 bits.
bool GetVarint(const uint8_t* p, size_t size, size_t& pos, uint32_t& value) {
  // The low 7-bit group comes first and a set top bit means more follow. The shifts 0, 7, 14, 21
  // and 28 allow five bytes, and bits of a fifth byte beyond 32 make v too large. `pos` stays
  // advanced on failure. For example, AC 02 gives 0x2C | 2<<7 = 300.
  uint64_t v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (pos >= size) return false;
    const uint8_t b = p[pos++];
    v |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) {
      if (v > 0xFFFFFFFFu) return false;
      value = static_cast<uint32_t>(v);
      return true;
    }
  }
  return false;
}

std::string Format(const char* format, uint64_t value) {
  char text[32];
  // The value always goes in as unsigned long long, so each format passed here must use an ll
  // conversion.
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
  return text;
}

// Shortest text that reads back as the same float; the same on every platform.
std::string FloatText(uint32_t bits) {
  float f;
  // memcpy takes the float's bits without breaking aliasing rules, and to_chars with no format
  // chooses the shortest text that round-trips.
  std::memcpy(&f, &bits, sizeof f);
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, f);
  return std::string(text, result.ptr);
}

// Payload bytes of the fixed-size types, indexed by wire type 1 to 5. Index 0 is never read
// because ReadWire only indexes kByte to kFloat.
constexpr int kFixedPayload[] = {0, 1, 2, 4, 8, 4};

}  // namespace

namespace {

void PutBe(Bytes& out, uint64_t value, int bytes) {
  // Writes the low `bytes` bytes of value, most significant first.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Mirror of GetVarint: 7 bits at a time, low group first, with 0x80 on every byte but the last.
// 300 gives AC 02, and 0 gives the single byte 00.
void PutVarint(Bytes& out, uint32_t value) {
  while (value > 0x7F) {
    out.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

void PutElement(Bytes& out, const ElementDescription& e) {
  // Raw bytes carry no type byte and reach the default case, so they go into the body exactly as
  // the script gave them.
  if (e.type != kRawBytes) out.push_back(e.type);
  switch (e.type) {
    case kByte: PutBe(out, e.number, 1); break;
    case kShort: PutBe(out, e.number, 2); break;
    case kInt: PutBe(out, e.number, 4); break;
    case kLong: PutBe(out, e.number, 8); break;
    case kFloat:  // little-endian, unlike every other number
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(e.number >> (8 * i)));
      break;
    case kString:
    case kBin:
      // String and Bin put a two-byte count before their bytes, then fall through to the shared
      // copy.
      PutBe(out, e.bytes.size(), 2);
      [[fallthrough]];
    default:
      out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  }
}

}  // namespace

// The body is built apart first so its length is known before the size varint that precedes it. A
// script's size and count, when given, replace the true values, so mismatched headers can be
// produced. With no elements the body is 00 00 00, which makes a 15-byte packet.
Bytes EncodePacket(const PacketDescription& packetDescription) {
  Bytes packet;
  PutBe(packet, packetDescription.opcode, 4);
  PutBe(packet, packetDescription.id, 8);
  // Exactly 12 bytes, which ReadWire reads as a header with no body.
  if (packetDescription.noBody) return packet;
  Bytes body;
  for (const ElementDescription& e : packetDescription.elements) PutElement(body, e);
  PutVarint(packet, packetDescription.size ? *packetDescription.size : static_cast<uint32_t>(body.size()));
  PutVarint(packet, packetDescription.count ? *packetDescription.count : static_cast<uint32_t>(packetDescription.elements.size()));
  packet.push_back(0);
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

WirePacket ReadWire(const uint8_t* p, size_t size) {
  WirePacket packet;
  if (size < kHeaderBytes) {
    packet.problems.push_back("shorter than the header");
    return packet;
  }
  packet.hasHeader = true;
  packet.opcode = static_cast<uint32_t>(GetBe(p, 4));
  packet.id = GetBe(p + 4, 8);
  // A bare header is well formed, so no problem is recorded.
  if (size == kHeaderBytes) return packet;

  size_t pos = kHeaderBytes;
  if (!GetVarint(p, size, pos, packet.declaredSize) ||
      !GetVarint(p, size, pos, packet.declaredCount) || pos >= size) {
    packet.problems.push_back("damaged body header");
    return packet;
  }
  packet.hasBody = true;
  packet.reserved = p[pos++];
  if (packet.reserved != 0) packet.problems.push_back("reserved=" + std::to_string(packet.reserved));

  const size_t elementsStart = pos;
  for (uint32_t i = 0; i < packet.declaredCount; ++i) {
    if (pos >= size) {
      packet.problems.push_back("element " + std::to_string(i) + " missing");
      break;
    }
    WireElement e{p[pos], 0, 0, {}};
    const size_t start = pos++;
    if (e.type >= kByte && e.type <= kFloat) {
      const int n = kFixedPayload[e.type];
      // Comparing against size - pos rather than pos + n cannot overflow; pos <= size holds here
      // because pos < size before the type byte was taken.
      if (size - pos < static_cast<size_t>(n)) {
        packet.problems.push_back("element " + std::to_string(i) + " cut off");
        break;
      }
      e.number = e.type == kFloat ? static_cast<uint64_t>(p[pos]) | uint64_t{p[pos + 1]} << 8 |
                                        uint64_t{p[pos + 2]} << 16 | uint64_t{p[pos + 3]} << 24
                                  : GetBe(p + pos, n);
      pos += static_cast<size_t>(n);
    } else if (e.type == kString || e.type == kBin) {
      // size - pos < 2 is tested first so that size - pos - 2 cannot wrap around.
      if (size - pos < 2 || size - pos - 2 < GetBe(p + pos, 2)) {
        packet.problems.push_back("element " + std::to_string(i) + " cut off");
        break;
      }
      const size_t n = static_cast<size_t>(GetBe(p + pos, 2));
      e.payload = pos + 2;
      e.data.assign(reinterpret_cast<const char*>(p + e.payload), n);
      pos = e.payload + n;
    } else {
      packet.problems.push_back("element " + std::to_string(i) + " has type " +
                                std::to_string(e.type));
      // Going back to the type byte leaves the unknown element out of `pos`.
      pos = start;
      break;
    }
    packet.elements.push_back(std::move(e));
  }
  const size_t used = pos - elementsStart;
  // Both checks run only when nothing was reported yet, so one fault does not set off further
  // complaints.
  if (packet.problems.empty() && used != packet.declaredSize) {
    packet.problems.push_back("declared size " + std::to_string(packet.declaredSize) +
                              ", elements take " + std::to_string(used));
  }
  if (packet.problems.empty() && pos < size) {
    packet.problems.push_back(std::to_string(size - pos) + " bytes after the elements");
  }
  return packet;
}

// Null when fewer elements were read than `i`, which can happen after reading stopped on a
// problem, or when the type differs.
const WireElement* ElementAt(const WirePacket& packet, size_t i, uint8_t type) {
  if (i >= packet.elements.size() || packet.elements[i].type != type) return nullptr;
  return &packet.elements[i];
}

bool IntAt(const WirePacket& p, size_t i, int32_t& value) {
  const WireElement* e = ElementAt(p, i, kInt);
  if (e == nullptr) return false;
  // Going through uint32_t and then int32_t reads the four bytes as two's complement, so
  // 0xFFFFFFFF gives -1.
  value = static_cast<int32_t>(static_cast<uint32_t>(e->number));
  return true;
}

bool LongAt(const WirePacket& p, size_t i, uint64_t& value) {
  const WireElement* e = ElementAt(p, i, kLong);
  if (e == nullptr) return false;
  value = e->number;
  return true;
}

bool ByteIs(const WirePacket& p, size_t i, uint64_t value) {
  const WireElement* e = ElementAt(p, i, kByte);
  return e != nullptr && e->number == value;
}

bool FloatAt(const WirePacket& p, size_t i, float& value) {
  const WireElement* e = ElementAt(p, i, kFloat);
  if (e == nullptr) return false;
  const uint32_t bits = static_cast<uint32_t>(e->number);
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

bool TextAt(const WirePacket& p, size_t i, std::string& text) {
  const WireElement* e = ElementAt(p, i, kString);
  if (e == nullptr) return false;
  text = e->data;
  // Only one trailing NUL is removed: "abc\0" gives "abc", and "abc\0\0" gives "abc\0".
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return true;
}

std::string DescribeWire(const WirePacket& packet) {
  std::string out;
  if (packet.hasHeader) {
    out += OpcodeText(packet.opcode);
    out += Format(" id=0x%016llX", packet.id);
    if (packet.hasBody) {
      // The count shown is the declared one, not the number of elements read.
      out += " [" + std::to_string(packet.declaredCount) + "]";
    } else if (packet.problems.empty()) {
      // Reached only for an exact 12-byte packet; a damaged body header shows its problem instead.
      out += " no body";
    }
  }
  for (const WireElement& e : packet.elements) {
    out += ' ';
    switch (e.type) {
      case kByte: out += "byte:" + std::to_string(e.number); break;
      case kShort: out += "short:" + std::to_string(e.number); break;
      case kInt:
        out += "int:" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(e.number)));
        break;
      case kLong: out += Format("long:0x%016llX", e.number); break;
      case kFloat: out += "float:" + FloatText(static_cast<uint32_t>(e.number)); break;
      case kString: out += "string:\"" + QuoteUtf8(e.data) + "\""; break;
      case kBin:
        out += "bin:";
        // Each byte becomes two uppercase hex digits, so 0x0A gives "0A".
        for (unsigned char b : e.data) out += Format("%02llX", b);
        break;
      default: break;
    }
  }
  for (const std::string& problem : packet.problems) out += " !" + problem;
  // Each part starts with a space, so when there is no header the leading one is dropped.
  if (!out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

}  // namespace replay
