// libFuzzer target for the packet codec: decodes arbitrary bytes at an arbitrary
// length, checks the records against a reference walk of the wire format, reads
// every String and Bin byte, and builds packets back from the records.
//
// Input: [cap] [pos] [length hi] [length lo] [packet bytes...]
//   cap     bit 7 set: every element; else at most `cap & 0x7F` elements
//   pos     where DecodeElement is tried on its own; 0xFF tries -1
//   length  bytes handed to the decoder; 0xFFFF or more than there are: all of them
// The packet is copied into a heap buffer of exactly `length` bytes, so one byte
// read past the length given is an AddressSanitizer report.
//
// Round trip. Decoding normalises, so decode(build(r)) == r does not hold for
// every decoded r. What holds, for r1 = decode(x), b1 = build(r1),
// r2 = decode(b1):
//   - r1 ends in zero or more empty records (an unknown type code, which the
//     builder writes as nothing); r2 is r1 without them, every other record kept
//     in order with its type;
//   - numbers keep type and value exactly (Float bits included), Bins their bytes;
//   - a String keeps its text (decoded text is always valid UTF-16 ending in one
//     0 unit, and valid UTF-16 survives UTF-8 unchanged), except that a text whose
//     first unit is 0 becomes the empty text, and a text whose UTF-8 would pass
//     the 16-bit count (a malformed byte, or a group of them, becomes one
//     U+FFFD: at most 3 bytes out for 1 in) becomes its longest
//     whole-character prefix that fits with a NUL (only packets over
//     21 KB get there, beyond the -max_len that scripts/fuzz sets for speed; the
//     guard test builds such texts through the module);
//   - build(r2) is byte-identical to building r1 without its empty records, and
//     decoding that again gives r2 exactly: one round normalises for good.
// Any break of these aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "codec/codec.h"
#include "platform/platform.h"

namespace {

using codec::DecodedPacket;
using codec::ElementType;
using codec::PacketElement;

[[noreturn]] void Fail(const char* what, size_t index = 0) {
  std::fprintf(stderr, "fuzz_codec: %s (record %zu)\n", what, index);
  std::abort();
}
void Check(bool ok, const char* what, size_t index = 0) {
  if (!ok) Fail(what, index);
}

volatile uint32_t g_sink;  // keeps the reads of every String and Bin byte

const char16_t* TextPtr(const PacketElement& e) {
  return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(e.value));
}
const uint8_t* BinPtr(const PacketElement& e) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(e.value));
}

// Reads every unit of a String and every byte of a Bin; a String ends in its 0.
void Touch(const DecodedPacket& p) {
  uint32_t sum = 0;
  for (size_t i = 0; i < p.elements.size(); ++i) {
    const PacketElement& e = p.elements[i];
    if (codec::TypeOf(e) == ElementType::kString) {
      Check(e.value != 0 && e.length >= 1, "String record without text", i);
      const char16_t* t = TextPtr(e);
      for (uint32_t k = 0; k < e.length; ++k) sum += t[k];
      Check(t[e.length - 1] == 0, "String record does not end in its terminator", i);
    } else if (codec::TypeOf(e) == ElementType::kBin) {
      Check(e.length == 0 || e.value != 0, "Bin record without bytes", i);
      const uint8_t* b = BinPtr(e);
      for (uint32_t k = 0; k < e.length; ++k) sum += b[k];
    }
  }
  g_sink = sum;
}

// Decodes from a heap copy of exactly `size` bytes.
void DecodeExact(DecodedPacket& out, const uint8_t* data, size_t size, uint32_t cap) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  codec::DecodePacket(out, exact.get(), static_cast<int32_t>(size), cap);
}

