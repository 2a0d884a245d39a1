// The packet codec: decoding received packets into element records, and building
// packets from records for injection. The wire layout is in packet_format.h.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/packet_format.h"
#include "codec/record_list.h"

namespace codec {

// Element cap that asks for every element.
inline constexpr uint32_t kAllElements = protocol::kAllElements;

// A decoded packet: header fields and one record per element, in wire order. The
// object owns the String and Bin buffers of its records; they stay valid until the
// next decode or clear. One shared instance serves every received packet (see
// SharedDecodedPacket); empty local instances serve BuildPacket.
class DecodedPacket {
 public:
  DecodedPacket() = default;
  ~DecodedPacket();
  DecodedPacket(const DecodedPacket&) = delete;
  DecodedPacket& operator=(const DecodedPacket&) = delete;

  uint32_t opcode = 0;                 // Opcode of the last decoded packet
  RecordList elements;  // records, contiguous, 13 bytes apart
  uint64_t id = 0;                      // EntityId of the last decoded packet
};

// Decodes `packet` of `length` bytes into `object`, keeping at most `cap` elements.
//
// Clears `object` first. Sets opcode and id from the header; a packet shorter than
// the 12-byte header carries nothing (opcode and id 0, no records). Never reads
// outside the `length` bytes: a record is kept only when its element lies wholly
// inside the packet, and the list ends at the first one that does not. An element
// with an unknown type code gives an empty record (type 0) and does not advance,
// so the records after it are empty too. The list is sized once, bounded by the
// bytes that remain, so a hostile element count cannot force a large allocation.
//
// Throws std::bad_alloc when a buffer cannot be allocated; records decoded until
// then keep their buffers, the rest stay empty.
void DecodePacket(DecodedPacket& object, const uint8_t* packet, int32_t length, uint32_t cap);

// Decodes the element whose type byte is at `pos` into `record`. Returns the bytes
// the element occupies (0 for an unknown type code, which leaves an empty record),
// or -1 when the element does not lie wholly inside the `length` bytes (the record
// is then left empty). Allocates the buffer of a String or Bin.
int32_t DecodeElement(const uint8_t* packet, int32_t length, int32_t pos, PacketElement& record);

// Where an element lies in a packet, as DecodePacket would find it: the payload
// of a number, or the bytes of a String or Bin after their 16-bit count.
struct ElementBytes {
  ElementType type;
  int32_t offset;  // of the payload, from the start of the packet
  int32_t size;    // bytes of the payload
};

// Finds element `index` of `packet` without decoding or allocating: false when
// the packet has no body, the element does not lie wholly inside the `length`
// bytes, or an unknown type code stands before it. The body header's element
// count is not looked at.
bool FindElementBytes(const uint8_t* packet, int32_t length, uint32_t index, ElementBytes& out);

// Throws std::out_of_range("invalid vector<T> subscript"), first noting which
// element was asked for (LastElementFault). Out of line, so that the check in
// ElementAt inlines to one compare and a branch never taken.
[[noreturn]] void ThrowElementOutOfRange(uint32_t index, uint32_t count, bool notNumber);

// The element the last failed access asked for: its index, the elements the
// packet had, and whether the record was there but held no number.
struct ElementFault {
  uint32_t index;
  uint32_t count;
  bool notNumber;
};
const ElementFault& LastElementFault();

// The record at `index`. Throws std::out_of_range("invalid vector<T> subscript")
// when index is not below the element count.
inline const PacketElement& ElementAt(const DecodedPacket& object, uint32_t index) {
  if (index >= object.elements.size()) {
    ThrowElementOutOfRange(index, static_cast<uint32_t>(object.elements.size()), false);
  }
  return object.elements[index];
}

inline uint32_t ElementCount(const DecodedPacket& object) {
  return static_cast<uint32_t>(object.elements.size());
}

// Releases every String and Bin buffer, in list order, and empties the list.
// Opcode and id are left as they are.
void ClearDecodedPacket(DecodedPacket& object);

// Builds one packet in wire form: `opcode`, `id`, and `count` records from
// `elements` (or, when `elements` is null, the object's own records). Sets `buffer`
// to null first, then to one new array of exactly the returned length; the
// caller owns it. A String is written as UTF-8 with a closing NUL; its record's
// length says how many units to convert. A String or Bin whose count would not fit
// the 16-bit wire count is shortened to fit (a String on a character boundary), so
// the packet is always well formed.
int32_t BuildPacket(const DecodedPacket& object, std::unique_ptr<uint8_t[]>& buffer,
                    uint32_t opcode, uint64_t id, const PacketElement* elements, int32_t count);

// Storage for one packet built for injection: the packet lies in the object's own
// array when it fits, which on the stack is no heap at all, and in one heap block
// only when it is larger. Each injection has one of its own, so nothing is shared
// with the packet in hand or with a call the host makes from inside the injection.
class PacketBuffer {
 public:
  // Large enough for every chat notice the module formats, and for the marks and
  // light columns many times over.
  static constexpr size_t kInlineBytes = 1024;

