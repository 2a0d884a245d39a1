// Packet codec: wire examples in both directions, round trips, and damaged or
// hostile packets. Every packet lives in a buffer of exactly its length, so the
// sanitizers see a one-byte over-read.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/utf8_decode.h"
#include "platform/platform.h"
#include "test_bytes.h"

using codec::DecodedPacket;
using codec::ElementType;
using codec::PacketElement;
using Bytes = std::vector<uint8_t>;

namespace {

// The bytes of these small numbers, one a byte, as a packet spells them.
Bytes BytesOf(std::initializer_list<int> values) {
  Bytes out;
  // Each value is cut to its low eight bits, so callers write byte values 0 to 255 or characters
  // such as 'a'.
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Builds with a throwaway DecodedPacket. For an empty list data() may be null, and BuildPacket
// then takes the records of scratch, which has none, so the bytes come out the same. The vector
// copies exactly the length BuildPacket reports.
Bytes Build(const std::vector<PacketElement>& elements, uint32_t opcode = 18, uint64_t id = 0) {
  DecodedPacket scratch;
  std::unique_ptr<uint8_t[]> buffer;
  const int32_t length = codec::BuildPacket(scratch, buffer, opcode, id, elements.data(),
                                            static_cast<int32_t>(elements.size()));
  return Bytes(buffer.get(), buffer.get() + length);
}

// Decodes into `out` from a heap copy of exactly `bytes.size()` bytes.
void Decode(DecodedPacket& out, const Bytes& bytes, uint32_t cap = codec::kAllElements) {
  // The copy is held only by this local, so anything read from `out` after the call returns must
  // be held by `out` itself.
  const auto exact = fenwatch_wire::ExactCopy(bytes);
  codec::DecodePacket(out, exact.get(), static_cast<int32_t>(bytes.size()), cap);
}

// StringValue hands back a view into the record. The string made from it keeps every unit the view
// counts, the decoder's terminating NUL included, which is why expected texts below end in a NUL
// unit.
std::u16string TextOf(const PacketElement& e) {
  codec::TextRef ref{};
  EXPECT_TRUE(codec::StringValue(e, ref));
  return std::u16string(ref.text, ref.length);
}

// Header of opcode 18 and id (1 << 32) | 2, the values BuilderExamples passes to Build, then the
// body verbatim. The body's first three bytes are the size varint of the element bytes, the count
// varint and a reserved zero.
Bytes WithBody(std::initializer_list<int> body) {
  Bytes packet = BytesOf({0, 0, 0, 0x12, 0, 0, 0, 1, 0, 0, 0, 2});
  for (int v : body) packet.push_back(static_cast<uint8_t>(v));
  return packet;
}

}  // namespace

// ---- Record layout ---------------------------------------------------------------

TEST(PacketElementLayout, RecordsAreThirteenBytesApart) {
  // Records are packed, with a type byte, the 64-bit value and the 32-bit length making 13 bytes
  // with no padding, so record 1 starts at offset 13.
  PacketElement records[2] = {codec::MakeInt(1), codec::MakeLong(0x0102030405060708ULL)};
  const auto* raw = reinterpret_cast<const uint8_t*>(records);
  EXPECT_EQ(raw[13], 4);  // type byte of record 1
  uint64_t value;
  // memcpy, not a cast, because the value sits at an offset that is not 8-byte aligned.
  std::memcpy(&value, raw + 14, sizeof value);
  EXPECT_EQ(value, 0x0102030405060708ULL);
}

// ---- Builder: wire examples ------------------------------------------------------

struct BuildCase {
  const char* name;
  std::vector<PacketElement> elements;
  Bytes expected;  // the whole packet
};

// gtest prints a failing parameter through PrintTo, so a failure names the case instead of dumping
// its element vector.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuilderExamples : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuilderExamples, WritesExactBytes) {
  const BuildCase& c = GetParam();
  // Opcode 18 and this id give the same twelve header bytes WithBody writes, so an expected packet
  // can differ from the built one only in its body.
  EXPECT_EQ(Build(c.elements, 18, (uint64_t{1} << 32) | 2), c.expected);
}

// Literal arrays with their NUL. The counts passed to MakeString below either include it or leave
// it out, and the builder writes exactly one terminator either way.
static const char16_t kAbc[] = u"abc";
static const char16_t kEmpty[] = u"";
static const char16_t kHiragana[] = u"\u3042";
static const char16_t kPair[] = u"\U0001F600";
static const uint8_t kBinBytes[] = {9, 8, 7};