std::vector<uint8_t> Build(const DecodedPacket& object, uint32_t opcode, uint64_t id,
                           const PacketElement* elements, int32_t count) {
  std::unique_ptr<uint8_t[]> buffer;
  const int32_t length = codec::BuildPacket(object, buffer, opcode, id, elements, count);
  Check(length >= static_cast<int32_t>(codec::kHeaderSize) + 3 && buffer != nullptr,
        "BuildPacket gave no packet");
  // The same packet built into a PacketBuffer (on the stack, or on the heap when
  // larger) has the same bytes.
  codec::PacketBuffer stacked;
  const PacketElement* records = elements != nullptr ? elements : object.elements.data();
  const int32_t recordCount =
      elements != nullptr ? count : static_cast<int32_t>(object.elements.size());
  const int32_t again = codec::BuildPacket(stacked, opcode, id, records, recordCount);
  Check(again == length && std::memcmp(stacked.data(), buffer.get(), static_cast<size_t>(length)) == 0,
        "BuildPacket into a PacketBuffer gave other bytes");
  return std::vector<uint8_t>(buffer.get(), buffer.get() + length);
}

// ---- Reference walk of the wire format ----------------------------------------

struct Expected {
  uint8_t type;
  uint64_t value;      // numbers
  size_t at, size;     // String and Bin: where their bytes lie in the packet
};

// A varint of the header, low group first; only the low 32 bits are kept.
bool RefVarint(const uint8_t* p, size_t length, size_t& pos, uint32_t& out) {
  uint32_t v = 0;
  for (unsigned group = 0; pos < length; ++group) {
    const uint8_t b = p[pos++];
    if (group < 5) v |= static_cast<uint32_t>(static_cast<uint64_t>(b & 0x7F) << (7 * group));
    if (!(b & 0x80)) {
      out = v;
      return true;
    }
  }
  return false;
}

std::vector<Expected> RefWalk(const uint8_t* p, size_t length, uint32_t cap) {
  std::vector<Expected> out;
  if (length <= codec::kHeaderSize) return out;
  size_t pos = codec::kHeaderSize;
  uint32_t ignored = 0, count = 0;
  if (!RefVarint(p, length, pos, ignored) || !RefVarint(p, length, pos, count)) return out;
  ++pos;  // reserved byte
  if (pos >= length) return out;
  // At most one record per remaining byte: only empty records (an unknown type
  // code) take no bytes, and those are capped that way.
  uint64_t wanted = count < cap ? count : cap;
  if (wanted > length - pos) wanted = length - pos;
  for (uint64_t i = 0; i < wanted; ++i) {
    if (pos >= length) break;
    const uint8_t type = p[pos];
    const size_t left = length - pos - 1;
    Expected e{type, 0, 0, 0};
    if (type >= 1 && type <= 5) {
      static const size_t kWidth[] = {0, 1, 2, 4, 8, 4};
      const size_t w = kWidth[type];
      if (left < w) break;
      if (type == 5) {
        // Float: little-endian on the wire.
        for (size_t k = 0; k < 4; ++k) e.value |= uint64_t{p[pos + 1 + k]} << (8 * k);
      } else {
        for (size_t k = 0; k < w; ++k) e.value = (e.value << 8) | p[pos + 1 + k];
      }
      pos += 1 + w;
    } else if (type == 6 || type == 7) {
      if (left < 2) break;
      const size_t n = (size_t{p[pos + 1]} << 8) | p[pos + 2];
      if (left - 2 < n) break;
      e.at = pos + 3;
      e.size = n;
      pos += 3 + n;
    } else {
      e.type = 0;  // unknown code: an empty record, the position stays
    }
    out.push_back(e);
  }
  return out;
}

