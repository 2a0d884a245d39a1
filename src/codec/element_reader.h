// Reading a received packet's elements where they lie: only as far as the
// highest index asked for, a String converted only when it is read, and nothing
// allocated for a packet whose texts are short. The records it yields are those
// DecodePacket would make, element for element, with the same missing, cut-off
// and empty ones.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/packet_format.h"

namespace codec {

// Where the elements of a packet start and how many records it has at most.
struct PacketBody {
  int32_t first;   // position of element 0's type byte
  uint32_t count;  // the element count, capped by `cap` and by the bytes that remain
};

// The body of `packet` as DecodePacket reads it: false when the packet has no
// element at all (shorter than 13 bytes, a body header cut off by the end, or no
// byte after it). The element count is taken at its word up to `cap` and to one
// element per remaining byte. Reads within `length` only.
bool FindPacketBody(const uint8_t* packet, int32_t length, uint32_t cap, PacketBody& out);

// Bits to drop from eight big-endian payload bytes to leave a Byte, Short, Int
// or Long, by type code.
inline constexpr uint8_t kNumberShift[5] = {0, 56, 48, 32, 0};

// Bytes a number element occupies, its type byte counted, and the mask that
// leaves its value from the big-endian bytes that end where it ends, by type code.
inline constexpr uint8_t kNumberEnd[6] = {0, 2, 3, 5, 9, 5};
inline constexpr uint64_t kNumberMask[6] = {0, 0xFF, 0xFFFF, 0xFFFFFFFF, ~uint64_t{0}, 0xFFFFFFFF};

// The value of the number element of type `code` whose type byte is at `pos`
// (at least 8 bytes into the packet, as every element is), wholly inside: eight
// bytes that end where it ends, one load for every width. A Float's four bytes
// are kept as they are; the others are big-endian.
inline uint64_t EndNumberValue(const uint8_t* packet, int32_t pos, uint8_t code) {
  uint64_t raw;
  __builtin_memcpy(&raw, packet + pos + kNumberEnd[code] - 8, sizeof raw);
  const uint64_t value = __builtin_bswap64(raw) & kNumberMask[code];
  return code == static_cast<uint8_t>(ElementType::kFloat) ? __builtin_bswap32(static_cast<uint32_t>(value)) : value;
}

// The value of the number element of type `code` whose type byte is at `pos`,
// when eight payload bytes lie inside the packet: one load serves every width.
// A Float's four bytes are kept as they are; the others are big-endian.
inline uint64_t WideNumberValue(const uint8_t* packet, int32_t pos, uint8_t code) {
  uint64_t raw;
  __builtin_memcpy(&raw, packet + pos + 1, sizeof raw);
  return code == static_cast<uint8_t>(ElementType::kFloat) ? static_cast<uint32_t>(raw)
                                                           : __builtin_bswap64(raw) >> kNumberShift[code];
}

// Measures the element whose type byte is at `pos` (below `length`) and fills
// `record`: a number's type and value as DecodePacket stores them; for a String
// or Bin its type, the position of its bytes as value and their count as length.
// Returns the bytes it occupies; 0 for an unknown type code (record type 0), and
// -1 when it does not lie wholly inside the packet (record untouched).
int32_t MeasureElement(const uint8_t* packet, int32_t length, int32_t pos, PacketElement& record);

// Converts a String's `n` UTF-8 bytes into `text` (room for n + 1 units) as
// DecodePacket does: a closing NUL byte becomes the terminator, any other text
// gets one added. Returns the units written, terminator counted.
uint32_t ConvertStringBytes(const uint8_t* bytes, int32_t n, char16_t* text);

// Random access to the elements of one packet, for handlers that read fixed
// indices. Construct it on the stack for the packet in hand; it reads the packet
// lazily and keeps what it found for the first kKeptRecords elements, so each
// element is measured once.
//
// A read of an index that is not a record of the packet (beyond the element
// count, the cap, or the first element not wholly inside) throws the same
// std::out_of_range("invalid vector<T> subscript") as ElementAt, with the fault
// noted for LastElementFault. The packet's bytes must stay as they are while the
// reader is used.
class ElementReader {
 public:
  // With `through`, reads the elements up to that index at once (as far as the
  // packet has them; a missing one is noted, not thrown): a handler passes the
  // highest index of its layout, and its reads up to there are each a load and a
  // test. An index beyond it is still read on demand.
  ElementReader(const uint8_t* packet, int32_t length, uint32_t cap, uint32_t through = kNoIndex);
  ElementReader(const ElementReader&) = delete;
  ElementReader& operator=(const ElementReader&) = delete;

