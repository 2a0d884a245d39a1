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

// Bytes a number element occupies by type code, its type byte counted; 0 for
// every code that is not a number's.
inline constexpr uint8_t kNumberBytes[256] = {0, 2, 3, 5, 9, 5};

// The mask that leaves a number's value from the eight big-endian bytes that
// end where its element ends, by type code.
inline constexpr uint64_t kNumberMask[6] = {0, 0xFF, 0xFFFF, 0xFFFFFFFF, ~uint64_t{0}, 0xFFFFFFFF};

// The value of the number element of type `code` that ends at `end` (at least
// 8 bytes into the packet, as every element does), wholly inside: eight bytes
// that end where it ends, one load for every width. A Float's four bytes are
// kept as they are; the others are big-endian.
inline uint64_t NumberEndingAt(const uint8_t* packet, uint32_t end, uint8_t code) {
  uint64_t raw;
  __builtin_memcpy(&raw, packet + end - 8, sizeof raw);
  uint32_t floatBits;  // a Float's four bytes as they lie
  __builtin_memcpy(&floatBits, packet + end - 4, sizeof floatBits);
  const uint64_t value = __builtin_bswap64(raw) & kNumberMask[code];
  return code == static_cast<uint8_t>(ElementType::kFloat) ? floatBits : value;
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
  [[gnu::always_inline]] ElementReader(const uint8_t* packet, int32_t length, uint32_t cap,
                                       uint32_t through = kNoIndex)
      : packet_(packet), length_(length), count_(0), known_(0), next_(0), empties_(false), textIndex_(kNoText) {
    if (!QuickStart(cap, through)) Start(cap, through);
  }
  ElementReader(const ElementReader&) = delete;
  ElementReader& operator=(const ElementReader&) = delete;

  // The record at `index` when it holds a number (HoldsNumber). A String, a Bin
  // or an empty record throws like a missing element, as ScopedDecode::NumberAt.
  PacketElement NumberAt(uint32_t index) {
    if (index < known_ && index < kKeptRecords) {
      const uint8_t code = type_[index];
      if (static_cast<uint8_t>(code - 1u) < 5u) [[likely]]
        return PacketElement{code, NumberEndingAt(packet_, at_[index], code), 0};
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
  // No String converted yet.
  static constexpr uint32_t kNoText = 0xFFFFFFFFu;

 private:
  // Reads the elements through `through` inlined, for the packets nearly every
  // handler meets: a body header of one-byte varints, and numbers, Strings and
  // Bins lying inside as far as `through`, a kept index. False, with nothing
  // changed, for any other packet, which Start reads.
  [[gnu::always_inline]] bool QuickStart(uint32_t cap, uint32_t through) {
    constexpr int32_t kFirst = static_cast<int32_t>(kHeaderSize) + 3;
    const uint8_t* const packet = packet_;
    const int32_t length = length_;
    if (through >= kKeptRecords || packet == nullptr || length <= kFirst) return false;
    // Most body headers are two one-byte varints (the bytes, the element count)
    // and a reserved byte; element 0 follows. Others are read out of line.
    PacketBody body{kFirst, packet[kHeaderSize + 1]};
    if (((packet[kHeaderSize] | packet[kHeaderSize + 1]) & 0x80) != 0 && !FindPacketBody(packet, length, cap, body)) {
      return false;
    }
    uint32_t count = body.count;
    if (count > cap) count = cap;
    if (count <= through) return false;
    int32_t next = body.first;
#pragma GCC unroll 20
    for (uint32_t i = 0; i <= through; ++i) {
      // A number's end, and a String's or Bin's bytes, are checked by the next
      // type byte's test, or the last test.
      if (next >= length) return false;
      const uint8_t code = packet[next];
      const int32_t bytes = kNumberBytes[code];
      if (bytes != 0) [[likely]] {
        next += bytes;
        at_[i] = next;
      } else if (code == static_cast<uint8_t>(ElementType::kString) ||
                 code == static_cast<uint8_t>(ElementType::kBin)) {
        if (length - next < 3) return false;
        at_[i] = next + 3;
        next += 3 + ReadBe16(packet + next + 1);
      } else {
        return false;
      }
      type_[i] = code;
    }
    if (next > length) return false;
    const auto room = static_cast<uint32_t>(length - body.first);  // a record a byte at least
    count_ = count < room ? count : room;
    known_ = through + 1;
    next_ = next;
    if (known_ == kKeptRecords) afterKept_ = next;
    return true;
  }
  // Reads the body header and the elements through `through` of any packet.
  void Start(uint32_t cap, uint32_t through);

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
  // Of the elements read so far: where a number ends, or where a String's or
  // Bin's bytes start (their count is the two bytes before); and the type codes.
  // Values are read when asked.
  int32_t at_[kKeptRecords];
  uint8_t type_[kKeptRecords];
  char16_t shortText_[kShortText];        // a text of up to kShortText units
};

// The record at `index` when it holds a number, read by an ElementReader of its
// own; throws as ElementReader::NumberAt.
[[gnu::cold, gnu::noinline]] PacketElement ReadNumberAt(const uint8_t* packet, int32_t length, uint32_t cap,
                                                        uint32_t index);

// The first N elements of a packet when each is a number that lies wholly
// inside, as nearly every packet a position handler reads is: a few loads and
// tests, inlined into the handler, with nothing kept in memory. Its records are
// those of ElementReader. A handler written once for both runs through
// ReadNumbers below.
template <uint32_t N>
class LeadingNumbers {
 public:
  // True when the packet has at least N records (`cap` counted) and the first N
  // are numbers wholly inside. Reads within `length` only.
  [[gnu::always_inline]] bool Read(const uint8_t* packet, int32_t length, uint32_t cap) {
    packet_ = packet;
    length_ = length;
    cap_ = cap;
    // Most body headers are two one-byte varints (the bytes, the element count)
    // and a reserved byte; element 0 follows. Only "at least N" matters here, so
    // the count is not capped by the bytes left as QuickStart caps it (N numbers
    // that lie inside take 2N bytes at least).
    constexpr int32_t kFirst = static_cast<int32_t>(kHeaderSize) + 3;
    if (packet == nullptr || length <= kFirst) return false;
    // Offsets unsigned: they index without widening.
    const auto last = static_cast<uint32_t>(length);
    uint32_t next = kFirst;
    if (((packet[kHeaderSize] | packet[kHeaderSize + 1]) & 0x80) == 0) [[likely]] {
      if (packet[kHeaderSize + 1] < N || cap < N) return false;
    } else {
      PacketBody body{};
      if (!FindPacketBody(packet, length, cap, body) || body.count < N) return false;
      next = static_cast<uint32_t>(body.first);
    }
#pragma GCC unroll 32
    for (uint32_t i = 0; i < N; ++i) {
      // Only the type byte is tested here; whether each number ends inside
      // follows from the next type byte, or the last test.
      if (next >= last) return false;
      const uint8_t code = packet[next];
      const uint32_t bytes = kNumberBytes[code];
      if (bytes == 0) return false;
      next += bytes;
      end_[i] = next;
      type_[i] = code;
    }
    return next <= last;
  }

  // The record at `index`; an index beyond the first N is read by the general
  // reader, with its faults.
  [[gnu::always_inline]] PacketElement NumberAt(uint32_t index) {
    if (index < N) return PacketElement{type_[index], NumberEndingAt(packet_, end_[index], type_[index]), 0};
    return ReadNumberAt(packet_, length_, cap_, index);
  }

 private:
  const uint8_t* packet_;
  int32_t length_;
  uint32_t cap_;
  uint32_t end_[N];  // where each number ends
  uint8_t type_[N];  // and its type code
};

// ReadNumbers' way for a packet whose leading elements are not all numbers: out
// of the handler's way.
template <uint32_t through, typename Body>
[[gnu::noinline]] void ReadNumbersGenerally(const uint8_t* packet, int32_t length, uint32_t cap, Body& body) {
  ElementReader reader(packet, length, cap, through);
  body(reader);
}

// Runs `body` with a reader of the packet's elements: LeadingNumbers when the
// first `through` + 1 elements are numbers lying inside, else an ElementReader
// that reads through that index at once. `body` takes either (auto&) and calls
// NumberAt only; its outcome is the same with both.
template <uint32_t through, typename Body>
[[gnu::always_inline]] inline void ReadNumbers(const uint8_t* packet, int32_t length, uint32_t cap, Body&& body) {
  LeadingNumbers<through + 1> numbers;
  if (numbers.Read(packet, length, cap)) [[likely]] {
    body(numbers);
    return;
  }
  ReadNumbersGenerally<through>(packet, length, cap, body);
}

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
