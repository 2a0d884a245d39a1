// Heap allocations per packet, counted exactly. The module runs on the game's
// thread for every packet the client receives, so a packet that nobody handles,
// or that carries only numbers, must not touch the heap; a String or Bin gets one
// buffer each; a packet the module injects is built on the stack. The boss paths are counted too, so
// that any new allocation on them is a decision, not an accident.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "codec/codec.h"
#include "native_module.h"
#include "wire_writer.h"

using codec::PacketElement;
using fenwatch_bench::Bytes;
using fenwatch_perf::AllocationCounts;

namespace {

constexpr int kPackets = 16;

// Runs `packets` packets of a prepared row and returns the counts for all of them.
AllocationCounts CountRow(const fenwatch_bench::Row& row, int packets) {
  const AllocationCounts before = fenwatch_perf::g_counts;
  for (int i = 0; i < packets; ++i) fenwatch_bench::RunRowOnce(row);
  return fenwatch_perf::Since(before);
}

Bytes Build(const std::vector<PacketElement>& elements) {
  const codec::DecodedPacket scratch;
  std::unique_ptr<uint8_t[]> buffer;
  const int32_t length = codec::BuildPacket(scratch, buffer, 0x1234, 7, elements.data(),
                                            static_cast<int32_t>(elements.size()));
  return Bytes(buffer.get(), buffer.get() + length);
}

}  // namespace

// Allocations per packet on each measured row, after the row has run once (so the
// shared record list has its capacity and the tracked boss is in the list).
TEST(AllocationsPerPacket, MeasuredRows) {
  struct Case {
    const char* row;
    uint64_t perPacket;
    const char* why;
  };
  const Case cases[] = {
      {"pass_lights_off", 0, "not routed to anyone"},
      {"pass_lights_on", 0, "not routed to anyone"},
      {"position", 0, "numbers only"},
      {"appear_monster", 0, "the name is never read, so never converted"},
      {"announce_plain", 0, "the text is converted into a small buffer of the reader's"},
      {"build_chat", 0, "the packet is built in a buffer on the stack"},
      // The tracked boss's copy of the name 1 (it replaces the copy from the last
      // appearance). The chat notice, the mark and the ten light columns are
      // written in buffers on the stack.
      {"appear_boss", 1, "name copy"},
      // The log line is written to the stream in pieces, this text's code page
      // copy (15 bytes) fits std::string's own storage, and the chat notice is
      // written on the stack.
      {"announce_boss", 0, "nothing"},
      // The capture writes the packet's line through the stream's own buffer.
      {"capture", 0, "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + ": " + c.why);
    const fenwatch_bench::Row* row = fenwatch_bench::FindRow(c.row);
    ASSERT_NE(row, nullptr);
    fenwatch_bench::PrepareRow(*row);
    const AllocationCounts counts = CountRow(*row, kPackets);
    EXPECT_EQ(counts.news, c.perPacket * kPackets);
    // Nothing else reaches malloc: no C-level allocation (iconv, stdio, time).
    EXPECT_EQ(counts.mallocs, c.perPacket * kPackets);
    // Every block is released before the packet's call returns.
    EXPECT_EQ(counts.deletes, counts.news);
    EXPECT_EQ(counts.frees, counts.mallocs);
  }
}

// The decoder allocates exactly one buffer per String and per Bin, and nothing
// for numbers, once the record list has room for the records.
TEST(AllocationsPerPacket, DecodeIsOneBufferPerStringOrBin) {
  const uint8_t bin[] = {1, 2, 3};
  const PacketElement text = codec::MakeString(u"ドラゴン", 5);
  const PacketElement ascii = codec::MakeString(u"Dragon", 7);
  const PacketElement emoji = codec::MakeString(u"\U0001F409!", 4);  // not the fast path
  const PacketElement empty = codec::MakeString(u"", 1);
  const PacketElement bytes{7, reinterpret_cast<uintptr_t>(bin), 3};
  const PacketElement noBytes{7, reinterpret_cast<uintptr_t>(bin), 0};
  struct Case {
    const char* name;
    std::vector<PacketElement> elements;
    uint64_t buffers;
  };
  const Case cases[] = {
      {"numbers of every width",
       {codec::MakeByte(1), codec::MakeNumber(codec::ElementType::kShort, 2), codec::MakeInt(3),
        codec::MakeLong(4), codec::MakeFloat(5.0f)},
       0},
      {"one kana String", {codec::MakeLong(1), text}, 1},
      {"ASCII and kana Strings", {ascii, codec::MakeInt(1), text}, 2},
      {"a String beyond the BMP", {emoji}, 1},
      {"an empty String", {empty}, 1},
      {"Bins, one empty", {bytes, noBytes}, 2},
      {"Strings and Bins mixed", {text, bytes, codec::MakeByte(0), ascii, bytes}, 4},
  };
  codec::DecodedPacket decoded;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packet = Build(c.elements);
    const auto length = static_cast<int32_t>(packet.size());
    codec::DecodePacket(decoded, packet.data(), length, codec::kAllElements);  // capacity
    codec::ClearDecodedPacket(decoded);

    const AllocationCounts before = fenwatch_perf::g_counts;
    codec::DecodePacket(decoded, packet.data(), length, codec::kAllElements);
    ASSERT_EQ(codec::ElementCount(decoded), c.elements.size());
    const AllocationCounts decoding = fenwatch_perf::Since(before);
    codec::ClearDecodedPacket(decoded);
    const AllocationCounts all = fenwatch_perf::Since(before);
    EXPECT_EQ(decoding.news, c.buffers);
    EXPECT_EQ(decoding.mallocs, c.buffers);
    EXPECT_EQ(all.deletes, c.buffers);  // clearing releases each one
  }
}

