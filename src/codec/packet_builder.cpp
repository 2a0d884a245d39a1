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

// UTF-8 bytes of `units` UTF-16 units, or -1 when a surrogate is among them.
// Without surrogates the encoding has no choices to make, so it is done here in
// one pass; text with surrogates (paired or not) goes to the platform's converter,
// whose rules for unpaired halves it keeps.
int Utf8LengthWithoutSurrogates(const char16_t* text, int units) {
  int bytes = 0;
  for (int i = 0; i < units; ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return -1;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// Writes `units` UTF-16 units that hold no surrogate as UTF-8.
uint8_t* WriteUtf8WithoutSurrogates(const char16_t* text, int units, uint8_t* out) {
  for (int i = 0; i < units; ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      *out++ = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<uint8_t>(0xC0 | (c >> 6));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<uint8_t>(0xE0 | (c >> 12));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// How a String record goes on the wire: `units` of its text are converted into
// `utf8` bytes, then `count` = utf8 plus an added NUL when the converted units do
// not end in one. An empty text (first unit 0) is the count 1 with one NUL.
// `direct`: the text has no surrogate, so it is written without the platform.
struct StringPlan {
  int units;
  int utf8;
  uint32_t count;
  bool direct;
};

StringPlan PlanString(const PacketElement& e) {
  const char16_t* text = TextOf(e);
  if (text == nullptr || text[0] == 0 || e.length == 0) return StringPlan{0, 0, 1, true};
  int units = static_cast<int>(e.length);
  int utf8 = Utf8LengthWithoutSurrogates(text, units);
  const bool direct = utf8 >= 0;
  if (!direct) utf8 = platform::Utf16ToUtf8(text, units, nullptr, 0);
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
  return StringPlan{units, utf8, static_cast<uint32_t>(utf8) + (addNul ? 1u : 0u), direct};
}

uint32_t BinCount(const PacketElement& e) {
  return e.length > kMaxWireCount ? kMaxWireCount : e.length;
}

// Bytes a record other than a String takes on the wire, type byte included.
uint32_t WireSizeOfNonString(const PacketElement& e) {
  switch (TypeOf(e)) {
    case ElementType::kByte: return 2;
    case ElementType::kShort: return 3;
    case ElementType::kInt: return 5;
    case ElementType::kLong: return 9;
    case ElementType::kFloat: return 5;
    case ElementType::kBin: return 3 + BinCount(e);
    default: return 0;  // callers pass only codes 1 to 7
  }
}

// The plans of the first Strings of a packet, made while it is sized and used
// again while it is written, so that a text is measured once; any further ones
// are planned again when written.
struct StringPlans {
  static constexpr int kKept = 8;
  StringPlan kept[kKept];
  int count = 0;  // plans kept
  int next = 0;   // the writing pass's next String

  uint32_t Size(const PacketElement& e) {
    const StringPlan plan = PlanString(e);
    if (count < kKept) kept[count++] = plan;
    return 3 + plan.count;
  }
  StringPlan Next(const PacketElement& e) {
    const int index = next++;
    return index < count ? kept[index] : PlanString(e);
  }
};

int WriteVarint(uint8_t* out, uint32_t v) {
  int n = 0;
  while (v > 127) {
    out[n++] = static_cast<uint8_t>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<uint8_t>(v);
  return n;
}

// Writes one element; a String by its plan from the sizing pass.
uint8_t* WriteElement(uint8_t* out, const PacketElement& e, StringPlans& plans) {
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
      const StringPlan plan = plans.Next(e);
      *out++ = e.type;
      WriteBe16(out, static_cast<uint16_t>(plan.count));
      out += 2;
      if (plan.units > 0) {
        if (plan.direct) {
          WriteUtf8WithoutSurrogates(TextOf(e), plan.units, out);
        } else {
          platform::Utf16ToUtf8(TextOf(e), plan.units, reinterpret_cast<char*>(out),
                                static_cast<int>(plan.count));
        }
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

  StringPlans plans;
  uint32_t size = 0;
  for (int32_t i = 0; i < count; ++i) {
    const PacketElement& e = elements[i];
    size += TypeOf(e) == ElementType::kString ? plans.Size(e) : WireSizeOfNonString(e);
  }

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
  for (int32_t i = 0; i < count; ++i) out = WriteElement(out, elements[i], plans);
  return static_cast<int32_t>(total);
}

}  // namespace codec