  PacketBuffer() = default;
  PacketBuffer(const PacketBuffer&) = delete;
  PacketBuffer& operator=(const PacketBuffer&) = delete;

  // Room for `bytes` bytes, in the object's array or, above it, in a new heap
  // block (throws std::bad_alloc when there is none). Earlier contents are lost.
  uint8_t* Reserve(size_t bytes);
  const uint8_t* data() const { return data_; }

 private:
  uint8_t inline_[kInlineBytes];
  std::unique_ptr<uint8_t[]> heap_;
  uint8_t* data_ = inline_;
};

// The same packet as the BuildPacket above, written into `out`: the heap is used
// only for a packet larger than PacketBuffer::kInlineBytes. Returns its length;
// the bytes are at out.data().
int32_t BuildPacket(PacketBuffer& out, uint32_t opcode, uint64_t id,
                    const PacketElement* elements, int32_t count);

// One String element exactly as BuildPacket writes it, for writers that lay out a
// known packet by hand: made, it has measured the text (shortened as BuildPacket
// shortens it); WireBytes is its size with the type byte and the count; Write puts
// it at `out` and returns the end. The text must outlive the object.
class StringElement {
 public:
  // `length` counts units as a String record's length does.
  StringElement(const char16_t* text, uint32_t length);
  uint32_t WireBytes() const { return 3 + count_; }
  uint8_t* Write(uint8_t* out) const;

 private:
  const char16_t* text_;
  int units_;       // units converted
  uint32_t count_;  // the wire count: UTF-8 bytes and the closing NUL
  bool direct_;     // no surrogate among the units: converted here, not by the platform
};

// The bytes of the varint of `v` (1 to 5), and writing it; WriteVarint returns the
// bytes written.
int VarintBytes(uint32_t v);
int WriteVarint(uint8_t* out, uint32_t v);

// The module's one shared DecodedPacket, used by the handler of the packet in hand.
DecodedPacket& SharedDecodedPacket();

// The frame every handler runs in: decodes the packet into the shared
// DecodedPacket (unless its length is 0), and on every way out, an exception
// included, clears it and sets its opcode and id to 0.
class ScopedDecode {
 public:
  ScopedDecode(const uint8_t* packet, int32_t length, uint32_t cap);
  ~ScopedDecode();
  ScopedDecode(const ScopedDecode&) = delete;
  ScopedDecode& operator=(const ScopedDecode&) = delete;

  const PacketElement& At(uint32_t index) const { return ElementAt(packet_, index); }

  // The record at `index` when it holds a number (HoldsNumber). Where a number
  // belongs, a String, a Bin or an empty record is treated as a missing element:
  // it throws the same std::out_of_range, which the entry points contain, so a
  // handler that reads all its numbers before it changes anything leaves the
  // packet without effect.
  const PacketElement& NumberAt(uint32_t index) const {
    const PacketElement& e = ElementAt(packet_, index);
    if (!HoldsNumber(e)) ThrowElementOutOfRange(index, ElementCount(packet_), true);
    return e;
  }
  uint32_t Count() const { return ElementCount(packet_); }

 private:
  DecodedPacket& packet_;
};

}  // namespace codec