// Sizing the record list: one allocation the first time a longer list is needed,
// none after that, and never more than the packet's bytes allow.
TEST(AllocationsPerPacket, RecordListGrowsOnceThenKeepsItsCapacity) {
  std::vector<PacketElement> numbers;
  for (int i = 0; i < 40; ++i) numbers.push_back(codec::MakeInt(i));
  const Bytes packet = Build(numbers);
  const auto length = static_cast<int32_t>(packet.size());
  codec::DecodedPacket decoded;

  AllocationCounts before = fenwatch_perf::g_counts;
  codec::DecodePacket(decoded, packet.data(), length, codec::kAllElements);
  EXPECT_EQ(fenwatch_perf::Since(before).news, 1u);  // the list itself
  for (int round = 0; round < 3; ++round) {
    before = fenwatch_perf::g_counts;
    codec::DecodePacket(decoded, packet.data(), length, codec::kAllElements);
    EXPECT_EQ(fenwatch_perf::Since(before).news, 0u);
    EXPECT_EQ(codec::ElementCount(decoded), 40u);
  }
  // A longer list than before: still one sizing.
  for (int i = 40; i < 100; ++i) numbers.push_back(codec::MakeByte(1));
  const Bytes longer = Build(numbers);
  before = fenwatch_perf::g_counts;
  codec::DecodePacket(decoded, longer.data(), static_cast<int32_t>(longer.size()),
                      codec::kAllElements);
  EXPECT_EQ(fenwatch_perf::Since(before).news, 1u);
  EXPECT_EQ(codec::ElementCount(decoded), 100u);
  before = fenwatch_perf::g_counts;
  codec::DecodePacket(decoded, longer.data(), static_cast<int32_t>(longer.size()),
                      codec::kAllElements);
  EXPECT_EQ(fenwatch_perf::Since(before).news, 0u);
}

// A String whose buffer cannot be allocated: the decode fails with bad_alloc, the
// records before it keep what they decoded, it and the rest are empty, and the
// next clear releases exactly the buffers that were made.
TEST(AllocationsPerPacket, FailedBufferLeavesTheRestEmpty) {
  const std::vector<PacketElement> elements = {
      codec::MakeInt(1), codec::MakeString(u"ドラゴン", 5), codec::MakeInt(2),
      codec::MakeString(u"Lion", 5), codec::MakeInt(3)};
  const Bytes packet = Build(elements);
  codec::DecodedPacket decoded;
  codec::DecodePacket(decoded, packet.data(), static_cast<int32_t>(packet.size()),
                      codec::kAllElements);  // the list's capacity
  codec::ClearDecodedPacket(decoded);

  const AllocationCounts before = fenwatch_perf::g_counts;
  fenwatch_perf::g_failNewAt = before.news + 2;  // the second String's buffer
  EXPECT_THROW(codec::DecodePacket(decoded, packet.data(), static_cast<int32_t>(packet.size()),
                                   codec::kAllElements),
               std::bad_alloc);
  ASSERT_EQ(codec::ElementCount(decoded), 5u);
  EXPECT_EQ(codec::SignedIntValue(codec::ElementAt(decoded, 0)), 1);
  codec::TextRef kept{};
  ASSERT_TRUE(codec::StringValue(codec::ElementAt(decoded, 1), kept));
  EXPECT_EQ(std::u16string(kept.text), u"ドラゴン");
  EXPECT_EQ(codec::SignedIntValue(codec::ElementAt(decoded, 2)), 2);
  for (uint32_t i : {3u, 4u}) {
    const PacketElement e = codec::ElementAt(decoded, i);  // a copy: the fields are packed
    const uint64_t value = e.value;
    const uint32_t length = e.length;
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(length, 0u);
  }
  codec::ClearDecodedPacket(decoded);
  const AllocationCounts all = fenwatch_perf::Since(before);
  EXPECT_EQ(all.news, 1u);
  EXPECT_EQ(all.deletes, 1u);
}

