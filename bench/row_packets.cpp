// Packets of the measured rows, written with the tests' wire writer.
#include "row_packets.h"

#include <memory>
#include <utility>

#include "wire_writer.h"

namespace fenwatch_bench {

const char16_t kChatSender[] = u"<SYSTEM>";
const char16_t kChatText[] = u"古代の炎のドラゴン王が出現しました。";

namespace {

using namespace fenwatch_wire;

// A name or description made at run time, kept for as long as the rows.
const char* Named(std::string text) {
  static std::vector<std::unique_ptr<std::string>> kept;
  kept.push_back(std::make_unique<std::string>(std::move(text)));
  return kept.back()->c_str();
}

// An entity comes into view: 19 elements of every number type around the ones the
// module reads (0 id, 2 name, 5 race, 10 flags, 16 region, 17 x, 18 y).
Bytes AppearancePacket(int32_t race) {
  return Packet(0x520C, kMonsterId,
                {L(kMonsterId),                // 0  id
                 I(7),                         // 1
                 T("古代の炎のドラゴン王"),      // 2  name, 10 characters
                 S(3),                         // 3
                 B(1),                         // 4
                 I(race),                      // 5  race
                 F(1.5f),                      // 6
                 F(-0.25f),                    // 7
                 I(1200),                      // 8
                 S(90),                        // 9
                 B(0x08),                      // 10 flags: has just appeared
                 I(0),                         // 11
                 B(0),                         // 12
                 L(0x0000000100000002ULL),     // 13
                 F(3.0f),                      // 14
                 B(2),                         // 15
                 I(101),                       // 16 region
                 I(20000),                     // 17 x: far from the player, so a full row of
                 I(20000)});                   // 18 y  light columns
}

// `elements` elements: `first`, then Ints up to the count. The handlers read only
// the first few, so the cost of such a packet should not grow with the count.
Bytes Padded(uint32_t opcode, uint64_t id, std::vector<Bytes> first, size_t elements) {
  for (int32_t i = 0; first.size() < elements; ++i) first.push_back(I(i));
  return Packet(opcode, id, first);
}

// A monster that is in no row's tracked list leaves the view.
Bytes DisappearPacket(size_t elements) {
  return Padded(0x520D, 0, {L(kMonsterId + 1), B(0)}, elements);
}

Bytes AnnouncementPacket(const char* text) {
  return Packet(0x526D, 0x3000000000000000ULL, {B(1), T(text)});
}

std::vector<Row> MakeRows() {
  std::vector<Row> rows;
  // 0x1234 is in no handler's list, the position tracker's included.
  const Bytes unhandled = Packet(0x1234, kOwnId, {I(5), I(6)});
  rows.push_back({"pass_lights_off", "unhandled opcode, light columns off", RowKind::kReceive,
                  false, false, Baseline::kIndirectCall, unhandled});
  rows.push_back({"pass_lights_on", "unhandled opcode, light columns on (position routing)",
                  RowKind::kReceive, true, false, Baseline::kIndirectCall, unhandled});
  rows.push_back({"position", "0x6597 own position report (Long, Byte, 3 Int)", RowKind::kReceive,
                  true, false, Baseline::kMemcpy,
                  Packet(0x6597, 0, {L(kOwnId), B(1), I(0), I(1000), I(2000)})});
  rows.push_back({"appear_monster", "0x520C 19 elements, not a boss (race 123)", RowKind::kReceive,
                  true, false, Baseline::kMemcpy, AppearancePacket(123)});
  rows.push_back({"appear_boss", "0x520C 19 elements, boss: notice, mark, 10 light columns",
                  RowKind::kReceive, true, false, Baseline::kMemcpy, AppearancePacket(300002)});
  rows.push_back({"announce_plain", "0x526D announcement, not about a boss", RowKind::kReceive,
                  true, false, Baseline::kMemcpy,
                  AnnouncementPacket("本日のメンテナンスは終了しました。")});
  rows.push_back({"announce_boss", "0x526D announcement of a boss: logged and shown",
                  RowKind::kReceive, true, false, Baseline::kMemcpy,
                  AnnouncementPacket("Dragon!現れた！")});
  rows.push_back({"build_chat", "BuildPacket of a chat notice (2 Strings)", RowKind::kBuildChat,
                  true, false, Baseline::kMemcpy,
                  Packet(kChatOpcode, kOwnId,
                         {T(Utf8Of(kChatSender)), T(Utf8Of(kChatText))})});
  // Last, so that the rows above keep their places in every table.
  rows.push_back({"capture", "appear_monster with the capture on: the packet recorded",
                  RowKind::kReceive, true, true, Baseline::kMemcpy, AppearancePacket(123)});
  rows.push_back({"appear_lists", "appear_monster with 64 extra and 64 ignored races and names",
                  RowKind::kReceive, true, false, Baseline::kMemcpy, AppearancePacket(123), true});
  // Packets of many elements, of which the handlers read the first few.
  for (size_t elements : {size_t{10}, size_t{1000}, size_t{10000}}) {
    const std::string count = std::to_string(elements);
    rows.push_back({Named("position_" + count), Named("0x6597 own position report, " + count + " elements"),
                    RowKind::kReceive, true, false, Baseline::kMemcpy,
                    Padded(0x6597, 0, {L(kOwnId), B(1), I(0), I(1000), I(2000)}, elements)});
    rows.push_back({Named("disappear_" + count),
                    Named("0x520D untracked monster leaves, " + count + " elements"), RowKind::kReceive,
                    true, false, Baseline::kMemcpy, DisappearPacket(elements)});
    rows.push_back({Named("announce_" + count),
                    Named("0x526D announcement not about a boss, " + count + " elements"),
                    RowKind::kReceive, true, false, Baseline::kMemcpy,
                    Padded(0x526D, 0x3000000000000000ULL,
                           {B(1), T("本日のメンテナンスは終了しました。")}, elements)});
  }
  // An untracked monster leaves while many bosses are tracked.
  for (uint32_t tracked : {1000u, 100000u}) {
    const std::string count = std::to_string(tracked);
    Row row{Named("tracked_" + count), Named("0x520D untracked monster leaves, " + count + " bosses tracked"),
            RowKind::kReceive, true, false, Baseline::kMemcpy, DisappearPacket(2)};
    row.trackedBosses = tracked;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = MakeRows();
  return rows;
}

const Row* FindRow(const std::string& name) {
  for (const Row& row : Rows()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// `count` entries of a list key: the races `first`, `first + step`, ..., or
// those numbers after `prefix` as names.
std::string ListLine(const char* key, const std::string& prefix, int32_t first, int32_t step) {
  std::string line = std::string(key) + "=";
  for (int32_t i = 0; i < 64; ++i) {
    if (i > 0) line += ", ";
    line += prefix + std::to_string(first + i * step);
  }
  return line + "\r\n";
}

std::string SettingsFile(bool lightsOn, const std::string& logFile, bool captureOn, bool fullLists) {
  // Races on both sides of the rows' 123 and 300002, so the search runs its full
  // depth; names that no row's announcement holds.
  const std::string lists = !fullLists ? std::string()
                                       : ListLine("ExtraBossRaces", "", 7, 9001) +
                                             ListLine("ExtraBossNames", "Extra", 1, 1) +
                                             ListLine("IgnoreBossRaces", "", 5, 7001) +
                                             ListLine("IgnoreBossNames", "Ignored", 1, 1);
  return "[FenWatch]\r\n"
         "CheckTelop=1\r\n"
         "CheckAppearance=1\r\n"
         "GiantBoss=1\r\n"
         "QuestBoss=0\r\n"
         "Message=1\r\n"
         "LogFile=" + logFile + "\r\n"
         "Mark=1\r\n"
         "LightNum=" + std::string(lightsOn ? "10" : "0") + "\r\n"
         "LightInterval=300\r\n" +
         (captureOn ? "CaptureFile=" + std::string(kCaptureFile) + "\r\nCaptureLimit=2147483647\r\n"
                    : std::string()) +
         lists;
}

Bytes SettingsPacket() { return fenwatch_wire::SettingsPacket(); }
Bytes CharacterInfoPacket() { return fenwatch_wire::CharacterInfoPacket(kOwnId); }
Bytes CharacterConfirmPacket() { return fenwatch_wire::CharacterConfirmPacket(kOwnId); }

}  // namespace fenwatch_bench
