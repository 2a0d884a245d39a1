// The element reader against the decoder: for every packet of the committed fuzz
// corpora and of the scenario scripts, and every prefix of each, what a handler
// reads through ElementReader (each index in order and in reverse, numbers,
// texts, types, a missing index and the count a fault notes; lazily and read
// through a highest index at once), through LeadingNumbers, and what the batch
// scan meets through ElementStream must be what the decoded record list holds.
// Every packet lives in a buffer of exactly its length, so the sanitizers see a
// one-byte over-read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/element_reader.h"
#include "test_bytes.h"
#include "wire_writer.h"

using codec::DecodedPacket;
using codec::ElementType;
using codec::PacketElement;
using Bytes = std::vector<uint8_t>;

namespace {

namespace fs = std::filesystem;

// Indices read beyond the records, so that every way of missing is met.
constexpr uint32_t kBeyond = 1;
// Highest index read from each packet: past the kept records, so that the reads
// the reader makes again from the last kept one are compared too.
constexpr uint32_t kHighestIndex = codec::ElementReader::kKeptRecords + 12;

std::u16string TextOfRecord(const PacketElement& e) {
  codec::TextRef ref{};
  if (!codec::StringValue(e, ref)) return u"<not a text>";
  return std::u16string(ref.text, ref.length);
}

// What one read through the reader gave: the record's type and number, its text,
// or the fault it threw.
struct Outcome {
  bool missing = false;
  ElementType type = ElementType::kEmpty;
  uint64_t value = 0;
  std::u16string text;
  codec::ElementFault fault{};
};

// What the decoded list says a read of `index` gives.
Outcome Expected(const DecodedPacket& decoded, uint32_t index) {
  Outcome out;
  if (index >= codec::ElementCount(decoded)) {
    out.missing = true;
    out.fault = codec::ElementFault{index, codec::ElementCount(decoded), false};
    return out;
  }
  const PacketElement& e = codec::ElementAt(decoded, index);
  out.type = codec::TypeOf(e);
  if (codec::HoldsNumber(e)) out.value = e.value;
  if (out.type == ElementType::kString) out.text = TextOfRecord(e);
  return out;
}

// What the reader gives for `index`: its type, then its number or its text; with
// `tryNumber`, also that a record holding no number fails as a number.
Outcome Read(codec::ElementReader& reader, uint32_t index, bool tryNumber) {
  Outcome out;
  try {
    out.type = reader.TypeAt(index);
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    out.missing = true;
    out.fault = codec::LastElementFault();
    return out;
  }
  if (codec::HoldsNumber(PacketElement{static_cast<uint8_t>(out.type), 0, 0})) {
    out.value = reader.NumberAt(index).value;
  } else if (tryNumber) {
    // A record that is there but holds no number fails as a missing one would,
    // noting that it was there.
    try {
      reader.NumberAt(index);
      ADD_FAILURE() << "NumberAt read a record that holds no number, index " << index;
    } catch (const std::out_of_range&) {
      const codec::ElementFault fault = codec::LastElementFault();
      EXPECT_TRUE(fault.notNumber);
      EXPECT_EQ(fault.index, index);
    }
  }
  codec::TextRef text{};
  const bool isText = reader.StringAt(index, text);
  EXPECT_EQ(isText, out.type == ElementType::kString) << "index " << index;
  if (isText) out.text = std::u16string(text.text, text.length);
  return out;
}

// `how` says which pass read index `i` (the packet is in the scoped trace).
void ExpectSame(const Outcome& expected, const Outcome& read, const char* how, uint32_t i) {
  EXPECT_EQ(read.missing, expected.missing) << how << i;
  EXPECT_EQ(read.type, expected.type) << how << i;
  EXPECT_EQ(read.value, expected.value) << how << i;
  EXPECT_EQ(read.text, expected.text) << how << i;
  if (expected.missing && read.missing) {
    EXPECT_EQ(read.fault.index, expected.fault.index) << how << i;
    EXPECT_EQ(read.fault.count, expected.fault.count) << how << i;
    EXPECT_FALSE(read.fault.notNumber) << how << i;
  }
}

// LeadingNumbers<N> reads a packet exactly when its first N records are all
// numbers, and then yields those records.
template <uint32_t N>
void ExpectLeadingNumbers(const uint8_t* packet, int32_t length, uint32_t cap, const DecodedPacket& decoded) {
  bool allNumbers = codec::ElementCount(decoded) >= N;
  for (uint32_t i = 0; allNumbers && i < N; ++i) allNumbers = codec::HoldsNumber(codec::ElementAt(decoded, i));
  codec::LeadingNumbers<N> numbers;
  const bool read = numbers.Read(packet, length, cap);
  EXPECT_EQ(read, allNumbers) << "leading numbers " << N;
  if (!read || !allNumbers) return;
  for (uint32_t i = 0; i < N; ++i) {
    const PacketElement got = numbers.NumberAt(i);
    const PacketElement& e = codec::ElementAt(decoded, i);
    const uint64_t value = got.value;
    const uint64_t decodedValue = e.value;
    EXPECT_EQ(got.type, e.type) << "leading " << N << " index " << i;
    EXPECT_EQ(value, decodedValue) << "leading " << N << " index " << i;
  }
}

// Compares the reader and the stream with the decoder on one packet at one cap.
void Compare(const Bytes& bytes, uint32_t cap, const std::string& name) {
  const auto exact = fenwatch_wire::ExactCopy(bytes);
  const auto length = static_cast<int32_t>(bytes.size());
  DecodedPacket decoded;
  if (length != 0) codec::DecodePacket(decoded, exact.get(), length, cap);
  const uint32_t count = codec::ElementCount(decoded);
  const uint32_t highest = std::min(count + kBeyond, kHighestIndex);
  const std::string where = name + " length " + std::to_string(length) + " cap " + std::to_string(cap);
  SCOPED_TRACE(where);

  {  // in order, each index read twice, as a handler reading a text again does
    codec::ElementReader reader(exact.get(), length, cap);
    for (uint32_t i = 0; i <= highest; ++i) {
      const Outcome expected = Expected(decoded, i);
      ExpectSame(expected, Read(reader, i, true), "index ", i);
      if (!expected.missing) ExpectSame(expected, Read(reader, i, false), "again ", i);
    }
  }
  {  // from the highest down, then the count
    codec::ElementReader reader(exact.get(), length, cap);
    for (uint32_t i = highest + 1; i-- > 0;) {
      ExpectSame(Expected(decoded, i), Read(reader, i, false), "reverse ", i);
    }
    EXPECT_EQ(reader.Count(), count);
  }
  // Read at once through a handler's highest index: the same records.
  for (uint32_t through : {0u, 1u, 2u, 4u, 5u, 8u, 18u, 19u, 25u}) {
    codec::ElementReader reader(exact.get(), length, cap, through);
    for (uint32_t i = 0; i <= std::min(highest, through + 1); ++i) {
      ExpectSame(Expected(decoded, i), Read(reader, i, true), "through ", i);
    }
  }
  // The leading numbers are read exactly when the first records are all numbers.
  ExpectLeadingNumbers<1>(exact.get(), length, cap, decoded);
  ExpectLeadingNumbers<2>(exact.get(), length, cap, decoded);
  ExpectLeadingNumbers<3>(exact.get(), length, cap, decoded);
  ExpectLeadingNumbers<5>(exact.get(), length, cap, decoded);
  ExpectLeadingNumbers<9>(exact.get(), length, cap, decoded);
  if (cap != codec::kAllElements) return;
  // The stream yields every record in order, then stops.
  codec::ElementStream stream(exact.get(), length);
  PacketElement record{};
  uint32_t i = 0;
  for (; stream.Next(record); ++i) {
    ASSERT_LT(i, count);
    const PacketElement& e = codec::ElementAt(decoded, i);
    EXPECT_EQ(record.type, e.type) << "stream " << i;
    if (codec::HoldsNumber(e)) {
      // Copied out first: the records are packed, so a reference to the value
      // would be misaligned.
      const uint64_t streamed = record.value;
      const uint64_t decodedValue = e.value;
      EXPECT_EQ(streamed, decodedValue) << "stream " << i;
    }
  }
  EXPECT_EQ(i, count);
}

// Prefixes longer than this are taken one in kPrefixStride (and the last
// kPrefixStride of them all): a few packets of the corpora run to tens of KiB,
// and every prefix of those would cost as much as all the rest together.
constexpr size_t kEveryPrefixUpTo = 2048;
constexpr size_t kPrefixStride = 61;

// Every prefix of `packet` (see kEveryPrefixUpTo), each at the appearance's cap
// and with every element.
void CompareEveryPrefix(const Bytes& packet, const std::string& name) {
  for (size_t n = 0; n <= packet.size(); ++n) {
    if (n > kEveryPrefixUpTo && n + kPrefixStride < packet.size() && n % kPrefixStride != 0) continue;
    const Bytes prefix(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(n));
    Compare(prefix, 19, name);
    Compare(prefix, codec::kAllElements, name);
    if (::testing::Test::HasFailure()) return;  // one packet's report is enough
  }
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

const fs::path kSource = FENWATCH_SOURCE_DIR;

}  // namespace

// The codec corpus: [cap] [pos] [length hi] [length lo] then the packet. The
// bytes after the four are taken whole as one packet.
TEST(ElementReaderDifferential, CodecCorpus) {
  const auto files = FilesIn(kSource / "fuzz/corpus/fuzz_codec");
  ASSERT_GT(files.size(), 100u);
  for (const fs::path& file : files) {
    const Bytes input = ReadFile(file);
    if (input.size() < 4) continue;
    CompareEveryPrefix(Bytes(input.begin() + 4, input.end()), file.filename().string());
    if (HasFailure()) return;
  }
}

// The module corpus: [config] then packets, each [h hi] [h lo] [bytes...], the
// low 15 bits of h its length (cut to the bytes that are left).
TEST(ElementReaderDifferential, ModuleCorpus) {
  const auto files = FilesIn(kSource / "fuzz/corpus/fuzz_module");
  ASSERT_GT(files.size(), 100u);
  size_t packets = 0;
  for (const fs::path& file : files) {
    const Bytes input = ReadFile(file);
    size_t at = 1;
    while (at + 2 <= input.size()) {
      const size_t h = (size_t{input[at]} << 8) | input[at + 1];
      at += 2;
      const size_t n = std::min(h & 0x7FFF, input.size() - at);
      CompareEveryPrefix(Bytes(input.begin() + static_cast<std::ptrdiff_t>(at),
                               input.begin() + static_cast<std::ptrdiff_t>(at + n)),
                         file.filename().string());
      if (HasFailure()) return;
      at += n;
      ++packets;
    }
  }
  EXPECT_GT(packets, 1000u);
}

// The packets of every scenario script, as the replay tool encodes them
// (fixtures/scenario_packets.hex says how it was made).
TEST(ElementReaderDifferential, ScenarioPackets) {
  std::ifstream in(kSource / "tests/unit/fixtures/scenario_packets.hex");
  ASSERT_TRUE(in) << "missing fixture";
  std::string line;
  size_t packets = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Bytes packet;
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
      packet.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
    CompareEveryPrefix(packet, "scenario packet " + std::to_string(packets));
    if (HasFailure()) return;
    ++packets;
  }
  EXPECT_GT(packets, 300u);
}