  // The record at `index` when it holds a number (HoldsNumber). A String, a Bin
  // or an empty record throws like a missing element, as ScopedDecode::NumberAt.
  PacketElement NumberAt(uint32_t index) {
    if (index < known_ && index < kKeptRecords) {
      const uint8_t code = type_[index];
      const int32_t pos = pos_[index];
      if (static_cast<uint8_t>(code - 1u) < 5u) [[likely]]
        return PacketElement{code, EndNumberValue(packet_, pos, code), 0};
    }
    return NumberAtSlow(index);
  }

  // The text of the String at `index`: false when the record is not a String;
  // throws when there is no record. The text (units, terminator counted) lies in
  // the reader, on the stack for up to kShortText units and on the heap above;
  // it stays valid until a String at another index is read or the reader ends.
  // Reading the same index again converts nothing.
  bool StringAt(uint32_t index, TextRef& out);

  // The element type of the record at `index` (kEmpty for an empty record);
  // throws when there is no record.
  ElementType TypeAt(uint32_t index);

  // The number of records DecodePacket would make: reads the whole packet, so
  // only for reports and faults.
  uint32_t Count();

  // Elements whose records are kept after they are first read. The handlers read
  // no index beyond the appearance's 19; a higher index is read again from the
  // last kept element each time.
  static constexpr uint32_t kKeptRecords = 20;
  // Units of a text converted without the heap.
  static constexpr uint32_t kShortText = 128;
  // No index: the reader reads nothing until it is asked.
  static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

 private:

  // The record at `index`, reading the packet as far as needed; throws when
  // there is none.
  PacketElement RecordAt(uint32_t index);
  [[gnu::noinline]] PacketElement NumberAtSlow(uint32_t index);
  // Reads the elements up to `index` into the records; false when the list ends
  // before it. Stops early, true, at an unknown type code (empties_).
  bool ReadTo(uint32_t index);
  [[noreturn, gnu::cold, gnu::noinline]] void Fail(uint32_t index, bool notNumber);

  const uint8_t* packet_;
  int32_t length_;
  uint32_t count_;       // records at most; the records, once the list's end is found
  uint32_t known_;       // elements read so far
  int32_t next_;         // position of element known_'s type byte
  bool empties_;         // an unknown type code at known_: records from there on are empty
  int32_t afterKept_;    // position after the last kept element, once it is read
  uint32_t textIndex_;   // index of the String converted into text_, or none
  TextRef text_;         // that String's text
  std::unique_ptr<char16_t[]> longText_;  // a text longer than kShortText units
  int32_t pos_[kKeptRecords];   // type byte positions of the elements read so far
  uint8_t type_[kKeptRecords];  // and their type codes; values are read when asked
  char16_t shortText_[kShortText];        // a text of up to kShortText units
};

// The elements of one packet in order, one record at a time, for a handler that
// scans them all (the batch disappearance). Records are those of ElementReader.
class ElementStream {
 public:
  ElementStream(const uint8_t* packet, int32_t length);

  // The next record into `out`; false when there is none.
  bool Next(PacketElement& out);

 private:
  const uint8_t* packet_;
  int32_t length_;
  uint32_t count_;  // records at most
  uint32_t read_;   // records yielded
  int32_t next_;    // position of the next element's type byte
  bool empties_;    // an unknown type code was met: the rest are empty
};

}  // namespace codec