// Bodies read as size, count, reserved 0, then records of a type code (1 Byte, 2 Short, 3 Int, 4
// Long, 5 Float, 6 String, 7 Bin) and its value. Shorts, Ints and Longs are big-endian, and the
// Float is little-endian (1.0f, 0x3F800000, as 00 00 80 3F). A Short keeps only its low 16 bits
// (0xABCD0010 writes 00 10). Strings and Bins carry a big-endian 16-bit count, and a String's
// count covers its UTF-8 bytes plus one NUL, so "abc" is 4 and a count of 0 writes only the NUL.
INSTANTIATE_TEST_SUITE_P(
    Wire, BuilderExamples,
    ::testing::Values(
        BuildCase{"no_elements", {}, WithBody({0, 0, 0})},
        BuildCase{"one_byte", {codec::MakeByte(2)}, WithBody({2, 1, 0, 1, 2})},
        BuildCase{"string_with_terminator_counted",
                  {codec::MakeString(kAbc, 4)},
                  WithBody({7, 1, 0, 6, 0, 4, 'a', 'b', 'c', 0})},
        BuildCase{"string_without_terminator_counted",
                  {codec::MakeString(kAbc, 3)},
                  WithBody({7, 1, 0, 6, 0, 4, 'a', 'b', 'c', 0})},
        BuildCase{"empty_text", {codec::MakeString(kEmpty, 1)}, WithBody({4, 1, 0, 6, 0, 1, 0})},
        BuildCase{"any_text_with_length_0",
                  {codec::MakeString(kAbc, 0)},
                  WithBody({4, 1, 0, 6, 0, 1, 0})},
        BuildCase{"hiragana", {codec::MakeString(kHiragana, 2)},
                  WithBody({7, 1, 0, 6, 0, 4, 0xE3, 0x81, 0x82, 0})},
        BuildCase{"surrogate_pair", {codec::MakeString(kPair, 3)},
                  WithBody({8, 1, 0, 6, 0, 5, 0xF0, 0x9F, 0x98, 0x80, 0})},
        BuildCase{"float_one", {codec::MakeFloat(1.0f)}, WithBody({5, 1, 0, 5, 0, 0, 0x80, 0x3F})},
        BuildCase{"int_29", {codec::MakeInt(29)}, WithBody({5, 1, 0, 3, 0, 0, 0, 0x1D})},
        BuildCase{"short_16",
                  {codec::MakeNumber(ElementType::kShort, 0xABCD0010)},
                  WithBody({3, 1, 0, 2, 0, 0x10})},
        BuildCase{"long",
                  {codec::MakeLong(0x0102030405060708ULL)},
                  WithBody({9, 1, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8})},
        BuildCase{"bin",
                  {PacketElement{7, reinterpret_cast<uintptr_t>(kBinBytes), 3}},
                  WithBody({6, 1, 0, 7, 0, 3, 9, 8, 7})}),
    [](const auto& param) { return std::string(param.param.name); });

// Size 8 covers the Byte record (2 bytes) and the String record (type, two count bytes, 'a', 'b',
// NUL: 6), and 12 + 3 + 8 gives 23.
TEST(BuilderHeader, OpcodeAndIdAreBigEndian) {
  const Bytes packet = Build({codec::MakeByte(1), codec::MakeString(u"ab", 3)}, 18,
                             (uint64_t{1} << 32) | 2);
  EXPECT_EQ(packet, BytesOf({0, 0, 0, 0x12, 0, 0, 0, 1, 0, 0, 0, 2, 8, 2, 0, 1, 1, 6, 0, 3, 'a', 'b',
                         0}));
  EXPECT_EQ(packet.size(), 23u);
}

