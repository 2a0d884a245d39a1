// Packet builder: element records into one packet in wire form, sized in a first
// pass and written in a second, into one buffer of the final size: a new heap
// block, or a PacketBuffer that keeps packets of ordinary size off the heap.
#include <new>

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
  union Slot {
    Slot() {}
    StringElement plan;
  };
  Slot kept[kKept];
  int count = 0;  // plans kept
  int next = 0;   // the writing pass's next String

  uint32_t Size(const PacketElement& e) {
    const StringElement plan(TextOf(e), e.length);
    if (count < kKept) new (&kept[count++].plan) StringElement(plan);
    return plan.WireBytes();
  }
  uint8_t* Write(uint8_t* out, const PacketElement& e) {
    const int index = next++;
    if (index < count) return kept[index].plan.Write(out);
    return StringElement(TextOf(e), e.length).Write(out);
  }
};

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
    case ElementType::kString:
      out = plans.Write(out, e);
      break;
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

// A packet sized and ready to be written: its body header and the plans of its
// first Strings.
struct PacketPlan {
  const PacketElement* elements;
  int32_t count;
  uint8_t bodyHeader[11];  // size varint, count varint, reserved 0: at most 11 bytes
  int headerBytes;
  StringPlans strings;
  uint32_t total;
};

// The size pass: `plan.total` is the packet's length.
void PlanPacket(PacketPlan& plan, const PacketElement* elements, int32_t count) {
  if (count < 0) count = 0;
  plan.elements = elements;
  plan.count = count;
  uint32_t size = 0;
  for (int32_t i = 0; i < count; ++i) {
    const PacketElement& e = elements[i];
    size += TypeOf(e) == ElementType::kString ? plan.strings.Size(e) : WireSizeOfNonString(e);
  }
  if (count > 0) {
    plan.headerBytes = WriteVarint(plan.bodyHeader, size);
    plan.headerBytes +=
        WriteVarint(plan.bodyHeader + plan.headerBytes, static_cast<uint32_t>(count));
    plan.bodyHeader[plan.headerBytes++] = 0;
  } else {
    plan.bodyHeader[0] = plan.bodyHeader[1] = plan.bodyHeader[2] = 0;
    plan.headerBytes = 3;
  }
  plan.total = static_cast<uint32_t>(kHeaderSize) + plan.headerBytes + size;
}

// The write pass, into `plan.total` bytes at `out`.
void WritePacket(uint8_t* out, PacketPlan& plan, uint32_t opcode, uint64_t id) {
  WriteBe32(out, opcode);
  WriteBe64(out + 4, id);
  std::memcpy(out + kHeaderSize, plan.bodyHeader, static_cast<size_t>(plan.headerBytes));
  out += kHeaderSize + plan.headerBytes;
  for (int32_t i = 0; i < plan.count; ++i) out = WriteElement(out, plan.elements[i], plan.strings);
}

}  // namespace

StringElement::StringElement(const char16_t* text, uint32_t length) : text_(text) {
  if (text == nullptr || text[0] == 0 || length == 0) {
    units_ = 0;
    count_ = 1;
    direct_ = true;
    return;
  }
  int units = static_cast<int>(length);
  int utf8 = Utf8LengthWithoutSurrogates(text, units);
  direct_ = utf8 >= 0;
  if (!direct_) utf8 = platform::Utf16ToUtf8(text, units, nullptr, 0);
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
  units_ = units;
  count_ = static_cast<uint32_t>(utf8) + (addNul ? 1u : 0u);
}

uint8_t* StringElement::Write(uint8_t* out) const {
  *out++ = static_cast<uint8_t>(ElementType::kString);
  WriteBe16(out, static_cast<uint16_t>(count_));
  out += 2;
  if (units_ > 0) {
    if (direct_) {
      WriteUtf8WithoutSurrogates(text_, units_, out);
    } else {
      platform::Utf16ToUtf8(text_, units_, reinterpret_cast<char*>(out), static_cast<int>(count_));
    }
  }
  // The converted terminator, or the added NUL.
  out[count_ - 1] = 0;
  return out + count_;
}

int VarintBytes(uint32_t v) {
  int n = 1;
  while (v > 127) {
    v >>= 7;
    ++n;
  }
  return n;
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

uint8_t* PacketBuffer::Reserve(size_t bytes) {
  if (bytes <= kInlineBytes) {
    data_ = inline_;
  } else {
    heap_.reset(new uint8_t[bytes]);
    data_ = heap_.get();
  }
  return data_;
}

int32_t BuildPacket(const DecodedPacket& object, std::unique_ptr<uint8_t[]>& buffer,
                    uint32_t opcode, uint64_t id, const PacketElement* elements, int32_t count) {
  buffer.reset();
  if (elements == nullptr) {
    elements = object.elements.data();
    count = static_cast<int32_t>(object.elements.size());
  }
  PacketPlan plan;
  PlanPacket(plan, elements, count);
  buffer.reset(new uint8_t[plan.total]);
  WritePacket(buffer.get(), plan, opcode, id);
  return static_cast<int32_t>(plan.total);
}

int32_t BuildPacket(PacketBuffer& out, uint32_t opcode, uint64_t id,
                    const PacketElement* elements, int32_t count) {
  PacketPlan plan;
  PlanPacket(plan, elements, count);
  WritePacket(out.Reserve(plan.total), plan, opcode, id);
  return static_cast<int32_t>(plan.total);
}

}  // namespace codec
