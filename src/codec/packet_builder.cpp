// Packet builder: element records into one packet in wire form, sized in a first
// pass and written in a second, with a single allocation of the final size.
#include "codec/codec.h"
#include "platform/platform.h"

namespace codec {

namespace {

constexpr uint32_t kMaxWireCount = 0xFFFF;  // 16-bit count of String and Bin

const char16_t* TextOf(const PacketElement& e) {
  return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(e.value));
}

// How a String record goes on the wire: `units` of its text are converted into
// `utf8` bytes, then `count` = utf8 plus an added NUL when the converted units do
// not end in one. An empty text (first unit 0) is the count 1 with one NUL.
struct StringPlan {
  int units;
  int utf8;
  uint32_t count;
};

StringPlan PlanString(const PacketElement& e) {
  const char16_t* text = TextOf(e);
  if (text == nullptr || text[0] == 0 || e.length == 0) return StringPlan{0, 0, 1};
  int units = static_cast<int>(e.length);
  int utf8 = platform::Utf16ToUtf8(text, units, nullptr, 0);
  bool addNul = text[units - 1] != 0;
  if (static_cast<uint32_t>(utf8) + (addNul ? 1 : 0) > kMaxWireCount) {
    // Too long for the 16-bit count: keep the longest prefix that fits with its
    // NUL, never ending between the two halves of a surrogate pair.
    int lo = 0, hi = units;
    while (lo < hi) {
      const int mid = lo + (hi - lo + 1) / 2;
      if (static_cast<uint32_t>(platform::Utf16ToUtf8(text, mid, nullptr, 0)) + 1 <= kMaxWireCount)
        lo = mid;
      else
        hi = mid - 1;
    }
    units = lo;
    if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
    utf8 = units > 0 ? platform::Utf16ToUtf8(text, units, nullptr, 0) : 0;
    addNul = true;
    if (units > 0 && text[units - 1] == 0) addNul = false;
  }
  return StringPlan{units, utf8, static_cast<uint32_t>(utf8) + (addNul ? 1u : 0u)};
}

uint32_t BinCount(const PacketElement& e) {
  return e.length > kMaxWireCount ? kMaxWireCount : e.length;
}

// Bytes the element takes on the wire, type byte included.
uint32_t WireSize(const PacketElement& e) {
  switch (TypeOf(e)) {
    case ElementType::kByte: return 2;
    case ElementType::kShort: return 3;
    case ElementType::kInt: return 5;
    case ElementType::kLong: return 9;
    case ElementType::kFloat: return 5;
    case ElementType::kString: return 3 + PlanString(e).count;
    case ElementType::kBin: return 3 + BinCount(e);
    default: return 0;  // callers pass only codes 1 to 7
  }
}

int WriteVarint(uint8_t* out, uint32_t v) {
  int n = 0;
  while (v > 127) {
    out[n++] = static_cast<uint8_t>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<uint8_t>(v);
  return n;
}

uint8_t* WriteElement(uint8_t* out, const PacketElement& e) {
  switch (TypeOf(e)) {
    case ElementType::kByte:
      *out++ = e.type;
      *out++ = ByteValue(e);
      break;
    case ElementType::kShort:
      *out++ = e.type;
      WriteBe16(out, ShortValue(e));
      out += 2;
      break;
    case ElementType::kInt:
      *out++ = e.type;
      WriteBe32(out, IntValue(e));
      out += 4;
      break;
    case ElementType::kLong:
      *out++ = e.type;
      WriteBe64(out, LongValue(e));
      out += 8;
      break;
    case ElementType::kFloat: {
      // The float's bytes as they lie in memory (little-endian), not swapped.
      *out++ = e.type;
      const uint32_t bits = IntValue(e);
      std::memcpy(out, &bits, 4);
      out += 4;
      break;
    }
    case ElementType::kString: {
      const StringPlan plan = PlanString(e);
      *out++ = e.type;
      WriteBe16(out, static_cast<uint16_t>(plan.count));
      out += 2;
      if (plan.units > 0) {
        platform::Utf16ToUtf8(TextOf(e), plan.units, reinterpret_cast<char*>(out),
                              static_cast<int>(plan.count));
      }
      // The converted terminator, or the added NUL.
      out[plan.count - 1] = 0;
      out += plan.count;
      break;
    }
    case ElementType::kBin: {
      const uint32_t n = BinCount(e);
      *out++ = e.type;
      WriteBe16(out, static_cast<uint16_t>(n));
      out += 2;
      if (n > 0) std::memcpy(out, reinterpret_cast<const void*>(static_cast<uintptr_t>(e.value)), n);
      out += n;
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace

int32_t BuildPacket(const DecodedPacket& object, std::unique_ptr<uint8_t[]>& buffer,
                    uint32_t opcode, uint64_t id, const PacketElement* elements, int32_t count) {
  buffer.reset();
  if (elements == nullptr) {
    elements = object.elements.data();
    count = static_cast<int32_t>(object.elements.size());
  }
  if (count < 0) count = 0;

  uint32_t size = 0;
  for (int32_t i = 0; i < count; ++i) size += WireSize(elements[i]);

  // Body header: size varint, count varint, reserved 0. At most 11 bytes.
  uint8_t bodyHeader[11];
  int headerBytes;
  if (count > 0) {
    headerBytes = WriteVarint(bodyHeader, size);
    headerBytes += WriteVarint(bodyHeader + headerBytes, static_cast<uint32_t>(count));
    bodyHeader[headerBytes++] = 0;
  } else {
    bodyHeader[0] = bodyHeader[1] = bodyHeader[2] = 0;
    headerBytes = 3;
  }

  const uint32_t total = static_cast<uint32_t>(kHeaderSize) + headerBytes + size;
  buffer.reset(new uint8_t[total]);
  uint8_t* out = buffer.get();
  WriteBe32(out, opcode);
  WriteBe64(out + 4, id);
  std::memcpy(out + kHeaderSize, bodyHeader, static_cast<size_t>(headerBytes));
  out += kHeaderSize + headerBytes;
  for (int32_t i = 0; i < count; ++i) out = WriteElement(out, elements[i]);
  return static_cast<int32_t>(total);
}

}  // namespace codec