void CompareWithReference(const DecodedPacket& got, const uint8_t* p, size_t length, uint32_t cap) {
  const std::vector<Expected> want = RefWalk(p, length, cap);
  Check(got.elements.size() == want.size(), "record count differs from the wire");
  if (length < codec::kHeaderSize) {
    Check(got.opcode == 0 && got.id == 0, "short packet gave a header");
  } else {
    Check(got.opcode == codec::ReadBe32(p) && got.id == codec::ReadBe64(p + 4), "header differs");
  }
  for (size_t i = 0; i < want.size(); ++i) {
    const PacketElement& e = got.elements[i];
    const Expected& w = want[i];
    Check(e.type == w.type, "record type differs from the wire", i);
    switch (w.type) {
      case 0:
        Check(e.value == 0 && e.length == 0, "empty record not empty", i);
        break;
      case 6: {
        // A String's text is as long as its bytes convert to, plus the terminator
        // when the bytes do not end in NUL; plain ASCII converts unit for unit.
        const size_t n = w.size;
        const bool nul = n > 0 && p[w.at + n - 1] == 0;
        bool ascii = true;
        for (size_t k = 0; k < n; ++k) ascii = ascii && p[w.at + k] < 0x80;
        if (ascii) {
          Check(e.length == n + (nul ? 0 : 1), "ASCII String has the wrong length", i);
          for (size_t k = 0; k + 1 < e.length; ++k) {
            Check(TextPtr(e)[k] == p[w.at + k], "ASCII String text differs", i);
          }
        } else {
          Check(e.length >= 1 && e.length <= n + 1, "String longer than its bytes", i);
        }
        break;
      }
      case 7:
        Check(e.length == w.size, "Bin length differs", i);
        Check(w.size == 0 || std::memcmp(BinPtr(e), p + w.at, w.size) == 0, "Bin bytes differ", i);
        break;
      default:
        Check(e.value == w.value && e.length == 0, "number differs from the wire", i);
        break;
    }
  }
}

// ---- Round trip ----------------------------------------------------------------

constexpr uint32_t kMaxWireCount = 0xFFFF;