// Records given buffers by other means than the decoder (a holder filled by
// DecodeElement) are released by the clear all the same, wherever they lie.
TEST(AllocationsPerPacket, ClearReleasesRecordsAddedByHand) {
  const Bytes packet = Build({codec::MakeString(u"ab", 3), codec::MakeInt(5),
                              codec::MakeString(u"cd", 3)});
  const auto length = static_cast<int32_t>(packet.size());
  codec::DecodedPacket holder;
  holder.elements.reserve(6);
  const AllocationCounts before = fenwatch_perf::g_counts;
  int32_t pos = 15;  // after the header and the one-byte body header
  for (int i = 0; i < 3; ++i) {
    PacketElement record{};
    const int32_t used = codec::DecodeElement(packet.data(), length, pos, record);
    ASSERT_GT(used, 0);
    pos += used;
    holder.elements.push_back(PacketElement{});  // an empty record in front of each
    holder.elements.push_back(record);
  }
  holder.elements[0] = holder.elements[1];  // a buffer moved by index: still released once
  holder.elements[1] = PacketElement{};
  codec::ClearDecodedPacket(holder);
  EXPECT_EQ(codec::ElementCount(holder), 0u);
  const AllocationCounts all = fenwatch_perf::Since(before);
  EXPECT_EQ(all.news, 2u);  // the two Strings
  EXPECT_EQ(all.deletes, 2u);
}

// BuildPacket into a new buffer makes exactly that one buffer, whatever the
// records hold; into a PacketBuffer it makes none for a packet that fits the
// buffer's own room, and one above it.
TEST(AllocationsPerPacket, BuildIsOneBufferOrNone) {
  const uint8_t bin[] = {9, 9};
  std::u16string longText(40000, u'あ');  // shortened to the 16-bit wire count
  const std::u16string fits(300, u'あ');   // 900 bytes: within the buffer's room
  const std::u16string over(400, u'あ');   // 1200 bytes: above it
  struct Case {
    std::vector<PacketElement> elements;
    uint64_t inPacketBuffer;
  };
  const Case cases[] = {
      {{}, 0},
      {{codec::MakeByte(1), codec::MakeInt(2), codec::MakeLong(3), codec::MakeFloat(4.0f)}, 0},
      {{codec::MakeString(u"<SYSTEM>", 9), codec::MakeString(u"ドラゴンが出現しました。", 13)}, 0},
      {{codec::MakeString(u"\U0001F409 \xD800", 5)}, 0},  // a pair and an unpaired half
      {{codec::MakeString(fits.c_str(), 301)}, 0},
      {{codec::MakeString(over.c_str(), 401)}, 1},
      {{codec::MakeString(longText.c_str(), static_cast<uint32_t>(longText.size()))}, 1},
      {{PacketElement{7, reinterpret_cast<uintptr_t>(bin), 2}, codec::MakeString(u"", 1)}, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    const auto count = static_cast<int32_t>(c.elements.size());
    {
      const codec::DecodedPacket scratch;
      std::unique_ptr<uint8_t[]> buffer;
      const AllocationCounts before = fenwatch_perf::g_counts;
      codec::BuildPacket(scratch, buffer, 0x5273, 1, c.elements.data(), count);
      EXPECT_EQ(fenwatch_perf::Since(before).news, 1u);
      EXPECT_EQ(fenwatch_perf::Since(before).mallocs, 1u);
    }
    const AllocationCounts before = fenwatch_perf::g_counts;
    {
      codec::PacketBuffer buffer;
      codec::BuildPacket(buffer, 0x5273, 1, c.elements.data(), count);
    }
    const AllocationCounts all = fenwatch_perf::Since(before);
    EXPECT_EQ(all.news, c.inPacketBuffer);
    EXPECT_EQ(all.mallocs, c.inPacketBuffer);
    EXPECT_EQ(all.deletes, all.news);
  }
}

// A chat notice too long for the stack buffer whose heap block cannot be had: the
// failure stays inside RecvHook, which hands the packet on unchanged, nothing is
// left allocated, and the next notice is built as before.
TEST(AllocationsPerPacket, FailedPacketBlockIsContained) {
  // A fled boss (kind 4) with a long text: shown in the chat as it is, not logged.
  const Bytes longFled = fenwatch_wire::Packet(
      0x526D, codec::kBroadcastId,
      {fenwatch_wire::B(4), fenwatch_wire::T("逃げ" + std::string(3 * 500, 'x'))});
  const auto length = static_cast<int32_t>(longFled.size());
  const fenwatch_bench::HookFn recv = fenwatch_bench::RecvHookEntry();
  fenwatch_bench::PrepareModule(true);

  AllocationCounts before = fenwatch_perf::g_counts;
  ASSERT_EQ(recv(longFled.data(), length), length);
  const uint64_t perPacket = fenwatch_perf::Since(before).news;  // the text's, then the block
  ASSERT_GE(perPacket, 1u);

  before = fenwatch_perf::g_counts;
  fenwatch_perf::g_failNewAt = before.news + perPacket;  // the packet's block, the last one
  EXPECT_EQ(recv(longFled.data(), length), length);
  const AllocationCounts failed = fenwatch_perf::Since(before);
  EXPECT_EQ(fenwatch_perf::g_failNewAt, 0u);  // the failure was met
  EXPECT_EQ(failed.news, perPacket - 1);
  EXPECT_EQ(failed.deletes, failed.news);

  before = fenwatch_perf::g_counts;
  EXPECT_EQ(recv(longFled.data(), length), length);
  EXPECT_EQ(fenwatch_perf::Since(before).news, perPacket);
  EXPECT_EQ(fenwatch_perf::Since(before).deletes, perPacket);
}