TEST(BuilderHeader, BroadcastIdAndNoElements) {
  // kBroadcastId is written as 0x30 and seven zero bytes. An empty list still gets its three body
  // header bytes, for 15 in all.
  const Bytes packet = Build({}, 18, codec::kBroadcastId);
  EXPECT_EQ(packet, BytesOf({0, 0, 0, 0x12, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BuilderHeader, NullArrayUsesTheObjectsOwnRecords) {
  DecodedPacket empty;
  std::unique_ptr<uint8_t[]> buffer;
  // With a null array the count argument is not used. The records come from the DecodedPacket, so
  // asking for five from an empty object still gives a 15-byte packet with no elements.
  EXPECT_EQ(codec::BuildPacket(empty, buffer, 18, codec::kBroadcastId, nullptr, 5), 15);
  EXPECT_EQ(Bytes(buffer.get(), buffer.get() + 15),
            BytesOf({0, 0, 0, 0x12, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  DecodedPacket decoded;
  Decode(decoded, WithBody({5, 2, 0, 1, 7, 1, 9}));
  // The size is worked out again from the records. The decoded packet stated 5, but its two Byte
  // records take 4, and 4 is what gets written.
  const int32_t length = codec::BuildPacket(decoded, buffer, 18, 0, nullptr, 0);
  EXPECT_EQ(Bytes(buffer.get() + 12, buffer.get() + length), BytesOf({4, 2, 0, 1, 7, 1, 9}));
}

// Size and count are varints of seven bits a byte, low group first, with the high bit meaning more
// follows. 128 is 0x80 0x01, and 300 (0x12C) is 0xAC 0x02.
TEST(BuilderHeader, VarintsOfLargeBodies) {
  // 128 bytes of elements: 1 Bin of 125 bytes (3 + 125). 300 bytes: 3 + 297.
  for (const auto& [binBytes, varint] :
       std::vector<std::pair<uint32_t, Bytes>>{{125, BytesOf({0x80, 0x01})}, {297, BytesOf({0xAC, 0x02})}}) {
    std::vector<uint8_t> payload(binBytes, 0x55);
    const Bytes packet =
        Build({PacketElement{7, reinterpret_cast<uintptr_t>(payload.data()), binBytes}});
    EXPECT_EQ(Bytes(packet.begin() + 12, packet.begin() + 14), varint);
  }
  // 200 Byte records make 400 body bytes, written 0x90 0x03. The count 200 is 0xC8 0x01, then
  // comes the reserved zero.
  std::vector<PacketElement> many(200, codec::MakeByte(0));
  const Bytes packet = Build(many);
  EXPECT_EQ(Bytes(packet.begin() + 12, packet.begin() + 17), BytesOf({0x90, 0x03, 0xC8, 0x01, 0}));
}

TEST(BuilderLimits, OverlongStringIsShortenedToTheWireCount) {
  // 30000 units of U+3042 are 90000 UTF-8 bytes: more than a 16-bit count holds.
  std::u16string text(30000, u'\u3042');
  // The count 30001 covers all 30000 characters and a terminator, and the cut must fall on a
  // character boundary, not inside a three-byte sequence.
  const Bytes packet = Build({codec::MakeString(text.c_str(), 30001)});
  DecodedPacket decoded;
  Decode(decoded, packet);
  ASSERT_EQ(codec::ElementCount(decoded), 1u);
  // The longest whole-character prefix that fits with its NUL: 21844 characters
  // (65532 bytes) and the NUL make 65533; one more character would need 65536.
  constexpr uint32_t kCharacters = 0xFFFF / 3 - 1;
  // The 16-bit count starts at offset 18: the 12-byte header, a three-byte size varint (the
  // element bytes pass 16383), then the count varint, the reserved byte and the String's type
  // byte, one byte each.
  const uint32_t count = codec::ReadBe16(packet.data() + 12 + 3 + 1 + 1 + 1);
  EXPECT_EQ(count, kCharacters * 3 + 1);
  EXPECT_EQ(packet.size(), 12 + 3 + 1 + 1 + 1 + 2 + size_t{count});
  EXPECT_EQ(packet.back(), 0);
  // The decoded text is the kept prefix plus one terminator unit, so the NUL on the wire is not
  // doubled.
  EXPECT_EQ(TextOf(codec::ElementAt(decoded, 0)), std::u16string(kCharacters, u'\u3042') + u'\0');
}

// A PacketBuffer holds the packet in its own array up to its size and in a heap
// block above it; the bytes are the same as those of a new buffer either way.
TEST(BuilderBuffer, SameBytesInItsOwnRoomAndOnTheHeap) {
  // Packets up to kInlineBytes fit the buffer's own array, and one byte more needs the heap block.
  constexpr size_t kRoom = codec::PacketBuffer::kInlineBytes;
  // A Bin of n bytes makes a packet of n + 3 + 12 + body header bytes: sizes
  // around the buffer's own room, and a body header of 1 to 3 bytes a varint.
  const std::vector<uint8_t> bytes(70000, 0xA5);
  const std::u16string kana(600, u'\u3042');
  struct Case {
    const char* name;
    std::vector<PacketElement> elements;
  };
  auto bin = [&](size_t n) {
    return PacketElement{7, reinterpret_cast<uintptr_t>(bytes.data()), static_cast<uint32_t>(n)};
  };
  // Nineteen bytes are taken off for the 12-byte header, the Bin's type and 16-bit count (3), and
  // a body header of a two-byte size varint, the count and the reserved byte (4). The two asserts
  // below check that these land on kRoom and kRoom + 1. The last case's second Bin is one byte
  // longer than a 16-bit count holds, and it only has to come out the same both ways.
  const Case cases[] = {
      {"no elements", {}},
      {"numbers", {codec::MakeByte(1), codec::MakeInt(-2), codec::MakeLong(3), codec::MakeFloat(4.5f)}},
      {"just fits", {bin(kRoom - 12 - 3 - 3 - 1)}},
      {"one byte over", {bin(kRoom - 12 - 3 - 3)}},
      {"600 kana", {codec::MakeString(kana.c_str(), 601), codec::MakeInt(1)}},
      {"a Bin at the wire count", {bin(0xFFFF), bin(0x10000)}},
  };
  ASSERT_EQ(Build(cases[2].elements).size(), kRoom);
  ASSERT_EQ(Build(cases[3].elements).size(), kRoom + 1);
  codec::PacketBuffer out;  // used again and again, as a caller may
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected bytes come from a fresh buffer each time, so `out` must give the same bytes
    // whichever larger or smaller packet it held before.
    const Bytes expected = Build(c.elements, 0x5273, 0x0102030405060708ULL);
    const int32_t length = codec::BuildPacket(out, 0x5273, 0x0102030405060708ULL, c.elements.data(),
                                              static_cast<int32_t>(c.elements.size()));
    // The lengths must match before comparing, since out.data() is read only up to length.
    ASSERT_EQ(static_cast<size_t>(length), expected.size());
    EXPECT_EQ(Bytes(out.data(), out.data() + length), expected);
  }
}

// ---- Decoder: wire examples --------------------------------------------------------

TEST(Decoder, HeaderOnlyPacket) {
  DecodedPacket d;
  // Twelve bytes only. The id's first byte 0x30 and last byte 7 give kBroadcastId | 7, so the id
  // is read as one big-endian 64-bit value.
  Decode(d, BytesOf({0, 0, 0x52, 0x0C, 0x30, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(d.opcode, 0x520Cu);
  EXPECT_EQ(d.id, codec::kBroadcastId | 7);
  EXPECT_EQ(codec::ElementCount(d), 0u);
  EXPECT_THROW(codec::ElementAt(d, 0), std::out_of_range);
}

TEST(Decoder, EmptyBody) {
  DecodedPacket d;
  // A zero count with its reserved byte and nothing after it is a complete, empty body.
  Decode(d, WithBody({0, 0, 0}));
  EXPECT_EQ(codec::ElementCount(d), 0u);
}

TEST(Decoder, OutOfRangeMessage) {
  DecodedPacket d;
  try {
    // A default DecodedPacket has no records, so index 0 must throw.
    codec::ElementAt(d, 0);
    FAIL();
  } catch (const std::out_of_range& e) {
    // The text is compared verbatim, so ElementAt's exception must carry exactly this message.
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
  }
}

TEST(Decoder, EveryFixedWidthType) {
  DecodedPacket d;
  // The size varint here is 0, yet all five records decode, so records are read by the count and
  // the packet's length, not the stated size. Types 1 to 5 follow in order.
  Decode(d, WithBody({0, 5, 0, 1, 0xFE, 2, 0xAB, 0xCD, 3, 0x80, 0, 0, 1, 4, 1, 2, 3, 4, 5, 6, 7, 8,
                      5, 0, 0, 0x80, 0x3F}));
  ASSERT_EQ(codec::ElementCount(d), 5u);
  const PacketElement& b = codec::ElementAt(d, 0);
  EXPECT_EQ(int{b.type}, 1);
  // The Byte widens without sign: 0xFE comes back as 254.
  EXPECT_EQ(codec::LongValue(b), 0xFEu);  // a Byte reads correctly as a 32-bit number
  EXPECT_EQ(codec::LongValue(codec::ElementAt(d, 1)), 0xABCDu);
  EXPECT_EQ(codec::IntValue(codec::ElementAt(d, 2)), 0x80000001u);
  // The same four bytes as a signed Int: 0x80000001 is -2147483647 in two's complement.
  EXPECT_EQ(codec::SignedIntValue(codec::ElementAt(d, 2)), -2147483647);
  EXPECT_EQ(codec::LongValue(codec::ElementAt(d, 3)), 0x0102030405060708ULL);
  EXPECT_EQ(codec::FloatValue(codec::ElementAt(d, 4)), 1.0f);
}

TEST(Decoder, StringsGetOneTerminatorUnit) {
  struct Case {
    Bytes body;
    std::u16string units;  // terminator included
  };
  // Each body holds size 0, count 1, reserved 0 and one String. A count of 0 still gives one NUL
  // unit, counts 3 and 4 both give "abc" with a single terminator, and the four-byte sequence
  // becomes a surrogate pair.
  const Case cases[] = {
      {BytesOf({0, 1, 0, 6, 0, 0}), std::u16string(1, u'\0')},
      {BytesOf({0, 1, 0, 6, 0, 3, 'a', 'b', 'c'}), std::u16string(u"abc", 4)},
      {BytesOf({0, 1, 0, 6, 0, 4, 'a', 'b', 'c', 0}), std::u16string(u"abc", 4)},
      {BytesOf({0, 1, 0, 6, 0, 4, 0xE3, 0x81, 0x82, 0}), std::u16string(u"\u3042", 2)},
      {BytesOf({0, 1, 0, 6, 0, 4, 0xF0, 0x9F, 0x98, 0x80}), std::u16string(u"\U0001F600", 3)},
      // Malformed UTF-8 becomes U+FFFD, still terminated.
      {BytesOf({0, 1, 0, 6, 0, 2, 0xFF, 'a'}), std::u16string(u"\uFFFDa", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    // WithBody({}) gives only the header, and each case supplies the whole body.
    Bytes packet = WithBody({});
    packet.insert(packet.end(), c.body.begin(), c.body.end());
    DecodedPacket d;
    Decode(d, packet);
    ASSERT_EQ(codec::ElementCount(d), 1u);
    EXPECT_EQ(TextOf(codec::ElementAt(d, 0)), c.units);
  }
}

TEST(Decoder, BinIsCopied) {
  DecodedPacket d;
  Decode(d, WithBody({0, 1, 0, 7, 0, 2, 0xAA, 0xBB}));
  const PacketElement& e = codec::ElementAt(d, 0);
  EXPECT_EQ(int{e.type}, 7);
  EXPECT_EQ(uint32_t{e.length}, 2u);
  // value holds a pointer to the bytes, read here after the copy made inside Decode has gone out
  // of scope.
  const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(e.value));
  EXPECT_EQ(bytes[0], 0xAA);
  EXPECT_EQ(bytes[1], 0xBB);
}

TEST(Decoder, CapKeepsTheFirstRecords) {
  // Stated size 50 for 25 two-byte Byte records holding 0 to 24. A cap of 19 keeps records 0 to
  // 18, so the last one holds 18.
  Bytes packet = WithBody({50, 25, 0});
  for (int i = 0; i < 25; ++i) {
    packet.push_back(1);
    packet.push_back(static_cast<uint8_t>(i));
  }
  DecodedPacket d;
  Decode(d, packet, 19);
  ASSERT_EQ(codec::ElementCount(d), 19u);
  EXPECT_EQ(codec::LongValue(codec::ElementAt(d, 18)), 18u);
}

TEST(Decoder, UnknownTypeCodeEmptiesTheRest) {
  DecodedPacket d;
  // Byte 10, Byte 11, then type code 9, which is no known type. Decoding stops there, but the
  // count of 5 stands and records 2 to 4 come back as type 0 with value 0.
  Decode(d, WithBody({0, 5, 0, 1, 10, 1, 11, 9, 1, 12, 1, 13}));
  ASSERT_EQ(codec::ElementCount(d), 5u);
  EXPECT_EQ(codec::LongValue(codec::ElementAt(d, 0)), 10u);
  EXPECT_EQ(codec::LongValue(codec::ElementAt(d, 1)), 11u);
  for (uint32_t i = 2; i < 5; ++i) {
    EXPECT_EQ(int{codec::ElementAt(d, i).type}, 0);
    EXPECT_EQ(codec::LongValue(codec::ElementAt(d, i)), 0u);
  }
}

TEST(Decoder, ClearKeepsHeaderFieldsAndSecondDecodeReplacesTheFirst) {
  DecodedPacket d;
  Decode(d, WithBody({0, 2, 0, 6, 0, 2, 'x', 0, 7, 0, 1, 5}));
  ASSERT_EQ(codec::ElementCount(d), 2u);
  codec::ClearDecodedPacket(d);
  EXPECT_EQ(codec::ElementCount(d), 0u);
  EXPECT_THROW(codec::ElementAt(d, 0), std::out_of_range);
  // Clearing drops only the records, and the opcode and id stay as decoded.
  EXPECT_EQ(d.opcode, 0x12u);
  EXPECT_EQ(d.id, (uint64_t{1} << 32) | 2);

  Decode(d, WithBody({0, 2, 0, 6, 0, 2, 'x', 0, 7, 0, 1, 5}));
  Decode(d, WithBody({0, 1, 0, 1, 3}));  // the first packet's buffers go here (ASan/LSan)
  ASSERT_EQ(codec::ElementCount(d), 1u);
  EXPECT_EQ(codec::LongValue(codec::ElementAt(d, 0)), 3u);
}

// The list is reused from packet to packet, and records that were Strings, Bins or
// anything written by hand come back as numbers: each must read exactly as a
// fresh record would, length 0 included, however the list was left.
TEST(Decoder, NumbersOverRecordsOfEarlierPackets) {
  const uint8_t bin[] = {1, 2, 3, 4, 5};
  std::vector<PacketElement> texts;
  for (int i = 0; i < 6; ++i) {
    // "ドラゴン" is four units, so 5 counts its terminator. Strings and Bins alternate, so the list
    // holds both kinds before the numbers come.
    texts.push_back(i % 2 == 0 ? codec::MakeString(u"ドラゴン", 5)
                               : PacketElement{7, reinterpret_cast<uintptr_t>(bin), 5});
  }
  std::vector<PacketElement> numbers;
  for (int i = 0; i < 8; ++i) numbers.push_back(codec::MakeInt(100 + i));
  // Every number must read as type 3 with its value and a length of exactly 0, whatever an earlier
  // String or Bin left in that slot.
  const auto expectNumbers = [&](const DecodedPacket& d) {
    ASSERT_EQ(codec::ElementCount(d), numbers.size());
    for (uint32_t i = 0; i < numbers.size(); ++i) {
      const PacketElement e = codec::ElementAt(d, i);  // a copy: the fields are packed
      const uint64_t value = e.value;
      const uint32_t length = e.length;
      EXPECT_EQ(e.type, 3) << i;
      EXPECT_EQ(value, 100u + i) << i;
      EXPECT_EQ(length, 0u) << i;
    }
  };
  struct Way {
    const char* name;
    void (*leave)(DecodedPacket&, const Bytes&);
  };
  const Way ways[] = {
      {"decoded, then cleared",
       [](DecodedPacket& d, const Bytes& p) {
         Decode(d, p);
         codec::ClearDecodedPacket(d);
       }},
      {"decoded, not cleared", [](DecodedPacket& d, const Bytes& p) { Decode(d, p); }},
      {"decoded, cut by a shorter length",
       [](DecodedPacket& d, const Bytes& p) {
         // Dropping three bytes cuts the last Bin short, so fewer records are left than were
         // built.
         Decode(d, Bytes(p.begin(), p.end() - 3));
         codec::ClearDecodedPacket(d);
       }},
      {"records written by hand, then emptied by resize",
       [](DecodedPacket& d, const Bytes&) {
         // resize(0) ends these records but keeps the storage the next decode writes into, where
         // lengths of 99 and 12345 sat.
         for (int i = 0; i < 8; ++i) d.elements.push_back(PacketElement{3, 7, 99});
         d.elements[2].length = 12345;
         d.elements.resize(0);
       }},
      {"records written by hand, then cleared",
       [](DecodedPacket& d, const Bytes&) {
         for (int i = 0; i < 8; ++i) d.elements.push_back(PacketElement{2, 7, 99});
         codec::ClearDecodedPacket(d);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    DecodedPacket d;
    way.leave(d, Build(texts));
    Decode(d, Build(numbers));
    expectNumbers(d);
    Decode(d, Build(numbers));  // and again over its own records
    expectNumbers(d);
    codec::ClearDecodedPacket(d);
  }
}

// ---- Round trips -------------------------------------------------------------------

TEST(RoundTrip, EveryTypeComesBackAsBuilt) {
  const uint8_t bin[] = {0, 1, 2, 0xFF};
  const std::vector<PacketElement> elements = {
      codec::MakeByte(0xFE),
      codec::MakeNumber(ElementType::kShort, 0xBEEF),
      codec::MakeInt(-5),
      codec::MakeLong(0x10F0000000002AULL),
      codec::MakeFloat(-0.7071067811865475f),
      codec::MakeString(u"ドラゴンが出現しました。", 13),
      codec::MakeString(u"", 1),
      PacketElement{7, reinterpret_cast<uintptr_t>(bin), 4},
  };
  DecodedPacket d;
  Decode(d, Build(elements, 0x5273, 0x1234567890ULL));
  EXPECT_EQ(d.opcode, 0x5273u);
  EXPECT_EQ(d.id, 0x1234567890ULL);
  ASSERT_EQ(codec::ElementCount(d), elements.size());
  // Type codes are compared for the five fixed-width records only, and the others are checked by
  // content below.
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(int{codec::ElementAt(d, i).type}, int{elements[i].type});
  }
  EXPECT_EQ(codec::ByteValue(codec::ElementAt(d, 0)), 0xFE);
  EXPECT_EQ(codec::ShortValue(codec::ElementAt(d, 1)), 0xBEEF);
  EXPECT_EQ(codec::SignedIntValue(codec::ElementAt(d, 2)), -5);
  EXPECT_EQ(codec::LongValue(codec::ElementAt(d, 3)), 0x10F0000000002AULL);
  // Exact equality holds because a Float travels as its four bytes.
  EXPECT_EQ(codec::FloatValue(codec::ElementAt(d, 4)), -0.7071067811865475f);
  EXPECT_EQ(TextOf(codec::ElementAt(d, 5)), std::u16string(u"ドラゴンが出現しました。", 13));
  // The empty String comes back as a single NUL unit.
  EXPECT_EQ(TextOf(codec::ElementAt(d, 6)), std::u16string(1, u'\0'));
  const PacketElement& b = codec::ElementAt(d, 7);
  ASSERT_EQ(uint32_t{b.length}, 4u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(b.value)), bin, 4), 0);
}

// ---- UTF-8 to UTF-16 -------------------------------------------------------------

// The vector path (five three-byte characters at a time) and the scalar path must
// give the same result for every text, and well-formed text must convert as the
// platform's converter converts it. Texts of kanji of every length around the
// 16-byte blocks, with a damaged character put at every position.
TEST(Utf8Conversion, VectorAndScalarPathsAgree) {
  // 51 bytes cross three 16-byte blocks. chars runs from 0 to 17 and at from 0 to chars, so the
  // damage lands before, between and after every character.
  const std::string kanji = "古代の炎のドラゴン王が出現しました";  // 17 three-byte characters
  struct Damage {
    const char* name;
    std::string bytes;
    bool wellFormed;
  };
  // Each entry is inserted at a character boundary, and wellFormed says whether both converters
  // must accept the text. A four-byte sequence counts as damage here, since -1 is expected for it.
  const Damage damages[] = {
      {"none", "", true},
      {"ASCII", "A", true},
      {"NUL", std::string(1, '\0'), true},
      {"two-byte", "\xC3\xA9", true},
      {"U+0800", "\xE0\xA0\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"U+D7FF", "\xED\x9F\xBF", true},
      {"U+E000", "\xEE\x80\x80", true},
      {"over-long", "\xE0\x9F\xBF", false},
      {"over-long zero", "\xE0\x80\x80", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"surrogate low", "\xED\xBF\xBF", false},
      {"four-byte", "\xF0\x9F\x90\x89", false},
      {"bad continuation", "\xE3\x41\x82", false},
      {"lone continuation", "\x82", false},
      {"cut lead", "\xE3\x81", false},
  };
  for (const Damage& d : damages) {
    for (size_t chars = 0; chars <= kanji.size() / 3; ++chars) {
      for (size_t at = 0; at <= chars; ++at) {
        std::string text = kanji.substr(0, 3 * chars);
        text.insert(3 * at, d.bytes);
        SCOPED_TRACE(std::string(d.name) + " after " + std::to_string(at) + " of " +
                     std::to_string(chars) + " characters");
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const auto n = static_cast<int32_t>(text.size());
        // Each output gets one unit more than the byte count, filled with 0xFFFF. A text converts
        // to at most one unit per byte, so the last unit must still hold 0xFFFF afterwards.
        std::u16string fast(text.size() + 1, u'\xFFFF');
        std::u16string scalar(text.size() + 1, u'\xFFFF');
        const int32_t fastUnits = codec::Utf8ToUtf16Bmp(bytes, n, fast.data());
        const int32_t scalarUnits = codec::Utf8ToUtf16BmpScalar(bytes, n, scalar.data());
        // The counts must agree for damaged text too, where both paths give -1.
        ASSERT_EQ(fastUnits, scalarUnits);
        EXPECT_EQ(fast[text.size()], u'\xFFFF');  // nothing written past n units
        if (!d.wellFormed && !d.bytes.empty()) {
          EXPECT_EQ(fastUnits, -1);
          continue;
        }
        ASSERT_GE(fastUnits, 0);
        fast.resize(static_cast<size_t>(fastUnits));
        scalar.resize(static_cast<size_t>(scalarUnits));
        EXPECT_EQ(fast, scalar);
        // The platform converter gets room for text.size() + 1 units and returns how many it
        // wrote, and the string is cut to that.
        std::u16string platform(text.size() + 1, u'\0');
        platform.resize(static_cast<size_t>(
            platform::Utf8ToUtf16(text.data(), n, platform.data(), static_cast<int>(platform.size()))));
        EXPECT_EQ(fast, platform);
      }
    }
  }
}

// ---- Damaged and hostile packets -----------------------------------------------------

TEST(HostilePackets, ShortPacketsCarryNothing) {
  const Bytes full = WithBody({2, 1, 0, 1, 7});
  // Lengths 1 to 11 fall short of the 12-byte header. The opcode set to 99 first shows the decoder
  // resets the header fields instead of leaving them.
  for (size_t length = 1; length < 12; ++length) {
    SCOPED_TRACE(length);
    DecodedPacket d;
    d.opcode = 99;
    Decode(d, Bytes(full.begin(), full.begin() + static_cast<long>(length)));
    EXPECT_EQ(d.opcode, 0u);
    EXPECT_EQ(d.id, 0u);
    EXPECT_EQ(codec::ElementCount(d), 0u);
  }
}

TEST(HostilePackets, EveryTruncationKeepsOnlyWholeRecords) {
  // Byte, String "ab", Long, Bin: cut at every length, never read past it.
  const Bytes full = WithBody({24, 4, 0, 1, 7, 6, 0, 3, 'a', 'b', 0, 4, 1, 2, 3, 4, 5, 6, 7, 8,
                               7, 0, 2, 0xAA, 0xBB});
  // ends[0] is where the records start, after the header and three body header bytes. The later
  // entries are each record's end: Byte 15 + 2, String 17 + 6, Long 23 + 9, Bin 32 + 5.
  const size_t ends[] = {15, 17, 23, 32, 37};  // where each record ends (first at 15 = none)
  for (size_t length = 12; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    DecodedPacket d;
    Decode(d, Bytes(full.begin(), full.begin() + static_cast<long>(length)));
    uint32_t whole = 0;
    // whole ends as the index of the last end not past length, which is the number of records
    // lying wholly inside it.
    for (size_t i = 1; i < std::size(ends); ++i) {
      if (ends[i] <= length) whole = static_cast<uint32_t>(i);
    }
    EXPECT_EQ(codec::ElementCount(d), whole);
  }
}

TEST(HostilePackets, CountsAndVarintsThatLie) {
  struct Case {
    const char* name;
    Bytes body;
    uint32_t records;
  };
  // A count of 0xFFFFFFFF (FF FF FF FF 0F) with four bytes left yields just the two Byte records
  // they hold. With three bytes of unknown code 9 it yields three empty records. When a String or
  // Bin count runs past the end, only the records before it survive.
  const Case cases[] = {
      {"huge count, two real elements", BytesOf({4, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 1, 1, 1, 2}), 2},
      {"count varint longer than five bytes",
       BytesOf({4, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0, 1, 1, 1, 2}), 2},
      {"size varint never ends", BytesOf({0x80, 0x80, 0x80}), 0},
      {"count varint never ends", BytesOf({4, 0xFF, 0xFF}), 0},
      {"reserved byte missing", BytesOf({4, 2}), 0},
      {"string count past the end", BytesOf({9, 2, 0, 1, 1, 6, 0xFF, 0xFF, 'a'}), 1},
      {"bin count past the end", BytesOf({9, 1, 0, 7, 0, 9, 1}), 0},
      {"string count byte missing", BytesOf({9, 1, 0, 6, 0}), 0},
      {"huge count of unknown codes", BytesOf({4, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 9, 9, 9}), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes packet = WithBody({});
    packet.insert(packet.end(), c.body.begin(), c.body.end());
    DecodedPacket d;
    Decode(d, packet);
    EXPECT_EQ(codec::ElementCount(d), c.records);
    // Record storage is bounded by the packet's length, so a lying count cannot make the decoder
    // reserve room for billions of records.
    EXPECT_LE(d.elements.capacity(), packet.size());  // sized by the bytes, not the count
  }
}

TEST(HostilePackets, DecodeElementRefusesPositionsOutside) {
  const Bytes packet = WithBody({2, 1, 0, 1, 7});
  PacketElement record{};
  // Arguments are buffer, length, position and the record to fill. The Byte at 15 takes two bytes,
  // so 2 comes back.
  EXPECT_EQ(codec::DecodeElement(packet.data(), 17, 15, record), 2);
  // Position 16 holds the value 7, read as a Bin's type code.
  EXPECT_EQ(codec::DecodeElement(packet.data(), 17, 16, record), -1);  // a Bin needs its count
  // Length 16 leaves the Byte's value byte outside.
  EXPECT_EQ(codec::DecodeElement(packet.data(), 16, 15, record), -1);
  // A position at the length, or below zero, also gives -1.
  EXPECT_EQ(codec::DecodeElement(packet.data(), 17, 17, record), -1);
  EXPECT_EQ(codec::DecodeElement(packet.data(), 17, -1, record), -1);
}

// The shared packet keeps its record storage between packets, unless one packet
// made it large: that storage is given back, so an exceptional packet does not
// hold its memory for the life of the game.
TEST(SharedPacket, LargeStorageIsGivenBackAfterThePacket) {
  // ScopedDecode decodes into this shared object, and each check below runs after its ScopedDecode
  // has gone out of scope, once the lambda returns.
  codec::DecodedPacket& shared = codec::SharedDecodedPacket();
  auto decodeShared = [](const Bytes& bytes) {
    const auto exact = fenwatch_wire::ExactCopy(bytes);
    const codec::ScopedDecode frame(exact.get(), static_cast<int32_t>(bytes.size()),
                                    codec::kAllElements);
    return frame.Count();
  };
  EXPECT_EQ(decodeShared(Build(std::vector<PacketElement>(50, codec::MakeByte(1)))), 50u);
  // After a 50-record packet the storage stays, with room for at least 50 records.
  const size_t kept = shared.elements.capacity();
  EXPECT_GE(kept, 50u);
  // 40,000 Bytes: 80 KB of packet, half a megabyte of records.
  EXPECT_EQ(decodeShared(Build(std::vector<PacketElement>(40000, codec::MakeByte(1)))), 40000u);
  // Capacity 0, not just size 0: the storage itself is released once the frame ends.
  EXPECT_EQ(shared.elements.capacity(), 0u);
  EXPECT_TRUE(shared.elements.empty());
  // A small packet after it decodes as ever.
  EXPECT_EQ(decodeShared(Build({codec::MakeInt(7), codec::MakeLong(9)})), 2u);
  // The next packet allocates storage again as needed.
  EXPECT_GE(shared.elements.capacity(), 2u);
}