// Small cases the corpora may lack, each where a rule of the record list lives.
TEST(ElementReaderDifferential, Rules) {
  using namespace fenwatch_wire;
  const Bytes unknownThenMore = Cat({Header(18, 1), Varint(9), Varint(5), Bytes{0},
                                     B(1), B(2), Bytes{9}, B(3), B(4)});
  const Bytes hugeCount = Cat({Header(18, 1), Varint(4), Varint(0xFFFFFFFFu), Bytes{0}, I(7)});
  const Bytes cutString = Cat({Header(18, 1), Varint(9), Varint(2), Bytes{0}, B(1),
                               Bytes{6, 0, 9, 'a', 'b'}});
  const Bytes longText = Packet(0x526D, 0x3000000000000000ULL,
                                {B(1), T(std::string(600, 'x')), T("short"), T("")});
  std::vector<Bytes> many{L(1), B(1), I(0), I(5), I(6)};
  for (int i = 0; i < 40; ++i) many.push_back(i % 7 == 3 ? T("t" + std::to_string(i)) : I(i));
  const std::pair<const char*, Bytes> cases[] = {
      {"unknown code then more", unknownThenMore},
      {"count beyond the bytes", hugeCount},
      {"string cut by the end", cutString},
      {"text longer than the stack buffer", longText},
      {"element count below the elements", Packet(18, 0, {I(1), I(2), I(3)}, 2)},
      {"45 elements, past the kept records", Packet(0x6597, 0, many)},
  };
  for (const auto& [name, packet] : cases) {
    SCOPED_TRACE(name);
    CompareEveryPrefix(packet, name);
  }
  // Element counts of two and three varint bytes, below the elements there are:
  // the records end at the count.
  std::vector<Bytes> bytes300(300, B(7));
  CompareEveryPrefix(Packet(18, 0, bytes300, 200), "count of two bytes below the elements");
  std::vector<Bytes> bytes16500(16500, B(7));
  const Bytes threeBytes = Packet(18, 0, bytes16500, 16400);
  for (uint32_t cap : {19u, 16399u, codec::kAllElements}) Compare(threeBytes, cap, "count of three bytes");
}
