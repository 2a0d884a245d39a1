// Reading a received packet's elements where they lie, without decoding the
// whole packet first.
#include "codec/element_reader.h"

#include <cstring>

#include "codec/codec.h"
#include "codec/utf8_decode.h"
#include "platform/platform.h"

namespace codec {

namespace {

// Reads a varint of the body header at packet[pos, end) as a 32-bit number;
// groups beyond the 32nd bit are dropped. Returns the bytes it spans, or 0 when
// it runs past `end`.
[[gnu::noinline]] int32_t ReadLongBodyVarint(const uint8_t* packet, int32_t pos, int32_t end,
                                             uint32_t& value) {
  uint32_t v = 0;
  for (int32_t p = pos, shift = 0; p < end; ++p, shift += 7) {
    const uint8_t b = packet[p];
    if (shift < 32) v |= uint32_t{b & 0x7Fu} << shift;  // bits beyond the 32nd fall off
    if (b < 0x80) {
      value = v;
      return p - pos + 1;
    }
  }
  return 0;
}

[[gnu::always_inline]] inline int32_t ReadBodyVarint(const uint8_t* packet, int32_t pos, int32_t end,
                                                     uint32_t& value) {
  if (pos < end && packet[pos] < 0x80) [[likely]] {  // one byte, by far the most common
    value = packet[pos];
    return 1;
  }
  if (pos + 1 < end && packet[pos + 1] < 0x80) {  // two bytes: up to 16 Ki
    value = (packet[pos] & 0x7Fu) | uint32_t{packet[pos + 1]} << 7;
    return 2;
  }
  return ReadLongBodyVarint(packet, pos, end, value);
}

// FindPacketBody, inlined into the reader.
[[gnu::always_inline]] inline bool FindBody(const uint8_t* packet, int32_t length, uint32_t cap,
                                            PacketBody& out) {
  if (packet == nullptr || length <= static_cast<int32_t>(kHeaderSize)) return false;
  // Body header: element bytes length (skipped), element count, reserved byte.
  uint32_t ignored = 0;
  const int32_t k1 = ReadBodyVarint(packet, kHeaderSize, length, ignored);
  if (k1 == 0) return false;
  uint32_t count = 0;
  const int32_t k2 = ReadBodyVarint(packet, kHeaderSize + k1, length, count);
  if (k2 == 0) return false;
  const int32_t first = static_cast<int32_t>(kHeaderSize) + k1 + k2 + 1;
  if (first >= length) return false;
  if (count > cap) count = cap;
  // Each record stands for at least its type byte inside the packet.
  const auto room = static_cast<uint32_t>(length - first);
  if (count > room) count = room;
  out = PacketBody{first, count};
  return true;
}

}  // namespace

bool FindPacketBody(const uint8_t* packet, int32_t length, uint32_t cap, PacketBody& out) {
  return FindBody(packet, length, cap, out);
}

namespace {

// Bytes each element occupies by type code, its type byte counted: a number's
// whole size, a String's or Bin's header (its byte count follows) marked with
// kCounted; 0 for a code that is not an element type.
constexpr int32_t kCounted = 0x80;
constexpr uint8_t kElementBytes[256] = {0, 2, 3, 5, 9, 5, kCounted | 3, kCounted | 3};

// The one reading of an element's extent. The bytes the element whose type
// byte is at `pos` (below `length`) occupies; 0 for an unknown type code, and
// -1 when it does not lie wholly inside the packet.
[[gnu::always_inline]] inline int32_t ElementSize(const uint8_t* packet, int32_t length, int32_t pos) {
  const uint8_t code = packet[pos];
  const int32_t room = length - pos;  // bytes from the type byte to the end
  int32_t size = kElementBytes[code];
  if (size & kCounted) [[unlikely]] {
    if (room < 3) return -1;
    size = 3 + ReadBe16(packet + pos + 1);
  }
  return room < size ? -1 : size;
}

// The record of the element at `pos`, known to lie wholly inside, as DecodePacket
// makes it: a number's type and value; a String's or Bin's type, the position of
// its bytes and their count.
inline PacketElement RecordOf(const uint8_t* packet, int32_t pos, uint8_t code) {
  if (static_cast<uint8_t>(code - 1u) < 5u) {
    return PacketElement{code, NumberEndingAt(packet, pos + kNumberBytes[code], code), 0};
  }
  return PacketElement{code, static_cast<uint64_t>(pos + 3), ReadBe16(packet + pos + 1)};
}

}  // namespace

int32_t MeasureElement(const uint8_t* packet, int32_t length, int32_t pos, PacketElement& record) {
  const int32_t size = ElementSize(packet, length, pos);
  if (size > 0) record = RecordOf(packet, pos, packet[pos]);
  if (size == 0) record = PacketElement{0, 0, 0};  // not an element type: an empty record
  return size;
}

uint32_t ConvertStringBytes(const uint8_t* bytes, int32_t n, char16_t* text) {
  // UTF-8 never gives more UTF-16 units than it has bytes (malformed bytes
  // included: each becomes at most one U+FFFD), so n + 1 units always suffice.
  int32_t units = 0;
  if (n > 0) {
    units = Utf8ToUtf16Bmp(bytes, n, text);
    if (units < 0) {
      units = platform::Utf8ToUtf16(reinterpret_cast<const char*>(bytes), n, text, n);
    }
  }
  if (n == 0 || bytes[n - 1] != 0) ++units;  // room for the terminator
  text[units - 1] = 0;
  return static_cast<uint32_t>(units);
}

// ---- ElementReader ---------------------------------------------------------------

[[gnu::always_inline]] inline bool ElementReader::ReadTo(uint32_t index) {
  // Members in locals: a record's type byte is a char store, which the compiler
  // must assume may change any member.
  const uint8_t* const packet = packet_;
  const int32_t length = length_;
  const uint32_t count = count_;
  uint32_t known = known_;
  int32_t next = next_;
  const bool found = index < count;
  const uint32_t stop = found ? index + 1 : count;
  int32_t size = 1;  // of the last element measured: 0 unknown code, -1 not wholly inside
  // The kept elements. A number is taken on one test, that its type byte lies
  // inside: whether it ends inside is known once the next type byte is found
  // inside, or at the end of the loop.
  const uint32_t keptStop = stop < kKeptRecords ? stop : kKeptRecords;
  if (known < keptStop) {
    do {
      if (next >= length) break;
      const uint8_t code = packet[next];
      const int32_t bytes = kNumberBytes[code];
      if (bytes != 0) [[likely]] {
        next += bytes;
        at_[known] = next;
      } else {
        size = ElementSize(packet, length, next);
        if (size <= 0) break;
        at_[known] = next + 3;
        next += size;
      }
      type_[known] = code;
      ++known;
    } while (known < keptStop);
    if (next > length) {  // the last number read runs past the end
      --known;
      size = -1;
    } else if (next == length && known < stop) {
      size = -1;  // no type byte left for the next element
    }
    if (known == kKeptRecords) afterKept_ = next;
  }
  // Beyond them, only the position moves on.
  while (size > 0 && known < stop) {
    size = next < length ? ElementSize(packet, length, next) : -1;
    if (size <= 0) break;
    next += size;
    ++known;
  }
  known_ = known;
  next_ = next;
  if (size == 0) empties_ = true;  // records from `known` on are all empty
  if (size < 0) {
    count_ = known;  // the list ends before the first element not wholly inside
    return false;
  }
  return found;
}

void ElementReader::Start(uint32_t cap, uint32_t through) {
  PacketBody body{};
  if (length_ == 0 || !FindBody(packet_, length_, cap, body)) return;
  count_ = body.count;
  next_ = body.first;
  if (through != kNoIndex) ReadTo(through < kKeptRecords ? through : kKeptRecords - 1);
}

PacketElement ElementReader::RecordAt(uint32_t index) {
  if (known_ <= index) {
    if (!empties_ && !ReadTo(index)) Fail(index, false);
    if (empties_ && known_ <= index) {
      if (index >= count_) Fail(index, false);
      return PacketElement{0, 0, 0};
    }
  }
  if (index < kKeptRecords) {
    const uint8_t code = type_[index];
    const int32_t at = at_[index];
    if (static_cast<uint8_t>(code - 1u) < 5u) return PacketElement{code, NumberEndingAt(packet_, at, code), 0};
    return PacketElement{code, static_cast<uint64_t>(at), ReadBe16(packet_ + at - 2)};
  }
  // Beyond the kept records and already passed: read again from the last kept
  // one. Every element up to known_ is known to lie wholly inside.
  int32_t pos = afterKept_;
  PacketElement record{};
  for (uint32_t i = kKeptRecords;; ++i) {
    pos += MeasureElement(packet_, length_, pos, record);
    if (i == index) return record;
  }
}

PacketElement ElementReader::NumberAtSlow(uint32_t index) {
  const PacketElement record = RecordAt(index);
  if (!HoldsNumber(record)) Fail(index, true);
  return record;
}

ElementType ElementReader::TypeAt(uint32_t index) { return TypeOf(RecordAt(index)); }

bool ElementReader::StringAt(uint32_t index, TextRef& out) {
  if (index == textIndex_) {
    out = text_;
    return true;
  }
  const PacketElement record = RecordAt(index);
  if (TypeOf(record) != ElementType::kString) return false;
  const auto n = static_cast<int32_t>(record.length);
  char16_t* text = shortText_;
  if (static_cast<uint32_t>(n) + 1 > kShortText) {
    longText_.reset(new char16_t[static_cast<size_t>(n) + 1]);
    text = longText_.get();
  }
  textIndex_ = kNoText;  // until the conversion is done
  text_ = TextRef{text, ConvertStringBytes(packet_ + record.value, n, text)};
  textIndex_ = index;
  out = text_;
  return true;
}

uint32_t ElementReader::Count() {
  if (!empties_) ReadTo(0xFFFFFFFEu);
  return count_;
}

void ElementReader::Fail(uint32_t index, bool notNumber) {
  ThrowElementOutOfRange(index, Count(), notNumber);
}

PacketElement ReadNumberAt(const uint8_t* packet, int32_t length, uint32_t cap, uint32_t index) {
  return ElementReader(packet, length, cap).NumberAt(index);
}

// ---- ElementStream ---------------------------------------------------------------

ElementStream::ElementStream(const uint8_t* packet, int32_t length)
    : packet_(packet), length_(length), count_(0), read_(0), next_(0), empties_(false) {
  PacketBody body{};
  if (length == 0 || !FindPacketBody(packet, length, kAllElements, body)) return;
  count_ = body.count;
  next_ = body.first;
}

bool ElementStream::Next(PacketElement& out) {
  if (read_ >= count_) return false;
  if (empties_) {
    out = PacketElement{0, 0, 0};
    ++read_;
    return true;
  }
  const int32_t size = next_ < length_ ? MeasureElement(packet_, length_, next_, out) : -1;
  if (size < 0) {
    count_ = read_;
    return false;
  }
  if (size == 0) empties_ = true;
  next_ += size;
  ++read_;
  return true;
}

}  // namespace codec