uint32_t Utf8Bytes(uint32_t codePoint) {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// The text a decoded String `t` (valid UTF-16, `n` units, last one 0) has after
// being built and decoded again.
std::vector<char16_t> AfterRoundTrip(const char16_t* t, uint32_t n) {
  if (t[0] == 0) return {0};
  // Whole characters, in order, with the UTF-8 bytes each takes.
  uint32_t total = 0;
  uint32_t fitting = 0;  // units of the longest prefix whose UTF-8 plus a NUL fits
  for (uint32_t i = 0; i < n;) {
    const bool pair = t[i] >= 0xD800 && t[i] <= 0xDBFF && i + 1 < n && t[i + 1] >= 0xDC00 &&
                      t[i + 1] <= 0xDFFF;
    const uint32_t cp =
        pair ? 0x10000 + ((uint32_t{t[i]} - 0xD800) << 10) + (t[i + 1] - 0xDC00) : t[i];
    total += Utf8Bytes(cp);
    i += pair ? 2 : 1;
    if (total + 1 <= kMaxWireCount) fitting = i;
  }
  if (total <= kMaxWireCount) return std::vector<char16_t>(t, t + n);  // fits with its own 0
  std::vector<char16_t> out(t, t + fitting);
  if (out.empty() || out.back() != 0) out.push_back(0);
  return out;
}

void CheckRoundTrip(const DecodedPacket& r1) {
  // Empty records, if any, close the list.
  size_t kept = 0;
  while (kept < r1.elements.size() && r1.elements[kept].type != 0) ++kept;
  for (size_t i = kept; i < r1.elements.size(); ++i) {
    Check(r1.elements[i].type == 0, "record after an empty record", i);
  }

  const DecodedPacket scratch;
  // b1 from the object's own records (null array), bPrime from an explicit array
  // without the empty records.
  const std::vector<uint8_t> b1 = Build(r1, r1.opcode, r1.id, nullptr, 0);
  const std::vector<uint8_t> bPrime =
      Build(scratch, r1.opcode, r1.id, r1.elements.data(), static_cast<int32_t>(kept));

  DecodedPacket r2;
  DecodeExact(r2, b1.data(), b1.size(), codec::kAllElements);
  Touch(r2);
  Check(r2.opcode == r1.opcode && r2.id == r1.id, "round trip changed the header");
  Check(r2.elements.size() == kept, "round trip changed the record count");
  for (size_t i = 0; i < kept; ++i) {
    const PacketElement& a = r1.elements[i];
    const PacketElement& b = r2.elements[i];
    Check(a.type == b.type, "round trip changed a type", i);
    switch (codec::TypeOf(a)) {
      case ElementType::kString: {
        const std::vector<char16_t> want = AfterRoundTrip(TextPtr(a), a.length);
        Check(b.length == want.size() &&
                  std::memcmp(TextPtr(b), want.data(), want.size() * sizeof(char16_t)) == 0,
              "round trip changed a text", i);
        break;
      }
      case ElementType::kBin:
        Check(a.length == b.length &&
                  (a.length == 0 || std::memcmp(BinPtr(a), BinPtr(b), a.length) == 0),
              "round trip changed a Bin", i);
        break;
      default:
        Check(a.value == b.value && b.length == 0, "round trip changed a number", i);
        break;
    }
  }

  const std::vector<uint8_t> b2 = Build(scratch, r2.opcode, r2.id, r2.elements.data(),
                                        static_cast<int32_t>(r2.elements.size()));
  Check(b2 == bPrime, "second build differs from the first");

  DecodedPacket r3;
  DecodeExact(r3, b2.data(), b2.size(), codec::kAllElements);
  Check(r3.elements.size() == r2.elements.size(), "second round changed the record count");
  for (size_t i = 0; i < r2.elements.size(); ++i) {
    const PacketElement& a = r2.elements[i];
    const PacketElement& b = r3.elements[i];
    Check(a.type == b.type && a.length == b.length, "second round changed a record", i);
    if (a.type == 6) {
      Check(std::memcmp(TextPtr(a), TextPtr(b), a.length * sizeof(char16_t)) == 0,
            "second round changed a text", i);
    } else if (a.type == 7) {
      Check(a.length == 0 || std::memcmp(BinPtr(a), BinPtr(b), a.length) == 0,
            "second round changed a Bin", i);
    } else {
      Check(a.value == b.value, "second round changed a number", i);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t cap = (data[0] & 0x80) != 0 ? codec::kAllElements : (data[0] & 0x7Fu);
  const int32_t elementPos = data[1] == 0xFF ? -1 : data[1];
  const size_t hint = (size_t{data[2]} << 8) | data[3];
  const uint8_t* bytes = data + 4;
  const size_t available = size - 4;
  const size_t length = (hint == 0xFFFF || hint > available) ? available : hint;

  std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
  if (length > 0) std::memcpy(exact.get(), bytes, length);
  const auto n = static_cast<int32_t>(length);

  // One element on its own, anywhere.
  {
    PacketElement record{0xEE, 0, 0};
    const int32_t used = codec::DecodeElement(exact.get(), n, elementPos, record);
    Check(used >= -1, "DecodeElement gave a negative size");
    Check(used < 0 || elementPos + used <= n, "DecodeElement passed the end");
    DecodedPacket holder;  // owns the record's buffer from here
    if (used >= 0) holder.elements.push_back(record);
    Touch(holder);
  }

  DecodedPacket r1;
  codec::DecodePacket(r1, exact.get(), n, cap);
  Touch(r1);
  CompareWithReference(r1, exact.get(), length, cap);
  Check(codec::ElementCount(r1) <= cap, "more records than the cap");

  if (cap != codec::kAllElements) {
    // A cap only shortens the list.
    DecodedPacket all;
    codec::DecodePacket(all, exact.get(), n, codec::kAllElements);
    const size_t want = all.elements.size() < cap ? all.elements.size() : cap;
    Check(r1.elements.size() == want, "cap changed more than the length of the list");
  }

  // Indexing past the list throws, it never reads.
  bool threw = false;
  try {
    (void)codec::ElementAt(r1, codec::ElementCount(r1));
  } catch (const std::out_of_range&) {
    threw = true;
  }
  Check(threw, "ElementAt past the end did not throw");

  CheckRoundTrip(r1);
  return 0;
}
